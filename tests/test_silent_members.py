"""Servers that drop packets, as behind an access list, a network partition
or a zone outage: a connection to them hangs until its timeout instead of
being refused (tests/scripted_cluster.py: SilentHost). The client checks
every member in the background, so a silent member costs a run nothing, and
with every member silent each wait for a server ends at the string's server
selection timeout. A load balancer in front of a cluster gets the same
retry as a replica set."""

import subprocess
import threading
import time

import pytest
from mockupdb import MockupDB

from conftest import BINARY, tool_env, write_respondents
from scripted_cluster import (
    SHUTTING_DOWN,
    LoadBalancer,
    ReplicaSet,
    handshake,
    refuse_nth_insert,
    step_down_at_second_insert,
)

ROWS = 1234
PROGRESS = ["  inserted 1..500", "  inserted 501..1000", "  inserted 1001..1234"]
DONE = PROGRESS + ["inserted 1234 faculty docs", "done"]
SELECTION_TIMEOUT = "server selection error: server selection timeout, current topology: { "
# What a silent member may cost a run beyond one with every member up.
SILENT_MEMBER_ALLOWANCE = 2.0

# The module's slow runs start with its first test and are checked by its
# last ones: side by side, its tests stay together on one worker.
pytestmark = [pytest.mark.slow, pytest.mark.xdist_group("silent members")]


class Run:
    """The tool, started on a faculty file of ROWS rows; each line of its
    output is kept with the seconds since the start at which it came."""

    def __init__(self, directory, uri):
        write_respondents(directory, "faculty", ROWS)
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [BINARY], cwd=directory, env=tool_env(uri), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        )
        self.out, self.messages = [], []
        self.ended = None  # seconds since the start, once the process has ended
        self._threads = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.out)),
            threading.Thread(target=self._read, args=(self.process.stderr, self.messages)),
            threading.Thread(target=self._wait),
        ]
        for thread in self._threads:
            thread.start()

    def _wait(self):
        self.process.wait()
        self.ended = time.monotonic() - self.started

    def _read(self, stream, lines):
        for line in stream:
            text = line.rstrip("\n")
            if stream is self.process.stderr:
                text = text[20:]  # after the log line's date and time
            lines.append((time.monotonic() - self.started, text))

    def finish(self, timeout=200):
        """Waits for the end; returns (exit status, seconds taken)."""
        for thread in self._threads:
            thread.join(timeout)
        return self.process.wait(timeout=1), self.ended

    def lines(self):
        return [text for _, text in self.out]


def run(tmp_path, uri):
    tool = Run(tmp_path, uri)
    code, seconds = tool.finish()
    return code, tool.lines(), [text for _, text in tool.messages], seconds


def assert_stored_once(ledger):
    assert sorted(ledger.stored) == list(range(1, ROWS + 1))
    assert set(ledger.stored.values()) == {1}


# -- every member silent with the default timeouts, and a standalone that
# never answers the end of its sessions: each takes 30 s or more, so both
# start before the other tests and are checked last.


def answer_all_but_the_end_of_sessions():
    """A standalone server with sessions that takes endSessions and never
    answers it. It counts the records inserted since the last drop, for
    the run's check of its collection."""
    held = {"records": 0}

    def answer(request):
        name = request.command_name.lower()
        if name in ("ismaster", "hello"):
            return request.reply(handshake(ismaster=True))
        if name == "endsessions":
            return True
        if name == "drop":
            held["records"] = 0
        if name == "aggregate":
            # The counting $group's n, and $collStats' count.
            records = held["records"]
            batch = [{"_id": 1, "n": records, "count": records}] if records else []
            return request.reply({"ok": 1, "cursor": {"id": 0, "ns": "zad.faculty",
                                                      "firstBatch": batch}})
        if name == "listcollections":
            batch = [{"name": "faculty", "type": "collection"}] if held["records"] else []
            return request.reply({"ok": 1, "cursor": {"id": 0, "ns": "zad.$cmd",
                                                      "firstBatch": batch}})
        documents = len(request.doc.get("documents", []))
        held["records"] += documents
        return request.reply({"ok": 1, "n": documents})

    return answer


