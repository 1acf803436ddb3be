"""Header rows that are not respondents are refused before the drop, each
with a message that opens with the file's name, names the lines and says
what to delete: a second export joined under the first (its header row
repeated, with or without its byte-order mark), the extra header rows of
survey platforms (SurveyMonkey's row of "Response", Qualtrics' question
texts and import ids) and a title line above the header row. Each starts
from a collection loaded by an earlier run and shows it unchanged. Before,
the header rows loaded as respondents named "First Name" or "Response"
(exit status 0, "done"), or a repeated header row's position collided with
a serial number; the title line was refused as a header row that names
none of the columns."""

import csv
import io
import json

import pytest

from conftest import (
    SERIAL_HEADER,
    headers,
    log_messages,
    respondent_rows,
    run_tool,
    stored,
    write_csv,
)

BOM = "\ufeff"
COUNT = 4


def csv_text(rows):
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerows(rows)
    return out.getvalue()


def export(kind, first_serial=1, count=COUNT, bom=True):
    """kind's export as Excel's "CSV UTF-8" writes it, one line a row."""
    header = headers(kind)
    rows = [[row[title].replace("\n", " ") for title in header]
            for row in respondent_rows(kind, count, first_serial)]
    return (BOM if bom else "") + csv_text([header, *rows])


def surveymonkey(kind):
    """The titles, then a row that says what each column holds."""
    header = headers(kind)
    described = ["" if title == SERIAL_HEADER
                 else "Response" if title.startswith("Q") else "Open-Ended Response"
                 for title in header]
    text = export(kind)
    first_line, rest = text.split("\r\n", 1)
    return first_line + "\r\n" + csv_text([described]) + rest


def qualtrics(kind):
    """The titles, each question's full text, then its import id."""
    header = headers(kind)
    questions = [title if title == SERIAL_HEADER else f"{title}: what would you say?"
                 for title in header]
    ids = [json.dumps({"ImportId": f"QID{n}"}, separators=(",", ":")) for n in range(len(header))]
    ids[0] = json.dumps({"ImportId": "startDate", "timeZone": "Asia/Kolkata"},
                        separators=(",", ":"))
    text = export(kind)
    first_line, rest = text.split("\r\n", 1)
    return first_line + "\r\n" + csv_text([questions, ids]) + rest


REPEATS = (": line 6 repeats the header row (two exports joined into one file?); keep the first "
           "header row, delete the other and run again")
QUALTRICS = (": the rows on lines 2 and 3 are Qualtrics' extra header rows (the questions' text "
             "and their import ids), not respondents; export the responses without them, or "
             "delete those lines, and run again")
DESCRIBED = (": the row on line 2 says what each column holds, as a survey platform's second "
             "header row does, not a respondent; export the responses with one header row, or "
             "delete that line, and run again")
TITLE_LINE = (": its column titles are on line 2, not on the first line; delete the line above "
              "them and run again")


def fixture_text(case, kind):
    name = case["file"]
    if name == "two exports joined":
        first = case["from"]
        # cat of two exports: the second one's byte-order mark sits before
        # its header row; pasted in a spreadsheet, there is none.
        return (export(kind, first) +
                export(kind, first + COUNT, bom=case["second mark"]))
    if name == "surveymonkey":
        return surveymonkey(kind)
    if name == "qualtrics":
        return qualtrics(kind)
    if name == "a title line above":
        return f"{kind.title()} survey export 2026\r\n" + export(kind, bom=False)
    if name == "a title cell above":
        # A spreadsheet's title in A1, written out with the row's other cells.
        return csv_text([[f"{kind.title()} survey export 2026"] + [""] * (
            len(headers(kind)) - 1)]) + export(kind, bom=False)
    raise AssertionError(name)


CASES = [
    # Before, loaded the second header row as a respondent; from 1, refused
    # as a duplicate serial (the row's position, 5, collides with the second
    # export's first serial).
    {"file": "two exports joined", "from": 1, "second mark": True, "message": REPEATS},
    {"file": "two exports joined", "from": 1, "second mark": False, "message": REPEATS},
    {"file": "two exports joined", "from": 1001, "second mark": True, "message": REPEATS},
    {"file": "two exports joined", "from": 1001, "second mark": False, "message": REPEATS},
    {"file": "two exports joined", "from": 1001, "second mark": True, "kind": "student",
     "message": REPEATS},
    # Before, loaded as respondents named "Response", or after the question
    # texts and '{"ImportId":"QID1"}'.
    {"file": "surveymonkey", "message": DESCRIBED},
    {"file": "surveymonkey", "kind": "student", "message": DESCRIBED},
    {"file": "qualtrics", "message": QUALTRICS},
    {"file": "qualtrics", "kind": "student", "message": QUALTRICS},
    # Before, "its header row names none of the columns".
    {"file": "a title line above", "message": TITLE_LINE},
    {"file": "a title line above", "kind": "student", "message": TITLE_LINE},
    {"file": "a title cell above", "message": TITLE_LINE},
]


def case_id(case):
    parts = [case["file"]]
    if "from" in case:
        parts.append(f"serials from {case['from']}")
        parts.append("second mark" if case["second mark"] else "no second mark")
    parts.append(case.get("kind", "faculty"))
    return ", ".join(parts)


@pytest.mark.parametrize("case", CASES, ids=[case_id(case) for case in CASES])
def test_refused_before_the_drop(tmp_path, zad, mongo_uri, loaded, case):
    kind = case.get("kind", "faculty")
    name = "in/export.csv"
    (tmp_path / "in").mkdir()
    (tmp_path / name).write_bytes(fixture_text(case, kind).encode("utf-8"))

    code, out, err = run_tool(["-type", kind, "-csv", name], tmp_path, uri=mongo_uri)

    assert (code, out, log_messages(err)) == (1, "", [name + case["message"]])
    assert {kind: (stored(zad[kind]), zad[kind].index_information())
            for kind in ("faculty", "student")} == loaded


def test_a_respondent_named_response_loads(tmp_path, zad, mongo_uri):
    """Real answers beside the name: no platform writes those."""
    header = headers("faculty")
    rows = respondent_rows("faculty", 3, first_serial=1001)
    for row in rows[:2]:
        row["First Name"] = row["Last Name"] = "Response"
    rows[1][SERIAL_HEADER] = ""  # its position gives it a serial number
    write_csv(tmp_path / "faculty_needed.csv", header, rows)
    code, out, err = run_tool(["-type", "faculty"], tmp_path, uri=mongo_uri)
    assert (code, log_messages(err)) == (0, [])
    docs = stored(zad["faculty"])
    assert [doc["firstName"] for doc in docs] == ["Response", "Response", rows[2]["First Name"]]
