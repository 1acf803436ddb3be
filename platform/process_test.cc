#include "platform/process.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ProcessTest, EnvironmentValuesAreUtf8) {
  const std::string name = "CMD_UPLOAD_PROCESS_TEST";
  EXPECT_EQ(EnvironmentVariable(name), std::nullopt);
  // Letters outside every legacy code page, as a password may hold.
  const std::string value = "p\xC3\xA4ss \xE2\x9C\x93 \xF0\x9F\x94\x91=x";
  SetEnvironment(name, value);
  EXPECT_EQ(EnvironmentVariable(name), value);
  SetEnvironment(name, "1");
  EXPECT_EQ(EnvironmentVariable(name), "1");
}

}  // namespace
}  // namespace platform
