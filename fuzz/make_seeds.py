#!/usr/bin/python3
"""Writes the seed corpora fuzz/corpus/csv and fuzz/corpus/json.

The seeds are the inputs of the readers' unit-test tables, pulled out of
respondents/csv_reader_test.cc and answer_pool/pool_reader_test.cc, plus a few
texts made here that the tables build in code or do not have (inputs that
cross the reader's 4096-byte buffer, nesting at the depth limit).

A CSV seed starts with the byte that tells csv_fuzzer how to hand out the
rest; the seeds take turns over a few chunk sizes. Files are named by their
content, so running this again only adds what is new. Run from anywhere:

    /usr/bin/python3 fuzz/make_seeds.py
"""

import hashlib
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SIMPLE_ESCAPES = {
    "n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "b": b"\b",
    "a": b"\a", "\\": b"\\", '"': b'"', "'": b"'", "?": b"?",
}


def decode_literal(body):
    """The bytes of the inside of an ordinary C++ string literal."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[e]
            i += 2
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2 :])
            out.append(int(m.group(0), 16))
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1 :])
            out.append(int(m.group(0), 8))
            i += 1 + len(m.group(0))
        else:
            raise ValueError(f"escape \\{e} in {body!r}")
    return bytes(out)


def tokens(source):
    """String literals (adjacent ones joined, as bytes) and punctuation."""
    out = []
    i = 0
    last_was_string = False
    while i < len(source):
        if source.startswith("//", i):
            i = source.index("\n", i)
            continue
        if source.startswith("/*", i):
            i = source.index("*/", i) + 2
            continue
        raw = re.match(r'R"([^(\s]*)\(', source[i:])
        if raw:
            end = source.index(")" + raw.group(1) + '"', i + raw.end())
            value = source[i + raw.end() : end].encode("utf-8")
            i = end + len(raw.group(1)) + 2
        elif source[i] == '"':
            m = re.match(r'"((?:\\.|[^"\\\n])*)"', source[i:])
            value = decode_literal(m.group(1))
            i += m.end()
        elif source[i] == "'":
            m = re.match(r"'(?:\\.|[^'\\\n])*'", source[i:])
            i += m.end()
            out.append(("other", None))
            last_was_string = False
            continue
        else:
            m = re.match(r"\w+", source[i:])
            if m:
                # A literal's suffix (sv) belongs to the literal.
                if not (last_was_string and m.group(0) in ("s", "sv")):
                    out.append(("word", m.group(0)))
                    last_was_string = False
                i += m.end()
                continue
            if not source[i].isspace():
                out.append(("punct", source[i]))
                last_was_string = False
            i += 1
            continue
        if last_was_string:
            out[-1] = ("string", out[-1][1] + value)
        else:
            out.append(("string", value))
        last_was_string = True
    return out


def table_inputs(path, position):
    """The literal at `position` (0 or 1) of each {literal, literal, ...} group."""
    with open(path, encoding="utf-8") as f:
        toks = tokens(f.read())
    found = []
    for k in range(len(toks) - 3):
        if toks[k] != ("punct", "{") or toks[k + 1][0] != "string":
            continue
        if toks[k + 2] != ("punct", ","):
            continue
        if position == 0:
            found.append(toks[k + 1][1])
        elif toks[k + 3][0] == "string":
            found.append(toks[k + 3][1])
    return found


def csv_extras():
    long_field = b"x" * (4096 + 5)
    big = b"\xef\xbb\xbfid,text\r\n0," + long_field + b"\n1,\"" + long_field[:2000]
    big += b"\r\n" + long_field[:2000] + b'"\n'
    for i in range(2, 400):
        big += str(i).encode() + b',"r""' + str(i).encode() + b'"\r\n'
    # A CR LF, a doubled quote and a closing quote each split by the end of
    # the first 4096-byte buffer.
    edges = []
    for tail in (b"\r\n", b'""', b'",'):
        edges.append(b"a,b\n" + b"c," + b"\"" + b"y" * (4096 - 7) + tail + b"z\"\n")
    return [big, *edges, "\u00a0SrNo\u3000, Name ,\u2028\n 1 ,\u0085x\u0085,\xa0\n".encode()]


def json_extras():
    pool = b"{" + b",".join(
        b'"q%d":[%s]' % (q, b",".join(b'"%d"' % o for o in range(10))) for q in range(40)
    ) + b',"q0":null}'
    return [
        b"[" * 10000 + b"]" * 10000,
        b"[" * 10001,
        b'{"a":' * 50 + b"{}" + b"}" * 50,
        pool,
        b'{"k":["\\uD83D\\uDE00","\\ud800","\\udc00\\ud800","\\uD800\\u0041"]}',
        b'{"\\ud800":["x"],"\\udbff":["y"]}',
        b'{"k":[1e400,-0.0e-0,12345678901234567890123]}',
        b'{"a":[NaN]}',
        b"\xef\xbb\xbf{}",
        b'{"\xff\xfe":["\xc0\xaf","\xed\xa0\x80","\xf4\x90\x80\x80","\xf0\x9f\x98"]}',
        b'\t{ "a" :\r\n [ "x" , null ] }\n',
        # Characters that some readers of lines take for line ends, raw.
        b'{"a\xe2\x80\xa8b":["c\xc2\x85d","\x1c\x1d\x1e\x0b\x0c"]}',
    ]


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    written = 0
    for seed in seeds:
        name = "seed-" + hashlib.sha1(seed).hexdigest()[:16]
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(seed)
            written += 1
    return written


def main():
    csv = table_inputs(os.path.join(ROOT, "respondents/csv_reader_test.cc"), 1)
    csv += csv_extras()
    # Chunks of 1, 7 and 3 bytes, 4097 and 1025 bytes.
    controls = [b"\x00", b"\x06", b"\x02", b"\xd0\x00", b"\xc4\x00"]
    csv_seeds = sorted({controls[k % len(controls)] + text for k, text in enumerate(csv)})
    json_seeds = table_inputs(os.path.join(ROOT, "answer_pool/pool_reader_test.cc"), 0)
    json_seeds = sorted(set(json_seeds + json_extras()))
    n = write(os.path.join(ROOT, "fuzz/corpus/csv"), csv_seeds)
    m = write(os.path.join(ROOT, "fuzz/corpus/json"), json_seeds)
    print(f"make_seeds: {len(csv_seeds)} CSV seeds ({n} new), {len(json_seeds)} JSON seeds ({m} new)")


if __name__ == "__main__":
    main()
