# Cross-builds for Linux on musl with zig's clang and its own C and C++
# libraries, as scripts/build_portable.sh sets it up: CMD_UPLOAD_ZIG_BIN names
# the folder of its compiler wrappers (zig-cc, zig-c++, zig-ar, zig-ranlib)
# and CMD_UPLOAD_ZIG_ARCH the processor (x86_64 or aarch64). Both come from
# the environment, so that CMake's own test builds see them too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $ENV{CMD_UPLOAD_ZIG_ARCH})
set(CMAKE_C_COMPILER $ENV{CMD_UPLOAD_ZIG_BIN}/zig-cc)
set(CMAKE_CXX_COMPILER $ENV{CMD_UPLOAD_ZIG_BIN}/zig-c++)
set(CMAKE_AR $ENV{CMD_UPLOAD_ZIG_BIN}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB $ENV{CMD_UPLOAD_ZIG_BIN}/zig-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
