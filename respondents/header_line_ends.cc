/*
 * Passes another source's bytes through while a state machine follows the CSV header row in them,
 * and fails the read once a CR in that row is followed by anything but LF. Read hands each chunk
 * to Inspect, which settles the byte-order mark and passes the rest to Follow; Follow pairs CR
 * with LF and gives Step the bytes that can change the state. Progress is kept in members, so a
 * mark, a title or a CR LF may be cut between reads.
 */
#include "respondents/header_line_ends.h"

#include <algorithm>
#include <utility>

namespace respondents {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

HeaderLineEndCheck::HeaderLineEndCheck(base::ByteSource& source, std::string name)
    : source_(source), name_(std::move(name)) {}

std::expected<base::ReadResult, base::Error> HeaderLineEndCheck::Read(std::span<char> buffer) {
  if (refused_) return Refusal();
  auto result = source_.Read(buffer);
  if (!result) source_failed_ = true;
  if (!result || state_ == State::kDone || state_ == State::kReaderFails) return result;
  // A CR that ends one read is still handed on; the refusal, if any, comes with a later read that
  // shows the byte after it.
  if (!Inspect(std::string_view(buffer.data(), result->size), result->end)) {
    refused_ = true;
    return Refusal();
  }
  return result;
}

std::optional<std::string_view> HeaderLineEndCheck::HeaderRow() const {
  if (refused_ || source_failed_ || state_ != State::kDone) return std::nullopt;
  // The view points into header_row_, which no longer grows once the state is kDone.
  return header_row_;
}

std::unexpected<base::Error> HeaderLineEndCheck::Refusal() const {
  return base::Fail(name_ +
                    ": its lines end in a lone carriage return (CR); save the file with LF or "
                    "CR LF line ends and run again");
}

bool HeaderLineEndCheck::Inspect(std::string_view bytes, bool end) {
  if (!start_known_) {
    const size_t take = std::min(bytes.size(), kByteOrderMark.size() - start_.size());
    start_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // If the mark arrives as two bytes and then one, the first call stops here and the second
    // completes it. At the end of the input a shorter start is followed as data.
    if (start_.size() < kByteOrderMark.size() && !end) return true;
    start_known_ = true;
    if (start_ != kByteOrderMark && !Follow(start_)) return false;
  }
  if (!Follow(bytes)) return false;
  // The reader drops a CR at the very end of the input.
  if (end && state_ != State::kReaderFails) state_ = State::kDone;
  return true;
}

bool HeaderLineEndCheck::Follow(std::string_view bytes) {
  for (const char c : bytes) {
    if (state_ == State::kDone || state_ == State::kReaderFails) return true;
    if (state_ != State::kBeforeHeader || (c != '\n' && c != '\r')) header_row_.push_back(c);
    if (pending_cr_) {
      pending_cr_ = false;
      // A second CR fails here too: in "Name\r\r\n" the first CR has no LF of its own.
      if (c != '\n') return false;
    } else if (c == '\r') {
      pending_cr_ = true;
      continue;
    }
    Step(c);
  }
  return true;
}

void HeaderLineEndCheck::Step(char c) {
  switch (state_) {
    case State::kBeforeHeader:
      if (c == '\n') return;
      [[fallthrough]];
    case State::kFieldStart:
      if (c == '"') {
        state_ = State::kQuoted;
      } else if (c == '\n') {
        state_ = State::kDone;
      } else if (c != ',') {
        state_ = State::kUnquoted;
      } else {
        state_ = State::kFieldStart;
      }
      return;
    case State::kUnquoted:
      if (c == '"') state_ = State::kReaderFails;
      if (c == ',') state_ = State::kFieldStart;
      if (c == '\n') state_ = State::kDone;
      return;
    case State::kQuoted:
      if (c == '"') state_ = State::kQuoteInQuoted;
      return;
    case State::kQuoteInQuoted:
      if (c == '"') {
        // A doubled quote is data: "a""b" goes from kQuoted to kQuoteInQuoted and back, and the
        // field stays open.
        state_ = State::kQuoted;
      } else if (c == ',') {
        state_ = State::kFieldStart;
      } else if (c == '\n') {
        state_ = State::kDone;
      } else {
        state_ = State::kReaderFails;
      }
      return;
    case State::kDone:
    case State::kReaderFails:
      return;
  }
}

}  // namespace respondents
