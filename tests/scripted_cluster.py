"""Scripted clusters for process tests: a three-member replica set whose
members share one view of who is primary, and routers posing as a sharded
cluster. Built on mockupdb, on loopback only; every write a member receives
is recorded with the time it arrived. They hold one collection, as its
ledger says, and answer the reads a run makes of it: listCollections
(with the collection's UUID, new each time it is created, unless told to
report none), the count of its records that the collection keeps
($collStats), and the aggregate that counts them."""

import socket
import uuid
import threading
import time

from bson import Binary, ObjectId
from mockupdb import MockupDB

MAX_WIRE_VERSION = 17
SIZES = {
    "maxBsonObjectSize": 16 * 1024 * 1024,
    "maxMessageSizeBytes": 48_000_000,
    "maxWriteBatchSize": 100_000,
}
WRITES = {"insert", "drop", "create", "createIndexes", "delete", "update"}
READS = {"listCollections", "aggregate"}

# What a member that is not primary answers to a read for the primary.
NOT_PRIMARY_FOR_READS = {
    "ok": 0,
    "code": 13435,
    "codeName": "NotPrimaryNoSecondaryOk",
    "errmsg": "not primary and secondaryOk=false",
}

# What a member that is no longer primary answers to a write.
NOT_PRIMARY = {
    "ok": 0,
    "code": 10107,
    "codeName": "NotWritablePrimary",
    "errmsg": "not primary",
    "errorLabels": ["RetryableWriteError"],
}
# What a primary on its way down answers.
STEPPING_DOWN = {
    "ok": 0,
    "code": 189,
    "codeName": "PrimarySteppedDown",
    "errmsg": "stepping down",
    "errorLabels": ["RetryableWriteError"],
}


def handshake(**fields):
    """A handshake reply of a server with sessions, and `fields`."""
    return {
        "ok": 1,
        "helloOk": True,
        "minWireVersion": 0,
        "maxWireVersion": MAX_WIRE_VERSION,
        "logicalSessionTimeoutMinutes": 30,
        **SIZES,
        **fields,
    }


def nth_insert_on_primary(n, reply):
    """A script: the primary answers its n-th insert (from 1) by calling
    reply(set) and sending what that returns."""
    seen = {"count": 0}

    def script(member, write, cluster):
        if write.name != "insert" or member != cluster.primary:
            return None
        seen["count"] += 1
        return reply(cluster) if seen["count"] == n else None

    return script


def step_down_at_second_insert(gap_seconds):
    def reply(cluster):
        cluster.step_down(gap_seconds, new_primary=(cluster.primary + 1) % 3)
        return NOT_PRIMARY

    return nth_insert_on_primary(2, reply)


class Write:
    """One write command as a member received it."""

    def __init__(self, member, doc):
        self.member = member
        self.name = next(iter(doc))
        self.doc = doc
        self.arrived = time.monotonic()

    @property
    def ids(self):
        return [d["_id"] for d in self.doc.get("documents", [])]

    @property
    def transaction(self):
        """(lsid, txnNumber) of a retryable write, None otherwise."""
        if "txnNumber" not in self.doc:
            return None
        return (str(self.doc["lsid"]["id"]), int(self.doc["txnNumber"]))


class Ledger:
    """What the cluster has stored. A retryable write it has applied once
    (the same session and transaction number) is not applied again, as a
    real cluster remembers it."""

    def __init__(self):
        self.stored = {}  # _id -> how many times it was stored
        self.applied = set()
        self.held = 0  # records in the collection since its last drop
        self.uuid = None  # the collection's, while it exists

    def apply(self, write):
        if write.name == "drop":
            self.held = 0
            self.uuid = None
            return
        if write.name == "create":
            if self.uuid is None:
                self.uuid = Binary(uuid.uuid4().bytes, 4)
            return
        if write.transaction is not None:
            if write.transaction in self.applied:
                return
            self.applied.add(write.transaction)
        if write.ids and self.uuid is None:
            self.uuid = Binary(uuid.uuid4().bytes, 4)
        self.held += len(write.ids)
        for _id in write.ids:
            self.stored[_id] = self.stored.get(_id, 0) + 1

    def answer_read(self, request, reports_uuid=True, figure_off_by=0):
        """The answer to listCollections, to $collStats' count or to the
        counting aggregate."""
        batch = []
        if collstats(request):
            # The collection's own figure, which a sharded cluster's can get
            # wrong (documents in the middle of a move counted twice).
            if self.uuid is not None:
                batch.append({"ns": "zad.faculty", "count": self.held + figure_off_by})
            return request.reply({"ok": 1, "cursor": {"id": 0, "ns": "zad.faculty",
                                                      "firstBatch": batch}})
        if request.command_name == "aggregate":
            if self.held:
                batch.append({"_id": 1, "n": self.held})
        elif self.uuid is not None:
            entry = {"name": request.doc.get("filter", {}).get("name", ""), "type": "collection"}
            entry["info"] = {"readOnly": False}
            if reports_uuid:
                entry["info"]["uuid"] = self.uuid
            batch.append(entry)
        return request.reply({"ok": 1, "cursor": {"id": 0, "ns": "zad.$cmd", "firstBatch": batch}})


