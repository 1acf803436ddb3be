"""The driver's SRV polling thread, held between its check of the topology's
type and the rescan that asserted that check again, while the server
monitors find the replica set behind the mongodb+srv name: the run goes on.
An unchanged driver aborted the process there ("assertion failed:
mongoc_topology_should_rescan_srv(topology)"), at the start of a run, now and
then. The hold (srv_polling_hold.c) reaches the driver only when the tool
loads it as a shared library: the build against the driver built from the
pinned archive, which carries the change. The static builds carry the same
change; the systems' drivers do not."""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BINARY, WINDOWS, write_respondents
from scripted_cluster import ReplicaSet

from .conftest import PASSWORD_IN_URI, REPLICA_SET, REPLICA_SET_MEMBERS, USER, ZONE, run_production

HOLD_SOURCE = Path(__file__).with_name("srv_polling_hold.c")


def why_the_hold_cannot_show_it():
    """None when the tool loads the shared driver built from the pinned
    archive; otherwise why the hold cannot show the change."""
    if WINDOWS:
        return "a Windows program: the hold is a Linux shared library"
    listing = subprocess.run(["ldd", BINARY], capture_output=True, text=True).stdout
    found = re.search(r"=> (\S*/libmongoc[^ ]*\.so[^ ]*)", listing)
    if not found:
        return "a static program: no shared driver to hold"
    if not re.search(r"/mongo-c-driver-[^/]+-linux-\d+/lib/", found.group(1)):
        return f"the system's driver ({found.group(1)}) carries the race unchanged"
    return None


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not path.exists() and time.monotonic() < deadline:
        time.sleep(0.01)


class ReplicaSetFoundAfterTheHold(ReplicaSet):
    """Answers no handshake before the polling thread is held: the topology
    is still Unknown when that thread checks it, however the threads are
    scheduled."""

    def __init__(self, marks, **options):
        super().__init__(**options)
        self.marks = marks

    def hello(self, member):
        wait_for(self.marks / "held", 10)
        return super().hello(member)


@pytest.fixture
def hold(tmp_path):
    """The built hold and its folder of marks."""
    reason = why_the_hold_cannot_show_it()
    if reason:
        pytest.skip(reason)
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler to build the hold")
    marks = tmp_path / "marks"
    marks.mkdir()
    built = tmp_path / "srv_polling_hold.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", built, HOLD_SOURCE, "-ldl"], check=True)
    return built, marks


def test_a_replica_set_found_while_srv_polling_is_held_does_not_abort_the_run(tmp_path, dns, ports, hold):
    hold_library, marks = hold
    write_respondents(tmp_path, "faculty", 700)
    names = [f"{member}.{ZONE}:{ports[member]}" for member in REPLICA_SET_MEMBERS]
    uri = f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@{REPLICA_SET}.{ZONE}/?tls=false&authMechanism=PLAIN"

    def release_at_first_write(member, write, cluster):
        # The run writes only to the primary it selected: the topology is a
        # replica set by now. The hold is let go, and the write answered
        # once the driver's rescan has come back (10 s at most: without
        # the change the process is gone by then).
        if not (marks / "release").exists():
            (marks / "release").touch()
            wait_for(marks / "returned", 10)
        return None

    with ReplicaSetFoundAfterTheHold(
        marks, ports=[ports[m] for m in REPLICA_SET_MEMBERS], names=names, primary=0, script=release_at_first_write
    ):
        code, out, messages = run_production(
            [], tmp_path, uri, env_overrides={"LD_PRELOAD": str(hold_library), "SRV_POLLING_HOLD_DIR": str(marks)}
        )
    assert (code, messages) == (0, [])
    assert out.splitlines()[-2:] == ["inserted 700 faculty docs", "done"]
    assert sorted(os.listdir(marks)) == ["held", "release", "returned"]
