#include "answer_pool/pool_reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace answer_pool {

namespace {

constexpr size_t kMaxDepth = 10000;
constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull };

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kNull:
      return "null";
  }
  return "value";
}

// What a value means to the pool, decided by where it stands.
enum class Role {
  kPool,     // the top-level value
  kOptions,  // a member of the pool: one question's options
  kOption,   // an element of a question's options
  kIgnored,  // inside a value that is not read, only checked
};

struct Frame {
  bool is_object;
  Role inner;        // role of the values this array or object holds
  size_t count = 0;  // values read so far
};

// What the next token must be.
enum class State {
  kValue,         // a value
  kValueOrClose,  // right after "[": a value or "]"
  kKeyOrClose,    // right after "{": a key or "}"
  kKey,           // after "," in an object
  kColon,         // after a key
  kAfterValue,    // after a complete value: what follows depends on the container
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The kind of the value whose first byte is `c`, or nullopt when no value
// starts with `c`.
std::optional<Kind> KindStartingWith(char c) {
  switch (c) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case 'n':
      return Kind::kNull;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Kind::kNumber;
    default:
      return std::nullopt;
  }
}

// Where the pool keeps what a value holds.
struct Destination {
  Role inner = Role::kIgnored;  // for an array or object: the role of its contents
  std::string* text = nullptr;  // for a string: where its text goes
};

// Reads the text in a single pass over its tokens. Arrays and objects open at
// the moment live on an explicit stack, so nesting costs no native stack.
// Syntax errors end the read at once; type errors are noted (the first one
// only) and the read goes on, so that a later syntax error still wins.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] std::expected<AnswerPool, base::Error> Read();

 private:
  [[nodiscard]] base::Status Step();
  [[nodiscard]] base::Status ReadValue();
  Destination Place(Kind kind);
  Destination PlacePool(Kind kind);
  Destination PlaceOptions(Kind kind);
  Destination PlaceOption(Kind kind);
  [[nodiscard]] base::Status ReadValueOf(Kind kind, Destination destination);
  [[nodiscard]] base::Status Open(bool is_object, Role inner);
  void Close();
  [[nodiscard]] base::Status ReadString(std::string* out);
  [[nodiscard]] base::Status ReadEscape(std::string* out);
  [[nodiscard]] base::Status ReadUnicodeEscape(std::string* out);
  std::optional<char32_t> PeekUnicodeEscape(size_t at) const;
  [[nodiscard]] base::Status ReadNumber();
  [[nodiscard]] base::Status ReadLiteral(std::string_view word);
  void SkipSpace();
  void SkipDigits();
  bool AtEnd() const { return pos_ == text_.size(); }

  // The options of the member whose key was read last, made empty or null.
  std::optional<std::vector<std::string>>& ResetOptions();

  // "invalid character C CONTEXT" for the byte at pos_.
  base::Error InvalidChar(std::string_view context) const;

  std::string_view text_;
  size_t pos_ = 0;
  State state_ = State::kValue;
  std::vector<Frame> stack_;

  AnswerPool pool_;
  std::unordered_map<std::string, size_t> index_;  // key to its place in pool_
  std::string key_;                                // key of the pool member being read
  size_t question_ = 0;                            // place in pool_ of that member
  std::optional<base::Error> type_error_;          // the first one found
};

std::expected<AnswerPool, base::Error> Reader::Read() {
  while (true) {
    SkipSpace();
    if (AtEnd()) {
      if (state_ == State::kAfterValue && stack_.empty()) break;
      return base::Fail(std::string(kUnexpectedEnd));
    }
    if (base::Status status = Step(); !status) return std::unexpected(std::move(status.error()));
  }
  if (type_error_) return std::unexpected(std::move(*type_error_));
  return std::move(pool_);
}

base::Status Reader::Step() {
  const char c = text_[pos_];
  switch (state_) {
    case State::kValueOrClose:
      if (c == ']') {
        Close();
        return {};
      }
      return ReadValue();
    case State::kValue:
      return ReadValue();
    case State::kKeyOrClose:
      if (c == '}') {
        Close();
        return {};
      }
      [[fallthrough]];
    case State::kKey: {
      if (c != '"')
        return std::unexpected(InvalidChar("looking for beginning of object key string"));
      ++pos_;
      std::string* out = nullptr;
      if (stack_.back().inner == Role::kOptions) {
        key_.clear();
        out = &key_;
      }
      state_ = State::kColon;
      return ReadString(out);
    }
    case State::kColon:
      if (c != ':') return std::unexpected(InvalidChar("after object key"));
      ++pos_;
      state_ = State::kValue;
      return {};
    case State::kAfterValue:
      if (stack_.empty()) return std::unexpected(InvalidChar("after top-level value"));
      if (stack_.back().is_object) {
        if (c == ',') {
          ++pos_;
          state_ = State::kKey;
        } else if (c == '}') {
          Close();
        } else {
          return std::unexpected(InvalidChar("after object key:value pair"));
        }
      } else {
        if (c == ',') {
          ++pos_;
          state_ = State::kValue;
        } else if (c == ']') {
          Close();
        } else {
          return std::unexpected(InvalidChar("after array element"));
        }
      }
      return {};
  }
  return {};
}

