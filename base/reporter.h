// Reporter: where the steps of a run report what they did.
//
// Progress lines are results for the user (standard output); notices are
// problems after which the run goes on (log lines on standard error). Fatal
// problems are not reported here: they come back as errors to the run.
#pragma once

#include <string_view>

namespace base {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // One line of progress; the line break is added.
  virtual void Progress(std::string_view line) = 0;

  // A problem that does not stop the run.
  virtual void Notice(std::string_view message) = 0;
};

}  // namespace base
