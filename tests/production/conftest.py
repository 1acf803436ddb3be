"""A rehearsal of the production path: the tool reaches its cluster through a
mongodb+srv string (SRV and TXT records), TLS with a private CA and SCRAM
authentication, as it does in production, and fails as it should when any of
these goes wrong.

Everything runs on loopback inside a private network namespace
(scripts/internal/private_net.sh), whose /etc/resolv.conf names 127.0.0.1: there a
local dnsmasq answers for the zone zad.test, and FerretDB servers listen with
TLS only. Outside such a namespace these tests are skipped, so that no name
lookup of a test can leave the machine.

Host names (all 127.0.0.1) and SRV names of the zone:
  db1.zad.test, db2.zad.test
  cluster0.zad.test  -> db1.zad.test:<main server>      the working cluster
  cluster1.zad.test  -> db1.zad.test:<mismatch server>  presents the certificate of db2.zad.test
  cluster2.zad.test  -> db1.zad.test:<crash server>     started by the test that kills it
  down.zad.test      -> db1.zad.test:<a port nobody listens on>
  stray.zad.test     -> db1.elsewhere.test:<main server>   (outside the SRV name's domain)
  twotxt.zad.test    -> db1.zad.test:<main server>, with two TXT records
  badtxt.zad.test    -> db1.zad.test:<main server>, TXT with an option TXT may not carry
  lb.zad.test        -> lb.zad.test:<a scripted load balancer>, TXT "loadBalanced=true&authSource=admin"
All but stray, twotxt and badtxt carry the TXT record "authSource=admin".
"""

import datetime
import importlib.util
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path

import pymongo
import pytest

from conftest import (
    BINARY,
    SERIAL_HEADER,
    WINDOWS,
    expected_fields,
    field_order,
    log_messages,
    run_tool,
    tool_env,
)

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
BUILD_FERRETDB = REPO / "scripts" / "internal" / "build_ferretdb.sh"
DNSMASQ = "/usr/sbin/dnsmasq"

ZONE = "zad.test"
HOST = f"db1.{ZONE}"
OTHER_HOST = f"db2.{ZONE}"
APP_NAME = "ZAD"
# A scripted replica set behind mongodb+srv://rs.zad.test: three SRV targets
# and a TXT record naming the set.
REPLICA_SET = "rs"
REPLICA_SET_MEMBERS = ("rs1", "rs2", "rs3")
# A scripted load balancer behind mongodb+srv://lb.zad.test, whose TXT record
# turns load balancing on.
LOAD_BALANCER = "lb"

USER = "zad_loader"
# '@', ':' and '%' must be escaped in the string; the tool must hide the
# password in both forms.
PASSWORD = "Qv7@kL:9%mZt-pw"
PASSWORD_IN_URI = urllib.parse.quote(PASSWORD, safe="")
SECRETS = (PASSWORD, PASSWORD_IN_URI)

SERVER_START_SECONDS = 60
# Server selection wait for strings that are expected to fail.
SHORT_SELECTION_MS = 2000


# ---------------------------------------------------------------------------
# Only inside a private network namespace


def private_network_problem():
    """Why this process is not in a namespace fit for these tests; None
    when it is."""
    try:
        with open("/etc/resolv.conf", encoding="utf-8") as f:
            servers = [
                words[1]
                for words in (line.split() for line in f)
                if len(words) >= 2 and words[0] == "nameserver"
            ]
    except OSError as e:
        return f"cannot read /etc/resolv.conf: {e}"
    if servers != ["127.0.0.1"]:
        return f"/etc/resolv.conf names the name servers {servers}, not 127.0.0.1 alone"
    with open("/proc/net/dev", encoding="utf-8") as f:
        interfaces = sorted(line.split(":")[0].strip() for line in f.readlines()[2:])
    if interfaces != ["lo"]:
        return f"network interfaces {interfaces} besides loopback"
    return None


def pytest_collection_modifyitems(config, items):
    problem = private_network_problem()
    if problem is None:
        return
    skip = pytest.mark.skip(reason=f"run inside scripts/internal/private_net.sh ({problem})")
    for item in items:
        if HERE in Path(item.path).resolve().parents:
            item.add_marker(skip)


# ---------------------------------------------------------------------------
# Processes


