"""Shared fixtures and helpers for the cmd_upload process tests.

The tests run the built binary as a child process, point it at one throwaway
local server per session (scripts/internal/local_server.sh) and read back what it
stored with pymongo, a client independent of the tool's own.
"""

import csv
import datetime
import functools
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pymongo
import pytest
from bson.int64 import Int64

# The production rehearsal runs on its own, inside a private network
# namespace (scripts/test.sh starts it through scripts/internal/private_net.sh).
collect_ignore = ["production"]

REPO = Path(__file__).resolve().parent.parent
BINARY = os.path.abspath(os.environ.get("CMD_UPLOAD") or str(REPO / "build" / "cmd_upload"))
LOCAL_SERVER = REPO / "scripts" / "internal" / "local_server.sh"

# The Windows build runs under Wine (scripts/test.sh): CMD_UPLOAD is then a
# script that starts the .exe (build-windows/wine/), CMD_UPLOAD_SYSTEM is
# "windows", and CMD_UPLOAD_PROGRAM_NAME the name the tool gives itself in
# its usage, the Windows path of the .exe (Wine passes on no other).
WINDOWS = os.environ.get("CMD_UPLOAD_SYSTEM") == "windows"
PROGRAM_NAME = os.environ.get("CMD_UPLOAD_PROGRAM_NAME") or BINARY
WINE = REPO / "scripts" / "internal" / "wine.sh"


def pytest_configure(config):
    """Every program the tests start gets the signal dispositions and the
    locale that the tests rely on, however the run was started: a shell
    starts a job it runs in the background (`cmd &`) with SIGINT and SIGQUIT
    ignored, and a program inherits what is ignored or blocked. Python's own
    SIGINT handler, like any handler, is back to the default in a program it
    starts."""
    for signum in signal.valid_signals():
        if signum in (signal.SIGPIPE, signal.SIGXFSZ):
            continue  # ignored by Python itself; subprocess restores them
        if signal.getsignal(signum) == signal.SIG_IGN:
            handler = signal.default_int_handler if signum == signal.SIGINT else signal.SIG_DFL
            signal.signal(signum, handler)
    signal.pthread_sigmask(signal.SIG_SETMASK, set())
    # The texts of the programs the tests read (dpkg's tools, groff, the
    # tool's own) are those of the C locale, whatever the caller's is, and a
    # locale the machine lacks would add warnings of its own.
    os.environ["LC_ALL"] = "C.UTF-8"
    os.environ.pop("LANGUAGE", None)
    config.addinivalue_line(
        "markers", "slow: takes long by nature (minutes of timeouts); such tests start first"
    )


def pytest_collection_modifyitems(items):
    # Side by side, a long test started last would hold up the end of the
    # run: the slow ones start first, the others fill in beside them.
    items.sort(key=lambda item: item.get_closest_marker("slow") is None)


# (title, lines) that tests left for the end of the test log, such as the
# fault sweep's table of outcomes. A test leaves one on its report
# (leave_summary), so that one run by a pytest-xdist worker reaches the log
# too: the controller, which writes the log, sees every report.
SUMMARIES = []
SUMMARY = "summary for the end of the log"


@pytest.fixture
def leave_summary(request):
    """leave_summary(title, lines): lines to print at the end of the log."""

    def leave(title, lines):
        request.node.user_properties.append((SUMMARY, [title, list(lines)]))

    return leave


def pytest_runtest_logreport(report):
    if report.when == "call":
        SUMMARIES.extend(tuple(value) for name, value in report.user_properties if name == SUMMARY)


def pytest_terminal_summary(terminalreporter):
    for title, lines in SUMMARIES:
        terminalreporter.write_sep("-", title)
        for line in lines:
            terminalreporter.write_line(line)


def posix_only(reason):
    """Leaves a test out for the Windows build under Wine, saying why."""
    return pytest.mark.skipif(WINDOWS, reason=f"left out for the Windows build under Wine: {reason}")


# Windows words a failure itself (FormatMessageW), so what the Windows build
# says is asked of Windows (under Wine, of Wine's own texts) for the error
# code, through build-windows/system_message.exe, beside the tool.
ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND = 1, 2, 3


@functools.cache
def windows_message(code):
    helper = Path(BINARY).parent / "system_message"
    done = subprocess.run([str(helper), str(code)], capture_output=True, text=True, check=True,
                          timeout=RUN_TIMEOUT_SECONDS)
    return done.stdout.rstrip("\n")