// Reads a value from its first byte, and keeps what it means to the pool.
base::Status Reader::ReadValue() {
  const std::optional<Kind> kind = KindStartingWith(text_[pos_]);
  if (!kind) return std::unexpected(InvalidChar("looking for beginning of value"));
  const Destination destination = Place(*kind);
  if (!stack_.empty()) ++stack_.back().count;
  return ReadValueOf(*kind, destination);
}

// Decides, before a value of `kind` is read, what it is to the pool by where
// it stands: makes room for it, or notes a type error.
Destination Reader::Place(Kind kind) {
  switch (stack_.empty() ? Role::kPool : stack_.back().inner) {
    case Role::kPool:
      return PlacePool(kind);
    case Role::kOptions:
      return PlaceOptions(kind);
    case Role::kOption:
      return PlaceOption(kind);
    case Role::kIgnored:
      break;
  }
  return {};
}

// The top-level value: an object of questions, or null for an empty pool.
Destination Reader::PlacePool(Kind kind) {
  if (kind == Kind::kObject) return {.inner = Role::kOptions};
  if (kind != Kind::kNull && !type_error_) {
    type_error_ = base::Error{"cannot read answer pool from JSON " + std::string(KindName(kind)) +
                              ": expected an object"};
  }
  return {};
}

// A member of the pool: the options of question key_, or null.
Destination Reader::PlaceOptions(Kind kind) {
  if (kind == Kind::kArray) {
    ResetOptions().emplace();
    return {.inner = Role::kOption};
  }
  if (kind == Kind::kNull) {
    ResetOptions().reset();
  } else if (!type_error_) {
    type_error_ = base::Error{"cannot read options of question " + base::Quote(key_) +
                              " from JSON " + std::string(KindName(kind)) + ": expected an array"};
  }
  return {};
}

// An element of the options of question key_: a string, or null for "".
Destination Reader::PlaceOption(Kind kind) {
  if (kind == Kind::kString || kind == Kind::kNull) {
    // The options were set to an empty list when the member's array opened.
    std::vector<std::string>& options =
        *pool_[question_].options;  // NOLINT(bugprone-unchecked-optional-access)
    options.emplace_back();
    return {.text = &options.back()};
  }
  if (!type_error_) {
    const size_t index = stack_.back().count;
    type_error_ = base::Error{"cannot read option " + std::to_string(index) + " of question " +
                              base::Quote(key_) + " from JSON " + std::string(KindName(kind)) +
                              ": expected a string"};
  }
  return {};
}

// Reads a value of `kind` from its first byte into `destination`.
base::Status Reader::ReadValueOf(Kind kind, Destination destination) {
  switch (kind) {
    case Kind::kObject:
      return Open(/*is_object=*/true, destination.inner);
    case Kind::kArray:
      return Open(/*is_object=*/false, destination.inner);
    case Kind::kString:
      ++pos_;
      state_ = State::kAfterValue;
      return ReadString(destination.text);
    case Kind::kNumber:
      state_ = State::kAfterValue;
      return ReadNumber();
    case Kind::kBool:
      state_ = State::kAfterValue;
      return ReadLiteral(text_[pos_] == 't' ? "true" : "false");
    case Kind::kNull:
      state_ = State::kAfterValue;
      return ReadLiteral("null");
  }
  return {};
}

std::optional<std::vector<std::string>>& Reader::ResetOptions() {
  const auto [it, inserted] = index_.try_emplace(key_, pool_.size());
  if (inserted) pool_.push_back(Question{key_, std::nullopt});
  question_ = it->second;
  std::optional<std::vector<std::string>>& options = pool_[question_].options;
  options.reset();
  return options;
}

base::Status Reader::Open(bool is_object, Role inner) {
  if (stack_.size() >= kMaxDepth) return std::unexpected(InvalidChar("exceeded max depth"));
  stack_.push_back(Frame{is_object, inner});
  ++pos_;
  state_ = is_object ? State::kKeyOrClose : State::kValueOrClose;
  return {};
}

void Reader::Close() {
  ++pos_;
  stack_.pop_back();
  state_ = State::kAfterValue;
}