def free_port():
    # Nothing else runs in the namespace: a port found free stays free until
    # one of our servers takes it.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_process(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


def wait_for_port(port, process, log_path, seconds=SERVER_START_SECONDS):
    give_up = time.monotonic() + seconds
    while time.monotonic() < give_up:
        if process.poll() is not None:
            break
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    stop_process(process)
    pytest.fail(f"server on port {port} did not start; its log:\n{Path(log_path).read_text()[-4000:]}")


@dataclass
class Pki:
    ca: Path
    # Certificate and key files per host name.
    certs: dict = field(default_factory=dict)


@dataclass
class Server:
    """A FerretDB server listening with TLS only on 127.0.0.1:port, with the
    SCRAM user USER in admin."""

    binary: str
    port: int
    state_dir: Path
    cert: Path
    key: Path
    ca: Path
    log_level: str = "warn"
    process: subprocess.Popen = None
    log_path: Path = None
    starts: int = 0

    def start(self):
        assert self.process is None or self.process.poll() is not None
        self.starts += 1
        data = self.state_dir / "data"
        data.mkdir(parents=True, exist_ok=True)
        self.log_path = self.state_dir / f"server-{self.starts}.log"
        argv = [
            self.binary,
            "--handler=sqlite",
            f"--sqlite-url=file:{data}/",
            f"--state-dir={self.state_dir}",
            "--listen-addr=",
            f"--listen-tls=127.0.0.1:{self.port}",
            f"--listen-tls-cert-file={self.cert}",
            f"--listen-tls-key-file={self.key}",
            "--telemetry=disable",
            "--debug-addr=-",
            f"--log-level={self.log_level}",
            "--test-enable-new-auth",
            f"--setup-username={USER}",
            f"--setup-password={PASSWORD}",
            "--setup-database=admin",
        ]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT
            )
        wait_for_port(self.port, self.process, self.log_path)
        return self

    def kill(self):
        """Ends the server at once, as a crash would."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)

    def stop(self):
        stop_process(self.process)

    def client(self):
        """A pymongo client for this server: by host name (so through the
        local DNS), over TLS checked against the test CA, as USER."""
        return pymongo.MongoClient(
            f"mongodb://{USER}:{PASSWORD_IN_URI}@{HOST}:{self.port}/"
            f"?tls=true&tlsCAFile={self.ca}&authSource=admin",
            serverSelectionTimeoutMS=10000,
        )


@pytest.fixture(scope="session")
def scratch():
    """The session's files (keys, server data, logs); removed at the end."""
    directory = Path(tempfile.mkdtemp(prefix="zad-production-"))
    try:
        yield directory
    finally:
        shutil.rmtree(directory, ignore_errors=True)


@pytest.fixture
def tmp_path(scratch):
    """A working directory for one test, removed after it (the files of a
    long upload are large)."""
    directory = Path(tempfile.mkdtemp(prefix="run-", dir=scratch))
    try:
        yield directory
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def scratch_dir(scratch, name):
    return Path(tempfile.mkdtemp(prefix=f"{name}-", dir=scratch))


@pytest.fixture(scope="session")
def ferretdb_binary():
    built = subprocess.run([str(BUILD_FERRETDB)], capture_output=True, text=True, timeout=900)
    if built.returncode != 0:
        pytest.fail(f"the test server could not be built:\n{built.stderr}")
    return built.stdout.strip().splitlines()[-1]


@pytest.fixture(scope="session")
def pki(scratch):
    """A throwaway CA and certificates, signed by it, for db1.zad.test and
    db2.zad.test."""
    d = scratch_dir(scratch, "pki")

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=d, check=True, capture_output=True, timeout=60)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(
        "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/O=ZAD rehearsal/CN=ZAD rehearsal CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign",
    )
    result = Pki(ca=d / "ca.pem")
    for host in (HOST, OTHER_HOST):
        (d / f"{host}.ext").write_text(
            f"subjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\n"
            "keyUsage=critical,digitalSignature\n"
        )
        openssl("req", *ec, "-keyout", f"{host}.key", "-out", f"{host}.csr", "-subj", f"/CN={host}")
        openssl(
            "x509", "-req", "-in", f"{host}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", f"{host}.pem", "-days", "2", "-extfile", f"{host}.ext",
        )
        result.certs[host] = (d / f"{host}.pem", d / f"{host}.key")
    return result


