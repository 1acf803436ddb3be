"""The cluster's server dying in the middle of a long upload."""

from conftest import log_messages, stored, write_respondents

from .conftest import (
    SHORT_SELECTION_MS,
    assert_no_secret,
    assert_work_record,
    srv_uri,
    start_tool,
    stop_process,
)

ROWS = 100_000
BATCH = 500


def test_upload_stops_at_the_failed_batch_and_reported_batches_are_stored(
    tmp_path, servers, ports, dns, pki
):
    server = servers("crash", ports["crash"]).start()
    rows = write_respondents(tmp_path, "faculty", ROWS)
    uri = srv_uri("cluster2", ca=pki.ca, serverSelectionTimeoutMS=SHORT_SELECTION_MS)

    tool = start_tool([], tmp_path, uri)
    try:
        first = tool.stdout.readline()
        assert first == f"  inserted 1..{BATCH}\n"
        server.kill()
        rest, err = tool.communicate(timeout=60)
    finally:
        stop_process(tool)
    out = first + rest
    assert_no_secret(out, err)
    assert tool.returncode == 1

    # Progress for whole batches only, from the first on, and nothing after.
    lines = out.splitlines()
    reported = len(lines) * BATCH
    assert reported < ROWS
    assert lines == [f"  inserted {start + 1}..{start + BATCH}" for start in range(0, reported, BATCH)]
    messages = log_messages(err)
    assert len(messages) == 1, messages
    prefix = f"insert batch {reported}-{reported + BATCH}: "
    assert messages[0].startswith(prefix) and len(messages[0]) > len(prefix), messages

    # Back up on the same data: every record reported as inserted is there
    # in full; beyond them, at most part of the batch that failed.
    server.start()
    with server.client() as client:
        docs = stored(client.zad.faculty)
    ids = [doc["_id"] for doc in docs]
    assert ids[:reported] == list(range(1, reported + 1))
    assert set(ids[reported:]) <= set(range(reported + 1, reported + BATCH + 1))
    for doc in docs:
        assert_work_record("faculty", doc, rows[doc["_id"] - 1])