def collstats(request):
    """Whether `request` is the aggregate of $collStats' count."""
    pipeline = request.doc.get("pipeline") or [{}]
    return request.command_name == "aggregate" and "$collStats" in pipeline[0]


def read_name(request):
    """The name of a read as the tests list it: $collStats for the
    aggregate of the collection's own count."""
    return "$collStats" if collstats(request) else request.command_name


def _answer_login(request):
    if request.command_name == "saslStart":
        return request.reply({"ok": 1, "done": True, "conversationId": 1, "payload": b""})
    if request.command_name in ("endSessions", "killCursors", "ping"):
        return request.ok()
    return False


class SilentHost:
    """A host that drops packets, as one behind a firewall or a network
    partition does: its listener's accept queue is full, so a connection
    attempt hangs until the client's connect timeout."""

    def __init__(self):
        self.listener = socket.socket()
        self.fillers = []

    def run(self):
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        port = self.listener.getsockname()[1]
        # The kernel keeps a few handshakes beyond the backlog; once these
        # fill the queue, later connection attempts get no answer at all.
        for _ in range(8):
            filler = socket.socket()
            filler.setblocking(False)
            try:
                filler.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            self.fillers.append(filler)
        return port

    def autoresponds(self, _responder):
        pass

    def stop(self):
        for filler in self.fillers:
            filler.close()
        self.listener.close()


class _Members:
    """Scripted servers on 127.0.0.1 that record the writes they receive;
    subclasses answer each request in _respond(member, request)."""

    URI_OPTIONS = ""

    def __init__(self, ports, silent=()):
        self.reports_uuid = True
        self.figure_off_by = 0  # what the count command adds to the true number
        self.reads = []  # the names of the reads received, in order
        self.refuse_reads = 0  # how many reads to come get a retryable refusal
        self.lock = threading.RLock()
        self.writes = []
        self.ledger = Ledger()
        self.members = [
            SilentHost() if i in silent else MockupDB(port=port or None, verbose=False)
            for i, port in enumerate(ports)
        ]
        self.ports = []

    def another_client(self, drops=False, adds=0):
        """What another client's drop and inserts do to the collection."""
        with self.lock:
            if drops:
                self.ledger.held = 0
                self.ledger.uuid = None
            if adds and self.ledger.uuid is None:
                self.ledger.uuid = Binary(uuid.uuid4().bytes, 4)
            self.ledger.held += adds

    def _record(self, member, request):
        write = Write(member, request.doc)
        self.writes.append(write)
        return write

    @staticmethod
    def _acknowledge(request, write):
        if write.name == "insert":
            return request.reply({"ok": 1, "n": len(write.ids)})
        return request.ok()

    def inserts(self):
        with self.lock:
            return [w for w in self.writes if w.name == "insert"]

    def uri(self, options=""):
        hosts = ",".join(f"127.0.0.1:{port}" for port in self.ports)
        return (
            f"mongodb://{hosts}/?{self.URI_OPTIONS}retryWrites=true&w=majority"
            f"&appName=ZAD{options}"
        )

    def __enter__(self):
        for i, member in enumerate(self.members):
            self.ports.append(member.run())
            member.autoresponds(lambda request, i=i: self._respond(i, request))
        return self

    def __exit__(self, *exc):
        for member in self.members:
            member.stop()


