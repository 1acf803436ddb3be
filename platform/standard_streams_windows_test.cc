#include "platform/standard_streams.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace platform {
namespace {

constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Puts the test process's standard handles back when it goes.
class StandardStreamsTest : public ::testing::Test {
 protected:
  StandardStreamsTest() {
    for (int i = 0; i < 3; ++i) saved_[i] = GetStdHandle(kStreams[i]);
  }
  ~StandardStreamsTest() override {
    for (int i = 0; i < 3; ++i) SetStdHandle(kStreams[i], saved_[i]);
  }

  HANDLE saved_[3];
};

TEST_F(StandardStreamsTest, ClosedHandlesAreOpenedOnTheNullDevice) {
  // How a starter leaves a handle closed: none at all, the invalid handle,
  // or a value from its own process that names nothing in this one.
  const HANDLE kClosed[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7ff0)};
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
  for (const HANDLE closed : kClosed) {
    for (const std::vector<int>& which : cases) {
      for (int i = 0; i < 3; ++i) SetStdHandle(kStreams[i], saved_[i]);
      for (int i : which) SetStdHandle(kStreams[i], closed);

      ASSERT_TRUE(OpenClosedStandardStreams());

      for (int i = 0; i < 3; ++i) {
        const HANDLE now = GetStdHandle(kStreams[i]);
        const bool was_closed = std::find(which.begin(), which.end(), i) != which.end();
        if (!was_closed) {
          EXPECT_EQ(now, saved_[i]) << i;
          continue;
        }
        EXPECT_EQ(GetFileType(now), static_cast<DWORD>(FILE_TYPE_CHAR)) << i;
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(now, "x", 1, &written, nullptr)) << i;
        CloseHandle(now);
      }
    }
  }
}

TEST_F(StandardStreamsTest, WritesUtf8BytesToAPipe) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  const std::string text =
      "open donn\xC3\xA9"
      "es_\xE0\xA4\xAE.csv: No such file or directory\n";
  WriteAll(StandardStream::kOutput, text);
  std::string got(text.size() + 8, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(read_end, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
  got.resize(read);
  EXPECT_EQ(got, text);

  // Nobody reads any more: the write fails, and nothing else happens.
  CloseHandle(read_end);
  WriteAll(StandardStream::kOutput, text);
  CloseHandle(write_end);
}

TEST_F(StandardStreamsTest, WhatIsNotUtf8IsReadInTheAnsiCodePage) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  SetStdHandle(STD_ERROR_HANDLE, write_end);
  // A Portuguese Windows' DNS message as the driver's FormatMessageA gives
  // it where the ANSI code page is Windows-1252, behind UTF-8 of our own.
  const std::string text =
      "server selection error: donn\xC3\xA9"
      "es: N\xE3o h\xE1 dados\n";
  WriteAll(StandardStream::kError, text);
  std::string got(text.size() * 3, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(read_end, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
  got.resize(read);
  CloseHandle(read_end);
  CloseHandle(write_end);
  // Valid UTF-8, whatever the code page; read in Windows-1252 where it is
  // that one.
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, got.data(),
                                static_cast<int>(got.size()), nullptr, 0),
            0);
  EXPECT_EQ(got, win32::ValidUtf8(text, GetACP()));
  if (GetACP() == 1252) {
    EXPECT_EQ(got,
              "server selection error: donn\xC3\xA9"
              "es: N\xC3\xA3o h\xC3\xA1 dados\n");
  }
}

}  // namespace
}  // namespace platform
