/*
 * Recognises input that is not CSV text by its first bytes and stands as a filter between a byte
 * source and its reader. FileSignatureCheck::Read first gathers up to kSignatureSize bytes, has
 * SignatureRefusal judge them once, then replays them and finally reads straight from the source.
 * The progress through these stages lives in the members, so reads may be of any size and may stop
 * and resume.
 */
#include "respondents/file_signature.h"

#include <algorithm>
#include <array>
#include <utility>

namespace respondents {

namespace {

enum class Format { kUtf32, kUtf16, kGzip, kZip, kCompoundFile };

struct Signature {
  // The length must be explicit, as some marks hold NULs: cut at its first NUL, the mark 00 00 FE
  // FF would be empty and match every input.
  std::string_view bytes;
  Format format;
};

using namespace std::string_view_literals;

// Longer marks first: a UTF-32 LE mark opens with the UTF-16 LE one.
constexpr Signature kSignatures[] = {
    {"\xFF\xFE\x00\x00"sv, Format::kUtf32},
    {"\x00\x00\xFE\xFF"sv, Format::kUtf32},
    {"\xFF\xFE"sv, Format::kUtf16},
    {"\xFE\xFF"sv, Format::kUtf16},
    {"\x1F\x8B"sv, Format::kGzip},
    {"PK\x03\x04"sv, Format::kZip},
    {"PK\x05\x06"sv, Format::kZip},  // an archive without members
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, Format::kCompoundFile},
};

std::string RefusalMessage(std::string_view name, Format format) {
  std::string message(name);
  switch (format) {
    case Format::kUtf32:
      message += ": UTF-32 text; save it as CSV UTF-8 and run again";
      break;
    case Format::kUtf16:
      message += ": UTF-16 text; save it as CSV UTF-8 and run again";
      break;
    case Format::kGzip:
      message += ": gzip-compressed, not CSV text; decompress it and run again on the CSV file";
      break;
    case Format::kZip:
      message +=
          ": a zip archive, not CSV text; it looks like a workbook (.xlsx, .ods, .numbers): open "
          "it in its spreadsheet program, save it as CSV UTF-8 and run again";
      break;
    case Format::kCompoundFile:
      message +=
          ": a compound document, as an Excel 97-2003 workbook (.xls) is, not CSV text; open it "
          "in its spreadsheet program, save it as CSV UTF-8 and run again";
      break;
  }
  return message;
}

}  // namespace

std::optional<std::string> SignatureRefusal(std::string_view start, std::string_view name) {
  // The first match wins. Input shorter than a mark does not match it, so a lone FF passes while
  // FF FE is UTF-16.
  for (const Signature& signature : kSignatures) {
    if (start.starts_with(signature.bytes)) return RefusalMessage(name, signature.format);
  }
  return std::nullopt;
}

FileSignatureCheck::FileSignatureCheck(base::ByteSource& source, std::string name)
    : source_(source), name_(std::move(name)) {}

std::expected<base::ReadResult, base::Error> FileSignatureCheck::Read(std::span<char> buffer) {
  if (refusal_) return base::Fail(*refusal_);
  if (!start_known_) {
    while (start_.size() < kSignatureSize && !source_ended_) {
      std::array<char, kSignatureSize> piece;
      // Asks just for what is missing, so start_ never grows past kSignatureSize. A source serving
      // three bytes at a time fills it as 3, 3 and 2.
      auto result = source_.Read(std::span<char>(piece).first(kSignatureSize - start_.size()));
      // Bytes gathered so far stay in start_, so a later call goes on from there.
      if (!result) return result;
      start_.append(piece.data(), result->size);
      source_ended_ = result->end;
      // Nothing came: say so, as the source did, and look again next time.
      if (result->size == 0 && !result->end) return base::ReadResult{};
    }
    start_known_ = true;
    refusal_ = SignatureRefusal(start_, name_);
    if (refusal_) return base::Fail(*refusal_);
  }
  if (handed_on_ < start_.size()) {
    const size_t n = std::min(buffer.size(), start_.size() - handed_on_);
    std::copy_n(start_.data() + handed_on_, n, buffer.data());
    handed_on_ += n;
    // The end is told with the last held byte, and only if the source ended while start_ was being
    // filled. With a buffer of three, eight bytes leave as 3, 3 and 2.
    return base::ReadResult{n, source_ended_ && handed_on_ == start_.size()};
  }
  // Reached at once for empty input, and on reads after a short input's end; the source is not
  // asked again.
  if (source_ended_) return base::ReadResult{0, true};
  return source_.Read(buffer);
}

}  // namespace respondents
