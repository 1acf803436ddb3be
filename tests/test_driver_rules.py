"""The rules every MongoDB driver keeps for writes, held against scripted
replica sets on loopback (tests/scripted_cluster.py): what carries a session
and a transaction number, what is sent again, what a handshake's missing
limit means, and what a server too old for the driver gives. Also what the
process leaves behind: nothing in /dev/shm when a signal ends it, nothing
but the tool's own lines on standard error."""

import json
import os
import signal
import subprocess
import threading
import time

import pytest

from conftest import BINARY, log_messages, posix_only, run_tool, tool_env, write_respondents
from scripted_cluster import STEPPING_DOWN, ReplicaSet
from test_replica_set import PROGRESS, ROWS, assert_stored_once, batches, run

DONE = PROGRESS + ["inserted 1234 faculty docs", "done"]
MORE_TO_COME = 2  # the flag of a message that gets no reply


class Members(ReplicaSet):
    """A replica set whose handshakes `hello_change(member, doc)` may change
    (or hold back: it runs outside the shared lock), whose first insert on
    the primary is answered `first_insert_delay` seconds late, or when
    `first_insert_hold` (an Event) is set, outside the shared lock, so that
    checks go on meanwhile, and which records the sessions that endSessions
    ends."""

    def __init__(self, hello_change=None, first_insert_delay=0, first_insert_hold=None, **kwargs):
        super().__init__(**kwargs)
        self.hello_change = hello_change
        self.first_insert_delay = first_insert_delay
        self.first_insert_hold = first_insert_hold
        self.first_insert_seen = threading.Event()
        self.ended_sessions = []

    def hello(self, member):
        doc = super().hello(member)
        if self.hello_change:
            self.hello_change(member, doc)
        return doc

    def _respond(self, member, request):
        name = request.command_name
        if name == "endSessions":
            with self.lock:
                self.ended_sessions += [str(s["id"]) for s in request.doc["endSessions"]]
            return request.ok()
        if request.flags & MORE_TO_COME:  # an unacknowledged write: no reply
            with self.lock:
                write = self._record(member, request)
                if member == self.primary:
                    self.ledger.apply(write)
            return True
        if name == "insert" and member == self.primary and not self.first_insert_seen.is_set():
            self.first_insert_seen.set()
            time.sleep(self.first_insert_delay)
            if self.first_insert_hold is not None:
                self.first_insert_hold.wait(30)
        return super()._respond(member, request)


def without(field):
    def change(_member, doc):
        doc.pop(field, None)

    return change


def wire_version(version):
    def change(_member, doc):
        doc["maxWireVersion"] = version

    return change


def test_unacknowledged_writes_carry_no_session_and_are_sent_once(tmp_path):
    with Members() as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri().replace("w=majority", "w=0"))
        # Nothing tells when the last write has arrived.
        waited = time.monotonic()
        while len(cluster.inserts()) < 3 and time.monotonic() - waited < 5:
            time.sleep(0.05)
    assert (code, messages) == (0, [])
    assert out.splitlines() == DONE
    inserts = cluster.inserts()
    assert len(inserts) == 3
    for write in inserts:
        assert "lsid" not in write.doc and "txnNumber" not in write.doc, write.doc
        assert write.doc["writeConcern"] == {"w": 0}
    assert_stored_once(cluster.ledger)
    # Nothing confirms what was stored: the collection is not checked.
    assert cluster.reads == []


def test_a_server_too_old_for_the_driver_fails_at_once_with_the_drivers_reason(tmp_path):
    with Members(hello_change=wire_version(5)) as cluster:
        code, out, messages, seconds = run(tmp_path, cluster.uri())
    assert code == 1
    assert out == ""
    assert len(messages) == 2, messages
    for message, prefix in zip(messages, ["drop (ignored): ", "insert batch 0-500: "]):
        # The same text whether the tool's wait or the driver's own selection
        # inside the command meets the server first.
        assert message.startswith(prefix + "server selection error: "), message
        assert "reports wire version 5, but this version of libmongoc requires at least" in message
        assert "current topology: { " in message and "timeout" not in message, message
    assert seconds < 5
    assert cluster.writes == []


def test_a_handshake_without_a_batch_limit_gets_the_drivers_default(tmp_path):
    """The driver then splits at 1,000 documents; so must the tool, or one
    transaction number would cover two commands."""
    questions = 1500
    write_respondents(tmp_path, "student", 3)
    pool = {f"q{i}": ["Yes", "No"] for i in range(questions)}
    (tmp_path / "student_answer_pool.json").write_text(json.dumps(pool))
    with Members(hello_change=without("maxWriteBatchSize")) as cluster:
        code, out, err = run_tool(["-type", "student"], tmp_path, uri=cluster.uri())
    assert (code, log_messages(err)) == (0, [])
    assert out.splitlines()[-1] == "done"
    pool_inserts = [w for w in cluster.inserts() if w.doc["insert"] == "student_answer_pool"]
    assert [len(w.ids) for w in pool_inserts] == [1000, 500]
    assert len({w.transaction for w in pool_inserts}) == 2
    stored = [_id for _id in cluster.ledger.stored if isinstance(_id, str)]
    assert sorted(stored) == sorted(pool)


def test_a_write_error_is_never_sent_again_even_on_an_old_server(tmp_path):
    """Before wire version 9 the server gives no retryable label; a code the
    drivers count as retryable then matters only at the top level or in a
    write-concern error, never in a record's own write error."""
    write_error = {
        "ok": 1,
        "n": 499,
        "writeErrors": [{"index": 0, "code": 11600, "errmsg": "interrupted at shutdown"}],
    }

    def script(member, write, cluster):
        first = write.name == "insert" and write.ids[0] == 1 and member == cluster.primary
        return write_error if first else None

    with Members(hello_change=wire_version(8), script=script) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri())
    assert code == 1
    [message] = messages
    assert message.startswith("insert batch 0-500: ") and "interrupted at shutdown" in message
    assert [len(sent) for sent in batches(cluster.inserts()).values()] == [1]