// Reads a string from just after its opening quote to just after its closing
// one, appending its text to `out` unless `out` is null.
base::Status Reader::ReadString(std::string* out) {
  while (true) {
    // Plain ASCII goes over in runs.
    const size_t start = pos_;
    while (!AtEnd()) {
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
      ++pos_;
    }
    if (out != nullptr) out->append(text_.substr(start, pos_ - start));
    if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));

    const auto byte = static_cast<unsigned char>(text_[pos_]);
    if (byte == '"') {
      ++pos_;
      return {};
    }
    if (byte == '\\') {
      if (base::Status status = ReadEscape(out); !status) return status;
      continue;
    }
    if (byte < 0x20) return std::unexpected(InvalidChar("in string literal"));
    // An invalid byte decodes as U+FFFD with a width of one.
    const base::DecodedRune decoded = base::DecodeRune(text_.substr(pos_));
    if (out != nullptr) base::AppendRune(*out, decoded.rune);
    pos_ += decoded.width;
  }
}

// Reads an escape from its backslash on.
base::Status Reader::ReadEscape(std::string* out) {
  ++pos_;
  if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));
  char decoded;
  switch (text_[pos_]) {
    case '"':
      decoded = '"';
      break;
    case '\\':
      decoded = '\\';
      break;
    case '/':
      decoded = '/';
      break;
    case 'b':
      decoded = '\b';
      break;
    case 'f':
      decoded = '\f';
      break;
    case 'n':
      decoded = '\n';
      break;
    case 'r':
      decoded = '\r';
      break;
    case 't':
      decoded = '\t';
      break;
    case 'u':
      return ReadUnicodeEscape(out);
    default:
      return std::unexpected(InvalidChar("in string escape code"));
  }
  ++pos_;
  if (out != nullptr) out->push_back(decoded);
  return {};
}

// Reads a \u escape from its "u" on. A high surrogate joins with a \u escape
// of a low surrogate right after it; any other surrogate reads as U+FFFD, and
// an escape that follows it is then read on its own.
base::Status Reader::ReadUnicodeEscape(std::string* out) {
  ++pos_;
  char32_t rune = 0;
  for (int i = 0; i < 4; ++i) {
    if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));
    const int digit = base::HexDigitValue(text_[pos_]);
    if (digit < 0) return std::unexpected(InvalidChar("in \\u hexadecimal character escape"));
    rune = (rune << 4) | static_cast<char32_t>(digit);
    ++pos_;
  }
  if (base::IsHighSurrogate(rune)) {
    const std::optional<char32_t> low = PeekUnicodeEscape(pos_);
    if (low && base::IsLowSurrogate(*low)) {
      rune = base::JoinSurrogates(rune, *low);
      pos_ += 6;
    } else {
      rune = base::kReplacementChar;
    }
  } else if (base::IsLowSurrogate(rune)) {
    rune = base::kReplacementChar;
  }
  if (out != nullptr) base::AppendRune(*out, rune);
  return {};
}

// The code point of a well-formed \u escape at `at`, or nullopt if none is
// there. Reads nothing: a malformed escape is reported when it is read.
std::optional<char32_t> Reader::PeekUnicodeEscape(size_t at) const {
  if (text_.size() - at < 6 || text_[at] != '\\' || text_[at + 1] != 'u') return std::nullopt;
  char32_t rune = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = base::HexDigitValue(text_[i]);
    if (digit < 0) return std::nullopt;
    rune = (rune << 4) | static_cast<char32_t>(digit);
  }
  return rune;
}

// Reads a number from its first byte. The number ends at the first byte that
// cannot continue it; that byte is left for the enclosing context to judge.
base::Status Reader::ReadNumber() {
  if (text_[pos_] == '-') {
    ++pos_;
    if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));
    if (!IsDigit(text_[pos_])) return std::unexpected(InvalidChar("in numeric literal"));
  }
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    SkipDigits();
  }
  if (!AtEnd() && text_[pos_] == '.') {
    ++pos_;
    if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));
    if (!IsDigit(text_[pos_])) {
      return std::unexpected(InvalidChar("after decimal point in numeric literal"));
    }
    SkipDigits();
  }
  if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));
    if (!IsDigit(text_[pos_]))
      return std::unexpected(InvalidChar("in exponent of numeric literal"));
    SkipDigits();
  }
  return {};
}

// Reads `word` (true, false or null), whose first letter has been matched.
base::Status Reader::ReadLiteral(std::string_view word) {
  ++pos_;
  for (size_t i = 1; i < word.size(); ++i) {
    if (AtEnd()) return base::Fail(std::string(kUnexpectedEnd));
    if (text_[pos_] != word[i]) {
      return std::unexpected(
          InvalidChar("in literal " + std::string(word) + " (expecting '" + word[i] + "')"));
    }
    ++pos_;
  }
  return {};
}

void Reader::SkipSpace() {
  while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
}

void Reader::SkipDigits() {
  while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
}

base::Error Reader::InvalidChar(std::string_view context) const {
  const auto byte = static_cast<unsigned char>(text_[pos_]);
  return base::Error{"invalid character " + base::QuoteChar(byte) + " " + std::string(context)};
}

}  // namespace

std::expected<AnswerPool, base::Error> ParseAnswerPool(std::string_view text) {
  return Reader(text).Read();
}

}  // namespace answer_pool
