"""How long the client may wait, held against scripted servers on loopback:
the second attempt of an insert has a server selection wait of its own,
every read of a driver call ends by the run deadline (a connection's
handshake, then the command's reply), a connection over a Unix-domain
socket is cut at the deadline like a TCP one, and a run none of whose
commands carried a session ends right after "done", a silent member or
not."""

import os
import shutil
import tempfile
import threading
import time

import pytest
from mockupdb import MockupDB

from conftest import log_messages, posix_only, run_tool, write_respondents
from scripted_cluster import NOT_PRIMARY, handshake
from test_driver_rules import Members, without
from test_replica_set import PROGRESS, WITH_DEADLINE, assert_stored_once, batches, run
from test_silent_members import Run

DONE = PROGRESS + ["inserted 1234 faculty docs", "done"]
# How long after "done" a run with nothing to end may take to exit.
AFTER_DONE = 2.0


class SlowRefusal(Members):
    """The primary takes `refusal_seconds` to refuse its second insert,
    stepping down meanwhile; member 1 is elected `gap_seconds` after the
    refusal has gone out. The other members answer their checks all along."""

    def __init__(self, refusal_seconds, gap_seconds, **kwargs):
        super().__init__(**kwargs)
        self.refusal_seconds = refusal_seconds
        self.gap_seconds = gap_seconds
        self.primary_inserts = 0

    def _respond(self, member, request):
        refuse = False
        if request.command_name == "insert" and not request.flags:
            with self.lock:
                if member == self.primary:
                    self.primary_inserts += 1
                    refuse = self.primary_inserts == 2
                if refuse:
                    self._record(member, request)
                    self.step_down(self.refusal_seconds + self.gap_seconds, new_primary=1)
        if refuse:
            time.sleep(self.refusal_seconds)  # outside the lock: checks go on
            return request.reply(NOT_PRIMARY)
        return super()._respond(member, request)


def test_the_retry_has_a_selection_wait_of_its_own(tmp_path):
    # The refusal takes most of the 3 s wait; the new primary comes 1.5 s
    # after it, which only a wait of the retry's own can see.
    with SlowRefusal(2.5, 1.5) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri("&serverSelectionTimeoutMS=3000"))
    assert (code, messages) == (0, [])
    assert out.splitlines() == DONE
    refused, retried = batches(cluster.inserts())[501]
    assert (refused.member, retried.member) == (0, 1)
    assert retried.transaction == refused.transaction
    assert retried.arrived - refused.arrived >= 2.5 + 1.5 - 0.1
    assert_stored_once(cluster.ledger)


def test_the_retry_waits_no_longer_than_its_own_selection_wait(tmp_path):
    # No new primary at all: the retry's wait ends its own 2 s after the
    # refusal came back, and the first error stands.
    with SlowRefusal(1.5, 60) as cluster:
        code, out, messages, _ = run(tmp_path, cluster.uri("&serverSelectionTimeoutMS=2000"))
        finished = time.monotonic()
    assert (code, messages) == (1, ["insert batch 500-1000: not primary"])
    assert out.splitlines() == PROGRESS[:1]
    [refused] = batches(cluster.inserts())[501]
    assert 1.5 + 2 - 0.25 <= finished - refused.arrived < 1.5 + 2 + 5


class LateHandshake:
    """A standalone server that answers the checks of its first connection
    at once, the handshake of every later connection `late_seconds` late,
    and never answers a command. `uds_path` serves it over a Unix-domain
    socket instead of TCP."""

    def __init__(self, late_seconds=0.0, uds_path=None):
        self.late_seconds = late_seconds
        self.server = MockupDB(verbose=False, uds_path=uds_path)
        self.lock = threading.Lock()
        self.first_connection = None

    def _respond(self, request):
        if request.command_name.lower() in ("ismaster", "hello"):
            with self.lock:
                if self.first_connection is None:
                    self.first_connection = request.client_port
                late = request.client_port != self.first_connection
            if late:
                time.sleep(self.late_seconds)
            return request.reply(handshake(ismaster=True))
        return True  # taken, never answered

    def __enter__(self):
        self.server.run()
        self.server.autoresponds(self._respond)
        return self

    def __exit__(self, *exc):
        self.server.stop()

    def uri(self):
        return self.server.uri + "/?appName=ZAD"


def run_with_deadline(directory, uri, deadline_ms):
    write_respondents(directory, "faculty", 10)
    started = time.monotonic()
    code, out, err = run_tool(
        [str(deadline_ms)], directory, uri=uri, program=WITH_DEADLINE, executable=WITH_DEADLINE
    )
    return code, out, log_messages(err), time.monotonic() - started


def assert_ended_at_the_deadline(code, out, messages, seconds, deadline):
    assert code == 1 and out == ""
    drop, insert = messages
    assert drop.startswith("drop (ignored): "), drop
    assert insert == "insert batch 0-10: context deadline exceeded", insert
    assert deadline <= seconds < deadline + 1.5, seconds


def test_a_handshake_answered_just_before_the_deadline_leaves_the_reply_the_rest(tmp_path):
    # The drop's connection is ready 3.5 s into a 4 s run; its reply never
    # comes, and the read for it ends with the deadline, not 4 s later.
    with LateHandshake(late_seconds=3.5) as server:
        result = run_with_deadline(tmp_path, server.uri(), 4000)
    assert_ended_at_the_deadline(*result, deadline=4)


@posix_only("Unix-domain sockets")
def test_a_unix_socket_server_that_never_answers_is_cut_at_the_deadline(tmp_path):
    # A short folder: a socket's path has room for about 100 bytes.
    folder = tempfile.mkdtemp(prefix="cmd_upload-")
    try:
        with LateHandshake(uds_path=os.path.join(folder, "mongodb-27017.sock")) as server:
            result = run_with_deadline(tmp_path, server.uri(), 3000)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    assert_ended_at_the_deadline(*result, deadline=3)


@pytest.mark.parametrize(
    "kwargs, write_concern",
    [
        ({}, "w=0"),
        ({"hello_change": without("logicalSessionTimeoutMinutes")}, "w=majority"),
    ],
    ids=["w=0", "no sessions"],
)
def test_a_run_without_sessions_ends_right_after_done_with_a_silent_member(
    tmp_path, kwargs, write_concern
):
    with Members(silent=(2,), **kwargs) as cluster:
        tool = Run(tmp_path, cluster.uri().replace("w=majority", write_concern))
        code, seconds = tool.finish(timeout=60)
        waited = time.monotonic()
        while len(cluster.inserts()) < 3 and time.monotonic() - waited < 5:
            time.sleep(0.05)
    assert (code, tool.messages) == (0, [])
    assert tool.lines() == DONE
    done_at = tool.out[-1][0]
    assert seconds - done_at < AFTER_DONE, (done_at, seconds)
    for write in cluster.writes:
        assert "lsid" not in write.doc, write.doc
    assert_stored_once(cluster.ledger)
