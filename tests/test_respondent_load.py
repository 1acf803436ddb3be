"""Loading respondent CSV files into the zad work queues on a local server.

Student runs go on past the status index to the answer pool
(test_answer_pool.py); for them only the stored work records and the
progress lines up to the insert count are checked here.
"""

import datetime

import pytest

from conftest import (
    ERROR_FILE_NOT_FOUND,
    ERROR_INVALID_FUNCTION,
    ERROR_PATH_NOT_FOUND,
    LOG_LINE,
    SERIAL_HEADER,
    expected_fields,
    field_order,
    headers,
    int_width,
    log_messages,
    progress_lines,
    respondent_rows,
    run_tool,
    stored,
    system_reason,
    utc_now,
    write_csv,
    write_respondents,
)

MARKER = {"_id": "marker", "note": "stored before the run"}


def faculty_stdout(count):
    return "".join(line + "\n" for line in progress_lines("faculty", count)) + "done\n"


def assert_work_records(kind, docs, rows, before, after):
    """docs (ordered by _id) are the work records of rows, serials 1..n as
    written, stored between before and after."""
    assert len(docs) == len(rows)
    for doc, row in zip(docs, rows):
        serial = int(row[SERIAL_HEADER])
        assert list(doc) == field_order(kind)
        expected = {"_id": serial, "srNo": serial}
        expected.update(expected_fields(kind, row))
        expected.update(
            status="pending", claimedBy="", claimedAt=None, doneAt=None, attempts=0, error=""
        )
        updated_at = doc.pop("updatedAt")
        assert doc == expected
        assert isinstance(updated_at, datetime.datetime)
        assert before <= updated_at <= after
        assert int_width(doc["_id"]) == int_width(doc["srNo"]) == "int32"
        assert int_width(doc["attempts"]) == "int32"


def assert_status_index(collection):
    indexes = collection.index_information()
    assert "status_1" in indexes, indexes
    assert list(indexes["status_1"]["key"]) == [("status", 1)]


class TestFileNames:
    # Letters of several scripts: no legacy code page holds them all, so on
    # Windows they reach the tool only as UTF-16.
    NAME = "donn\u00e9es_\u092e\u0930\u093e\u0920\u0940_\u03a9\u03bc\u03ad\u03b3\u03b1.csv"

    def test_a_file_named_in_any_script_loads(self, tmp_path, zad, mongo_uri):
        rows = write_respondents(tmp_path, "faculty", 3, name=self.NAME)
        code, out, err = run_tool(["-csv", self.NAME], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(3), "")
        assert [doc["_id"] for doc in stored(zad.faculty)] == [int(row[SERIAL_HEADER]) for row in rows]

    def test_a_missing_file_is_named_as_typed(self, tmp_path, zad, mongo_uri):
        path = "\u00e9t\u00e9/" + self.NAME
        code, out, err = run_tool(["-csv", path], tmp_path, uri=mongo_uri)
        assert (code, out) == (1, "")
        reason = system_reason("No such file or directory", ERROR_PATH_NOT_FOUND)
        assert log_messages(err) == [f"open {path}: {reason}"]


class TestWorkRecords:
    @pytest.mark.parametrize("line_end", ["\n", "\r\n"])
    def test_faculty_rows_become_pending_work_records(self, tmp_path, zad, mongo_uri, line_end):
        rows = respondent_rows("faculty", 7)
        write_csv(tmp_path / "faculty_needed.csv", headers("faculty"), rows, line_end=line_end)
        before = utc_now()
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        after = utc_now()
        assert (code, out, err) == (0, faculty_stdout(7), "")
        assert_work_records("faculty", stored(zad.faculty), rows, before, after)
        assert_status_index(zad.faculty)
        assert "student" not in zad.list_collection_names()

    def test_student_rows_become_pending_work_records(self, tmp_path, zad, mongo_uri):
        rows = write_respondents(tmp_path, "student", 9)
        before = utc_now()
        _, out, _ = run_tool(["-type", "student"], tmp_path, uri=mongo_uri)
        after = utc_now()
        assert out.splitlines()[:2] == progress_lines("student", 9)
        assert_work_records("student", stored(zad.student), rows, before, after)
        assert_status_index(zad.student)
        assert "faculty" not in zad.list_collection_names()