def test_a_session_start_that_fails_is_tried_again_for_the_next_batch(tmp_path):
    """A secondary first says nothing of sessions, so the deployment takes
    none: the first batch goes without a transaction number. Once it does
    (the checks see it while the first insert is held), the next batches
    carry one, and a refused one is sent again."""
    sessions_known = threading.Event()
    # The client has taken in a handshake of the secondary's: it asks its
    # next one only after it has. Without sessions (before the primary is
    # known, so that the first batch goes without), then with them (before
    # the first batch is answered, so that the next ones carry them).
    taken_in = {False: threading.Event(), True: threading.Event()}
    asked = {False: 0, True: 0}
    lock = threading.Lock()

    def change(member, doc):
        if member == 2:
            with lock:
                with_sessions = sessions_known.is_set()
                if not with_sessions:
                    doc.pop("logicalSessionTimeoutMinutes")
                asked[with_sessions] += 1
                if asked[with_sessions] >= 2:
                    taken_in[with_sessions].set()
        elif member == 0:
            taken_in[False].wait(30)

    refused = {"done": False}

    def script(member, write, cluster):
        if write.name == "insert" and write.ids[0] == 501 and not refused["done"]:
            refused["done"] = True
            return STEPPING_DOWN
        return None

    with Members(hello_change=change, first_insert_hold=taken_in[True], script=script) as cluster:
        # Sessions become known once the first insert has arrived.
        threading.Thread(
            target=lambda: cluster.first_insert_seen.wait(30) and sessions_known.set(), daemon=True
        ).start()
        code, out, messages, _ = run(tmp_path, cluster.uri("&heartbeatFrequencyMS=500"))
    assert (code, messages) == (0, [])
    assert out.splitlines() == DONE
    sent = batches(cluster.inserts())
    assert [w.transaction for w in sent[1]] == [None]
    first_try, second_try = sent[501]
    assert first_try.transaction is not None and second_try.transaction == first_try.transaction
    assert [w.transaction is not None for w in sent[1001]] == [True]
    assert_stored_once(cluster.ledger)


def test_the_insert_carries_the_tools_own_session_and_transaction_number(tmp_path):
    """The retry relies on the driver passing both on unchanged and adding
    none of its own."""
    with Members() as cluster:
        code, _, messages, _ = run(tmp_path, cluster.uri())
    assert (code, messages) == (0, [])
    first = cluster.inserts()[0]
    lsid, number = first.transaction
    assert number == 1
    assert lsid in cluster.ended_sessions
    assert [w.transaction for w in cluster.inserts()] == [(lsid, 1), (lsid, 2), (lsid, 3)]


@posix_only("a POSIX signal does not reach a Windows program, and on Windows the driver keeps "
            "no counters file")
@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_a_signal_mid_load_leaves_nothing_in_dev_shm(tmp_path, signum):
    write_respondents(tmp_path, "faculty", ROWS)
    with Members(first_insert_delay=5) as cluster:
        tool = subprocess.Popen(
            [BINARY, "-type", "faculty"],
            cwd=tmp_path,
            env=tool_env(cluster.uri()),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        try:
            assert cluster.first_insert_seen.wait(30)
            tool.send_signal(signum)
            code = tool.wait(10)
        finally:
            tool.kill()
            tool.wait()
    assert code != 0
    assert [f for f in os.listdir("/dev/shm") if f == f"mongoc-{tool.pid}"] == []


def test_the_drivers_own_log_stays_off_standard_error(tmp_path):
    with Members() as cluster:
        write_respondents(tmp_path, "faculty", ROWS)
        code, out, err = run_tool(
            ["-type", "faculty"],
            tmp_path,
            uri=cluster.uri(),
            env_overrides={"MONGODB_LOG_ALL": "debug", "MONGODB_LOG_PATH": "stderr"},
        )
    assert (code, log_messages(err)) == (0, [])
    assert out.splitlines() == DONE


@posix_only("on Windows the driver keeps no counters file")
@pytest.mark.parametrize("with_server", [True, False], ids=["a complete run", "a refused run"])
def test_a_stale_counters_file_of_the_runs_own_process_id_changes_nothing(tmp_path, with_server):
    """A counters file left by an earlier process that had the same id (one
    killed or crashed; ids are reused) made Debian's driver warn as its
    library loaded, before the tool had set anything up."""
    write_respondents(tmp_path, "faculty", ROWS)
    # The shell makes the file of its own id, which the tool then takes on.
    start = 'echo stale >/dev/shm/mongoc-$$ && exec "$0" "$@"'

    def run_with_stale_file(uri):
        tool = subprocess.Popen(
            ["/bin/sh", "-c", start, BINARY, "-type", "faculty"],
            cwd=tmp_path,
            env=tool_env(uri),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        try:
            out, err = tool.communicate(timeout=60)
        finally:
            tool.kill()
            tool.wait()
        # Neither the stale file nor one of the run's own is left.
        assert not os.path.exists(f"/dev/shm/mongoc-{tool.pid}")
        return tool.returncode, out.decode(), err.decode()

    if with_server:
        with Members() as cluster:
            code, out, err = run_with_stale_file(cluster.uri())
        assert (code, log_messages(err), out.splitlines()) == (0, [], DONE)
    else:
        code, out, err = run_with_stale_file(None)
        assert (code, out, log_messages(err)) == (
            1, "", ["MONGODB_URI is not set: it must hold the connection string of the database"])
