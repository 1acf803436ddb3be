"""Finds, in the tool's C++ sources, the strings that it writes into the
messages it prints, and reads the catalogue of the messages: the manual
page's DIAGNOSTICS, doc/cmd_upload.1.in.

A string is written into a message when it is a string literal (adjacent
literals joined) in the arguments of Fatal, Notice, Fail, Problem or of any
call whose name ends in Error or Message, inside base::Error{...}, in a value
given to a variable whose name ends in "message", or in the body of a
function whose name ends in Message. A constant named kName used in those
places counts with its value. Literals that are arguments of another call
inside (a key to look up, a text to quote) are not message text, but for
std::string(...) and std::string_view(...). Comments are left out.

The catalogue's messages are the tags of DIAGNOSTICS, one message each in
bold; its inner texts (what our code writes that only shows inside a listed
message, in the place of its "...") are the phrases set in bold or italics
in the explanations.
"""

import re
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
PAGE = REPO / "doc" / "cmd_upload.1.in"
SOURCE_FOLDERS = ["platform", "base", "mongo", "respondents", "answer_pool", "cmd_upload"]

# Where a literal stands for itself in the scanned text: "\0N\0".
MARK = "\0"
MARKED = re.compile(MARK + r"(\d+)" + MARK)

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
                  "?": "?", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}

NESTED_CALL = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
# Calls whose arguments stay part of the message around them.
STRING_MAKERS = {"string", "string_view"}
CALL = re.compile(r"\b(Fail|Fatal|Notice|Problem|\w*Error|\w*Message)\s*\(")
ERROR_BRACES = re.compile(r"\bError\s*\{")
MESSAGE_VARIABLE = re.compile(r"\b\w*message\s*(\+=|=(?!=))")
CONSTANT_USE = re.compile(r"\bk[A-Z]\w*\b")
CONSTANT_DEFINITION = re.compile(r"\b(k[A-Z]\w*)\s*(?:\[\s*\])?\s*(?:=\s*|\{\s*)" + MARK
                                 + r"(\d+)" + MARK)


def source_files():
    files = []
    for folder in SOURCE_FOLDERS:
        for path in sorted((REPO / folder).rglob("*")):
            if path.suffix not in (".cc", ".h", ".inc") or path.name.endswith("_test.cc"):
                continue
            if "testing" in path.relative_to(REPO).parts:
                continue
            files.append(path)
    return files


def _decode_literal(source, i):
    """Reads the string literal whose opening quote is at i; returns (value,
    the index after its closing quote)."""
    value = []
    i += 1
    while source[i] != '"':
        c = source[i]
        if c != "\\":
            value.append(c)
            i += 1
            continue
        e = source[i + 1]
        if e == "x":
            digits = re.match(r"[0-9A-Fa-f]+", source[i + 2:]).group(0)
            value.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        elif e in "01234567":
            digits = re.match(r"[0-7]{1,3}", source[i + 1:]).group(0)
            value.append(chr(int(digits, 8)))
            i += 1 + len(digits)
        else:
            value.append(SIMPLE_ESCAPES[e])
            i += 2
    return "".join(value), i + 1


def lex(source):
    """Returns (code, literals): the source with comments taken out and each
    string literal (adjacent ones joined into one) replaced by a mark that
    MARKED finds, and the literals' values by number."""
    out, literals = [], []
    joinable = False  # nothing but space and comments since the last literal
    i, n = 0, len(source)
    while i < n:
        if source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
        elif source.startswith("/*", i):
            i = source.index("*/", i + 2) + 2
            out.append(" ")
        elif source[i] == '"':
            value, i = _decode_literal(source, i)
            if joinable:
                literals[-1] += value  # "a" "b" is one literal, "ab"
            else:
                out.append(f"{MARK}{len(literals)}{MARK}")
                literals.append(value)
            joinable = True
        elif source[i] == "'" and not (i > 0 and source[i - 1].isalnum()):
            # A character literal (not a digit separator, as in 1'000).
            end = i + 1
            while source[end] != "'":
                end += 2 if source[end] == "\\" else 1
            out.append(source[i:end + 1])
            i = end + 1
            joinable = False
        else:
            joinable = joinable and source[i].isspace()
            out.append(source[i])
            i += 1
    return "".join(out), literals


