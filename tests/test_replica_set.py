"""The tool against the cluster as it is deployed: a replica set whose
primary steps down in the middle of an upload, and routers of a sharded
cluster, all scripted on loopback (tests/scripted_cluster.py)."""

import os
import time
from pathlib import Path

import pytest

from conftest import BINARY, log_messages, run_tool, write_respondents
from scripted_cluster import STEPPING_DOWN, ReplicaSet, Routers, step_down_at_second_insert

WITH_DEADLINE = os.path.abspath(
    os.environ.get("CMD_UPLOAD_WITH_DEADLINE")
    or str(Path(BINARY).parent / "cmd_upload_with_deadline")
)
ROWS = 1234  # three batches: 0-500, 500-1000, 1000-1234
PROGRESS = ["  inserted 1..500", "  inserted 501..1000", "  inserted 1001..1234"]


def refuse_inserts(first, count, answer):
    """The primary answers inserts first..first+count-1 (from 1) with answer."""
    seen = {"count": 0}

    def script(member, write, cluster):
        if write.name != "insert" or member != cluster.primary:
            return None
        seen["count"] += 1
        return answer if first <= seen["count"] < first + count else None

    return script


def refuse(names, answer):
    def script(member, write, cluster):
        return answer if write.name in names else None

    return script


def run(tmp_path, uri, deadline_ms=None):
    """Runs a faculty upload of ROWS rows; returns (code, stdout, messages,
    seconds taken)."""
    write_respondents(tmp_path, "faculty", ROWS)
    program = None
    args = []
    if deadline_ms is not None:
        program, args = WITH_DEADLINE, [str(deadline_ms)]
    started = time.monotonic()
    code, out, err = run_tool(args, tmp_path, uri=uri, program=program, executable=program)
    return code, out, log_messages(err), time.monotonic() - started


def assert_stored_once(ledger):
    assert sorted(ledger.stored) == list(range(1, ROWS + 1))
    assert set(ledger.stored.values()) == {1}


def batches(inserts):
    """The insert commands grouped by the batch they carry (its first _id)."""
    grouped = {}
    for write in inserts:
        grouped.setdefault(write.ids[0], []).append(write)
    return grouped


def test_everything_goes_to_the_primary_in_unordered_majority_commands(tmp_path):
    with ReplicaSet(primary=2) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri())
    assert (code, messages) == (0, [])
    assert out.splitlines() == PROGRESS + ["inserted 1234 faculty docs", "done"]
    assert [w.name for w in cluster.writes] == [
        "drop", "create", "insert", "insert", "insert", "createIndexes"
    ]
    for write in cluster.writes:
        assert write.member == 2, write.doc
        assert write.doc["writeConcern"] == {"w": "majority"}, write.doc
    for write in cluster.inserts():
        assert write.doc["ordered"] is False
        assert len(write.ids) <= 500
        assert write.transaction is not None
    # Each insert is a write of its own, under one session.
    transactions = [w.transaction for w in cluster.inserts()]
    assert len({lsid for lsid, _ in transactions}) == 1
    assert len(set(transactions)) == 3
    assert_stored_once(cluster.ledger)


@pytest.mark.parametrize("gap", [0, 3])
def test_a_step_down_is_ridden_through_on_the_new_primary(tmp_path, gap):
    with ReplicaSet(script=step_down_at_second_insert(gap)) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri())
    assert (code, messages) == (0, [])
    assert out.splitlines() == PROGRESS + ["inserted 1234 faculty docs", "done"]
    refused, retried = batches(cluster.inserts())[501]
    assert (refused.member, retried.member) == (0, 1)
    assert retried.transaction == refused.transaction
    # The retry waited for the election.
    assert retried.arrived - refused.arrived >= gap
    assert_stored_once(cluster.ledger)


@pytest.mark.parametrize(
    "options, waits",
    [
        ("&serverSelectionTimeoutMS=2000", 2),
        # One look for a new primary, as the string asks; none is there yet.
        ("&serverSelectionTryOnce=true", 0),
    ],
)
def test_an_election_longer_than_the_selection_wait_fails_with_the_first_error(
    tmp_path, options, waits
):
    with ReplicaSet(script=step_down_at_second_insert(30)) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri(options))
        finished = time.monotonic()
    assert (code, messages) == (1, ["insert batch 500-1000: not primary"])
    assert out.splitlines() == PROGRESS[:1]
    [refused] = batches(cluster.inserts())[501]
    # The retry's own wait, counted from the refusal, which came at once.
    assert waits - 0.25 <= finished - refused.arrived < waits + 10


def test_retry_writes_false_sends_a_refused_batch_once(tmp_path):
    with ReplicaSet(script=step_down_at_second_insert(0)) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri("&retryWrites=false"))
    assert (code, messages) == (1, ["insert batch 500-1000: not primary"])
    assert out.splitlines() == PROGRESS[:1]
    [refused] = batches(cluster.inserts())[501]
    assert refused.transaction is None


def test_an_election_that_outlasts_the_run_deadline_ends_at_the_deadline(tmp_path):
    with ReplicaSet(script=step_down_at_second_insert(30)) as cluster:
        code, out, messages, seconds = run(tmp_path, cluster.uri(), deadline_ms=4000)
    assert code == 1
    [message] = messages
    assert message.startswith(
        "insert batch 500-1000: server selection error: context deadline exceeded, "
        "current topology: { Type: "
    ), message
    # As the deadline found them: every member answers its checks, and none
    # is primary.
    assert message.count("Type: RSSecondary") == 3 and "RSPrimary" not in message, message
    assert out.splitlines() == PROGRESS[:1]
    assert len(batches(cluster.inserts())[501]) == 1
    assert 4 <= seconds < 30


def test_a_batch_refused_twice_is_fatal_after_exactly_two_attempts(tmp_path):
    with ReplicaSet(script=refuse_inserts(2, 2, STEPPING_DOWN)) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri())
    assert (code, messages) == (1, ["insert batch 500-1000: stepping down"])
    grouped = batches(cluster.inserts())
    assert len(grouped[501]) == 2
    assert grouped[501][0].transaction == grouped[501][1].transaction
    assert 1001 not in grouped


def test_refused_drop_and_index_are_notices_and_never_sent_twice(tmp_path):
    with ReplicaSet(script=refuse({"drop", "createIndexes"}, STEPPING_DOWN)) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri())
    assert code == 0
    assert messages == ["drop (ignored): stepping down", "index: stepping down"]
    names = [w.name for w in cluster.writes]
    assert names.count("drop") == 1 and names.count("createIndexes") == 1
    assert_stored_once(cluster.ledger)


@pytest.mark.parametrize("behaviour", ["hang up", "store and hang up"])
def test_a_router_that_drops_the_connection_mid_batch_is_left_for_the_other(tmp_path, behaviour):
    with Routers([behaviour, "store"]) as routers:
        code, out, messages, _ = run(tmp_path, routers.uri())
    assert (code, messages) == (0, [])
    assert out.splitlines() == PROGRESS + ["inserted 1234 faculty docs", "done"]
    dropped, retried = batches(routers.inserts())[1]
    assert (dropped.member, retried.member) == (0, 1)
    assert retried.transaction == dropped.transaction
    assert_stored_once(routers.ledger)


def test_a_router_that_hangs_is_bounded_by_the_run_deadline(tmp_path):
    with Routers(["hang", "store"]) as routers:
        code, out, messages, seconds = run(tmp_path, routers.uri(), deadline_ms=3000)
    assert (code, messages) == (1, ["insert batch 0-500: context deadline exceeded"])
    assert out == ""
    assert 3 <= seconds < 10
