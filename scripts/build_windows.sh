#!/usr/bin/env bash
# Builds the tool for 64-bit Windows: build-windows/cmd_upload.exe and the
# test build build-windows/cmd_upload_with_deadline.exe, each one static
# executable that needs no DLL but Windows' own.
#
# Installs what is missing first: the mingw-w64 cross compiler (its "posix"
# variant, whose C++ library has threads), CMake, Ninja and pkg-config, and
# Wine, which runs the executables here (scripts/test.sh). The MongoDB C
# driver 2.5.0 is cross-built once from ../shared/deps (or the archive named
# by CMD_UPLOAD_DRIVER_ARCHIVE) and kept in ~/.cache/cmd_upload
# (scripts/build_mongo_c_driver.sh --windows). Warnings are errors.
#
# Beside them, build-windows/wine/ holds a script for each that runs it
# under Wine (scripts/wine.sh), which is what the process tests are given
# as the tool (CMD_UPLOAD, CMD_UPLOAD_WITH_DEADLINE).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

archive=${CMD_UPLOAD_DRIVER_ARCHIVE:-../shared/deps/mongo-c-driver-2.5.0.tar.gz}
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build pkg-config \
  wine64
prefix=$(scripts/build_mongo_c_driver.sh --windows "$archive")

start=$SECONDS
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig configure_and_build build-windows \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMD_UPLOAD_UNIT_TESTS=OFF -DCMD_UPLOAD_PROCESS_TESTS=OFF -- --target cmd_upload cmd_upload_with_deadline
mkdir -p build-windows/wine
for program in cmd_upload cmd_upload_with_deadline; do
  printf '%s\n' '#!/bin/sh' "# Runs build-windows/$program.exe under Wine." \
    "exec '$PWD/scripts/wine.sh' '$PWD/build-windows/$program.exe' \"\$@\"" >"build-windows/wine/$program"
  chmod +x "build-windows/wine/$program"
done
echo "build_windows: build-windows/cmd_upload.exe and cmd_upload_with_deadline.exe built in $((SECONDS - start)) s" >&2
