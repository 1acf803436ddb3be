"""CSV files that are plainly not what they should be are refused before
anything is dropped: one whose lines end in a lone carriage return (the
"CSV (Macintosh)" export), and one still being written while the tool reads
it. The same rows with LF or CR LF line ends load as ever."""

import subprocess
import threading
import time

import pytest

from conftest import (
    BINARY,
    RUN_TIMEOUT_SECONDS,
    SERIAL_HEADER,
    expected_fields,
    headers,
    log_messages,
    posix_only,
    progress_lines,
    respondent_rows,
    run_tool,
    stored,
    tool_env,
    write_csv,
)

CSV = "faculty_needed.csv"
MARKER = {"_id": "marker", "note": "stored before the run"}
LONE_CR = (f"{CSV}: its lines end in a lone carriage return (CR); save the file with LF or "
           "CR LF line ends and run again")
CHANGED = f"{CSV} changed while it was read; run again once it is complete"


def rows_without_line_breaks(count):
    """Rows whose cells hold no line break of their own."""
    rows = respondent_rows("faculty", count)
    for row in rows:
        for title, cell in row.items():
            row[title] = cell.replace("\n", " ")
    return rows


def faculty_stdout(count):
    return "".join(line + "\n" for line in progress_lines("faculty", count)) + "done\n"


def assert_stored(collection, rows):
    docs = stored(collection)
    assert [doc["_id"] for doc in docs] == [int(row[SERIAL_HEADER]) for row in rows]
    for doc, row in zip(docs, rows):
        assert {field: doc[field] for field in expected_fields("faculty", row)} == \
            expected_fields("faculty", row)


def rows_with(cells, count):
    """count rows: their answers as written by respondents ("answers", with
    commas and quotes, so quoted), reduced to letters and spaces ("plain"),
    or with a lone CR or an LF inside every seventh Q40 answer."""
    rows = rows_without_line_breaks(count)
    for n, row in enumerate(rows):
        if cells == "plain":
            for title, cell in row.items():
                row[title] = "".join(c for c in cell if c.isalnum() or c == " ")
        elif cells in ("cr", "lf") and n % 7 == 0:
            line_break = "\r" if cells == "cr" else "\n"
            row["Q40 Response (growth initiative)"] = f"first{line_break}second"
    return rows


@pytest.mark.parametrize("line_end, cells, refused", [
    ("\n", "answers", False),
    ("\r\n", "answers", False),
    # A lone CR inside a data cell stays data.
    ("\r\n", "cr", False),
    ("\n", "cr", False),
    # Before, the whole file read as one header row: the collection was
    # dropped, "inserted 0 faculty docs", "done", exit 0.
    ("\r", "plain", True),
    # Before, misleading parse errors.
    ("\r", "answers", True),
    ("\r", "lf", True),
], ids=["lf", "crlf", "crlf, lone cr in cells", "lf, lone cr in cells", "lone cr",
        "lone cr, quoted cells", "lone cr, line breaks in cells"])
def test_line_ends(tmp_path, zad, mongo_uri, line_end, cells, refused):
    zad.faculty.insert_one(MARKER)
    rows = rows_with(cells, 1200)
    write_csv(tmp_path / CSV, headers("faculty"), rows, line_end=line_end)

    code, out, err = run_tool([], tmp_path, uri=mongo_uri)

    if refused:
        assert (code, out, log_messages(err)) == (1, "", [LONE_CR])
        assert stored(zad.faculty) == [MARKER]
    else:
        assert (code, out, err) == (0, faculty_stdout(len(rows)), "")
        assert_stored(zad.faculty, rows)


def test_a_file_still_being_written_is_refused_or_complete(tmp_path, zad, mongo_uri):
    """A writer appends rows to the file while the tool reads it, each write
    ending in the start of a row cut in its last cell ("the e", the next
    write begins "nd"): the run is refused, or, should it see the file
    complete, every row it stores is whole. Before, runs stored the row cut
    short and reported success."""
    rows = rows_without_line_breaks(20000)
    path = tmp_path / CSV
    empty_cells = "," * (len(headers("faculty")) - 4)
    for attempt in range(3):
        zad.faculty.drop()
        zad.faculty.insert_one(MARKER)
        write_csv(path, headers("faculty"), rows)
        stop = threading.Event()

        def append_rows():
            # The file ends in a cut row but for an instant now and then.
            serial = len(rows) + 1
            with open(path, "a", encoding="utf-8", newline="") as f:
                f.write(f"{serial},First{serial},Last{serial}{empty_cells},the e")
                while not stop.is_set():
                    f.flush()
                    time.sleep(0.001)
                    serial += 1
                    f.write(f"nd\n{serial},First{serial},Last{serial}{empty_cells},the e")

        writer = threading.Thread(target=append_rows)
        writer.start()
        try:
            code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        finally:
            stop.set()
            writer.join()

        if code != 0:
            assert (code, out, log_messages(err)) == (1, "", [CHANGED]), attempt
            assert stored(zad.faculty) == [MARKER]
            continue
        docs = stored(zad.faculty)
        assert [doc["_id"] for doc in docs[:len(rows)]] == list(range(1, len(rows) + 1))
        for doc in docs[len(rows):]:
            assert (doc["firstName"], doc["lastName"], doc["q40"]) == \
                (f"First{doc['_id']}", f"Last{doc['_id']}", "the end"), attempt


@posix_only("Windows has no path for standard input, such as /dev/stdin")
def test_a_pipe_is_read_as_it_comes(tmp_path, zad, mongo_uri):
    # A pipe has no size or modification time to compare: it loads as ever.
    rows = rows_with("answers", 1200)
    write_csv(tmp_path / "rows.csv", headers("faculty"), rows, line_end="\r\n")
    done = subprocess.run(
        [BINARY, "-csv", "/dev/stdin"], cwd=str(tmp_path), env=tool_env(mongo_uri),
        input=(tmp_path / "rows.csv").read_bytes(), capture_output=True,
        timeout=RUN_TIMEOUT_SECONDS)
    assert (done.returncode, done.stdout.decode(), done.stderr.decode()) == \
        (0, faculty_stdout(len(rows)), "")
    assert_stored(zad.faculty, rows)