class TestCells:
    @pytest.mark.parametrize("bom", [False, True])
    def test_columns_found_by_title_and_cells_trimmed(self, tmp_path, zad, mongo_uri, bom):
        # Titles in another order, two unknown columns, Phone and the Q40
        # answer absent; cells padded with ASCII and Unicode white space.
        header = [
            SERIAL_HEADER, "Timestamp", "Email", "Last Name", "First Name", "Native State",
            "Q15 Response (belonging practice)", "Gender", "Notes",
        ]
        rows = [
            ["41", "2024-03-01 10:22", " asha.nair@college.example.in ", "Nair", "  Asha", "\tKerala\t",
             "Peer mentoring,  with seniors ", "Female", "call back"],
            ["  42\t", "2024-03-01 11:05", "joseph@college.example.in", "\u00a0D'Souza\u00a0", "Joseph",
             "Goa\u3000", ' A "welcome" week\n', "Male", ""],
            ["43", "", "", "", "", "", "", "", "ignored"],
        ]
        write_csv(tmp_path / "faculty_needed.csv", header, rows, bom=bom)
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(3), "")

        blank = {field: "" for field in field_order("faculty")[2:17]}
        expected = [
            dict(blank, email="asha.nair@college.example.in", lastName="Nair", firstName="Asha",
                 nativeState="Kerala", q15="Peer mentoring,  with seniors", gender="Female"),
            dict(blank, email="joseph@college.example.in", lastName="D'Souza", firstName="Joseph",
                 nativeState="Goa", q15='A "welcome" week', gender="Male"),
            blank,
        ]
        docs = stored(zad.faculty)
        assert [doc["_id"] for doc in docs] == [41, 42, 43]
        for doc, want in zip(docs, expected):
            assert {k: doc[k] for k in want} == want

    def test_every_byte_of_a_cell_is_stored_as_it_is(self, tmp_path, zad, mongo_uri):
        # CR LF line ends, and byte 0x1A (Ctrl-Z), which Windows' text mode
        # reads as the end of a file: alone, around and inside cells, and
        # last in the file. Every byte counts, and the rows after it load.
        (tmp_path / "faculty_needed.csv").write_bytes(
            b"SrNo,First Name,Last Name,Q40 Response (growth initiative)\r\n"
            b"1,A\x1aB,\x1a,ends in\x1a\r\n"
            b'2,\x1aRavi,Iyer,"quoted, \x1a"\r\n'
            b"3,Zo\xc3\xab,Das,last\x1a"
        )
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(3), "")
        assert [(d["_id"], d["firstName"], d["lastName"], d["q40"]) for d in stored(zad.faculty)] == [
            (1, "A\x1aB", "\x1a", "ends in\x1a"),
            (2, "\x1aRavi", "Iyer", "quoted, \x1a"),
            (3, "Zo\u00eb", "Das", "last\x1a"),
        ]

    def test_empty_lines_between_rows_are_skipped(self, tmp_path, zad, mongo_uri):
        (tmp_path / "faculty_needed.csv").write_text(
            "\nSrNo,First Name\n\n5,Meera\n\n\n6,Rohan\n\n", encoding="utf-8"
        )
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(2), "")
        assert [(d["_id"], d["firstName"]) for d in stored(zad.faculty)] == [(5, "Meera"), (6, "Rohan")]

    def test_file_without_serial_column_numbers_rows(self, tmp_path, zad, mongo_uri):
        (tmp_path / "faculty_needed.csv").write_text(
            "First Name,Last Name\nMeera,Iyer\nRohan,Das\nZoë,Müller\n", encoding="utf-8"
        )
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(3), "")
        assert [(d["_id"], d["srNo"], d["firstName"]) for d in stored(zad.faculty)] == [
            (1, 1, "Meera"), (2, 2, "Rohan"), (3, 3, "Zoë")
        ]


