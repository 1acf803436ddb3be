#include "respondents/csv_reader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include "base/utf8.h"

namespace respondents {

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuoteError = "extraneous or missing \" in quoted-field";

// A source may legitimately return nothing now and then; this many empty
// reads in a row mean it never will.
constexpr int kMaxEmptyReads = 100;

// Bytes that end a run of plain data inside a field. CR is among them because
// it may be the first half of a CR LF.
constexpr std::array<bool, 256> MakeStopTable(bool comma) {
  std::array<bool, 256> table{};
  table['"'] = true;
  table['\n'] = true;
  table['\r'] = true;
  table[','] = comma;
  return table;
}
constexpr std::array<bool, 256> kUnquotedStops = MakeStopTable(true);
constexpr std::array<bool, 256> kQuotedStops = MakeStopTable(false);

// The position of the first byte at or after `i` that ends a run of plain
// field bytes: a quote, LF, CR, and in an unquoted field a comma; `n` if none.
size_t FindStop(const char* data, size_t i, size_t n, bool unquoted) {
#ifdef __SSE2__
  // Sixteen bytes at a time: fields are short, but most are longer than a few bytes.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i comma = _mm_set1_epi8(unquoted ? ',' : '"');
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, line_feed)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, comma)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return i + __builtin_ctz(mask);
  }
