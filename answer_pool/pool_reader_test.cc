/*
 * Checks ParseAnswerPool against tables of JSON texts, each paired with the pool or the exact
 * error message it must give. Accepted texts are parsed and rendered to one line by Result and
 * Describe, then compared with the rendering of the wanted pool; rejected texts go through
 * ExpectRejects, which compares the bare message. Bad syntax and wrong kinds have separate tables
 * because the reader treats them differently: a syntax error ends the read, while a type error is
 * held back until the rest of the text has proved to be valid JSON. The last two tests build their
 * texts at run time, to reach the nesting limit and to read many members. The tests share no
 * state, and the table checks are non-fatal, so one run reports every failing row.
 */
#include "answer_pool/pool_reader.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"

namespace answer_pool {
namespace {

using namespace std::string_view_literals;

// The vector always fills the optional, even when it is empty: Options("a", {}) stands for the
// member "a":[], which must stay distinct from the "a":null that NoOptions stands for.
Question Options(std::string key, std::vector<std::string> options) {
  return Question{std::move(key), std::move(options)};
}

// Leaves the optional unset, which is how the reader stores a member whose value was null.
Question NoOptions(std::string key) { return Question{std::move(key), std::nullopt}; }

// The pool written out with every byte visible, for comparison and messages.
std::string Describe(const AnswerPool& pool) {
  // The opening brace is also what the separator test in the loop relies on: a length of 1 means
  // that no question has been written yet.
  std::string out = "{";
  for (const Question& question : pool) {
    // Counting the questions is not needed, since each one adds at least ": " and so takes the
    // length past 1, even when its key is empty.
    if (out.size() > 1) out += ", ";
    out += base::Quote(question.key) + ": ";
    // An unset optional is written as null and an empty list as [], so a mix-up of the two shows
    // in the comparison. The pool {Options("a", {"x", ""}), NoOptions("b")} comes out as {"a":
    // ["x", ""], "b": null}.
    if (!question.options) {
      out += "null";
      continue;
    }
    out += "[";
    for (size_t i = 0; i < question.options->size(); ++i) {
      if (i > 0) out += ", ";
      out += base::Quote((*question.options)[i]);
    }
    out += "]";
  }
  return out + "}";
}

// Folds both outcomes into one string, so that a text that should have been accepted but was not
// shows its parse error in the failed comparison. The two cannot be confused: a rendered pool
// starts with "{", an error with "error: ".
std::string Result(std::string_view text) {
  const std::expected<AnswerPool, base::Error> pool = ParseAnswerPool(text);
  if (!pool) return "error: " + pool.error().message;
  return Describe(*pool);
}

// The text is only a view, which is enough here because the rows use string literals, and those
// live as long as the program. The wanted pool owns its strings.
struct AcceptCase {
  std::string_view text;
  AnswerPool want;
};

// Covers white space, nulls, empty and repeated keys, escapes, surrogates, and both valid and
// invalid UTF-8.
TEST(ParseAnswerPoolTest, Accepts) {
  // The three bytes that encode U+FFFD in UTF-8, which the reader puts in place of input it cannot
  // decode.
  const std::string kFffd = "\xef\xbf\xbd";
  const AcceptCase cases[] = {
      {"{}", {}},
      {"null", {}},
      {" \t\r\nnull\n", {}},
      {R"({"a":["x","y"]})", {Options("a", {"x", "y"})}},
      {" {\r\n\t\"a\" \t:\n[ \"x\" ,\r null ] , \"b\" : null } \n",
       {Options("a", {"x", ""}), NoOptions("b")}},
      {R"({"a":[]})", {Options("a", {})}},
      {R"({"a":null})", {NoOptions("a")}},
      {R"({"a":[null]})", {Options("a", {""})}},
      {R"({"a":["",null,"z"]})", {Options("a", {"", "", "z"})}},
      {R"({"":[""]})", {Options("", {""})}},
      {R"({"a":["1"],"b":null,"c":[]})", {Options("a", {"1"}), NoOptions("b"), Options("c", {})}},
      // Keys are taken as they are: case and spaces count.
      {R"({"A":[],"a":[]," a":[]})", {Options("A", {}), Options("a", {}), Options(" a", {})}},
      // A repeated key replaces the earlier member entirely, in its place.
      {R"({"a":["1","2"],"b":null,"a":["3"]})", {Options("a", {"3"}), NoOptions("b")}},
      {R"({"a":["1"],"a":null})", {NoOptions("a")}},
      {R"({"a":null,"a":[]})", {Options("a", {})}},
      {R"({"a":["1"],"\u0061":["2"]})", {Options("a", {"2"})}},
      // Escapes.
      {R"({"k":["\"\\\/\b\f\n\r\t"]})", {Options("k", {"\"\\/\b\f\n\r\t"})}},
      {R"({"\t":["a\/b"]})", {Options("\t", {"a/b"})}},
      {R"({"k":["\u0041\u00e9\u00E9\u20ac\uFFFF"]})",
       {Options("k", {"A\xc3\xa9\xc3\xa9\xe2\x82\xac\xef\xbf\xbf"})}},
      {R"({"k":["a\u0000b"]})", {Options("k", {std::string("a\0b"sv)})}},
      // Surrogate pairs join; any other surrogate reads as U+FFFD, and an
      // escape after a lone high surrogate is read on its own.
      {R"({"k":["\uD83D\uDE00","\ud83d\ude00"]})",
       {Options("k", {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"})}},
      {R"({"k":["\uDBFF\uDFFF"]})", {Options("k", {"\xf4\x8f\xbf\xbf"})}},
      {R"({"k":["\uD800","\uD800x","\uDC00","\uDFFF\uD800"]})",
       {Options("k", {kFffd, kFffd + "x", kFffd, kFffd + kFffd})}},
      {R"({"k":["\uD800\uD800\uDC00"]})", {Options("k", {kFffd + "\xf0\x90\x80\x80"})}},
      {R"({"k":["\uD800\u0041","\uD800\n","\uD800\\uDC00"]})",
       {Options("k", {kFffd + "A", kFffd + "\n", kFffd + "\\uDC00"})}},
      {R"({"\uD800":[]})", {Options(kFffd, {})}},
      // Raw UTF-8 passes as it is, U+FFFD and DEL included.
      {"{\"caf\xc3\xa9\":[\"\xe2\x82\xac\",\"\xf0\x9f\x98\x80\",\"\xef\xbf\xbd\",\"\x7f\"]}",
       {Options("caf\xc3\xa9", {"\xe2\x82\xac", "\xf0\x9f\x98\x80", kFffd, "\x7f"})}},
      // Each byte that is not valid UTF-8 reads as U+FFFD: a lone high byte,
      // a sequence cut short, an overlong form, an encoded surrogate, a code
      // point beyond U+10FFFF.
      {"{\"k\":[\"\xff\",\"a\xc3\",\"\xe2\x82z\",\"\xc0\xaf\",\"\xed\xa0\x80\","
       "\"\xf4\x90\x80\x80\"]}",
       {Options("k", {kFffd, "a" + kFffd, kFffd + kFffd + "z", kFffd + kFffd, kFffd + kFffd + kFffd,
                      kFffd + kFffd + kFffd + kFffd})}},
      {"{\"\x80\":null}", {NoOptions(kFffd)}},
  };
  for (const AcceptCase& c : cases) {
    // Compares renderings rather than pools, so that a failure prints both sides readably. The
    // quoted text names the row, as the loop gives the rows no other label.
    EXPECT_EQ(Result(c.text), Describe(c.want)) << "text: " << base::Quote(c.text);
  }
}

// The message is matched whole, so a change of wording in the reader has to be made in these
// tables too.
struct RejectCase {
  std::string_view text;
  std::string_view error;
};

// Calls the parser directly rather than through Result, so that the expected messages need no
// "error: " prefix. error() may only be called when there is no value, hence the branch.
// ADD_FAILURE does not stop the test, and the rows after this one still run.
void ExpectRejects(const RejectCase& c) {
  const std::expected<AnswerPool, base::Error> pool = ParseAnswerPool(c.text);
  if (pool) {
    ADD_FAILURE() << "text: " << base::Quote(c.text) << " read as " << Describe(*pool);
  } else {
    EXPECT_EQ(pool.error().message, c.error) << "text: " << base::Quote(c.text);
  }
}

// Each text breaks the JSON grammar somewhere, and the message shows which byte the reader stopped
// at and what it was looking for there.
TEST(ParseAnswerPoolTest, RejectsBadSyntax) {
  const RejectCase cases[] = {
      // Empty input, white space and what follows the value.
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {"\f{}", R"(invalid character '\f' looking for beginning of value)"},
      {"{\v}", R"(invalid character '\v' looking for beginning of object key string)"},
      {"{\"a\":\xc2\xa0[]}", "invalid character '\xc3\x82' looking for beginning of value"},
      {"{}\f", R"(invalid character '\f' after top-level value)"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{}{}", "invalid character '{' after top-level value"},
      {"{}}", "invalid character '}' after top-level value"},
      {"null null", "invalid character 'n' after top-level value"},
      {"{}\0"sv, R"(invalid character '\x00' after top-level value)"},
      // Arrays and objects.
      {"{", "unexpected end of JSON input"},
      {"[", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected end of JSON input"},
      {R"({"a":[)", "unexpected end of JSON input"},
      {R"({"a":["x")", "unexpected end of JSON input"},
      {R"({"a":[],)", "unexpected end of JSON input"},
      {R"({"a":[])", "unexpected end of JSON input"},
      {"]", "invalid character ']' looking for beginning of value"},
      {"}", "invalid character '}' looking for beginning of value"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {R"({"a":[],})", "invalid character '}' looking for beginning of object key string"},
      {R"({a:[]})", "invalid character 'a' looking for beginning of object key string"},
      {R"({'a':[]})", R"(invalid character '\'' looking for beginning of object key string)"},
      {R"({1:[]})", "invalid character '1' looking for beginning of object key string"},
      {R"({null:[]})", "invalid character 'n' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a"=[]})", "invalid character '=' after object key"},
      {R"({"a",[]})", "invalid character ',' after object key"},
      {R"({"a"::[]})", "invalid character ':' looking for beginning of value"},
      {R"({"a":})", "invalid character '}' looking for beginning of value"},
      {R"({"a":[] 2})", "invalid character '2' after object key:value pair"},
      {R"({"a":[];"b":[]})", "invalid character ';' after object key:value pair"},
      {R"({"a":[]])", "invalid character ']' after object key:value pair"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[,1]", "invalid character ',' looking for beginning of value"},
      {"[1,,2]", "invalid character ',' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1}", "invalid character '}' after array element"},
      {R"({"a":["x" "y"]})", R"(invalid character '"' after array element)"},
      {"[1:2]", "invalid character ':' after array element"},
      // Numbers.
      {"01", "invalid character '1' after top-level value"},
      {"00", "invalid character '0' after top-level value"},
      {"-01", "invalid character '1' after top-level value"},
      {"[01]", "invalid character '1' after array element"},
      {"-", "unexpected end of JSON input"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"--1", "invalid character '-' in numeric literal"},
      {"-.5", "invalid character '.' in numeric literal"},
      {"- 1", "invalid character ' ' in numeric literal"},
      {"-Infinity", "invalid character 'I' in numeric literal"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"Infinity", "invalid character 'I' looking for beginning of value"},
      {"NaN", "invalid character 'N' looking for beginning of value"},
      {"1.", "unexpected end of JSON input"},
      {"[1.]", "invalid character ']' after decimal point in numeric literal"},
      {"1.e3", "invalid character 'e' after decimal point in numeric literal"},
      {"1.5.2", "invalid character '.' after top-level value"},
      {"1e", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"1.0E-", "unexpected end of JSON input"},
      {"[1e]", "invalid character ']' in exponent of numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"1e+-1", "invalid character '-' in exponent of numeric literal"},
      {"1e5e5", "invalid character 'e' after top-level value"},
      {"1e5.5", "invalid character '.' after top-level value"},
      {"0x1F", "invalid character 'x' after top-level value"},
      {"1 000", "invalid character '0' after top-level value"},
      {"[1a]", "invalid character 'a' after array element"},
      // Strings.
      {"\"", "unexpected end of JSON input"},
      {R"({"a":["abc)", "unexpected end of JSON input"},
      {R"({"a)", "unexpected end of JSON input"},
      {R"("\)", "unexpected end of JSON input"},
      {R"("\u12)", "unexpected end of JSON input"},
      {R"("\uD800\)", "unexpected end of JSON input"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\U0041")", "invalid character 'U' in string escape code"},
      {R"("\a")", "invalid character 'a' in string escape code"},
      {R"("\v")", "invalid character 'v' in string escape code"},
      {R"("\0")", "invalid character '0' in string escape code"},
      {R"("\'")", R"(invalid character '\'' in string escape code)"},
      {"\"\\ \"", "invalid character ' ' in string escape code"},
      {"\"\\\xc3\xa9\"", "invalid character '\xc3\x83' in string escape code"},
      {R"("\u12G4")", R"(invalid character 'G' in \u hexadecimal character escape)"},
      {R"("\u-123")", R"(invalid character '-' in \u hexadecimal character escape)"},
      {R"("\u12")", R"(invalid character '"' in \u hexadecimal character escape)"},
      {R"("\uD800\u12G4")", R"(invalid character 'G' in \u hexadecimal character escape)"},
      {R"("\uD800\x")", "invalid character 'x' in string escape code"},
      {"{\"a\":[\"x\ty\"]}", R"(invalid character '\t' in string literal)"},
      {"{\"a\tb\":[]}", R"(invalid character '\t' in string literal)"},
      {"\"\n\"", R"(invalid character '\n' in string literal)"},
      {"\"a\0\""sv, R"(invalid character '\x00' in string literal)"},
      {"\"\x1f\"", R"(invalid character '\x1f' in string literal)"},
      {"'a'", R"(invalid character '\'' looking for beginning of value)"},
      // Literals.
      {"t", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"fals", "unexpected end of JSON input"},
      {"nul", "unexpected end of JSON input"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"tRue", "invalid character 'R' in literal true (expecting 'r')"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"fAlse", "invalid character 'A' in literal false (expecting 'a')"},
      {"faLse", "invalid character 'L' in literal false (expecting 'l')"},
      {"falze", "invalid character 'z' in literal false (expecting 's')"},
      {"falsE", "invalid character 'E' in literal false (expecting 'e')"},
      {"nUll", "invalid character 'U' in literal null (expecting 'u')"},
      {"nuLl", "invalid character 'L' in literal null (expecting 'l')"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
      {R"({"a":nul})", "invalid character '}' in literal null (expecting 'l')"},
      {"True", "invalid character 'T' looking for beginning of value"},
      {"NULL", "invalid character 'N' looking for beginning of value"},
      {"truee", "invalid character 'e' after top-level value"},
      // A syntax error wins over a type error found earlier.
      {"[1] x", "invalid character 'x' after top-level value"},
      {R"({"a":5} })", "invalid character '}' after top-level value"},
      {R"({"a":5,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a":[true],"b":["\q"]})", "invalid character 'q' in string escape code"},
      {"[1,2", "unexpected end of JSON input"},
  };
  for (const RejectCase& c : cases) ExpectRejects(c);
}

// Each text is valid JSON, so the read gets to its end and only then returns the type error it
// noted on the way.
TEST(ParseAnswerPoolTest, RejectsWrongKinds) {
  // An option's index is the number of elements before it, with nulls counted: in ["x",null,1.5]
  // the number is option 2. Numbers are checked for their form and not converted, so even one with
  // the exponent 999 is reported by its kind and not as out of range. In
  // {"a":{"b":[1]},"c":[true]} the object under "a" is noted first; its contents are read with the
  // ignored role, so "b" gives no error, and the one under "c" does not replace the first.
  const RejectCase cases[] = {
      // Any valid value but an object or null at the top level, which also
      // shows that these are valid syntax.
      {"[]", "cannot read answer pool from JSON array: expected an object"},
      {R"([{"a":[1,{"b":null}]}])", "cannot read answer pool from JSON array: expected an object"},
      {R"("x")", "cannot read answer pool from JSON string: expected an object"},
      {"true", "cannot read answer pool from JSON bool: expected an object"},
      {" false ", "cannot read answer pool from JSON bool: expected an object"},
      {"0", "cannot read answer pool from JSON number: expected an object"},
      {"-0", "cannot read answer pool from JSON number: expected an object"},
      {"1.5", "cannot read answer pool from JSON number: expected an object"},
      {"-0.0e0", "cannot read answer pool from JSON number: expected an object"},
      {"-12.5e+10", "cannot read answer pool from JSON number: expected an object"},
      {"1E-5", "cannot read answer pool from JSON number: expected an object"},
      {"123456789012345678901234567890e999",
       "cannot read answer pool from JSON number: expected an object"},
      // Members.
      {R"({"a":5})", R"(cannot read options of question "a" from JSON number: expected an array)"},
      {R"({"a":"x"})",
       R"(cannot read options of question "a" from JSON string: expected an array)"},
      {R"({"a":{}})", R"(cannot read options of question "a" from JSON object: expected an array)"},
      {R"({"a":true})", R"(cannot read options of question "a" from JSON bool: expected an array)"},
      {R"({"a\"b\n\u00a0":1})",
       R"(cannot read options of question "a\"b\n\u00a0" from JSON number: expected an array)"},
      // Elements, counted from 0.
      {R"({"q":[true]})",
       R"(cannot read option 0 of question "q" from JSON bool: expected a string)"},
      {R"({"q":["x",null,1.5]})",
       R"(cannot read option 2 of question "q" from JSON number: expected a string)"},
      {R"({"q":[{"x":["y"]}]})",
       R"(cannot read option 0 of question "q" from JSON object: expected a string)"},
      {R"({"q":["x",["y"]]})",
       R"(cannot read option 1 of question "q" from JSON array: expected a string)"},
      // The first one in the text is reported; what a wrong value holds is
      // not looked at, and a later good member does not undo it.
      {R"({"a":["x",1],"b":2})",
       R"(cannot read option 1 of question "a" from JSON number: expected a string)"},
      {R"({"a":{"b":[1]},"c":[true]})",
       R"(cannot read options of question "a" from JSON object: expected an array)"},
      {R"({"a":[[1,{"x":2}],false]})",
       R"(cannot read option 0 of question "a" from JSON array: expected a string)"},
      {R"({"a":1,"a":[]})",
       R"(cannot read options of question "a" from JSON number: expected an array)"},
      {R"({"a":[],"b":["x",{}],"a":[]})",
       R"(cannot read option 1 of question "b" from JSON object: expected a string)"},
  };
  for (const RejectCase& c : cases) ExpectRejects(c);
}

// Joins count copies of the piece; a count of 0 gives an empty string.
std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  // The final size is known, so one allocation does: 100000 copies of the five-byte "[[]]," take
  // 500000 bytes.
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Puts texts on both sides of the limit. One within it gets past the depth check and then fails
// for another reason, a wrong kind or a missing end, so the message tells which side the reader
// took it for.
TEST(ParseAnswerPoolTest, LimitsNesting) {
  // The reader refuses to open a value when 10000 are already open. The last "[" here finds 9999
  // open and is let in, and the text fails only because its top level is an array.
  const std::string arrays_at_limit = Repeat("[", 10000) + Repeat("]", 10000);
  // The 10001st "[" finds 10000 open and is refused, so the closing brackets are never reached.
  const std::string arrays_over_limit = Repeat("[", 10001) + Repeat("]", 10001);
  // 10000 open objects: the pool, then 9999 members "a" holding each other.
  const std::string objects_at_limit = Repeat(R"({"a":)", 9999) + "{}" + Repeat("}", 9999);
  // The 10000 outer objects and the innermost {} make 10001, one too many.
  const std::string objects_over_limit = Repeat(R"({"a":)", 10000) + "{}" + Repeat("}", 10000);
  // Depth counts what is open at once, not what was ever opened.
  // (Appended rather than "[" + ..., which g++ 12 flags with a false -Wrestrict.)
  const std::string many_siblings = std::string("[").append(Repeat("[[]],", 100000)).append("[]]");
  // The struct owns its text, unlike RejectCase, because these strings are built at run time: a
  // view of the temporary that Repeat returns would dangle once the array was initialized. Arrays
  // and objects count towards the same limit, so {"a": followed by 9999 "[" is exactly 10000 deep,
  // and one more "[" is refused. The siblings text opens 200002 arrays but never more than 3 at
  // once.
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {arrays_at_limit, "cannot read answer pool from JSON array: expected an object"},
      {arrays_over_limit, "invalid character '[' exceeded max depth"},
      {objects_at_limit,
       R"(cannot read options of question "a" from JSON object: expected an array)"},
      {objects_over_limit, "invalid character '{' exceeded max depth"},
      {R"({"a":)" + Repeat("[", 9999) + Repeat("]", 9999) + "}",
       R"(cannot read option 0 of question "a" from JSON array: expected a string)"},
      {R"({"a":)" + Repeat("[", 10000), "invalid character '[' exceeded max depth"},
      {Repeat("[", 200000), "invalid character '[' exceeded max depth"},
      {Repeat("[", 10000), "unexpected end of JSON input"},
      {many_siblings, "cannot read answer pool from JSON array: expected an object"},
  };
  // The RejectCase made here only views the row's string, which outlives the call because the
  // array holds it.
  for (const auto& c : cases) ExpectRejects({c.text, c.error});
}

// Reads 1000 questions of 100 options each, then repeats the first key, to check that places in
// the pool stay right as it grows.
TEST(ParseAnswerPoolTest, ReadsLargePool) {
  std::string text = "{";
  for (int q = 0; q < 1000; ++q) {
    // The comma goes before each member but the first, since the reader rejects one that is
    // followed by a closing brace.
    if (q > 0) text += ",";
    text += "\"q" + std::to_string(q) + "\":[";
    // The same rule for the options: the first turn adds "0" with its quotes, and later ones add a
    // comma first, as in ,"1".
    for (int o = 0; o < 100; ++o) text += (o > 0 ? ",\"" : "\"") + std::to_string(o) + "\"";
    text += "]";
  }
  // Repeats a key whose place is 0, the farthest back from the end of the pool. Its 100 options
  // must give way to null without adding an entry.
  text += R"(,"q0":null})";
  const std::expected<AnswerPool, base::Error> pool = ParseAnswerPool(text);
  // Fatal, because the lines below dereference the result, which is only allowed when it holds a
  // pool.
  ASSERT_TRUE(pool) << pool.error().message;
  // Still 1000 after 1001 members, as the repeated q0 reuses its entry. This is fatal too, since
  // the checks below index places 0 and 999.
  ASSERT_EQ(pool->size(), 1000u);
  EXPECT_EQ((*pool)[0], NoOptions("q0"));
  // Must hold before the options are dereferenced below.
  ASSERT_TRUE((*pool)[999].options);
  EXPECT_EQ((*pool)[999].key, "q999");
  EXPECT_EQ((*pool)[999].options->size(), 100u);
  // Options are numbered from 0, so the last of the 100 is "99"; together with the size this shows
  // that none was lost at the end.
  EXPECT_EQ((*pool)[999].options->back(), "99");
}

}  // namespace
}  // namespace answer_pool
