"""Option parsing, usage, the kind check, the connection string variable and
connection strings the client rejects. None of these reach a server."""

import datetime
import re

import pytest

from conftest import BINARY, log_messages, posix_only, run_tool, usage, write_respondents

PASSWORD = "Secr3tPass"


class TestUsage:
    @pytest.mark.parametrize("flag", ["-h", "-help", "--help", "--h"])
    def test_help_prints_usage_and_succeeds(self, tmp_path, flag):
        code, out, err = run_tool([flag], tmp_path)
        assert (code, out, err) == (0, "", usage())

    @posix_only("Wine names a Windows program by its path, whatever name its starter gives")
    @pytest.mark.parametrize("program", ["cmd_upload", "./bin/upload tool", "/opt/zad/cmd_upload"])
    def test_usage_names_the_program_as_invoked(self, tmp_path, program):
        code, out, err = run_tool(["-h"], tmp_path, program=program)
        assert (code, out) == (0, "")
        assert err == usage(program)

    def test_help_wins_over_later_options_and_needs_no_environment(self, tmp_path):
        # Nothing after -h is looked at, and no connection string is needed.
        code, out, err = run_tool(["-type", "student", "-h", "-nonsense"], tmp_path, uri=None)
        assert (code, out, err) == (0, "", usage())


class TestOptionErrors:
    @pytest.mark.parametrize(
        "args, message",
        [
            (["--verbose"], "flag provided but not defined: -verbose"),
            (["-verbose=1"], "flag provided but not defined: -verbose"),
            (["-type", "student", "-x"], "flag provided but not defined: -x"),
            (["-drop="], 'invalid boolean value "" for -drop: parse error'),
            (["-drop=yes"], 'invalid boolean value "yes" for -drop: parse error'),
            (["-drop=False ", "-csv", "x.csv"], 'invalid boolean value "False " for -drop: parse error'),
            (["-csv"], "flag needs an argument: -csv"),
            (["-type", "student", "-csv"], "flag needs an argument: -csv"),
            (["-type"], "flag needs an argument: -type"),
            (["---type", "student"], "bad flag syntax: ---type"),
            (["-=faculty"], "bad flag syntax: -=faculty"),
        ],
    )
    def test_bad_option_prints_problem_and_usage(self, tmp_path, args, message):
        # A bad option is reported before anything else is checked, so a
        # valid connection string in the environment changes nothing.
        code, out, err = run_tool(args, tmp_path, uri="mongodb://127.0.0.1:1/")
        assert (code, out) == (2, "")
        assert err == message + "\n" + usage()

    def test_option_error_wins_over_kind_error(self, tmp_path):
        code, out, err = run_tool(["-type", "Faculty", "-drop=maybe"], tmp_path)
        assert (code, out) == (2, "")
        assert err == 'invalid boolean value "maybe" for -drop: parse error\n' + usage()


class TestKindCheck:
    @pytest.mark.parametrize(
        "args",
        [
            ["-type", "Faculty"],
            ["-type", "FACULTY"],
            ["-type", "students"],
            ["-type="],
            ["-type", " student"],
            ["--type=staff", "-drop=false"],
        ],
    )
    @pytest.mark.parametrize("uri", [None, "mongodb://127.0.0.1:1/"])
    def test_unknown_kind_is_fatal(self, tmp_path, args, uri):
        # Checked before the connection string: with or without one.
        write_respondents(tmp_path, "faculty", 2)
        code, out, err = run_tool(args, tmp_path, uri=uri)
        assert (code, out) == (1, "")
        assert log_messages(err) == ["-type must be faculty or student"]

    def test_log_header_is_local_time(self, tmp_path):
        # UTC+14 puts the local date-time far from UTC, so a header written
        # in UTC (or any other zone) would not match.
        zone = datetime.timezone(datetime.timedelta(hours=14))
        before = datetime.datetime.now(zone).replace(tzinfo=None, microsecond=0)
        code, _, err = run_tool(["-type", "Faculty"], tmp_path, env_overrides={"TZ": "XYZ-14"})
        after = datetime.datetime.now(zone).replace(tzinfo=None)
        assert code == 1
        assert re.fullmatch(r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} -type must be faculty or student\n", err)
        stamp = datetime.datetime.strptime(err[:19], "%Y/%m/%d %H:%M:%S")
        assert before <= stamp <= after


class TestConnectionStringVariable:
    @pytest.mark.parametrize("uri", [None, ""])
    @pytest.mark.parametrize("args", [[], ["-type", "student", "-csv", "missing.csv"]])
    def test_missing_or_empty_variable_is_fatal(self, tmp_path, uri, args):
        # No CSV exists here: the variable is checked first.
        code, out, err = run_tool(args, tmp_path, uri=uri)
        assert (code, out) == (1, "")
        messages = log_messages(err)
        assert len(messages) == 1
        assert "MONGODB_URI" in messages[0]


class TestRejectedConnectionStrings:
    @pytest.mark.parametrize(
        "uri",
        [
            f"mongodb://user:{PASSWORD}@",
            f"notascheme://user:{PASSWORD}@host",
            f"postgres://user:{PASSWORD}@127.0.0.1/zad",
            f"mongodb+srv://user:{PASSWORD}@a.b.c,d.e.f/",
            f"mongodb://user:{PASSWORD}@127.0.0.1:notaport/",
        ],
    )
    @pytest.mark.parametrize("csv_state", ["missing", "directory", "present"])
    def test_rejected_string_is_fatal_before_the_file(self, tmp_path, uri, csv_state):
        if csv_state == "directory":
            (tmp_path / "faculty_needed.csv").mkdir()
        elif csv_state == "present":
            write_respondents(tmp_path, "faculty", 3)
        code, out, err = run_tool([], tmp_path, uri=uri)
        assert (code, out) == (1, "")
        messages = log_messages(err)
        assert len(messages) == 1
        assert messages[0].startswith("error parsing uri: ")
        assert PASSWORD not in out + err

    def test_failed_srv_lookup_is_a_parse_error(self, tmp_path):
        # Run without a network, so that the lookup fails on this machine.
        uri = f"mongodb+srv://user:{PASSWORD}@cluster0.zad.invalid/"
        code, out, err = run_tool(["-csv", "missing.csv"], tmp_path, uri=uri, isolate_network=True)
        assert (code, out) == (1, "")
        messages = log_messages(err)
        assert len(messages) == 1
        assert messages[0].startswith("error parsing uri: ")
        assert PASSWORD not in out + err
