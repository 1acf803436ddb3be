#include "platform/win32.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform::win32 {
namespace {

// FormatMessageW's own text for `error` in `language`, as Windows gives it;
// empty when it has none in that language.
std::wstring FormatMessageText(DWORD error, DWORD language) {
  wchar_t text[1024];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     language, text, static_cast<DWORD>(std::size(text)), nullptr);
  return std::wstring(text, length);
}

TEST(SystemMessageTest, IsFormatMessageWsTextWithoutItsLineBreak) {
  for (const DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                            ERROR_SHARING_VIOLATION, ERROR_INVALID_FUNCTION, ERROR_NOT_READY}) {
    std::wstring text = FormatMessageText(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = FormatMessageText(error, 0);
    ASSERT_FALSE(text.empty()) << error;
    const std::string message = SystemMessage(error);
    EXPECT_FALSE(message.empty()) << error;
    EXPECT_NE(message.back(), '\n') << error;
    EXPECT_NE(message.back(), '\r') << error;
    EXPECT_NE(message.back(), ' ') << error;
    // The same words, as UTF-8.
    EXPECT_EQ(Utf16(message), text.substr(0, Utf16(message).size())) << error;
    EXPECT_EQ(text.find_first_not_of(L"\r\n ", Utf16(message).size()), std::wstring::npos) << error;
  }
}

TEST(SystemMessageTest, ACodeWithoutTextIsNamedByItsNumber) {
  // A code with the customer bit set: Windows has no text for it.
  EXPECT_EQ(SystemMessage(0xE0001234), "system error 3758101044");
}

TEST(ValidUtf8Test, ReadsWhatIsNotUtf8InTheCodePage) {
  struct Case {
    std::string_view text;
    UINT code_page;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", 1252, ""},
      {"plain ASCII", 1252, "plain ASCII"},
      // UTF-8 stays as it is, whatever the code page.
      {"caf\xc3\xa9 \xe0\xa4\xae \xf0\x9f\x98\x80", 1252,
       "caf\xc3\xa9 \xe0\xa4\xae \xf0\x9f\x98\x80"},
      // A Portuguese Windows' message in Windows-1252, as FormatMessageA
      // words it, behind text of the tool's own.
      {"open \xc3\xa9t\xc3\xa9.csv: N\xe3o foi poss\xedvel encontrar o arquivo", 1252,
       "open \xc3\xa9t\xc3\xa9.csv: N\xc3\xa3o foi poss\xc3\xadvel encontrar o arquivo"},
      // Windows-1251 (Cyrillic).
      {"\xcd\xe5 \xf3\xe4\xe0\xeb\xee\xf1\xfc", 1251,
       "\xd0\x9d\xd0\xb5 \xd1\x83\xd0\xb4\xd0\xb0\xd0\xbb\xd0\xbe\xd1\x81\xd1\x8c"},
      // Overlong forms, surrogates and cut-off sequences are not UTF-8.
      {"\xc0\xaf", 1252, "\xc3\x80\xc2\xaf"},
      {"\xed\xa0\x80", 1252, "\xc3\xad\xc2\xa0\xe2\x82\xac"},
      {"x\xe2\x82", 1252, "x\xc3\xa2\xe2\x80\x9a"},
      // Where the code page is UTF-8 itself, each such byte is U+FFFD.
      {"a\xff\xfe"
       "b",
       CP_UTF8,
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidUtf8(c.text, c.code_page), c.expected) << c.text;
  }
}

TEST(FilePathTest, ShortPathsGoAsTypedLongOnesInTheExtendedForm) {
  const std::string folder(200, 'd');
  const std::string name(100, 'n');
  struct Case {
    std::string path;
    std::wstring expected;
  };
  const Case cases[] = {
      {"faculty_needed.csv", L"faculty_needed.csv"},
      {"NUL", L"NUL"},
      {"C:/data/x.csv", L"C:/data/x.csv"},
      {"\\\\?\\C:\\" + folder + "\\" + name, Utf16("\\\\?\\C:\\" + folder + "\\" + name)},
      {"C:/" + folder + "/./" + name, Utf16("\\\\?\\C:\\" + folder + "\\" + name)},
      {"C:\\" + folder + "\\x\\..\\" + name, Utf16("\\\\?\\C:\\" + folder + "\\" + name)},
      {"\\\\server\\share\\" + folder + "\\" + name,
       Utf16("\\\\?\\UNC\\server\\share\\" + folder + "\\" + name)},
      {"C:\\" + folder + "\\\xc3\xa9t\xc3\xa9" + name,
       Utf16("\\\\?\\C:\\" + folder + "\\\xc3\xa9t\xc3\xa9" + name)},
  };
  for (const Case& c : cases) EXPECT_EQ(FilePath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace platform::win32