def system_reason(posix_text, windows_code):
    """The operating system's reason for a failure: C's strerror words on
    Linux, FormatMessageW's for the code on Windows."""
    return windows_message(windows_code) if WINDOWS else posix_text


DATABASE = "zad"
RUN_TIMEOUT_SECONDS = 60

# One log line on stderr: a local "YYYY/MM/DD HH:MM:SS " header, then the text.
LOG_LINE = re.compile(r"^(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) (.*)$")

USAGE_TEMPLATE = (
    "Usage of {program}:\n"
    "  -csv string\n"
    "    \toverride CSV path (default: <type>_needed.csv)\n"
    "  -drop\n"
    "    \tdrop collection before insert (default true)\n"
    "  -type string\n"
    "    \tfaculty | student (default \"faculty\")\n"
)

SERIAL_HEADER = "SrNo"

FACULTY_COLUMNS = [
    ("First Name", "firstName"),
    ("Last Name", "lastName"),
    ("Phone", "phone"),
    ("Email", "email"),
    ("Gender", "gender"),
    ("Employment Type", "employmentType"),
    ("Teaching Experience (years)", "teachingExp"),
    ("Years at Institution", "yearsAtInst"),
    ("Native State", "nativeState"),
    ("Q15 Response (belonging practice)", "q15"),
    ("Q20 Response (workload improvement)", "q20"),
    ("Q25 Response (recognition improvement)", "q25"),
    ("Q30 Response (voice improvement)", "q30"),
    ("Q35 Response (comms improvement)", "q35"),
    ("Q40 Response (growth initiative)", "q40"),
]

STUDENT_COLUMNS = [
    ("First Name", "firstName"),
    ("Last Name", "lastName"),
    ("Phone", "phone"),
    ("Email", "email"),
    ("Gender", "gender"),
    ("Current Level of Study", "levelOfStudy"),
    ("Field of Study", "fieldOfStudy"),
    ("Age Group", "ageGroup"),
    ("Nationality", "nationality"),
    ("Native State", "nativeState"),
    ("Funding Source", "fundingSource"),
    ("Accommodation Type", "accommodation"),
    ("Q19 Response (belonging)", "q19"),
    ("Q24 Response (academic)", "q24"),
    ("Q29 Response (recognition)", "q29"),
    ("Q34 Response (voice)", "q34"),
    ("Q39 Response (comms)", "q39"),
    ("Q44 Response (growth)", "q44"),
]

COLUMNS = {"faculty": FACULTY_COLUMNS, "student": STUDENT_COLUMNS}

# Queue bookkeeping fields that follow the respondent's own fields.
QUEUE_FIELDS = ["status", "claimedBy", "claimedAt", "doneAt", "attempts", "error", "updatedAt"]


def field_order(kind):
    """The field names of a stored work record, in stored order."""
    return ["_id", "srNo"] + [field for _, field in COLUMNS[kind]] + QUEUE_FIELDS


def headers(kind):
    return [SERIAL_HEADER] + [header for header, _ in COLUMNS[kind]]


# ---------------------------------------------------------------------------
# Running the tool


