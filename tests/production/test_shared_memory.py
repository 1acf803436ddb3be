"""The client library keeps its counters in a shared-memory file named after
the process, /dev/shm/mongoc-<pid>. In a container the tool tends to run
under the same few process ids time after time, so a file one run leaves
behind is met by a later one, whose library then warns on stderr before the
tool has started. No run of the tool may leave one behind."""

import subprocess
from pathlib import Path

import pytest

from conftest import BINARY, tool_env, write_respondents

from .conftest import PASSWORD_IN_URI, USER, ZONE, assert_no_secret, srv_uri

SHM = Path("/dev/shm")


def counter_files():
    return {path.name for path in SHM.glob("mongoc-*")}


class TestCounterFiles:
    @pytest.mark.parametrize(
        "case",
        ["complete run", "rejected string", "missing file", "failed insert"],
    )
    def test_no_file_left_behind(self, tmp_path, pki, dns, ports, cluster, case):
        uri = srv_uri(ca=pki.ca)
        if case == "rejected string":
            uri = f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@cluster0.{ZONE}:27017/"
        elif case == "failed insert":
            uri = srv_uri("down", ca=pki.ca, serverSelectionTimeoutMS=500)
        if case != "missing file":
            write_respondents(tmp_path, "faculty", 3)
        before = counter_files()
        done = subprocess.run(
            [BINARY], cwd=tmp_path, env=tool_env(uri), stdin=subprocess.DEVNULL,
            capture_output=True, text=True, timeout=60,
        )
        assert_no_secret(done.stdout, done.stderr)
        assert done.returncode == (0 if case == "complete run" else 1), done.stderr
        assert counter_files() - before == set()
