#include "mongo/driver_setup.h"

#include <mongoc/mongoc.h>

#include <mutex>
#include <string>

#include "platform/before_libraries.h"
#include "platform/process.h"

namespace mongo {

namespace {

std::string CountersName() { return "/mongoc-" + std::to_string(platform::ProcessId()); }

// Lines that start the counters as the library loads (Debian's 1.x shared
// library) make the counters file exclusively, before main(): a name of
// this process id that an earlier process left (killed or crashed; ids are
// reused) makes them print a warning on standard error, in the driver's
// layout, before any handler can be set. The variable that turns the
// counters off does not reach them from here, so the stale name goes
// instead: the library then makes its own file, which StartDriver removes.
// Unused where the system calls nothing before the libraries start.
[[maybe_unused]] void RemoveStaleCounters() { platform::RemoveSharedMemory(CountersName()); }
PLATFORM_BEFORE_LIBRARIES(RemoveStaleCounters);

}  // namespace

void StartDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Lines that start the counters with the driver make no file at all.
    platform::SetEnvironment("MONGOC_DISABLE_SHM", "1");
    mongoc_log_set_handler(nullptr, nullptr);
    mongoc_init();
    // Lines that started them as the library loaded have made it already;
    // the driver keeps its mapping, and no name is left to remove later.
    platform::RemoveSharedMemory(CountersName());
  });
}

}  // namespace mongo
