#include "mongo/driver_setup.h"

#include <mongoc/mongoc.h>

#include <mutex>
#include <string>

#include "platform/process.h"

namespace mongo {

void StartDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Lines that start the counters with the driver make no file at all.
    platform::SetEnvironment("MONGOC_DISABLE_SHM", "1");
    mongoc_log_set_handler(nullptr, nullptr);
    mongoc_init();
    // Lines that started them as the library loaded have made it already;
    // the driver keeps its mapping, and no name is left to remove later.
    platform::RemoveSharedMemory("/mongoc-" + std::to_string(platform::ProcessId()));
  });
}

}  // namespace mongo
