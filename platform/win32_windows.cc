#include "platform/win32.h"

#include <climits>
#include <cstdio>

namespace platform::win32 {

namespace {

// The length of the UTF-8 sequence at the front of `text` when it is a
// valid one (no overlong form, surrogate or value past U+10FFFF), else 0.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

std::string FromCodePage(std::string_view bytes, UINT code_page) {
  const int length = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
  const int needed = code_page == CP_UTF8
                         ? 0
                         : MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) {
    std::string replaced;
    for (size_t i = 0; i < bytes.size(); ++i) replaced += "\xef\xbf\xbd";
    return replaced;
  }
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), needed);
  return Utf8(wide);
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring Utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(std::min<size_t>(utf8.size(), INT_MAX));
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = static_cast<int>(std::min<size_t>(utf16.size(), INT_MAX));
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

std::string ValidUtf8(std::string_view text, UINT code_page) {
  std::string valid;
  size_t start = 0;  // of the run of valid UTF-8 not yet copied
  size_t i = 0;
  while (i < text.size()) {
    if (const size_t length = Utf8SequenceLength(text.substr(i)); length > 0) {
      i += length;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && Utf8SequenceLength(text.substr(end)) == 0) ++end;
    valid.append(text.substr(start, i - start));
    valid += FromCodePage(text.substr(i, end - i), code_page);
    start = i = end;
  }
  if (start == 0) return std::string(text);
  valid.append(text.substr(start));
  return valid;
}

std::string SystemMessage(DWORD error) {
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t* text = nullptr;
  // English (United States) first, as the messages around it are English;
  // language 0 then tries the user's language and its fall-backs.
  for (const DWORD language :
       {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), static_cast<DWORD>(0)}) {
    if (FormatMessageW(kFlags, nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0,
                       nullptr) > 0) {
      break;
    }
    text = nullptr;
  }
  if (text == nullptr) {
    char number[32];
    std::snprintf(number, sizeof number, "system error %lu", static_cast<unsigned long>(error));
    return number;
  }
  std::wstring_view message = text;
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string utf8 = Utf8(message);
  LocalFree(text);
  return utf8;
}

std::wstring FilePath(const std::string& path) {
  std::wstring wide = Utf16(path);
  // Already a form that Windows takes as it is: extended length, or a device.
  if (wide.empty() || StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  // The wide call's limit is 32,767 characters, whatever the working folder.
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return wide;
  full.resize(length);
  // A short path goes as typed: "NUL" or "CON" stay the devices they name.
  if (full.size() < MAX_PATH) return wide;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace platform::win32