@pytest.fixture(scope="session")
def ports():
    chosen = {}
    for name in ("main", "mismatch", "crash", "down", "rs1", "rs2", "rs3", LOAD_BALANCER, "compressing"):
        port = free_port()
        while port in chosen.values():
            port = free_port()
        chosen[name] = port
    return chosen


@pytest.fixture(scope="session")
def dns(scratch, ports):
    """dnsmasq on 127.0.0.1:53, answering for zad.test alone (NXDOMAIN for
    names it does not hold) and for nothing else. Yields its query log."""
    if not os.access(DNSMASQ, os.X_OK):
        pytest.fail(f"{DNSMASQ} is needed")
    d = scratch_dir(scratch, "dns")
    log_path = d / "dnsmasq.log"

    def srv(name, target, port):
        return f"--srv-host=_mongodb._tcp.{name}.{ZONE},{target},{port},0,0"

    argv = [
        DNSMASQ,
        "--conf-file=/dev/null",
        "--keep-in-foreground",
        "--no-resolv",
        "--no-hosts",
        "--no-poll",
        "--listen-address=127.0.0.1",
        "--bind-interfaces",
        "--port=53",
        "--pid-file=",
        "--user=root",
        f"--local=/{ZONE}/",
        "--log-queries",
        f"--log-facility={log_path}",
        f"--host-record={HOST},127.0.0.1",
        f"--host-record={OTHER_HOST},127.0.0.1",
        *(f"--host-record={member}.{ZONE},127.0.0.1" for member in REPLICA_SET_MEMBERS),
        f"--host-record={LOAD_BALANCER}.{ZONE},127.0.0.1",
        srv("cluster0", HOST, ports["main"]),
        srv("cluster1", HOST, ports["mismatch"]),
        srv("cluster2", HOST, ports["crash"]),
        srv("down", HOST, ports["down"]),
        # The main server through a compressing peer (tests/compressing_proxy.py).
        srv("packed", HOST, ports["compressing"]),
        srv("stray", "db1.elsewhere.test", ports["main"]),
        srv("twotxt", HOST, ports["main"]),
        srv("badtxt", HOST, ports["main"]),
        *(srv(REPLICA_SET, f"{member}.{ZONE}", ports[member]) for member in REPLICA_SET_MEMBERS),
        srv(LOAD_BALANCER, f"{LOAD_BALANCER}.{ZONE}", ports[LOAD_BALANCER]),
    ]
    for name in ("cluster0", "cluster1", "cluster2", "down", "twotxt", "packed"):
        argv.append(f"--txt-record={name}.{ZONE},authSource=admin")
    argv.append(f"--txt-record=twotxt.{ZONE},replicaSet=rs0")
    argv.append(f"--txt-record=badtxt.{ZONE},authSource=admin&tls=false")
    argv.append(f"--txt-record={REPLICA_SET}.{ZONE},replicaSet=rs0&authSource=admin")
    argv.append(f"--txt-record={LOAD_BALANCER}.{ZONE},loadBalanced=true&authSource=admin")

    process = subprocess.Popen(
        argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE
    )
    try:
        give_up = time.monotonic() + 20
        while True:
            try:
                socket.getaddrinfo(HOST, None, socket.AF_INET)
                break
            except socket.gaierror:
                if process.poll() is not None or time.monotonic() > give_up:
                    stop_process(process)
                    pytest.fail(f"dnsmasq did not answer: {process.stderr.read().decode()}")
                time.sleep(0.05)
        yield log_path
    finally:
        stop_process(process)


@pytest.fixture(scope="session")
def servers(scratch, ferretdb_binary, pki):
    """Every server a test started; all are stopped at the end."""
    started = []

    def make(name, port, host=HOST, log_level="warn"):
        cert, key = pki.certs[host]
        server = Server(
            binary=ferretdb_binary,
            port=port,
            state_dir=scratch_dir(scratch, name),
            cert=cert,
            key=key,
            ca=pki.ca,
            log_level=log_level,
        )
        started.append(server)
        return server

    try:
        yield make
    finally:
        for server in started:
            server.stop()