#endif
  const auto& stops = unquoted ? kUnquotedStops : kQuotedStops;
  while (i < n && !stops[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// Parses the input as it arrives in chunks. CR LF folding happens before the
// state machine sees a byte, so a CR that ends a chunk waits for the next one.
class Parser {
 public:
  // Parses the next chunk; false on error (see error()).
  bool Feed(std::string_view chunk);
  // Ends the input; false on error.
  bool Finish();

  base::Error& error() { return error_; }
  std::string& text() { return text_; }
  std::vector<size_t>& starts() { return starts_; }
  std::vector<uint32_t>& ends() { return ends_; }
  std::vector<std::pair<size_t, size_t>>& skipped_lines() { return skipped_lines_; }
  size_t width() const { return width_; }
  size_t records() const { return records_; }

 private:
  enum class State {
    kRecordStart,    // before a record; empty lines are skipped here
    kFieldStart,     // after a ","
    kUnquoted,       // inside an unquoted field
    kQuoted,         // inside a quoted field
    kQuoteInQuoted,  // just after a '"' inside a quoted field
  };

  // Handles one byte (after CR LF folding) at column col_ of line line_.
  // Each of the Step* functions handles it in one state; false on error.
  bool Step(char c);
  bool StepRecordStart(char c);
  bool StepFieldStart(char c);
  bool StepUnquoted(char c);
  bool StepQuoted(char c);
  bool StepQuoteInQuoted(char c);

  static bool EndsField(char c) { return c == ',' || c == '\n'; }
  // Ends the field at `c`, which EndsField: at "," the next field starts, at
  // LF the record ends.
  bool EndFieldAt(char c);
  void BeginRecord();
  void EndField() {
    const size_t end = text_.size() - starts_.back();
    if (end > std::numeric_limits<uint32_t>::max()) record_too_long_ = true;
    ends_.push_back(static_cast<uint32_t>(end));
  }
  bool EndRecord();
  void NewLine() {
    last_line_end_col_ = col_ + 1;
    ++line_;
    col_ = 1;
  }
  bool ParseError(size_t line, size_t col, std::string_view what);

  State state_ = State::kRecordStart;
  bool pending_cr_ = false;  // the previous chunk ended with a CR
  size_t line_ = 1;
  size_t col_ = 1;
  size_t last_line_end_col_ = 1;  // one past the previous line, its LF counted
  size_t record_line_ = 0;
  size_t record_first_field_ = 0;  // index into ends_ of the record's first field
  bool record_too_long_ = false;
  size_t skipped_ = 0;  // empty lines skipped so far
  std::string text_;
  std::vector<size_t> starts_;
  std::vector<uint32_t> ends_;
  std::vector<std::pair<size_t, size_t>> skipped_lines_;
  size_t width_ = 0;
  size_t records_ = 0;
  base::Error error_;
};

bool Parser::Feed(std::string_view chunk) {
  const char* data = chunk.data();
  const size_t n = chunk.size();
  size_t i = 0;
  if (pending_cr_ && n > 0) {
    pending_cr_ = false;
    if (data[0] != '\n' && !Step('\r')) return false;
  }
  while (i < n) {
    // Copy runs of plain field bytes in one go; this is where the time goes.
    if (state_ == State::kUnquoted || state_ == State::kQuoted) {
      const size_t j = FindStop(data, i, n, state_ == State::kUnquoted);
      if (j > i) {
        text_.append(data + i, j - i);
        col_ += j - i;
        i = j;
        if (i == n) break;
      }
    }
    const char c = data[i++];
    if (c == '\r') {
      if (i == n) {
        pending_cr_ = true;
        break;
      }
      if (data[i] == '\n') continue;  // CR LF reads as the LF alone
    }
    if (!Step(c)) return false;
  }
  return true;
}

bool Parser::Step(char c) {
  switch (state_) {
    case State::kRecordStart:
      return StepRecordStart(c);
    case State::kFieldStart:
      return StepFieldStart(c);
    case State::kUnquoted:
      return StepUnquoted(c);
    case State::kQuoted:
      return StepQuoted(c);
    case State::kQuoteInQuoted:
      return StepQuoteInQuoted(c);
  }
  return true;
}

bool Parser::StepRecordStart(char c) {
  if (c == '\n') {
    ++skipped_;
    NewLine();
    return true;
  }
  BeginRecord();
  return StepFieldStart(c);
}

bool Parser::StepFieldStart(char c) {
  if (EndsField(c)) return EndFieldAt(c);
  if (c == '"') {
    state_ = State::kQuoted;
  } else {
    text_.push_back(c);
    state_ = State::kUnquoted;
  }
  ++col_;
  return true;
}

bool Parser::StepUnquoted(char c) {
  if (c == '"') return ParseError(line_, col_, kBareQuote);
  if (EndsField(c)) return EndFieldAt(c);
  text_.push_back(c);
  ++col_;
  return true;
}

bool Parser::StepQuoted(char c) {
  if (c == '"') {
    state_ = State::kQuoteInQuoted;
    ++col_;
    return true;
  }
  text_.push_back(c);
  if (c == '\n') {
    NewLine();
  } else {
    ++col_;
  }
  return true;
}

// Just after a '"' in a quoted field: a second '"' stands for one, and
// otherwise the quote closed the field.
bool Parser::StepQuoteInQuoted(char c) {
  if (c == '"') {
    text_.push_back(c);
    state_ = State::kQuoted;
    ++col_;
    return true;
  }
  if (EndsField(c)) return EndFieldAt(c);
  // The closing quote stands just before this byte, on the same line.
  return ParseError(line_, col_ - 1, kQuoteError);
}

bool Parser::EndFieldAt(char c) {
  EndField();
  if (c == '\n') {
    NewLine();
    return EndRecord();
  }
  state_ = State::kFieldStart;
  ++col_;
  return true;
}

void Parser::BeginRecord() {
  if (skipped_ != (skipped_lines_.empty() ? 0 : skipped_lines_.back().second)) {
    skipped_lines_.emplace_back(records_, skipped_);
  }
  record_line_ = line_;
  record_first_field_ = ends_.size();
  starts_.push_back(text_.size());
}

bool Parser::EndRecord() {
  state_ = State::kRecordStart;
  const size_t fields = ends_.size() - record_first_field_;
  if (record_too_long_) {
    error_.message =
        "record on line " + std::to_string(record_line_) + ": longer than 4294967295 bytes";
    return false;
  }
  if (width_ == 0) {
    width_ = fields;
  } else if (fields != width_) {
    error_.message = "record on line " + std::to_string(record_line_) + ": wrong number of fields";
    return false;
  }
  ++records_;
  return true;
}

bool Parser::Finish() {
  pending_cr_ = false;  // a CR at the very end of the input is dropped
  switch (state_) {
    case State::kRecordStart:
      return true;
    case State::kFieldStart:
    case State::kUnquoted:
    case State::kQuoteInQuoted:
      EndField();
      return EndRecord();
    case State::kQuoted:
      // Point just past the last line that held data.
      if (col_ == 1) return ParseError(line_ - 1, last_line_end_col_, kQuoteError);
      return ParseError(line_, col_, kQuoteError);
  }
  return true;
}

bool Parser::ParseError(size_t line, size_t col, std::string_view what) {
  std::string message;
  if (line != record_line_) message = "record on line " + std::to_string(record_line_) + "; ";
  message +=
      "parse error on line " + std::to_string(line) + ", column " + std::to_string(col) + ": ";
  message += what;
  error_.message = std::move(message);
  return false;
}

}  // namespace

std::expected<Records, base::Error> ReadRecords(base::ByteSource& source) {
  std::array<char, kInputBufferSize> buffer;
  size_t filled = 0;
  bool end = false;
  int empty_reads = 0;
  // Appends what the source gives to buffer[filled..].
  auto read = [&]() -> base::Status {
    auto result = source.Read(std::span<char>(buffer).subspan(filled));
    if (!result) return std::unexpected(std::move(result.error()));
    end = result->end;
    filled += result->size;
    if (result->size == 0 && !end) {
      if (++empty_reads >= kMaxEmptyReads) {
        return base::Fail("multiple Read calls return no data or error");
      }
    } else {
      empty_reads = 0;
    }
    return {};
  };

  // Gather enough bytes to tell whether the input opens with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (filled < kByteOrderMark.size() && !end) {
    if (auto status = read(); !status) return std::unexpected(std::move(status.error()));
  }
  std::string_view first(buffer.data(), filled);
  if (first.starts_with(kByteOrderMark)) first.remove_prefix(kByteOrderMark.size());

  Parser parser;
  // Field bytes never outnumber input bytes, and a field with its separator
  // takes at least two bytes but for the last of a record. Room reserved but
  // never written costs address space only.
  if (const std::optional<size_t> size = source.SizeHint()) {
    parser.text().reserve(*size);
    parser.ends().reserve(*size / 2 + 1);
  }
  // Field bytes are input bytes: an input of ASCII gives fields of ASCII.
  // Looking at each chunk while it is in the cache costs far less than
  // looking at the fields later.
  bool ascii = base::IsAscii(first);
  if (!parser.Feed(first)) return std::unexpected(std::move(parser.error()));
  while (!end) {
    filled = 0;
    if (auto status = read(); !status) return std::unexpected(std::move(status.error()));
    const std::string_view chunk(buffer.data(), filled);
    ascii = ascii && base::IsAscii(chunk);
    if (!parser.Feed(chunk)) return std::unexpected(std::move(parser.error()));
  }
  if (!parser.Finish()) return std::unexpected(std::move(parser.error()));

  Records records;
  records.text_ = std::move(parser.text());
  records.starts_ = std::move(parser.starts());
  records.ends_ = std::move(parser.ends());
  records.skipped_lines_ = std::move(parser.skipped_lines());
  records.width_ = parser.width();
  records.size_ = parser.records();
  records.ascii_ = ascii;
  return records;
}

size_t Records::Line(size_t record, size_t offset) const {
  // Each earlier record took one line and one more for each LF in its text;
  // skipped empty lines come on top.
  const auto before = text_.begin() + static_cast<std::ptrdiff_t>(starts_[record] + offset);
  size_t line = 1 + record + static_cast<size_t>(std::count(text_.begin(), before, '\n'));
  const auto skipped = std::upper_bound(
      skipped_lines_.begin(), skipped_lines_.end(), record,
      [](size_t index, const std::pair<size_t, size_t>& entry) { return index < entry.first; });
  if (skipped != skipped_lines_.begin()) line += std::prev(skipped)->second;
  return line;
}

}  // namespace respondents
