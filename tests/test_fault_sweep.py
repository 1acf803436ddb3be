"""The fault sweep: one run of a small load per point, with the connection
cut or stalled at that point by a proxy (tests/fault_proxy.py): every frame
of the operation connection both ways, and the first frame each way of a
monitor connection, found by a run without a fault. Against the local
server and against a scripted replica set (its primary behind the proxy).

Every run must end by the run deadline (plus the bounded disconnect after
"done"); exit 0 only with every row stored exactly once; otherwise one
fatal line last, after notices only; nothing claimed as inserted that was
not; never a row stored twice; no password in any output; on the replica
set, a batch sent twice is sent with the same session and transaction
number. The table of outcomes goes to the end of the test log."""

import time

import pytest

import conftest
from conftest import log_messages, posix_only, run_tool, write_respondents
from fault_proxy import TO_CLIENT, TO_SERVER, Fault, FaultProxy
from scripted_cluster import ReplicaSet
from test_replica_set import WITH_DEADLINE

pytestmark = [posix_only("the sweep's timing bounds are for the native build"), pytest.mark.slow]

ROWS = 600  # two batches
DEADLINE_MS = 2000
SELECTION_MS = 1500  # also the bound of the disconnect after "done"
SLACK = 2.5  # seconds, for a loaded machine
OPTIONS = (
    f"&serverSelectionTimeoutMS={SELECTION_MS}&connectTimeoutMS=1000&heartbeatFrequencyMS=500"
)
PASSWORD = "Sw33pSecret"
NOTICES = ("drop (ignored): ", "index: ")
# The whole sweep's budget: it stops itself past it, and fails.
BUDGET_SECONDS = 240


def points(log):
    """Where to put a fault, from a clean run's log of connections: every
    frame of the connections that carried the load, the first frame each way
    of those that only checked the server."""
    found = []
    for index, frames in enumerate(log):
        names = {name for direction, name, _ in frames if direction == TO_SERVER}
        working = bool(names - {"hello", "isMaster", "ismaster"})
        for direction in (TO_SERVER, TO_CLIENT):
            count = sum(1 for d, *_ in frames if d == direction)
            for frame in range(1, (count if working else min(count, 1)) + 1):
                found.append((index, direction, frame, "operation" if working else "monitor"))
    return found


def describe(log, index, direction, frame):
    requests = [name for d, name, _ in log[index] if d == TO_SERVER]
    return requests[frame - 1] if frame <= len(requests) else "?"


class BehindProxy(ReplicaSet):
    """A replica set whose first member (the primary) is known to everyone
    by the address of a proxy in front of it."""

    def __init__(self, proxy_port):
        super().__init__()
        self.proxy_port = proxy_port

    @property
    def names(self):
        return [f"127.0.0.1:{self.proxy_port}"] + [f"127.0.0.1:{p}" for p in self.ports[1:]]


class Sweep:
    """Runs the tool once per fault and judges each run."""

    def __init__(self, title, leave_summary):
        self.title = title
        self.leave_summary = leave_summary
        self.rows = []
        self.problems = []
        self.started = time.monotonic()

    def run(self, directory, uri):
        write_respondents(directory, "faculty", ROWS)
        started = time.monotonic()
        code, out, err = run_tool(
            [str(DEADLINE_MS)], directory, uri=uri, program=WITH_DEADLINE, executable=WITH_DEADLINE
        )
        return code, out, err, time.monotonic() - started

    def judge(self, label, code, out, err, seconds, stored):
        """stored: _id -> times stored. Returns the outcome's text."""
        problems = []
        if PASSWORD in out + err:
            problems.append("password in the output")
        messages = log_messages(err)
        lines = out.splitlines()
        limit = DEADLINE_MS / 1000 + SLACK + ((SELECTION_MS / 1000) if "done" in lines else 0)
        if seconds > limit:
            problems.append(f"ended after {seconds:.1f} s")
        if any(times > 1 for times in stored.values()):
            problems.append("a row stored twice")
        for line in lines:
            if line.startswith("  inserted "):
                first, last = (int(n) for n in line.split()[1].split(".."))
                if any(i not in stored for i in range(first, last + 1)):
                    problems.append(f"claimed {first}..{last}, not all stored")
        if code == 0:
            if sorted(stored) != list(range(1, ROWS + 1)):
                problems.append(f"exit 0 with {len(stored)} of {ROWS} rows stored")
            if lines[-2:] != [f"inserted {ROWS} faculty docs", "done"]:
                problems.append("exit 0 without the total and done")
            if any(not m.startswith(NOTICES) for m in messages):
                problems.append("exit 0 with a fatal line")
            outcome = "exit 0" + (f", notices: {len(messages)}" if messages else "")
        else:
            if code != 1 or not messages or any(not m.startswith(NOTICES) for m in messages[:-1]):
                problems.append(f"exit {code} with {messages}")
            outcome = f"exit {code}: {messages[-1][:70] if messages else '(no message)'}"
        self.rows.append(f"{label:<44} {seconds:5.1f} s  {outcome}")
        if problems:
            self.problems.append(f"{label}: {'; '.join(problems)}")
        return problems

    def out_of_time(self):
        if time.monotonic() - self.started > BUDGET_SECONDS:
            self.problems.append(f"the sweep ran out of its {BUDGET_SECONDS} s budget")
            return True
        return False

    def finish(self):
        table = [f"{len(self.rows)} runs in {time.monotonic() - self.started:.0f} s"] + self.rows
        self.leave_summary(f"fault sweep: {self.title}", table)
        assert not self.problems, "\n".join(self.problems)