# Serial number cells, with the number and integer width each is stored as.
# The cell sits in the data row given by its position (1-based) in this table,
# so that a cell that is not a number takes that row's ordinal.
INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)
SERIAL_CELLS = [
    ("", 1, "int32"),
    ("0", 2, "int32"),
    ("abc", 3, "int32"),
    ("7.0", 4, "int32"),
    (" 12 ", 12, "int32"),
    ("-5", -5, "int32"),
    ("+5", 5, "int32"),
    ("99999999999999999999", INT64_MAX, "int64"),
    ("-99999999999999999999", INT64_MIN, "int64"),
    ("2147483647", 2147483647, "int32"),
    ("2147483648", 2147483648, "int64"),
    ("-2147483648", -2147483648, "int32"),
    ("-2147483649", -2147483649, "int64"),
    ("0042", 42, "int32"),
    ("+", 15, "int32"),
    ("-", 16, "int32"),
    ("1 000", 17, "int32"),
    ("0x1F", 18, "int32"),
    ("-0", 19, "int32"),
    ("1e3", 20, "int32"),
    ("\t88\t", 88, "int32"),
    ("9223372036854775806", INT64_MAX - 1, "int64"),
    ("-9223372036854775807", INT64_MIN + 1, "int64"),
    ("\u0663", 24, "int32"),
    ("+-3", 25, "int32"),
]


@pytest.fixture(scope="module")
def serial_load(tmp_path_factory, mongo_client, mongo_uri):
    """Loads one file holding every SERIAL_CELLS cell; returns the run's
    result and the stored documents keyed by row label."""
    cwd = tmp_path_factory.mktemp("serials")
    rows = [{SERIAL_HEADER: cell, "First Name": f"row{n}"} for n, (cell, _, _) in enumerate(SERIAL_CELLS, 1)]
    write_csv(cwd / "faculty_needed.csv", headers("faculty"), rows)
    zad = mongo_client.zad
    zad.drop_collection("faculty")
    result = run_tool([], cwd, uri=mongo_uri)
    return result, {doc["firstName"]: doc for doc in stored(zad.faculty)}


class TestSerialNumbers:
    def test_file_loads(self, serial_load):
        result, docs = serial_load
        assert result == (0, faculty_stdout(len(SERIAL_CELLS)), "")
        assert len(docs) == len(SERIAL_CELLS)

    @pytest.mark.parametrize(
        "row, cell, number, width",
        [(n, cell, number, width) for n, (cell, number, width) in enumerate(SERIAL_CELLS, 1)],
    )
    def test_cell_gives_serial_number(self, serial_load, row, cell, number, width):
        _, docs = serial_load
        doc = docs[f"row{row}"]
        assert (doc["_id"], doc["srNo"]) == (number, number)
        assert int_width(doc["_id"]) == int_width(doc["srNo"]) == width


class TestBatches:
    @pytest.mark.parametrize("count", [1, 499, 500, 501, 1234])
    def test_faculty_rows_inserted_in_batches_of_500(self, tmp_path, zad, mongo_uri, count):
        rows = write_respondents(tmp_path, "faculty", count)
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(count), "")
        docs = stored(zad.faculty)
        assert [doc["_id"] for doc in docs] == list(range(1, count + 1))
        for doc, row in zip(docs, rows):
            assert {k: doc[k] for k in expected_fields("faculty", row)} == expected_fields("faculty", row)
        assert_status_index(zad.faculty)

    def test_exact_output_for_1234_rows(self, tmp_path, zad, mongo_uri):
        write_respondents(tmp_path, "faculty", 1234)
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, err) == (0, "")
        assert out == (
            "  inserted 1..500\n  inserted 501..1000\n  inserted 1001..1234\n"
            "inserted 1234 faculty docs\ndone\n"
        )
        assert zad.faculty.count_documents({}) == 1234

    def test_student_rows_inserted_in_batches_of_500(self, tmp_path, zad, mongo_uri):
        write_respondents(tmp_path, "student", 1001)
        _, out, _ = run_tool(["-type", "student"], tmp_path, uri=mongo_uri)
        assert out.splitlines()[:4] == [
            "  inserted 1..500", "  inserted 501..1000", "  inserted 1001..1001",
            "inserted 1001 student docs",
        ]
        assert zad.student.count_documents({}) == 1001

    def test_header_only_file_leaves_empty_indexed_collection(self, tmp_path, zad, mongo_uri):
        zad.faculty.insert_one(dict(MARKER))
        write_csv(tmp_path / "faculty_needed.csv", headers("faculty"), [])
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, "inserted 0 faculty docs\ndone\n", "")
        assert "faculty" in zad.list_collection_names()
        assert stored(zad.faculty) == []
        assert_status_index(zad.faculty)


