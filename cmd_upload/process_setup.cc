#include "cmd_upload/process_setup.h"

#include <string>

#include "mongo/driver_setup.h"
#include "platform/standard_streams.h"

namespace cmd_upload {

base::Status PrepareProcess() {
  if (auto opened = platform::OpenClosedStandardStreams(); !opened) {
    return base::Fail(std::string("open ") + platform::NullDevice() + ": " + opened.error());
  }
  platform::IgnoreBrokenPipes();
  mongo::StartDriver();
  return {};
}

}  // namespace cmd_upload
