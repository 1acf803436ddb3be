"""Files that are plainly not the survey export are refused before the
drop, each with a message that opens with the file's name and says what to
do: files of other formats (by their first bytes), exports with another
separator or with titles written differently, the other kind's export, rows
whose cells were cleared, and a repeated serial number that a row took from
its position. Each starts from a collection loaded by an earlier run and
shows it unchanged. Before, most of these dropped the collection and
refilled it with records of "" (or of the columns both kinds share), exit
status 0, "done"; the rest failed on a misleading line-end, field-count or
quote fault."""

import csv
import gzip
import io
import zipfile

import pytest

from conftest import (
    SERIAL_HEADER,
    expected_fields,
    headers,
    log_messages,
    respondent_rows,
    run_tool,
    stored,
    write_csv,
)

SAVE_AS_UTF8 = "save it as CSV UTF-8 and run again"
UTF16 = f": UTF-16 text; {SAVE_AS_UTF8}"
UTF32 = f": UTF-32 text; {SAVE_AS_UTF8}"
GZIP = ": gzip-compressed, not CSV text; decompress it and run again on the CSV file"
ZIP = (": a zip archive, not CSV text; it looks like a workbook (.xlsx, .ods, .numbers): open it "
       f"in its spreadsheet program, {SAVE_AS_UTF8}")
XLS = (": a compound document, as an Excel 97-2003 workbook (.xls) is, not CSV text; open it in "
       f"its spreadsheet program, {SAVE_AS_UTF8}")


def separated(separator):
    return (f": its fields are separated by {separator}, and the tool reads commas only; save it "
            'as CSV with "," as the field delimiter (LibreOffice: Save As, Text CSV, Edit filter '
            "settings; Excel: the list separator of Windows' region settings set to \",\") and "
            "run again")


SEMICOLONS = separated('semicolons (";")')
TABS = separated("tabs")
NO_FACULTY_TITLES = (
    ': its header row names none of the faculty columns, such as "First Name", "Last Name" or '
    '"Q40 Response (growth initiative)"; export the survey with its own column titles, spelt '
    "exactly (case included), in the first row and run again")
NO_STUDENT_TITLES = (
    ': its header row names none of the student columns, such as "First Name", "Last Name" or '
    '"Q44 Response (growth)"; export the survey with its own column titles, spelt exactly (case '
    "included), in the first row and run again")
LOOKS_LIKE_STUDENT = (
    ': it looks like the student export, not the faculty one: its header row has the student '
    'column "Current Level of Study" and none that only the faculty export has; run with -type '
    "student to load it")
LOOKS_LIKE_FACULTY = (
    ': it looks like the faculty export, not the student one: its header row has the faculty '
    'column "Employment Type" and none that only the student export has; run with -type '
    "faculty to load it")
CLEARED = "; clearing a row's cells leaves the row in the file: delete such rows and run again"


def table(kind, count):
    """The header and count rows of kind's export, as lists, its cells as
    respondents write them (commas, quotes, a ';' and line breaks)."""
    header = headers(kind)
    return header, [[row[title] for title in header] for row in respondent_rows(kind, count)]


def plain(rows):
    """rows with their line breaks written as spaces."""
    return [[cell.replace("\n", " ") for cell in row] for row in rows]


def csv_text(header, rows, delimiter=",", line_end="\r\n"):
    out = io.StringIO()
    csv.writer(out, delimiter=delimiter, lineterminator=line_end).writerows([header, *rows])
    return out.getvalue()


# What programs write when asked for something other than "CSV UTF-8", as
# (file bytes, the run's -type, the message after the file's name).


def fixture_bytes(case):
    header, rows = table(case.get("kind", "faculty"), 5)
    name = case["file"]
    if name == "excel unicode text":
        # Excel's "Unicode Text": UTF-16 LE with its mark, tabs, CR LF.
        return ("\ufeff" + csv_text(header, rows, delimiter="\t")).encode("utf-16-le")
    if name == "notepad unicode big endian":
        return ("\ufeff" + csv_text(header, rows)).encode("utf-16-be")
    if name == "utf-32":
        return ("\ufeff" + csv_text(header, rows)).encode("utf-32-le")
    if name == "gzip":
        return gzip.compress(csv_text(header, rows).encode("utf-8"), mtime=0)
    if name in ("xlsx", "ods"):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as archive:
            if name == "ods":
                archive.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet",
                                 compress_type=zipfile.ZIP_STORED)
                archive.writestr("content.xml", "<office:document-content/>")
            else:
                archive.writestr("[Content_Types].xml", "<Types/>")
                archive.writestr("xl/workbook.xml", "<workbook/>")
        return out.getvalue()
    if name == "xls":
        # A compound file's header sector: its signature, version 3, the
        # byte-order mark FFFE and 512-byte sectors, then the directory.
        head = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(16) + b"\x3e\x00\x03\x00\xfe\xff"
                + b"\x09\x00\x06\x00")
        return head + bytes(512 - len(head)) + "Workbook".encode("utf-16-le") + bytes(448)
    if name == "excel csv, semicolons":
        # Excel's "CSV UTF-8" where the list separator is ';' (German,
        # French, Italian, Dutch settings): its mark, and cells quoted only
        # for a ';', a quote or a line break, so their commas stand bare.
        return ("\ufeff" + csv_text(header, rows, delimiter=";")).encode("utf-8")
    if name == "semicolons, plain cells":
        plain_rows = [[c.replace(",", "").replace(";", "").replace('"', "") for c in row]
                      for row in plain(rows)]
        return csv_text(header, plain_rows, delimiter=";").encode("utf-8")
    if name == "semicolons, sep= line":
        return ("sep=;\r\n" + csv_text(header, rows, delimiter=";")).encode("utf-8")
    if name == "semicolons, header only":
        return csv_text(header, [], delimiter=";").encode("utf-8")
    if name == "tab-separated":
        return csv_text(header, rows, delimiter="\t", line_end="\n").encode("utf-8")
    if name == "titles in lower case":
        return csv_text([t.lower() for t in header], rows).encode("utf-8")
    if name == "titles in typographic quotes":
        return csv_text([f"\u201c{t}\u201d" for t in header], rows).encode("utf-8")
    if name == "titles in single quotes":
        return csv_text([f"'{t}'" for t in header], rows).encode("utf-8")
    if name == "the other kind's export":
        return csv_text(*table("student" if case["kind"] == "faculty" else "faculty", 5)).encode()
    if name == "cleared rows at the end":
        cleared = [[""] * len(header)] * 3
        return csv_text(header, plain(rows) + cleared).encode("utf-8")
    if name == "a cleared row, spaces left":
        rows = plain(rows)
        rows[2] = [" "] * len(header)
        return csv_text(header, rows).encode("utf-8")
    if name == "numbered from 0":
        for n, row in enumerate(rows):
            row[0] = str(n)
        return csv_text(header, rows).encode("utf-8")
    raise AssertionError(name)


