/*
 * Puts the process into a known state in a fixed order, with the standard streams first, so that
 * nothing the later steps open can take the number of a closed one.
 */
#include "cmd_upload/process_setup.h"

#include <string>

#include "cmd_upload/report.h"
#include "mongo/driver_setup.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

namespace cmd_upload {

base::Status PrepareProcess() {
  if (auto opened = platform::OpenClosedStandardStreams(); !opened) {
    return base::Fail(std::string("open ") + platform::NullDevice() + ": " + opened.error());
  }
  platform::IgnoreBrokenPipes();
  platform::EndCrashesWithoutDialogs();
  platform::OnConsoleInterrupt(&Interrupted);
  mongo::StartDriver();
  return {};
}

void Interrupted() { Fatal(kInterruptedMessage); }

}  // namespace cmd_upload
