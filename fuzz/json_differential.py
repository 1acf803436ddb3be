#!/usr/bin/python3
"""Checks the answer-pool reader against Python's json module.

For every file under the given folders, json_verdict says how our reader takes
it ("valid", "syntax" or "type", with the pool or the error text), and Python's
json.loads is asked the same question:

- Python accepts the text exactly when our reader finds no syntax error;
- when Python accepts it, the first value of the wrong kind (in text order)
  gives our type error, and failing that the pool read from Python's value is
  our pool.

Where the two are made to agree on purpose:
- The text is decoded as UTF-8 with each invalid byte read as U+FFFD, as our
  reader does; Python's own decoding, which also guesses UTF-16 and UTF-32 and
  skips a UTF-8 byte-order mark, is not used.
- NaN, Infinity and -Infinity, which Python accepts, are refused.
- Numbers are not converted (Python limits the digits of an int).
- Lone surrogate escapes, which Python keeps, read as U+FFFD; keys are
  compared after that, so "\\ud800" and "\\udbff" are the same key.
- Texts nested deeper than MAX_DEPTH, which Python's recursion cannot read,
  are skipped.

Prints a summary and exits 1 on any disagreement, copying the texts concerned
to --failures.
"""

import argparse
import codecs
import json
import os
import re
import shutil
import subprocess
import sys

MAX_DEPTH = 900
BATCH = 400


def _one_fffd_per_byte(error):
    return "\ufffd", error.start + 1


codecs.register_error("fffd_per_byte", _one_fffd_per_byte)


class Pairs(list):
    """An object's members in text order, duplicates kept."""


class Number:
    pass


class Refused(Exception):
    pass


def _refuse(name):
    raise Refused(name)


def nesting_depth(data):
    """Deepest nesting of [ and { outside strings, roughly: enough to skip."""
    depth = deepest = 0
    in_string = escaped = False
    for byte in data:
        if in_string:
            if escaped:
                escaped = False
            elif byte == 0x5C:
                escaped = True
            elif byte == 0x22:
                in_string = False
        elif byte == 0x22:
            in_string = True
        elif byte in (0x5B, 0x7B):
            depth += 1
            deepest = max(deepest, depth)
        elif byte in (0x5D, 0x7D):
            depth = max(0, depth - 1)
    return deepest


def python_value(data):
    """Python's reading of the bytes, or Refused if it rejects them."""
    text = data.decode("utf-8", errors="fffd_per_byte")
    try:
        return json.loads(
            text,
            object_pairs_hook=Pairs,
            parse_int=lambda _: Number(),
            parse_float=lambda _: Number(),
            parse_constant=_refuse,
        )
    except json.JSONDecodeError as error:
        raise Refused(str(error)) from None


def kind(value):
    if isinstance(value, Pairs):
        return "object"
    if isinstance(value, list):
        return "array"
    if isinstance(value, str):
        return "string"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, Number):
        return "number"
    if value is None:
        return "null"
    raise TypeError(value)


def clean(text):
    """Lone surrogates, which only escapes can make here, as U+FFFD."""
    return re.sub("[\ud800-\udfff]", "\ufffd", text)


def expected_result(value):
    """("type", pattern of the error) or ("valid", pool as [key, options] pairs)."""
    if value is None:
        return "valid", []
    if not isinstance(value, Pairs):
        return "type", rf"cannot read answer pool from JSON {kind(value)}: expected an object"
    for _, member in value:
        if isinstance(member, list) and not isinstance(member, Pairs):
            for index, element in enumerate(member):
                if not isinstance(element, str) and element is not None:
                    return "type", (
                        rf"cannot read option {index} of question \".*\" from JSON "
                        rf"{kind(element)}: expected a string"
                    )
        elif member is not None:
            return "type", (
                rf"cannot read options of question \".*\" from JSON {kind(member)}: "
                r"expected an array"
            )
    pool = {}
    for key, member in value:
        pool[clean(key)] = (
            None if member is None else ["" if e is None else clean(e) for e in member]
        )
    return "valid", [[key, options] for key, options in pool.items()]


def our_verdicts(verdict_binary, paths):
    for start in range(0, len(paths), BATCH):
        batch = paths[start : start + BATCH]
        output = subprocess.run(
            [verdict_binary, *batch], check=True, stdout=subprocess.PIPE
        ).stdout
        # One line a file, ended by "\n" alone: a key may hold U+2028 or
        # U+0085 as it is, which splitlines() would take for line ends too.
        lines = output.decode("utf-8", errors="surrogateescape").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        if len(lines) != len(batch):
            raise SystemExit(f"json_verdict printed {len(lines)} lines for {len(batch)} files")
        for path, line in zip(batch, lines):
            yield path, json.loads(line)


def compare(path, ours):
    """None when the readings agree, else what differs."""
    with open(path, "rb") as f:
        data = f.read()
    if nesting_depth(data) > MAX_DEPTH:
        return "skip"
    try:
        value = python_value(data)
    except Refused as refusal:
        if ours["verdict"] != "syntax":
            return f"Python refuses ({refusal}) but ours gives {ours['verdict']}"
        return None
    except RecursionError:
        return "skip"
    if ours["verdict"] == "syntax":
        return f"Python accepts but ours gives the syntax error {ours['error']!r}"
    verdict, want = expected_result(value)
    if verdict != ours["verdict"]:
        return f"expected {verdict} {want!r}, ours gives {ours['verdict']} {ours.get('error')!r}"
    if verdict == "type":
        if not re.fullmatch(want, ours["error"], re.DOTALL):
            return f"expected a type error like {want!r}, ours gives {ours['error']!r}"
        return None
    if ours["pool"] != want:
        return f"pools differ: Python {want!r}, ours {ours['pool']!r}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--verdict", required=True, help="the json_verdict binary")
    parser.add_argument("--failures", help="folder to copy disagreeing texts to")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()

    paths = []
    for folder in args.folders:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not name.startswith("."):
                paths.append(path)

    counts = {"valid": 0, "syntax": 0, "type": 0, "skipped": 0}
    disagreements = []
    for path, ours in our_verdicts(args.verdict, paths):
        problem = compare(path, ours)
        if problem == "skip":
            counts["skipped"] += 1
            continue
        counts[ours["verdict"]] += 1
        if problem is not None:
            disagreements.append((path, problem))

    for path, problem in disagreements[:20]:
        print(f"json_differential: {path}: {problem}", file=sys.stderr)
    if disagreements and args.failures:
        os.makedirs(args.failures, exist_ok=True)
        for path, _ in disagreements:
            shutil.copy(path, args.failures)
        print(f"json_differential: texts copied to {args.failures}", file=sys.stderr)
    print(
        f"json_differential: {len(paths)} texts, {counts['skipped']} skipped as too deep; "
        f"ours read {counts['valid']} as valid, {counts['syntax']} as syntax errors and "
        f"{counts['type']} as type errors: {len(disagreements)} disagreements"
    )
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