def test_sweep_against_the_local_server(tmp_path, mongo_uri, mongo_client, leave_summary):
    target = ("127.0.0.1", int(mongo_uri.split("://", 1)[1].split("/")[0].split(":")[1]))
    collection = mongo_client[conftest.DATABASE]["faculty"]

    def stored():
        counts = {}
        for doc in collection.find({}, {"_id": 1}):
            counts[doc["_id"]] = counts.get(doc["_id"], 0) + 1
        return counts

    def uri(proxy):
        return f"mongodb://127.0.0.1:{proxy.port}/?retryWrites=true&w=majority&appName=ZAD{OPTIONS}"

    sweep = Sweep("the local server", leave_summary)
    clean = FaultProxy(target)
    collection.drop()
    (tmp_path / "clean").mkdir()
    result = sweep.run(tmp_path / "clean", uri(clean))
    clean.stop()
    log = clean.log
    assert result[0] == 0, result
    for n, (index, direction, frame, role) in enumerate(points(log)):
        for kind in ("cut", "stall"):
            if sweep.out_of_time():
                break
            collection.drop()
            proxy = FaultProxy(target, Fault(kind, index, direction, frame))
            directory = tmp_path / f"{n}-{kind}"
            directory.mkdir()
            try:
                code, out, err, seconds = sweep.run(directory, uri(proxy))
            finally:
                proxy.stop()
            label = f"{kind} {role} {direction} #{frame} ({describe(log, index, direction, frame)})"
            sweep.judge(label, code, out, err, seconds, stored())
    sweep.finish()


def test_sweep_against_a_replica_set(tmp_path, leave_summary):
    sweep = Sweep("a scripted replica set, its primary behind the proxy", leave_summary)

    def one_run(directory, fault):
        proxy = FaultProxy(None, fault)
        with BehindProxy(proxy.port) as cluster:
            proxy.target = ("127.0.0.1", cluster.ports[0])
            uri = (
                f"mongodb://user:{PASSWORD}@{','.join(cluster.names)}/?replicaSet=rs0"
                f"&retryWrites=true&w=majority&appName=ZAD&authMechanism=PLAIN"
                f"&authSource=$external{OPTIONS}"
            )
            try:
                result = sweep.run(directory, uri)
            finally:
                proxy.stop()
            return result, proxy.log, cluster

    (tmp_path / "clean").mkdir()
    (code, *_), log, _ = one_run(tmp_path / "clean", None)
    assert code == 0
    for n, (index, direction, frame, role) in enumerate(points(log)):
        for kind in ("cut", "stall"):
            if sweep.out_of_time():
                break
            directory = tmp_path / f"{n}-{kind}"
            directory.mkdir()
            (code, out, err, seconds), run_log, cluster = one_run(
                directory, Fault(kind, index, direction, frame)
            )
            label = f"{kind} {role} {direction} #{frame} ({describe(log, index, direction, frame)})"
            sweep.judge(label, code, out, err, seconds, dict(cluster.ledger.stored))
            grouped = {}
            for write in cluster.inserts():
                grouped.setdefault(write.ids[0], []).append(write)
            for first, writes in grouped.items():
                if len(writes) > 2 or len({w.transaction for w in writes}) != 1:
                    sweep.problems.append(
                        f"{label}: batch {first} sent {len(writes)} times, not as one write"
                    )
            # A cut insert is sent again, once, as the same write. Cut on its
            # way to the server, the first attempt never arrives.
            if kind == "cut" and "(insert)" in label and code == 0:
                expected = [1, 2] if direction == TO_CLIENT else [1, 1]
                if sorted(len(writes) for writes in grouped.values()) != expected:
                    sweep.problems.append(f"{label}: the cut batch was not sent again once")
                cut = [t for d, name, t in run_log[index] if d == TO_SERVER][frame - 1]
                if direction == TO_SERVER and cut not in {w.transaction for w in cluster.inserts()}:
                    sweep.problems.append(f"{label}: resent as another write than the cut one")
    sweep.finish()