@pytest.fixture(scope="session")
def cluster(servers, ports, dns):
    """The main server, reached as cluster0.zad.test. It logs every request,
    so that a test can see what the tool said in its handshake."""
    return servers("main", ports["main"], log_level="debug").start()


@pytest.fixture(scope="session")
def cluster_client(cluster, pki):
    """A pymongo client for the main server, independent of the tool's. It
    takes the SRV path too where pymongo can (it needs dnspython for it);
    otherwise it names the server's host, still through the local DNS."""
    if importlib.util.find_spec("dns") is not None:
        client = pymongo.MongoClient(
            f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@cluster0.{ZONE}/?tlsCAFile={pki.ca}",
            serverSelectionTimeoutMS=10000,
        )
    else:
        client = cluster.client()
    yield client
    client.close()


@pytest.fixture
def zad(cluster_client):
    db = cluster_client.zad
    for name in ("faculty", "student", "student_answer_pool"):
        db.drop_collection(name)
    return db


# ---------------------------------------------------------------------------
# Connection strings and runs


def srv_uri(cluster="cluster0", password=PASSWORD_IN_URI, ca=None, **options):
    """The production form of the string for cluster.zad.test; ca is the CA
    file to trust (None: the system's roots alone), options are appended.
    The Windows build refuses a CA file (tests/test_machine_trust.py), and
    under Wine needs none: Wine accepts any certificate."""
    query = "retryWrites=true&w=majority&appName=ZAD"
    if ca is not None and not WINDOWS:
        query += f"&tlsCAFile={ca}"
    for name, value in options.items():
        query += f"&{name}={value}"
    return f"mongodb+srv://{USER}:{password}@{cluster}.{ZONE}/?{query}"


def wait_for_text(path, text, seconds=5):
    """Whether text shows up in the file at path within seconds (a log
    written by another process)."""
    give_up = time.monotonic() + seconds
    while True:
        if text in Path(path).read_text(encoding="utf-8", errors="replace"):
            return True
        if time.monotonic() > give_up:
            return False
        time.sleep(0.05)


def assert_no_secret(*texts):
    for text in texts:
        for secret in SECRETS:
            assert secret not in text, f"the password shows in: {text!r}"


def run_production(args, cwd, uri, env_overrides=None):
    """Runs the tool with uri (and env_overrides, as run_tool takes them);
    checks that its output shows no password.
    Returns (returncode, stdout, log messages)."""
    code, out, err = run_tool(args, cwd, uri=uri, env_overrides=env_overrides)
    assert_no_secret(out, err)
    return code, out, log_messages(err)


def start_tool(args, cwd, uri):
    """Starts the tool with its output on pipes (line by line)."""
    return subprocess.Popen(
        [BINARY] + [str(a) for a in args],
        cwd=str(cwd),
        env=tool_env(uri),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        encoding="utf-8",
        errors="replace",
    )


def selection_failure(address):
    """A pattern for the server-selection text of a string whose one server,
    address, never answered; group "error" is that server's last error."""
    return re.compile(
        r"server selection error: server selection timeout, current topology: "
        r"\{ Type: Unknown, Servers: \[\{ Addr: " + re.escape(address)
        + r", Type: Unknown, Last error: (?P<error>.+) \}, \] \}"
    )


# ---------------------------------------------------------------------------
# Stored records


def assert_work_records(kind, docs, rows, before, after):
    """docs (ordered by _id) are exactly the pending work records of rows."""
    assert [doc["_id"] for doc in docs] == [int(row[SERIAL_HEADER]) for row in rows]
    for doc, row in zip(docs, rows):
        assert_work_record(kind, doc, row, before, after)


def assert_work_record(kind, doc, row, before=None, after=None):
    serial = int(row[SERIAL_HEADER])
    doc = dict(doc)
    assert list(doc) == field_order(kind)
    updated_at = doc.pop("updatedAt")
    expected = {"_id": serial, "srNo": serial}
    expected.update(expected_fields(kind, row))
    expected.update(status="pending", claimedBy="", claimedAt=None, doneAt=None, attempts=0, error="")
    assert doc == expected
    assert isinstance(updated_at, datetime.datetime)
    if before is not None:
        assert before <= updated_at <= after

