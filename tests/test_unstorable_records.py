"""Records the database cannot hold as they are (stored text that is not
UTF-8, documents over 16 MiB) end the run before the drop: the collections,
the status index and the answer pool stay as they were."""

import csv
import datetime
import io

import bson
import pytest

from conftest import (
    SERIAL_HEADER,
    expected_fields,
    headers,
    log_messages,
    progress_lines,
    respondent_rows,
    run_tool,
    stored,
    write_csv,
)

MARKER = {"_id": "marker", "note": "stored before the run"}
OLD_POOL = {"_id": "old", "qno": "old", "options": ["kept"]}
FIX_ENCODING = "save the file as UTF-8 and run again"

# A small faculty export: "Notes" is not a column of the work record, so its
# text is never stored.
FACULTY_HEADER = [SERIAL_HEADER, "First Name", "Last Name", "Notes", "Q15 Response (belonging practice)"]
FACULTY_ROWS = [
    ["1", "Asha", "Nair", "Straße", "Mentoring"],
    ["2", "José", "Müller", "", "Café-style town halls\nevery term"],
    ["3", "Zoë", "D'Souza", "", "—"],
]


@pytest.fixture
def seeded(zad):
    zad.faculty.insert_one(dict(MARKER))
    zad.student.insert_one(dict(MARKER))
    zad.student_answer_pool.drop()
    zad.student_answer_pool.insert_one(dict(OLD_POOL))
    return zad


def assert_untouched(zad):
    assert stored(zad.faculty) == [MARKER]
    assert stored(zad.student) == [MARKER]
    assert "status_1" not in zad.faculty.index_information()
    assert "status_1" not in zad.student.index_information()
    assert stored(zad.student_answer_pool) == [OLD_POOL]


def assert_fatal(result, message):
    code, out, err = result
    assert (code, out) == (1, "")
    assert log_messages(err) == [message]


def csv_text(header, rows):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerows([header, *rows])
    return out.getvalue()


def record_lines(path):
    """The line on which each record of a CSV file starts."""
    with open(path, newline="", encoding="utf-8", errors="surrogateescape") as f:
        reader = csv.reader(f)
        starts, last = [], 0
        for _ in reader:
            starts.append(last + 1)
            last = reader.line_num
    return starts


def test_legacy_code_page_refused_then_utf8_loads(tmp_path, seeded, mongo_uri):
    text = csv_text(FACULTY_HEADER, FACULTY_ROWS)
    (tmp_path / "faculty_needed.csv").write_bytes(text.encode("cp1252"))
    # "Straße" in the Notes column of line 2 is not stored, so José is the
    # first bad text.
    assert_fatal(
        run_tool([], tmp_path, uri=mongo_uri),
        f'record on line 3, column "First Name": not UTF-8 (byte 0xE9); {FIX_ENCODING}',
    )
    assert_untouched(seeded)

    (tmp_path / "faculty_needed.csv").write_bytes(text.encode("utf-8"))
    code, out, err = run_tool([], tmp_path, uri=mongo_uri)
    assert (code, err) == (0, "")
    assert out == "".join(line + "\n" for line in progress_lines("faculty", 3)) + "done\n"
    names = [(d["firstName"], d["lastName"], d["q15"]) for d in stored(seeded.faculty)]
    assert names == [
        ("Asha", "Nair", "Mentoring"),
        ("José", "Müller", "Café-style town halls\nevery term"),
        ("Zoë", "D'Souza", "—"),
    ]
    assert all("notes" not in d and "Notes" not in d for d in stored(seeded.faculty))


