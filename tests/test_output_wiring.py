"""However its output is wired, a run leaves the same in the database: with
standard descriptors closed (as some supervisors and cron set-ups start
programs) and with a reader of its output that goes away (`| head -n 1`),
the run completes and exits 0."""

import subprocess

import pytest

from conftest import (
    BINARY,
    RUN_TIMEOUT_SECONDS,
    log_messages,
    posix_only,
    progress_lines,
    stored,
    tool_env,
    write_respondents,
)

POOL_FILE = "student_answer_pool.json"
OLD_POOL = {"_id": "old", "qno": "old", "options": ["kept"]}
NEW_POOL = '{"q19": ["Yes", "No"], "q24": null}'

# The notice when status_1 exists on another key: it names both indexes.
INDEX_NOTICE_START = "index: "


def run_with_closed(descriptors, args, cwd, uri):
    """Runs the tool with the standard descriptors in `descriptors` closed
    (the shell's "<&-", ">&-", "2>&-"); the others are pipes. Returns
    (returncode, stdout, stderr), "" for a closed one."""
    closing = " ".join({0: "<&-", 1: ">&-", 2: "2>&-"}[fd] for fd in descriptors)
    done = subprocess.run(
        ["/bin/sh", "-c", f'exec "$0" "$@" {closing}', BINARY, *args],
        cwd=str(cwd),
        env=tool_env(uri),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=RUN_TIMEOUT_SECONDS,
    )
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def index_keys(collection):
    return {name: list(index["key"]) for name, index in collection.index_information().items()}


@posix_only("Wine itself takes the Linux descriptors left closed, before the tool starts; "
            "closed Windows handles are checked by the unit tests under Wine")
@pytest.mark.parametrize("closed, kind, drop", [
    # The CSV file took descriptor 0 and the connection descriptor 1: the
    # progress lines went into the wire protocol.
    ((0, 1), "faculty", True),
    # The notice about the index went into the connection, and the answer
    # pool's drop was lost.
    ((0, 2), "student", False),
    ((0, 1, 2), "student", False),
], ids=["stdin and stdout", "stdin and stderr, a notice due", "all three"])
def test_closed_standard_descriptors_change_nothing(tmp_path, zad, mongo_uri, closed, kind,
                                                     drop):
    rows = write_respondents(tmp_path, kind, 1200)
    collection = zad[kind]
    args = ["-type", kind]
    expected_indexes = {"_id_": [("_id", 1)], "status_1": [("status", 1)]}
    if not drop:
        # A status_1 index on another key: creating ours fails, a notice.
        args.append("-drop=false")
        collection.create_index([("claimedBy", 1)], name="status_1")
        expected_indexes["status_1"] = [("claimedBy", 1)]
    if kind == "student":
        (tmp_path / POOL_FILE).write_text(NEW_POOL)
        zad.student_answer_pool.drop()
        zad.student_answer_pool.insert_one(OLD_POOL)

    code, out, err = run_with_closed(closed, args, tmp_path, mongo_uri)

    assert code == 0, err
    expected_out = progress_lines(kind, len(rows))
    if kind == "student":
        expected_out.append("inserted 2 answer-pool questions")
    expected_out.append("done")
    if 1 not in closed:
        assert out.splitlines() == expected_out
    if 2 not in closed:
        messages = log_messages(err)
        if drop:
            assert messages == []
        else:
            assert len(messages) == 1 and messages[0].startswith(INDEX_NOTICE_START), messages
    assert [doc["_id"] for doc in stored(collection)] == [int(r["SrNo"]) for r in rows]
    assert index_keys(collection) == expected_indexes
    if kind == "student":
        assert sorted(d["_id"] for d in zad.student_answer_pool.find()) == ["q19", "q24"]


def test_a_reader_that_goes_away_costs_only_the_lines(tmp_path, zad, mongo_uri):
    # `cmd_upload | head -n 1`: the second progress line meets a pipe that
    # nobody reads any more.
    rows = write_respondents(tmp_path, "faculty", 5000)
    tool = subprocess.Popen([BINARY], cwd=str(tmp_path), env=tool_env(mongo_uri),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    head = subprocess.Popen(["head", "-n", "1"], stdin=tool.stdout, stdout=subprocess.PIPE)
    tool.stdout.close()  # head holds the only reading end
    first_line, _ = head.communicate(timeout=RUN_TIMEOUT_SECONDS)
    err = tool.stderr.read().decode()
    code = tool.wait(timeout=RUN_TIMEOUT_SECONDS)

    assert first_line.decode() == progress_lines("faculty", 5000)[0] + "\n"
    assert (code, err) == (0, "")
    assert zad.faculty.count_documents({}) == len(rows)
    assert index_keys(zad.faculty)["status_1"] == [("status", 1)]