def _balanced(code, open_at):
    """The text between the bracket at open_at and its partner."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    depth, i = 0, open_at
    while i < len(code):
        c = code[i]
        if c in pairs:
            depth += 1
        elif c in pairs.values():
            depth -= 1
            if depth == 0:
                return code[open_at + 1:i], i
        i += 1
    raise ValueError("unbalanced brackets")


def _statement_rest(code, start):
    """The text from start to the ';' that ends the statement."""
    depth, i = 0, start
    while i < len(code):
        c = code[i]
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == ";" and depth == 0:
            return code[start:i]
        i += 1
    return code[start:]


def _without_nested_calls(piece):
    """piece without the arguments of the calls in it, but for std::string
    and std::string_view: what a call takes (a key to look up, a value to
    quote) is not text of the message."""
    start = 0
    while match := NESTED_CALL.search(piece, start):
        if match.group(1) in STRING_MAKERS:
            start = match.end()
            continue
        _, close = _balanced(piece, match.end() - 1)
        piece = piece[:match.end()] + piece[close:]
        start = match.end()
    return piece


def message_pieces(code):
    """The parts of `code` (lexed) that write a message."""
    pieces = []
    for match in CALL.finditer(code):
        inside, close = _balanced(code, match.end() - 1)
        pieces.append(inside)
        body = re.match(r"\s*(?:const\s*)?(?:override\s*)?\{", code[close + 1:])
        if match.group(1).endswith("Message") and body:
            pieces.append(_balanced(code, close + body.end())[0])
    for match in ERROR_BRACES.finditer(code):
        pieces.append(_balanced(code, match.end() - 1)[0])
    for match in MESSAGE_VARIABLE.finditer(code):
        pieces.append(_statement_rest(code, match.end()))
    return pieces


def constants(lexed_files):
    """kName -> value for every constant defined as a string literal."""
    values = {}
    for code, literals in lexed_files:
        for match in CONSTANT_DEFINITION.finditer(code):
            values[match.group(1)] = literals[int(match.group(2))]
    return values


def message_texts_in(lexed, known_constants):
    """The strings that the lexed (code, literals) writes into messages."""
    code, literals = lexed
    texts = []
    for piece in map(_without_nested_calls, message_pieces(code)):
        texts += [literals[int(number)] for number in MARKED.findall(piece)]
        texts += [known_constants[name] for name in CONSTANT_USE.findall(piece)
                  if name in known_constants]
    return [text for text in texts if text]


def message_texts():
    """{(path relative to the repository, text)} for every source file."""
    lexed = {path: lex(path.read_text(encoding="utf-8")) for path in source_files()}
    known = constants(lexed.values())
    return {(str(path.relative_to(REPO)), text)
            for path, one in lexed.items() for text in message_texts_in(one, known)}


# The roff escapes the page's bold and italic phrases may use, and the text
# each stands for.
ROFF_ESCAPES = {"\\-": "-", "\\%": "", "\\&": "", "\\e": "\\", "\\(dq": '"', "\\(aq": "'",
                "\\ ": " ", "\\(lq": "\u201c", "\\(rq": "\u201d", "\\c": "", "\\fP": "",
                "\\fI": "", "\\fB": "", "\\fR": ""}
FONT_MACRO = re.compile(r"\.(B|I|BR|RB|IR|RI|BI|IB)(?: (.*))?$")
ROFF_ARGUMENT = re.compile(r'"((?:[^"]|"")*)"|(\S+)')


def unescape(text):
    def replace(match):
        escape = match.group(0)
        assert escape in ROFF_ESCAPES, f"unexpected roff escape {escape!r} in {text!r}"
        return ROFF_ESCAPES[escape]

    return re.sub(r"\\(\(..|f.|.)", replace, text)


def page_section(name):
    """The source lines of the page's section NAME, without its .SH line."""
    lines = PAGE.read_text(encoding="utf-8").splitlines()
    start = lines.index(f".SH {name}") + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return lines[start:end]


def tag_lines(section):
    """The lines that follow .TP or .TQ: the tags of a list."""
    return [section[i + 1] for i, line in enumerate(section[:-1]) if line in (".TP", ".TQ")]


def roff_arguments(text):
    return [unescape(match.group(1) if match.group(1) is not None else match.group(2))
            for match in ROFF_ARGUMENT.finditer(text or "")]


def page_messages():
    """The messages of DIAGNOSTICS: one bold tag each."""
    messages = []
    for tag in tag_lines(page_section("DIAGNOSTICS")):
        match = re.fullmatch(r'\.B (?:"(.*)"|(.*))', tag)
        assert match, f"a DIAGNOSTICS tag should be one message in bold (.B): {tag!r}"
        messages.append(unescape(match.group(1) if match.group(1) is not None else match.group(2)))
    return messages


def page_phrases():
    """The bold and italic phrases of the explanations in DIAGNOSTICS: .B and
    .I set their arguments as one phrase, the alternating macros (.BR, .IR,
    ...) each argument as one."""
    section = page_section("DIAGNOSTICS")
    tags = {i + 1 for i, line in enumerate(section[:-1]) if line in (".TP", ".TQ")}
    phrases = []
    for i, line in enumerate(section):
        match = FONT_MACRO.match(line)
        if i in tags or not match:
            continue
        arguments = roff_arguments(match.group(2))
        phrases += [" ".join(arguments)] if len(match.group(1)) == 1 else arguments
    return [phrase for phrase in phrases if phrase.strip(" ,.;:()")]


def catalogue():
    """(messages, inner texts) of the catalogue: the tags of the manual page's
    DIAGNOSTICS, and the bold and italic phrases of their explanations."""
    return page_messages(), page_phrases()
