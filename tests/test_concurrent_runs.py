"""Two runs on one collection at once, and the reads with which a run sees
another client's hand in its collection: against the local server, and
against a scripted replica set (tests/scripted_cluster.py) that can report
no UUID, refuse reads, and play the other client at a chosen insert."""

import subprocess
import time

import pytest

from conftest import (
    BINARY,
    headers,
    log_messages,
    respondent_rows,
    run_tool,
    tool_env,
    write_csv,
    write_respondents,
)
from scripted_cluster import ReplicaSet, nth_insert_on_primary

ROWS = 20_000  # as the operators' files: 40 batches
CHANGED = (
    "zad.faculty was dropped or changed by another client while this run loaded it ({}); "
    "run again when no other load of it is running"
)
NOT_AUTHORIZED = {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized"}
ANOTHER_CLIENT = (
    "; another client loaded zad.faculty during this run: run again when no other load of it "
    "is running"
)


def write_file(folder, marker, count=ROWS, first_serial=1):
    """A faculty file whose rows carry `marker` as their first name: the
    same serial numbers, other contents."""
    folder.mkdir(exist_ok=True)
    rows = respondent_rows("faculty", count, first_serial)
    for row in rows:
        row["First Name"] = marker
    write_csv(folder / "faculty_needed.csv", headers("faculty"), rows)


def start(folder, uri):
    return subprocess.Popen(
        [BINARY, "-type", "faculty"],
        cwd=folder,
        env=tool_env(uri),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


# Start delays of the second run, as operators met them (a scheduled run and
# a manual one); the other order swaps which file is loaded first.
@pytest.mark.parametrize("first", ["A", "B"])
@pytest.mark.parametrize("delay", [0.0, 0.05, 0.15, 0.3, 0.6])
def test_overlapping_runs_never_report_a_mixed_collection_as_done(
    tmp_path, zad, mongo_uri, delay, first
):
    markers = [first, "B" if first == "A" else "A"]
    for marker in markers:
        write_file(tmp_path / marker, marker)
    runs = [start(tmp_path / markers[0], mongo_uri)]
    time.sleep(delay)
    runs.append(start(tmp_path / markers[1], mongo_uri))
    results = [run.communicate(timeout=600) + (run.returncode,) for run in runs]

    held = {m: zad.faculty.count_documents({"firstName": m}) for m in markers}
    for marker, (out, err, code) in zip(markers, results):
        messages = log_messages(err)
        if code == 0:
            assert messages == [] and out.endswith("done\n"), (marker, out, messages)
            # All its records and no other's.
            assert held == {m: ROWS if m == marker else 0 for m in markers}, (marker, held)
            assert zad.faculty.count_documents({}) == ROWS
        else:
            assert code == 1, (marker, code, messages)
            assert "done" not in out.splitlines(), (marker, out)
            assert len(messages) == 1, (marker, messages)
            message = messages[0]
            assert message.endswith(ANOTHER_CLIENT) or message.startswith(
                CHANGED[: CHANGED.index("{")]
            ), (marker, message)
    assert [code for _, _, code in results] != [0, 0]


def test_a_run_that_adds_to_a_collection_counts_what_was_there(tmp_path, zad, mongo_uri):
    write_file(tmp_path / "old", "old", count=300)
    assert run_tool(["-type", "faculty"], tmp_path / "old", uri=mongo_uri)[0] == 0
    # More records, other serial numbers, beside the 300.
    write_file(tmp_path / "new", "new", count=1234, first_serial=301)
    code, out, err = run_tool(["-type", "faculty", "-drop=false"], tmp_path / "new", uri=mongo_uri)
    assert (code, log_messages(err)) == (0, [])
    assert out.endswith("inserted 1234 faculty docs\ndone\n")
    assert zad.faculty.count_documents({"firstName": "old"}) == 300
    assert zad.faculty.count_documents({"firstName": "new"}) == 1234
    # The same file again meets its own records: that is no other client.
    code, out, err = run_tool(["-type", "faculty", "-drop=false"], tmp_path / "new", uri=mongo_uri)
    messages = log_messages(err)
    assert code == 1 and len(messages) == 1, messages
    assert messages[0].startswith("insert batch 0-500: bulk write exception: write errors: [")
    assert ANOTHER_CLIENT not in messages[0]


SCRIPTED_ROWS = 1234  # three batches


def scripted_run(tmp_path, cluster):
    write_respondents(tmp_path, "faculty", SCRIPTED_ROWS)
    code, out, err = run_tool(["-type", "faculty"], tmp_path, uri=cluster.uri())
    return code, out, log_messages(err)


def another_client_at_second_insert(drops, adds):
    """A script: just before the run's second insert is stored, another
    client drops the collection (when `drops`) and inserts `adds` records."""

    def reply(cluster):
        cluster.another_client(drops=drops, adds=adds)
        return None  # the member stores the insert as ever

    return nth_insert_on_primary(2, reply)


# The other client drops the collection and fills it with as many records
# as this run's first batch: the count is what this run predicts, and only
# the UUID shows the change. A server that reports no UUID leaves the count
# to decide, which sees another number of records only.
@pytest.mark.parametrize(
    "reports_uuid, drops, adds, figures",
    [
        (True, True, 500, "1234 records inserted, 1234 there now"),
        (False, True, 500, None),
        (False, True, 300, "1234 records inserted, 1034 there now"),
        (False, False, 10, "1234 records inserted, 1244 there now"),
    ],
    ids=["uuid-same-count", "no-uuid-same-count", "no-uuid-fewer", "no-uuid-more"],
)
def test_without_a_uuid_the_count_decides(tmp_path, reports_uuid, drops, adds, figures):
    with ReplicaSet(script=another_client_at_second_insert(drops, adds)) as cluster:
        cluster.reports_uuid = reports_uuid
        code, out, messages = scripted_run(tmp_path, cluster)
    assert out.splitlines()[-1] == ("done" if figures is None else "inserted 1234 faculty docs")
    if figures is None:
        assert (code, messages) == (0, [])
    else:
        assert (code, messages) == (1, [CHANGED.format(figures)])
    # The index is created only after a check that passed.
    assert ("createIndexes" in [w.name for w in cluster.writes]) == (figures is None)


# The reads of an upload into the collection it emptied: the identity once
# the run has created it, before the first batch; the identity and the
# count after the last. With a server that refuses the create, the identity
# is learned after the first batch. (With w=0 it reads nothing:
# tests/test_driver_rules.py.)
@pytest.mark.parametrize("create_refused", [False, True], ids=["created", "create refused"])
def test_the_reads_of_a_quiet_run(tmp_path, create_refused):
    script = None
    if create_refused:
        script = lambda member, write, cluster: (  # noqa: E731
            NOT_AUTHORIZED if write.name == "create" else None
        )
    with ReplicaSet(script=script) as cluster:
        code, out, messages = scripted_run(tmp_path, cluster)
        writes = [w.name for w in cluster.writes]
    assert (code, messages) == (0, [])
    assert out.endswith("inserted 1234 faculty docs\ndone\n")
    assert cluster.reads == ["listCollections", "listCollections", "$collStats"]
    assert writes == ["drop", "create", "insert", "insert", "insert", "createIndexes"]


# The collection's own figure serves when it is the number the run
# expects; another figure (a sharded cluster's orphans, or another client)
# is checked by counting every record, and only that count decides.
@pytest.mark.parametrize(
    "figure_off_by, drops, adds, reads, figures",
    [
        (0, False, 0, ["$collStats"], None),
        (7, False, 0, ["$collStats", "aggregate"], None),
        (7, False, 10, ["$collStats", "aggregate"], "1234 records inserted, 1244 there now"),
    ],
    ids=["figure-right", "figure-wrong-records-right", "figure-wrong-records-more"],
)
def test_the_collections_figure_is_checked_by_counting(tmp_path, figure_off_by, drops, adds,
                                                        reads, figures):
    script = another_client_at_second_insert(drops, adds) if adds else None
    with ReplicaSet(script=script) as cluster:
        cluster.figure_off_by = figure_off_by
        code, out, messages = scripted_run(tmp_path, cluster)
    assert [read for read in cluster.reads if read != "listCollections"] == reads
    if figures is None:
        assert (code, messages) == (0, [])
        assert out.endswith("done\n")
    else:
        assert (code, messages) == (1, [CHANGED.format(figures)])


# A read refused with a retryable error is sent once more. Refused twice
# before the first batch, the identity is learned after it instead; refused
# twice there too, the check's own failure ends the run, and says so.
@pytest.mark.parametrize(
    "refusals, reads, message",
    [
        (1, ["listCollections"] * 3 + ["$collStats"], None),
        (2, ["listCollections"] * 4 + ["$collStats"], None),
        (
            4,
            ["listCollections"] * 4,
            "could not check zad.faculty after its first batch: not primary and secondaryOk=false",
        ),
    ],
)
def test_a_refused_read_is_sent_once_more(tmp_path, refusals, reads, message):
    with ReplicaSet() as cluster:
        cluster.refuse_reads = refusals
        code, out, messages = scripted_run(tmp_path, cluster)
    assert cluster.reads == reads
    if message is None:
        assert (code, messages) == (0, [])
    else:
        assert (code, messages) == (1, [message])
        assert out.splitlines() == ["  inserted 1..500"]
