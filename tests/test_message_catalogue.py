"""The message catalogue, the manual page's DIAGNOSTICS: it lists each
message once, and every string that the code writes into a message lies
inside one of its messages or of the phrases its explanations set in bold or
italics, so that a message the code gains without a word in the page fails
here. None of these reach a server."""

import pytest

from message_sources import catalogue, constants, lex, message_texts, message_texts_in

MESSAGES, INNER_TEXTS = catalogue()


def home_of(text):
    """The catalogue line that text lies inside, or None."""
    return next((line for line in MESSAGES + INNER_TEXTS if text in line), None)


def test_catalogue_lists_each_message_once():
    assert MESSAGES, "the catalogue lists no message"
    repeated = sorted({m for m in MESSAGES if MESSAGES.count(m) > 1})
    assert not repeated, f"listed twice in the manual page's DIAGNOSTICS: {repeated}"


def test_every_text_the_code_writes_into_a_message_is_catalogued():
    homeless = sorted((path, text) for path, text in message_texts() if home_of(text) is None)
    assert not homeless, (
        "the code writes these into messages, and no message of the manual page's DIAGNOSTICS "
        "holds them (add the message there as a tag, with what it means and what to do; or, "
        "for a text that only shows inside a listed message, name it in italics in that "
        f"message's explanation): {homeless}"
    )


# Each way the code writes a message, as the scan must see it.
SCANNED_SOURCES = [
    ('Fatal("a new problem");', ["a new problem"]),
    ('reporter.Notice("skipped: " + reason);', ["skipped: "]),
    ('return base::Fail(path + " is " "split");', [" is split"]),
    ('return base::Fail(std::string(kGone));\nconstexpr char kGone[] = "gone away";',
     ["gone away"]),
    ('return Problem("bad: " + base::Quote(value, "ignored"));', ["bad: "]),
    ('error_ = base::Error{"broken " + std::to_string(n)};', ["broken "]),
    ('std::string message = "first";\nmessage += "; then " + Lookup("key");',
     ["first", "; then "]),
    ('return ParseError(line, col, kWhat);\nconstexpr std::string_view kWhat = "what";',
     ["what"]),
    ('std::string TooBigMessage(int n) { return "too big: " + std::to_string(n); }',
     ["too big: "]),
    # Not messages: comments and other calls; a quote character and digit
    # separators start no string.
    ('// Fatal("in a comment")\n/* Fail("in a block") */ Print("hello");', []),
    ('if (c == \'"\') y = 1\'000; Fatal("after");', ["after"]),
]


@pytest.mark.parametrize("source, texts", SCANNED_SOURCES,
                         ids=[f"case{i}" for i in range(len(SCANNED_SOURCES))])
def test_scan_finds_each_way_of_writing_a_message(source, texts):
    lexed = lex(source)
    assert message_texts_in(lexed, constants([lexed])) == texts


def test_scan_of_the_sources_sees_messages_of_every_layer():
    found = {text for _, text in message_texts()}
    for text in ["-type must be faculty or student", "out of memory", "open ",
                 "context deadline exceeded", "insert batch ", "pool parse: ",
                 'bare " in non-quoted-field', "; shorten its cells and run again",
                 " changed while it was read; run again once it is complete",
                 ": its lines end in a lone carriage return (CR); save the file with LF or "
                 "CR LF line ends and run again",
                 ": UTF-16 text; save it as CSV UTF-8 and run again", ": it looks like the ",
                 " is not a serial number, so its position was used)"]:
        assert text in found, f"the scan of the sources missed {text!r}"