class ReplicaSet(_Members):
    """Members on 127.0.0.1, named in their handshakes as `names` (host:port
    each; by default 127.0.0.1 and the member's port). The first member is
    primary unless `primary` says otherwise.

    Members listed in `silent` drop every packet (SilentHost); the others
    still name them in their handshakes.

    `script(member, write, set)` is asked about every write before the
    member answers it: it may return a reply document (sent as it is), or
    None for the member's own answer (stored on the primary, NOT_PRIMARY
    elsewhere); it may also call step_down/elect.
    """

    URI_OPTIONS = "replicaSet=rs0&"

    def __init__(self, ports=(0, 0, 0), names=None, primary=0, script=None, silent=()):
        super().__init__(ports, silent)
        self.script = script
        self.timers = []
        self.term = 1
        self.primary = primary
        self._names = names

    # -- the view all members share --------------------------------------

    def step_down(self, gap_seconds, new_primary):
        """No member is primary for gap_seconds, then new_primary is."""
        with self.lock:
            self.primary = None
        timer = threading.Timer(gap_seconds, self.elect, args=(new_primary,))
        timer.daemon = True
        self.timers.append(timer)
        timer.start()

    def elect(self, member):
        with self.lock:
            self.term += 1
            self.primary = member

    @property
    def names(self):
        return self._names or [f"127.0.0.1:{port}" for port in self.ports]

    def hello(self, member):
        with self.lock:
            doc = handshake(
                ismaster=member == self.primary,
                isWritablePrimary=member == self.primary,
                secondary=member != self.primary,
                setName="rs0",
                setVersion=1,
                hosts=self.names,
                me=self.names[member],
            )
            if self.primary is not None:
                doc["primary"] = self.names[self.primary]
            if member == self.primary:
                doc["electionId"] = ObjectId(f"7fffffff{self.term:016x}")
            return doc

    # -- answering -------------------------------------------------------

    def _respond(self, member, request):
        name = request.command_name
        if name.lower() in ("ismaster", "hello"):
            return request.reply(self.hello(member))
        if _answer_login(request):
            return True
        if name in READS:
            with self.lock:
                self.reads.append(read_name(request))
                if member != self.primary or self.refuse_reads > 0:
                    self.refuse_reads = max(self.refuse_reads - 1, 0)
                    return request.reply(NOT_PRIMARY_FOR_READS)
                return self.ledger.answer_read(request, self.reports_uuid, self.figure_off_by)
        if name not in WRITES:
            return request.command_err(errmsg=f"not scripted: {name}")
        with self.lock:
            write = self._record(member, request)
            scripted = self.script(member, write, self) if self.script else None
            if scripted is not None:
                return request.reply(scripted)
            if member != self.primary:
                return request.reply(NOT_PRIMARY)
            self.ledger.apply(write)
            return self._acknowledge(request, write)

    def __exit__(self, *exc):
        for timer in self.timers:
            timer.cancel()
        super().__exit__(*exc)


class Routers(_Members):
    """Routers on 127.0.0.1 posing as a sharded cluster. `behaviour[i]` says
    what router i does with an insert: "store", "hang up" (closes the
    connection while the command is in flight, storing nothing), "store and
    hang up" (the reply is lost) or "hang" (never answers).
    Routers other than the first answer their handshakes 100 ms late, so
    that the client prefers the first while it is up."""

    def __init__(self, behaviour):
        super().__init__([0] * len(behaviour))
        self.behaviour = list(behaviour)

    def _respond(self, router, request):
        name = request.command_name
        if name.lower() in ("ismaster", "hello"):
            if router != 0:
                time.sleep(0.1)
            return request.reply(handshake(ismaster=True, msg="isdbgrid"))
        if _answer_login(request):
            return True
        if name in READS:
            with self.lock:
                self.reads.append(read_name(request))
                return self.ledger.answer_read(request, self.reports_uuid, self.figure_off_by)
        if name not in WRITES:
            return request.command_err(errmsg=f"not scripted: {name}")
        with self.lock:
            write = self._record(router, request)
            behaviour = self.behaviour[router] if name == "insert" else "store"
            if behaviour in ("store", "store and hang up"):
                self.ledger.apply(write)
        if behaviour in ("hang up", "store and hang up"):
            return request.hangup()
        if behaviour == "hang":
            return True  # taken, never answered
        return self._acknowledge(request, write)


# What a server shutting down answers to a write behind a load balancer.
SHUTTING_DOWN = {
    "ok": 0,
    "code": 91,
    "codeName": "ShutdownInProgress",
    "errmsg": "shutting down",
    "errorLabels": ["RetryableWriteError"],
}


class LoadBalancer(_Members):
    """A load balancer on 127.0.0.1 in front of a cluster: it answers the
    handshake with a serviceId, as load-balanced deployments do, and takes
    no part in monitoring. `script(write)` may return a reply document for a
    write (sent as it is) or None to store it."""

    URI_OPTIONS = "loadBalanced=true&"

    def __init__(self, script=None, port=0):
        super().__init__([port])
        self.script = script
        self.service_id = ObjectId()

    def _respond(self, _member, request):
        name = request.command_name
        if name.lower() in ("ismaster", "hello"):
            return request.reply(
                handshake(isWritablePrimary=True, msg="isdbgrid", serviceId=self.service_id)
            )
        if _answer_login(request):
            return True
        if name in READS:
            with self.lock:
                self.reads.append(read_name(request))
                return self.ledger.answer_read(request, self.reports_uuid, self.figure_off_by)
        if name not in WRITES:
            return request.command_err(errmsg=f"not scripted: {name}")
        with self.lock:
            write = self._record(0, request)
            scripted = self.script(write) if self.script else None
            if scripted is not None:
                return request.reply(scripted)
            self.ledger.apply(write)
            return self._acknowledge(request, write)


def refuse_nth_insert(n, answer):
    """A load balancer's script: the n-th insert (from 1) gets answer."""
    seen = {"count": 0}

    def script(write):
        if write.name != "insert":
            return None
        seen["count"] += 1
        return answer if seen["count"] == n else None

    return script
