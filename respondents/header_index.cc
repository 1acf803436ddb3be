/*
 * Strips Unicode white space from both ends of UTF-8 text and applies that to header titles, which
 * become map keys, and to cells, which become values. Building a HeaderIndex maps each trimmed
 * title to its position, and Find turns a title back into that position. Both forms of Cell meet
 * in the one that takes a position, so an unknown title and a short row give the same empty
 * result.
 */
#include "respondents/header_index.h"

#include "base/utf8.h"

namespace respondents {

namespace {

bool IsAsciiSpace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Unicode White_Space beyond ASCII.
bool IsWideSpace(char32_t rune) {
  switch (rune) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range ends just before U+200B, the zero width space, which is not White_Space.
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      if (!IsAsciiSpace(byte)) break;
      text.remove_prefix(1);
      continue;
    }
    // An invalid byte decodes as U+FFFD, which is not white space.
    const base::DecodedRune decoded = base::DecodeRune(text);
    if (!IsWideSpace(decoded.rune)) break;
    text.remove_prefix(decoded.width);
  }
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    if (byte < 0x80) {
      if (!IsAsciiSpace(byte)) break;
      text.remove_suffix(1);
      continue;
    }
    // The last byte of a wide space is only a continuation byte, so the whole rune is decoded: a
    // trailing E3 80 80 gives U+3000 and three bytes go.
    const base::DecodedRune decoded = base::DecodeLastRune(text);
    if (!IsWideSpace(decoded.rune)) break;
    text.remove_suffix(decoded.width);
  }
  return text;
}

HeaderIndex::HeaderIndex(RecordView header) {
  columns_.reserve(header.size());
  for (size_t column = 0; column < header.size(); ++column) {
    // Later columns overwrite earlier ones of the same name.
    columns_.insert_or_assign(std::string(TrimSpace(header[column])), column);
  }
}

std::optional<size_t> HeaderIndex::Find(std::string_view name) const {
  // The transparent hash and equality let the view be looked up without building a std::string.
  const auto it = columns_.find(name);
  if (it == columns_.end()) return std::nullopt;
  return it->second;
}

std::string_view Cell(RecordView row, std::optional<size_t> column) {
  if (!column || *column >= row.size()) return {};
  return TrimSpace(row[*column]);
}

std::string_view Cell(RecordView row, const HeaderIndex& index, std::string_view name) {
  return Cell(row, index.Find(name));
}

}  // namespace respondents
