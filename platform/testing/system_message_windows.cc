// system_message CODE...: prints Windows' own message for each error code,
// one a line, as the tool words it (win32::SystemMessage), for the process
// tests to expect. Windows only.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/win32.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  for (size_t i = 1; i < arguments.size(); ++i) {
    const auto code = static_cast<DWORD>(std::strtoul(arguments[i].c_str(), nullptr, 0));
    platform::WriteAll(platform::StandardStream::kOutput,
                       platform::win32::SystemMessage(code) + "\n");
  }
  return 0;
}