def test_student_file_refused_leaves_the_answer_pool(tmp_path, seeded, mongo_uri):
    rows = respondent_rows("student", 3)
    # A stray continuation byte inside a quoted answer, on the answer's
    # second line: the message names both the record's line and the byte's.
    rows[1]["Q44 Response (growth)"] = "More labs\nand \x80 longer hours"
    path = write_csv(tmp_path / "student_needed.csv", headers("student"), rows)
    path.write_bytes(path.read_bytes().replace(b"\xc2\x80", b"\x80"))
    (tmp_path / "student_answer_pool.json").write_text('{"q19": ["Yes"]}')
    record_line = record_lines(path)[2]
    byte_line = path.read_bytes().split(b"and \x80")[0].count(b"\n") + 1
    assert byte_line > record_line
    assert_fatal(
        run_tool(["-type", "student"], tmp_path, uri=mongo_uri),
        f'record on line {record_line}; line {byte_line}, column "Q44 Response (growth)": '
        f"not UTF-8 (byte 0x80); {FIX_ENCODING}",
    )
    assert_untouched(seeded)


@pytest.mark.parametrize(
    "what, edit",
    [
        ("header title", lambda t: t.replace(b"Notes", b"Not\xe9s")),
        ("unmapped column", lambda t: t.replace(b"Stra\xc3\x9fe", b"Stra\xdfe")),
        ("serial-number cell", lambda t: t.replace(b"\r\n3,", b"\r\n\xff3,")),
    ],
)
def test_bytes_that_are_not_stored_do_not_stop_the_load(tmp_path, seeded, mongo_uri, what, edit):
    text = edit(csv_text(FACULTY_HEADER, FACULTY_ROWS).encode("utf-8"))
    (tmp_path / "faculty_needed.csv").write_bytes(text)
    code, _, err = run_tool([], tmp_path, uri=mongo_uri)
    assert (code, err) == (0, "")
    # A serial number that does not parse gives the row's ordinal, 3 here too.
    assert [d["_id"] for d in stored(seeded.faculty)] == [1, 2, 3]


def test_faults_in_one_file_report_the_bad_text_first(tmp_path, seeded, mongo_uri):
    rows = [["5", "Asha", "Nair", "", ""], ["5", "Ravi", "Iyer", "", ""], ["6", "Jos\udce9", "", "", ""]]
    text = csv_text(FACULTY_HEADER, rows).encode("utf-8", errors="surrogateescape")
    (tmp_path / "faculty_needed.csv").write_bytes(text)
    assert_fatal(
        run_tool([], tmp_path, uri=mongo_uri),
        f'record on line 4, column "First Name": not UTF-8 (byte 0xE9); {FIX_ENCODING}',
    )
    assert_untouched(seeded)


def encoded_size(kind, serial, row):
    """The size of a row's work record as an encoder apart from the tool's
    counts it."""
    fields = {"_id": serial, "srNo": serial, **expected_fields(kind, row)}
    fields.update(status="pending", claimedBy="", claimedAt=None, doneAt=None, attempts=0, error="",
                  updatedAt=datetime.datetime(2026, 1, 1))
    return len(bson.encode(fields))


@pytest.mark.parametrize("over", [0, 1])
def test_documents_up_to_the_limit_load_and_larger_are_refused(tmp_path, seeded, mongo_uri, over):
    limit = 16 * 1024 * 1024
    rows = respondent_rows("faculty", 3)
    cell = "Q15 Response (belonging practice)"
    rows[1][cell] = ""
    rows[1][cell] = "x" * (limit - encoded_size("faculty", 2, rows[1]) + over)
    assert encoded_size("faculty", 2, rows[1]) == limit + over
    write_csv(tmp_path / "faculty_needed.csv", headers("faculty"), rows)
    result = run_tool([], tmp_path, uri=mongo_uri)
    if over == 0:
        assert result[0] == 0, result[2]
        assert len(stored(seeded.faculty)) == 3
        return
    # The long cell lies on its record's first line.
    text = (tmp_path / "faculty_needed.csv").read_text(encoding="utf-8")
    record_line = text.split("x" * 100)[0].count("\n") + 1
    assert_fatal(
        result,
        f"record on line {record_line}: its document would take {limit + 1} bytes, more than the "
        f"database's limit of {limit}; shorten its cells and run again",
    )
    assert_untouched(seeded)