class Slow:
    def __init__(self, tmp_path_factory):
        self.cluster = ReplicaSet(silent=(0, 1, 2)).__enter__()
        self.all_silent = Run(tmp_path_factory.mktemp("all_silent"), self.cluster.uri())
        self.standalone = MockupDB(verbose=False)
        self.standalone.run()
        self.standalone.autoresponds(answer_all_but_the_end_of_sessions())
        self.stalled_end = Run(
            tmp_path_factory.mktemp("stalled_end"), self.standalone.uri + "/?appName=ZAD"
        )

    def close(self):
        for tool in (self.all_silent, self.stalled_end):
            if tool.process.poll() is None:
                tool.process.kill()
        self.cluster.__exit__(None, None, None)
        self.standalone.stop()


@pytest.fixture(scope="module")
def slow(tmp_path_factory):
    runs = Slow(tmp_path_factory)
    yield runs
    runs.close()


@pytest.fixture(autouse=True)
def start_slow_runs_first(slow):
    """Every test of the module asks for the slow runs, so they start before
    the first and run beside the others."""


# -- one member silent


@pytest.mark.parametrize("silent", [0, 2], ids=["listed first", "listed last"])
@pytest.mark.parametrize("election", [0, 3], ids=["no election", "3 s election"])
def test_a_silent_member_costs_the_run_nothing(tmp_path, silent, election):
    primary = 1 if silent == 0 else 0
    with ReplicaSet(primary=primary) as cluster:
        (tmp_path / "all up").mkdir()
        _, _, _, all_up = run(tmp_path / "all up", cluster.uri())
    script = step_down_at_second_insert(election) if election else None
    with ReplicaSet(silent=(silent,), primary=primary, script=script) as cluster:
        code, out, messages, seconds = run(tmp_path, cluster.uri())
    assert (code, messages) == (0, [])
    assert out == DONE
    assert_stored_once(cluster.ledger)
    assert seconds < all_up + election + SILENT_MEMBER_ALLOWANCE, (seconds, all_up)


def test_every_member_silent_with_short_timeouts(tmp_path):
    with ReplicaSet(silent=(0, 1, 2)) as cluster:
        tool = Run(tmp_path, cluster.uri("&connectTimeoutMS=2000&serverSelectionTimeoutMS=3000"))
        code, seconds = tool.finish()
        addresses = [f"127.0.0.1:{port}" for port in cluster.ports]
    (drop_at, drop), (insert_at, insert) = tool.messages
    assert code == 1 and tool.lines() == []
    assert drop.startswith("drop (ignored): " + SELECTION_TIMEOUT), drop
    assert insert.startswith("insert batch 0-500: " + SELECTION_TIMEOUT), insert
    assert 3 <= drop_at < 4.5 and 6 <= insert_at < 8, (drop_at, insert_at)
    for address in addresses:
        # The connect timeout ran out before the wait did.
        assert (
            f"{{ Addr: {address}, Type: Unknown, Last error: Failed to connect to target host: "
            f"{address} (after 2.0 s) }}"
        ) in insert
    assert seconds < insert_at + 1


# -- behind a load balancer


def test_a_load_balancer_refusing_a_batch_once_gets_it_again(tmp_path):
    with LoadBalancer(script=refuse_nth_insert(2, SHUTTING_DOWN)) as balancer:
        code, out, messages, _ = run(tmp_path, balancer.uri())
    assert (code, messages, out) == (0, [], DONE)
    inserts = balancer.inserts()
    assert [len(w.ids) for w in inserts] == [500, 500, 500, 234]
    refused, retried = inserts[1:3]
    assert refused.transaction is not None and retried.transaction == refused.transaction
    assert_stored_once(balancer.ledger)


# -- the slow runs, checked last


def test_every_member_silent_with_the_default_timeouts(slow):
    code, seconds = slow.all_silent.finish()
    (drop_at, drop), (insert_at, insert) = slow.all_silent.messages
    assert code == 1 and slow.all_silent.lines() == []
    assert drop.startswith("drop (ignored): " + SELECTION_TIMEOUT), drop
    assert insert.startswith("insert batch 0-500: " + SELECTION_TIMEOUT), insert
    assert insert.count("Type: Unknown, Last error: ") == 3, insert
    assert 30 <= drop_at < 33 and 60 <= insert_at < 66, (drop_at, insert_at)
    assert seconds < insert_at + 1


def test_the_end_of_the_sessions_is_bounded(slow):
    code, seconds = slow.stalled_end.finish()
    assert (code, slow.stalled_end.messages) == (0, [])
    assert slow.stalled_end.lines() == DONE
    done_at = slow.stalled_end.out[-1][0]
    assert 25 <= seconds - done_at < 35, (done_at, seconds)