CASES = [
    # Before, a field-count or quote fault, or a lone CR: UTF-16's CR LF is
    # CR, NUL, LF.
    {"file": "excel unicode text", "message": UTF16},
    {"file": "notepad unicode big endian", "message": UTF16},
    {"file": "utf-32", "kind": "student", "message": UTF32},
    # Before, parse errors about quotes or field counts.
    {"file": "gzip", "message": GZIP},
    {"file": "xlsx", "message": ZIP},
    {"file": "ods", "kind": "student", "message": ZIP},
    {"file": "xls", "message": XLS},
    # Before, a field-count fault where a cell holds a comma; else loaded as
    # records of "".
    {"file": "excel csv, semicolons", "message": SEMICOLONS},
    {"file": "excel csv, semicolons", "kind": "student", "message": SEMICOLONS},
    {"file": "semicolons, plain cells", "message": SEMICOLONS},
    {"file": "semicolons, sep= line", "message": SEMICOLONS},
    {"file": "semicolons, header only", "message": SEMICOLONS},
    {"file": "tab-separated", "message": TABS},
    # Before, loaded as records of "".
    {"file": "titles in lower case", "message": NO_FACULTY_TITLES},
    {"file": "titles in typographic quotes", "message": NO_FACULTY_TITLES},
    {"file": "titles in single quotes", "kind": "student", "message": NO_STUDENT_TITLES},
    # Before, loaded with only the columns both kinds share.
    {"file": "the other kind's export", "kind": "faculty", "message": LOOKS_LIKE_STUDENT},
    {"file": "the other kind's export", "kind": "student", "message": LOOKS_LIKE_FACULTY},
    # Before, stored as records of "".
    {"file": "cleared rows at the end",
     "message": ": 3 rows are empty in every column, the first on line 7" + CLEARED},
    {"file": "a cleared row, spaces left",
     "message": ": the row on line 4 is empty in every column" + CLEARED},
    # Before, the same message without its cause.
    {"file": "numbered from 0",
     "message": "duplicate serial number 1 in data rows 1 and 2 (row 1's SrNo \"0\" is not a "
                "serial number, so its position was used)"},
]


@pytest.mark.parametrize("case", CASES, ids=[
    f"{case['file']} ({case.get('kind', 'faculty')})" for case in CASES])
def test_refused_before_the_drop(tmp_path, zad, mongo_uri, loaded, case):
    kind = case.get("kind", "faculty")
    name = "in/export.csv"
    (tmp_path / "in").mkdir()
    (tmp_path / name).write_bytes(fixture_bytes(case))

    code, out, err = run_tool(["-type", kind, "-csv", name], tmp_path, uri=mongo_uri)

    # All but the duplicate's open with the file's name as typed.
    message = case["message"]
    if not message.startswith("duplicate"):
        message = name + message
    assert (code, out, log_messages(err)) == (1, "", [message])
    assert {kind: (stored(zad[kind]), zad[kind].index_information())
            for kind in ("faculty", "student")} == loaded


# Kept as they were: titles partly the kind's still load (the missing
# columns "" in every record), and titles both kinds share load either kind.
@pytest.mark.parametrize("kind", ["faculty", "student"])
def test_partly_the_kinds_titles_still_load(tmp_path, zad, mongo_uri, kind):
    shared = [SERIAL_HEADER, "First Name", "E-mail", "Native State", "Notes"]
    rows = [{SERIAL_HEADER: str(n), "First Name": f"Name{n}", "E-mail": "x@y",
             "Native State": "Goa", "Notes": ""} for n in (7, 8)]
    write_csv(tmp_path / f"{kind}_needed.csv", shared, rows)
    code, out, err = run_tool(["-type", kind], tmp_path, uri=mongo_uri)
    assert code == 0, err
    docs = stored(zad[kind])
    assert [doc["_id"] for doc in docs] == [7, 8]
    for doc, row in zip(docs, rows):
        want = expected_fields(kind, row)
        assert {field: doc[field] for field in want} == want
        assert doc["email"] == "" and doc["firstName"] == row["First Name"]
