"""The answer pool: a student run replaces zad.student_answer_pool from
student_answer_pool.json after the respondent load; a bad file is a notice
and leaves the old pool in place."""

import pytest

from conftest import log_messages, progress_lines, run_tool, write_respondents

POOL_FILE = "student_answer_pool.json"
OLD_POOL = [{"_id": "old", "qno": "old", "options": ["kept"]}]


@pytest.fixture
def pool(zad):
    """The pool collection, holding one old record."""
    zad.student_answer_pool.drop()
    zad.student_answer_pool.insert_many(OLD_POOL)
    return zad.student_answer_pool


def load_lines(count):
    """What a student run of count rows prints before the answer pool."""
    return "".join(line + "\n" for line in progress_lines("student", count))


def student_run(tmp_path, mongo_uri, pool_text, args=()):
    write_respondents(tmp_path, "student", 3)
    if pool_text is not None:
        (tmp_path / POOL_FILE).write_bytes(
            pool_text if isinstance(pool_text, bytes) else pool_text.encode())
    return run_tool(["-type", "student", *args], tmp_path, uri=mongo_uri)


def by_id(collection):
    return sorted(collection.find(), key=lambda d: d["_id"])


@pytest.mark.parametrize("text, records", [
    ('{"q19": ["Yes", "No"], "q24": []}',
     [{"_id": "q19", "qno": "q19", "options": ["Yes", "No"]},
      {"_id": "q24", "qno": "q24", "options": []}]),
    ('{"q1": null, "q2": ["a", null, "b"]}',
     [{"_id": "q1", "qno": "q1", "options": None},
      {"_id": "q2", "qno": "q2", "options": ["a", "", "b"]}]),
    ('{"q1": ["first"], "q1": ["second", "\\u00e9\\ud83d\\ude00"]}',
     [{"_id": "q1", "qno": "q1", "options": ["second", "\u00e9\U0001F600"]}]),
])
def test_student_run_replaces_the_pool(tmp_path, mongo_uri, pool, text, records):
    code, out, err = student_run(tmp_path, mongo_uri, text)
    assert (code, err) == (0, "")
    assert out == load_lines(3) + (
        f"inserted {len(records)} answer-pool questions\ndone\n")
    assert by_id(pool) == records


def test_drop_false_still_replaces_the_pool(tmp_path, mongo_uri, pool):
    code, out, _ = student_run(tmp_path, mongo_uri, '{"q": ["x"]}', ["-drop=false"])
    assert code == 0
    assert by_id(pool) == [{"_id": "q", "qno": "q", "options": ["x"]}]


@pytest.mark.parametrize("text, notice", [
    (None, "student_answer_pool.json not found, skipping pool upload"),
    ("", "pool parse: unexpected end of JSON input"),
    (b"\xef\xbb\xbf{}", "pool parse: invalid character '\u00ef' looking for beginning of value"),
    ('["q1"]', "pool parse: cannot read answer pool from JSON array: expected an object"),
    ('{"q1": 5}',
     'pool parse: cannot read options of question "q1" from JSON number: expected an array'),
    ('{"q1": ["a"]} x', "pool parse: invalid character 'x' after top-level value"),
    ("[" * 10001 + "]" * 10001, "pool parse: invalid character '[' exceeded max depth"),
], ids=["missing", "empty", "bom", "array", "number", "trailing", "deep"])
def test_bad_pool_file_is_a_notice_and_keeps_the_old_pool(tmp_path, mongo_uri, pool, text,
                                                           notice):
    code, out, err = student_run(tmp_path, mongo_uri, text)
    assert code == 0
    assert out == load_lines(3) + "done\n"
    assert log_messages(err) == [notice]
    assert by_id(pool) == OLD_POOL


def test_pool_file_that_is_a_directory_counts_as_missing(tmp_path, mongo_uri, pool):
    (tmp_path / POOL_FILE).mkdir()
    code, _, err = student_run(tmp_path, mongo_uri, None)
    assert code == 0
    assert log_messages(err) == ["student_answer_pool.json not found, skipping pool upload"]
    assert by_id(pool) == OLD_POOL


@pytest.mark.parametrize("text", ["{}", "null", " null\n"])
def test_empty_pool_drops_the_collection(tmp_path, mongo_uri, pool, zad, text):
    code, out, err = student_run(tmp_path, mongo_uri, text)
    assert code == 0
    assert out == load_lines(3) + "done\n"
    assert log_messages(err) == ["pool insert: must provide at least one element in input slice"]
    assert "student_answer_pool" not in zad.list_collection_names()


def test_faculty_run_never_touches_the_pool(tmp_path, mongo_uri, pool):
    write_respondents(tmp_path, "faculty", 2)
    (tmp_path / POOL_FILE).write_text('{"q": ["new"]}')
    code, out, err = run_tool([], tmp_path, uri=mongo_uri)
    assert (code, err) == (0, "")
    assert "answer-pool" not in out
    assert by_id(pool) == OLD_POOL
