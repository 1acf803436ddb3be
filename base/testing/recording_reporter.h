// RecordingReporter: a Reporter for tests that keeps every line it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/reporter.h"

namespace base {

class RecordingReporter final : public Reporter {
 public:
  void Progress(std::string_view line) override { progress.emplace_back(line); }
  void Notice(std::string_view message) override { notices.emplace_back(message); }

  std::vector<std::string> progress;
  std::vector<std::string> notices;
};

}  // namespace base