def tool_env(uri=None, env_overrides=None):
    env = dict(os.environ)
    env.pop("MONGODB_URI", None)
    if uri is not None:
        env["MONGODB_URI"] = uri
    for name, value in (env_overrides or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run_tool(
    args, cwd, env_overrides=None, uri=None, program=None, isolate_network=False, executable=None
):
    """Runs cmd_upload and returns (returncode, stdout, stderr).

    uri sets MONGODB_URI (None leaves it unset); env_overrides sets further
    variables, a None value removing one. program is the argv[0] the tool
    sees. isolate_network runs the tool in a fresh network namespace, so that
    a name lookup it makes cannot leave the machine. executable runs another
    build of the tool (such as the one with a short run deadline).
    """
    argv = [program or BINARY] + [str(a) for a in args]
    if isolate_network:
        unshare = shutil.which("unshare")
        if unshare is None or subprocess.run([unshare, "-n", "true"]).returncode != 0:
            pytest.skip("cannot create a network namespace here")
        argv = [unshare, "-n", "--"] + argv
    done = subprocess.run(
        argv,
        executable=None if isolate_network else (executable or BINARY),
        cwd=str(cwd),
        env=tool_env(uri, env_overrides),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=RUN_TIMEOUT_SECONDS,
    )
    return (
        done.returncode,
        done.stdout.decode("utf-8", errors="replace"),
        done.stderr.decode("utf-8", errors="replace"),
    )


def log_messages(stderr):
    """Splits stderr into log messages, checking every line's header."""
    assert stderr.endswith("\n") or stderr == "", repr(stderr)
    messages = []
    for line in stderr.splitlines():
        match = LOG_LINE.match(line)
        assert match, f"not a log line: {line!r}"
        messages.append(match.group(2))
    return messages


def usage(program=PROGRAM_NAME):
    return USAGE_TEMPLATE.format(program=program)


# ---------------------------------------------------------------------------
# The local server


@pytest.fixture(scope="session")
def mongo_uri(tmp_path_factory):
    state_dir = tmp_path_factory.mktemp("server")
    started = subprocess.run(
        [str(LOCAL_SERVER), "start", str(state_dir)],
        capture_output=True,
        text=True,
        timeout=600,
    )
    if started.returncode != 0:
        pytest.fail(f"the local server did not start:\n{started.stderr}")
    uri = started.stdout.strip().splitlines()[-1]
    assert uri.startswith("mongodb://127.0.0.1:"), uri
    try:
        yield uri
    finally:
        subprocess.run([str(LOCAL_SERVER), "stop", str(state_dir)], timeout=60)


@pytest.fixture(scope="session")
def mongo_client(mongo_uri):
    client = pymongo.MongoClient(mongo_uri, serverSelectionTimeoutMS=10000)
    yield client
    client.close()


@pytest.fixture
def zad(mongo_client):
    """The zad database with the faculty and student collections dropped."""
    db = mongo_client[DATABASE]
    db.drop_collection("faculty")
    db.drop_collection("student")
    return db


def stored(collection):
    """All documents of a collection, ordered by _id."""
    return list(collection.find().sort("_id", 1))


@pytest.fixture
def loaded(tmp_path, zad, mongo_uri):
    """Both collections as an earlier run of the tool left them: what a run
    refused before the drop must leave as it was."""
    good = tmp_path / "good"
    good.mkdir()
    for kind in ("faculty", "student"):
        write_csv(good / f"{kind}_needed.csv", headers(kind), respondent_rows(kind, 4))
        code, _, _ = run_tool(["-type", kind], good, uri=mongo_uri)
        assert code == 0
    return {kind: (stored(zad[kind]), zad[kind].index_information())
            for kind in ("faculty", "student")}


def int_width(value):
    """'int32' or 'int64': how an integer was stored (pymongo decodes BSON
    int64 as Int64 and int32 as a plain int)."""
    assert isinstance(value, int) and not isinstance(value, bool), repr(value)
    return "int64" if isinstance(value, Int64) else "int32"


def utc_now():
    """Now as pymongo reports stored dates: naive UTC, millisecond precision."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    return now.replace(microsecond=now.microsecond // 1000 * 1000)


# ---------------------------------------------------------------------------
# CSV files

_FIRST = ["Aarav", "Meera", "Joseph", "Fatima", "Rohan", "Lakshmi", "Zoë", "Arjun", "Ananya", "Kabir"]
_LAST = ["Sharma", "Nair", "D'Souza", "Khan", "Iyer", "Reddy", "Müller", "Singh", "Das", "O'Brien"]
_GENDERS = ["Male", "Female", "Non-binary", "Prefer not to say"]
_STATES = ["Kerala", "Tamil Nadu", "Maharashtra", "West Bengal", "Punjab", "Karnataka", "Assam"]
_EMPLOYMENT = ["Full-time", "Visiting", "Contract"]
_LEVELS = ["Undergraduate", "Postgraduate", "PhD", "Diploma"]
_FIELDS = ["Computer Science", "Economics", "Mechanical Engineering", "History", "Biotechnology"]
_AGES = ["18-21", "22-25", "26-30", "31+"]
_NATIONALITY = ["Indian", "Nepali", "Bangladeshi", "Sri Lankan"]
_FUNDING = ["Self-funded", "Scholarship", "Education loan", "Family"]
_HOUSING = ["Hostel", "Rented flat", "With family", "PG accommodation"]
_ANSWERS = [
    "Mentoring circles, pairing new staff with seniors",
    'A monthly "open house" with the department head',
    "Fewer admin forms; more teaching time",
    "Recognition at the annual day — even a note helps",
    "Café-style town halls every term",
    "Clearer timelines for promotions\nand feedback",
    "No suggestions this year",
]


def faculty_row(i):
    first, last = _FIRST[i % len(_FIRST)], _LAST[(i * 3) % len(_LAST)]
    return {
        "First Name": first,
        "Last Name": last,
        "Phone": f"+91 98{i:08d}",
        "Email": f"{first.lower()}.{i}@college.example.in",
        "Gender": _GENDERS[i % len(_GENDERS)],
        "Employment Type": _EMPLOYMENT[i % len(_EMPLOYMENT)],
        "Teaching Experience (years)": str(1 + i % 30),
        "Years at Institution": str(i % 12),
        "Native State": _STATES[i % len(_STATES)],
        "Q15 Response (belonging practice)": _ANSWERS[i % len(_ANSWERS)],
        "Q20 Response (workload improvement)": _ANSWERS[(i + 1) % len(_ANSWERS)],
        "Q25 Response (recognition improvement)": _ANSWERS[(i + 2) % len(_ANSWERS)],
        "Q30 Response (voice improvement)": _ANSWERS[(i + 3) % len(_ANSWERS)],
        "Q35 Response (comms improvement)": _ANSWERS[(i + 4) % len(_ANSWERS)],
        "Q40 Response (growth initiative)": _ANSWERS[(i + 5) % len(_ANSWERS)],
    }


def student_row(i):
    first, last = _FIRST[(i * 7) % len(_FIRST)], _LAST[i % len(_LAST)]
    return {
        "First Name": first,
        "Last Name": last,
        "Phone": f"+91 70{i:08d}",
        "Email": f"{first.lower()}{i}@students.example.in",
        "Gender": _GENDERS[(i + 1) % len(_GENDERS)],
        "Current Level of Study": _LEVELS[i % len(_LEVELS)],
        "Field of Study": _FIELDS[i % len(_FIELDS)],
        "Age Group": _AGES[i % len(_AGES)],
        "Nationality": _NATIONALITY[i % len(_NATIONALITY)],
        "Native State": _STATES[(i + 2) % len(_STATES)],
        "Funding Source": _FUNDING[i % len(_FUNDING)],
        "Accommodation Type": _HOUSING[i % len(_HOUSING)],
        "Q19 Response (belonging)": _ANSWERS[i % len(_ANSWERS)],
        "Q24 Response (academic)": _ANSWERS[(i + 1) % len(_ANSWERS)],
        "Q29 Response (recognition)": _ANSWERS[(i + 2) % len(_ANSWERS)],
        "Q34 Response (voice)": _ANSWERS[(i + 3) % len(_ANSWERS)],
        "Q39 Response (comms)": _ANSWERS[(i + 4) % len(_ANSWERS)],
        "Q44 Response (growth)": _ANSWERS[(i + 5) % len(_ANSWERS)],
    }


def respondent_rows(kind, count, first_serial=1):
    """count rows of realistic answers, keyed by column title, with serial
    numbers first_serial, first_serial+1, ..."""
    make = faculty_row if kind == "faculty" else student_row
    rows = []
    for n in range(count):
        row = {SERIAL_HEADER: str(first_serial + n)}
        row.update(make(first_serial + n))
        rows.append(row)
    return rows


def write_csv(path, header, rows, bom=False, line_end="\n"):
    """Writes header and rows (dicts keyed by title, or lists) as CSV."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        if bom:
            f.write("\ufeff")
        writer = csv.writer(f, lineterminator=line_end)
        writer.writerow(header)
        for row in rows:
            writer.writerow([row.get(h, "") for h in header] if isinstance(row, dict) else row)
    return path


def write_respondents(directory, kind, count, name=None, first_serial=1):
    """Writes <kind>_needed.csv (or name) with count rows; returns the rows."""
    rows = respondent_rows(kind, count, first_serial)
    write_csv(Path(directory) / (name or f"{kind}_needed.csv"), headers(kind), rows)
    return rows


def expected_fields(kind, row):
    """The respondent fields a row should be stored with (the queue fields
    and _id/srNo aside)."""
    return {field: row.get(header, "").strip() for header, field in COLUMNS[kind]}


def progress_lines(kind, count):
    """The stdout lines an upload of count rows prints before the index step."""
    lines = []
    for start in range(0, count, 500):
        lines.append(f"  inserted {start + 1}..{min(start + 500, count)}")
    lines.append(f"inserted {count} {kind} docs")
    return lines