class TestDrop:
    @pytest.mark.parametrize(
        "args, dropped",
        [
            ([], True),
            (["-drop"], True),
            (["-drop=true"], True),
            (["-drop=1"], True),
            (["-drop=T"], True),
            (["--drop=TRUE"], True),
            (["-drop", "false"], True),
            (["-drop=false"], False),
            (["-drop=0"], False),
            (["-drop=f"], False),
            (["-drop=F"], False),
            (["-drop=FALSE"], False),
            (["--drop=False"], False),
            (["-drop=false", "-drop"], True),
            (["-drop", "-drop=0"], False),
        ],
    )
    def test_drop_option(self, tmp_path, zad, mongo_uri, args, dropped):
        zad.faculty.insert_one(dict(MARKER))
        write_respondents(tmp_path, "faculty", 3)
        code, out, err = run_tool(args, tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(3), "")
        ids = [doc["_id"] for doc in zad.faculty.find()]
        assert sorted(ids, key=str) == sorted([1, 2, 3] + ([] if dropped else ["marker"]), key=str)

    def test_reload_replaces_earlier_records(self, tmp_path, zad, mongo_uri):
        write_respondents(tmp_path, "faculty", 600)
        assert run_tool([], tmp_path, uri=mongo_uri)[0] == 0
        rows = write_respondents(tmp_path, "faculty", 4, first_serial=1000)
        code, out, err = run_tool([], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(4), "")
        assert [doc["_id"] for doc in stored(zad.faculty)] == [int(r[SERIAL_HEADER]) for r in rows]

    def test_keeping_the_collection_adds_new_serial_numbers(self, tmp_path, zad, mongo_uri):
        write_respondents(tmp_path, "faculty", 3)
        assert run_tool([], tmp_path, uri=mongo_uri)[0] == 0
        write_respondents(tmp_path, "faculty", 2, first_serial=4)
        code, out, err = run_tool(["-drop=false"], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(2), "")
        assert [doc["_id"] for doc in stored(zad.faculty)] == [1, 2, 3, 4, 5]

    @pytest.mark.parametrize("count, batch", [(700, "0-500"), (120, "0-120")])
    def test_keeping_the_collection_with_same_serial_numbers_fails(
        self, tmp_path, zad, mongo_uri, count, batch
    ):
        first = write_respondents(tmp_path, "faculty", count)
        assert run_tool([], tmp_path, uri=mongo_uri)[:2] == (0, faculty_stdout(count))
        # Same serial numbers, other people.
        rows = [dict(r, **{"First Name": "Changed"}) for r in first]
        write_csv(tmp_path / "again.csv", headers("faculty"), rows)

        code, out, err = run_tool(["-drop=false", "-csv", "again.csv"], tmp_path, uri=mongo_uri)
        assert (code, out) == (1, "")
        messages = log_messages(err)
        assert len(messages) == 1
        assert messages[0].startswith(f"insert batch {batch}: bulk write exception: write errors: [")
        docs = stored(zad.faculty)
        assert len(docs) == count
        assert [doc["firstName"] for doc in docs] == [r["First Name"] for r in first]


class TestOptionsWithServer:
    def test_csv_option_without_type_loads_faculty(self, tmp_path, zad, mongo_uri):
        zad.student.insert_one(dict(MARKER))
        rows = write_respondents(tmp_path, "faculty", 5, name="other.csv")
        code, out, err = run_tool(["-csv", "other.csv"], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(5), "")
        assert [d["firstName"] for d in stored(zad.faculty)] == [r["First Name"] for r in rows]
        assert stored(zad.student) == [MARKER]

    @pytest.mark.parametrize(
        "args",
        [
            ["-type", "student"],
            ["-type=student"],
            ["--type", "student"],
            ["-type", "student", "-csv", "data/students.csv"],
            ["-csv=data/students.csv", "-type", "student"],
            ["-type", "student", "extra", "-drop=false"],
            ["-type", "student", "--", "-drop=false"],
        ],
    )
    def test_student_kind_selected(self, tmp_path, zad, mongo_uri, args):
        zad.faculty.insert_one(dict(MARKER))
        zad.student.insert_one(dict(MARKER))
        (tmp_path / "data").mkdir()
        # Only the file the options name holds the right count of rows.
        name = "data/students.csv" if "data/students.csv" in "".join(args) else "student_needed.csv"
        write_respondents(tmp_path, "student", 4, name=name)
        write_respondents(tmp_path, "student", 2, name="data/student_needed.csv")
        write_respondents(tmp_path, "faculty", 2)
        _, out, _ = run_tool(args, tmp_path, uri=mongo_uri)
        assert out.splitlines()[:2] == progress_lines("student", 4)
        # The student collection was dropped first; faculty is untouched.
        assert [d["_id"] for d in stored(zad.student)] == [1, 2, 3, 4]
        assert stored(zad.faculty) == [MARKER]

    def test_parsing_stops_at_a_word_after_drop(self, tmp_path, zad, mongo_uri):
        # "false" is not the value of -drop: it ends the options, so drop
        # stays on and the later -type is never read.
        zad.faculty.insert_one(dict(MARKER))
        zad.student.insert_one(dict(MARKER))
        write_respondents(tmp_path, "faculty", 3)
        write_respondents(tmp_path, "student", 5)
        code, out, err = run_tool(["-drop", "false", "-type", "student"], tmp_path, uri=mongo_uri)
        assert (code, out, err) == (0, faculty_stdout(3), "")
        assert [d["_id"] for d in stored(zad.faculty)] == [1, 2, 3]
        assert stored(zad.student) == [MARKER]


class TestFileProblems:
    """A file that cannot be loaded is reported before the database is
    changed: the collection keeps what it held."""

    @pytest.fixture
    def seeded(self, zad):
        zad.faculty.insert_one(dict(MARKER))
        zad.student.insert_one(dict(MARKER))
        return zad

    def assert_untouched(self, zad):
        assert stored(zad.faculty) == [MARKER]
        assert stored(zad.student) == [MARKER]
        assert "status_1" not in zad.faculty.index_information()
        assert "status_1" not in zad.student.index_information()

    def assert_fatal(self, result, message):
        code, out, err = result
        assert (code, out) == (1, "")
        assert log_messages(err) == [message]

    # (the message's start, C's strerror words, the Windows error code)
    @pytest.mark.parametrize(
        "args, start, posix_reason, windows_code",
        [
            ([], "open faculty_needed.csv", "No such file or directory", ERROR_FILE_NOT_FOUND),
            (["-type", "student"], "open student_needed.csv", "No such file or directory", ERROR_FILE_NOT_FOUND),
            (["-csv", "./nope/x.csv"], "open ./nope/x.csv", "No such file or directory", ERROR_PATH_NOT_FOUND),
            (["-type", "student", "-csv", "Faculty_Needed.csv"], "open Faculty_Needed.csv", "No such file or directory", ERROR_FILE_NOT_FOUND),
            (["-csv", "sub"], "read sub", "Is a directory", ERROR_INVALID_FUNCTION),
            (["-csv", "sub/"], "read sub/", "Is a directory", ERROR_INVALID_FUNCTION),
            (["-type", "student", "-csv", "sub"], "read sub", "Is a directory", ERROR_INVALID_FUNCTION),
        ],
    )
    def test_missing_file_or_directory(self, tmp_path, seeded, mongo_uri, args, start, posix_reason,
                                       windows_code):
        (tmp_path / "sub").mkdir()
        (tmp_path / "sub" / "faculty_needed.csv").write_text("SrNo\n1\n")
        write_respondents(tmp_path, "faculty", 2, name="faculty_needed.csv.bak")
        message = f"{start}: {system_reason(posix_reason, windows_code)}"
        self.assert_fatal(run_tool(args, tmp_path, uri=mongo_uri), message)
        self.assert_untouched(seeded)

    @pytest.mark.parametrize(
        "content, message",
        [
            ("SrNo,First Name,Last Name\n1,Asha,Nair\n2,Ravi\n", "record on line 3: wrong number of fields"),
            ("SrNo,First Name,Last Name\n1,Asha,Nair,Kochi\n", "record on line 2: wrong number of fields"),
            ("SrNo,First Name\r\n1,\"Asha\r\nNair\"\r\n2,Ravi,Iyer\r\n", "record on line 4: wrong number of fields"),
            ("\n\nSrNo,First Name\n\n1,Asha\n2\n", "record on line 6: wrong number of fields"),
            ("SrNo,First Name,Last Name\n1,a\"b,c\n", 'parse error on line 2, column 4: bare " in non-quoted-field'),
            ("SrNo,First Name,Last Name\n1,Asha,Nair\n2,Ravi,\"Iyer\" \n",
             'parse error on line 3, column 13: extraneous or missing " in quoted-field'),
        ],
    )
    def test_malformed_csv(self, tmp_path, seeded, mongo_uri, content, message):
        (tmp_path / "faculty_needed.csv").write_text(content, encoding="utf-8", newline="")
        self.assert_fatal(run_tool([], tmp_path, uri=mongo_uri), message)
        self.assert_untouched(seeded)

    def test_malformed_row_after_a_full_batch(self, tmp_path, seeded, mongo_uri):
        rows = respondent_rows("faculty", 700)
        # Some quoted answers span two lines: count the lines as written.
        path = write_csv(tmp_path / "faculty_needed.csv", headers("faculty"), rows)
        lines_so_far = path.read_text(encoding="utf-8").count("\n")
        with open(path, "a", encoding="utf-8") as f:
            f.write("701,Only,Three\n")
        self.assert_fatal(
            run_tool([], tmp_path, uri=mongo_uri),
            f"record on line {lines_so_far + 1}: wrong number of fields",
        )
        self.assert_untouched(seeded)

    @pytest.mark.parametrize("content", ["", "\n", "\n\n\n", "\r\n\r\n", "\ufeff", "\ufeff\n\n"])
    @pytest.mark.parametrize(
        "args, path", [([], "faculty_needed.csv"), (["-type", "student", "-csv", "in/empty.csv"], "in/empty.csv")]
    )
    def test_file_without_records(self, tmp_path, seeded, mongo_uri, content, args, path):
        (tmp_path / "in").mkdir()
        (tmp_path / path).write_text(content, encoding="utf-8", newline="")
        self.assert_fatal(run_tool(args, tmp_path, uri=mongo_uri), f"{path} has no header row")
        self.assert_untouched(seeded)

    @pytest.mark.parametrize(
        "serials, message",
        [
            (["101", "102", "7", "104", "105", "106", "107", "108", "7", "110"],
             "duplicate serial number 7 in data rows 3 and 9"),
            (["", "", "2"], "duplicate serial number 2 in data rows 2 and 3 (row 2's SrNo \"\" "
             "is not a serial number, so its position was used)"),
            (["5", "abc", "4", "2"], "duplicate serial number 2 in data rows 2 and 4 (row 2's SrNo "
             "\"abc\" is not a serial number, so its position was used)"),
            (["4", "4", "4"], "duplicate serial number 4 in data rows 1 and 2"),
            ([" 12 ", "+12"], "duplicate serial number 12 in data rows 1 and 2"),
            (["-3", "9", "-3"], "duplicate serial number -3 in data rows 1 and 3"),
            (["99999999999999999999", "9223372036854775807"],
             "duplicate serial number 9223372036854775807 in data rows 1 and 2"),
        ],
    )
    def test_duplicate_serial_numbers(self, tmp_path, seeded, mongo_uri, serials, message):
        rows = respondent_rows("faculty", len(serials))
        for row, serial in zip(rows, serials):
            row[SERIAL_HEADER] = serial
        write_csv(tmp_path / "faculty_needed.csv", headers("faculty"), rows)
        self.assert_fatal(run_tool([], tmp_path, uri=mongo_uri), message)
        self.assert_untouched(seeded)

    def test_duplicate_far_apart_in_a_large_file(self, tmp_path, seeded, mongo_uri):
        rows = respondent_rows("student", 1200)
        rows[1149][SERIAL_HEADER] = "17"
        write_csv(tmp_path / "student_needed.csv", headers("student"), rows)
        self.assert_fatal(
            run_tool(["-type", "student"], tmp_path, uri=mongo_uri),
            "duplicate serial number 17 in data rows 17 and 1150",
        )
        self.assert_untouched(seeded)


class TestCredentials:
    def test_password_refused_by_server_is_never_printed(self, tmp_path, zad, mongo_uri):
        # The local server takes no credentials, so it refuses these; what
        # the tool reports about that must not carry the password.
        password = "Secr3tPass"
        uri = mongo_uri.replace("mongodb://", f"mongodb://user:{password}@", 1)
        zad.faculty.insert_one(dict(MARKER))
        write_respondents(tmp_path, "faculty", 2)
        code, out, err = run_tool([], tmp_path, uri=uri)
        assert (code, out) == (1, "")
        assert LOG_LINE.match(err.splitlines()[0]), err
        assert password not in out + err
        assert stored(zad.faculty) == [MARKER]
