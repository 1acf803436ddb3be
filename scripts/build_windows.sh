#!/usr/bin/env bash
# Builds the tool for 64-bit Windows: build-windows/cmd_upload.exe (stripped,
# as it is shipped) and the test programs build-windows/cmd_upload_with_deadline.exe
# and build-windows/system_message.exe, each one static executable that
# needs no DLL but Windows' own (the DLLs it imports are checked against a
# list of Windows' system DLLs). cmd_upload.exe is checked too
# (scripts/internal/check_windows_exe.py): its manifest and version information, no
# symbols, and no path of the building machine inside.
#
#   build_windows.sh                the two programs
#   build_windows.sh --unit-tests   and build-windows/unit_tests.exe
#
# Installs what is missing first: the mingw-w64 cross compiler (its "posix"
# variant, whose C++ library has threads), CMake, Ninja and pkg-config, and
# Wine, which runs the executables here (scripts/test.sh). The pinned
# MongoDB C driver is cross-built once from ../shared/deps (or the archive
# named by CMD_UPLOAD_DRIVER_ARCHIVE) and kept in the tools folder
# (scripts/internal/build_mongo_c_driver.sh --windows), with zstd and
# snappy from their pinned source archives
# (scripts/internal/build_compression.sh windows), and so is GoogleTest,
# from Debian's sources of it, for the unit tests. Warnings are errors. The
# tool must link that zstd and snappy, as the build checks.
# build-windows/THIRD_PARTY_NOTICES.txt, for the release, is
# packaging/windows/THIRD_PARTY_NOTICES.txt with their license texts added.
#
# Beside them, build-windows/wine/ holds a script for each program that runs
# it under Wine (scripts/internal/wine.sh), which is what the process tests are given
# as the tool (CMD_UPLOAD, CMD_UPLOAD_WITH_DEADLINE).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/internal/common.sh
trap_failures

unit_tests=OFF
targets=(cmd_upload cmd_upload_with_deadline system_message)
if [ "${1:-}" = --unit-tests ]; then
  unit_tests=ON
  targets+=(unit_tests)
fi
archive=$(driver_archive)
tools=$tools_folder
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build pkg-config \
  wine64 googletest python3-pefile
roots=$(scripts/internal/build_mongo_c_driver.sh --windows "$archive")
# The driver's compression libraries, which its pkg-config module names.
compression=$(scripts/internal/build_compression.sh windows)
roots="$roots;$compression"

# GoogleTest, cross-built once from /usr/src/googletest into
# $tools/googletest-<version>-windows.
if [ "$unit_tests" = ON ]; then
  version=$(dpkg-query -W -f='${Version}' googletest)
  version=${version%%-*}
  gtest=$tools/googletest-$version-windows
  lock_folder "$gtest"
  if [ ! -f "$gtest/.complete" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    rm -rf "$gtest"
    if ! {
      cmake -S /usr/src/googletest -B "$scratch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" &&
        cmake --build "$scratch" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" && cmake --install "$scratch"
    } >"$scratch/build.log" 2>&1; then
      tail -n 30 "$scratch/build.log" >&2
      echo "build_windows: GoogleTest $version did not build for Windows" >&2
      exit 1
    fi
    touch "$gtest/.complete"
  fi
  unlock_folder
  roots="$roots;$gtest"
fi

start=$SECONDS
PKG_CONFIG_LIBDIR=${roots%%;*}/lib/pkgconfig configure_and_build build-windows \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$roots" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMD_UPLOAD_UNIT_TESTS=$unit_tests -- --target "${targets[@]}"

check_compression_link build-windows "$compression"

# Only Windows' own DLLs, which every Windows from 8.1 on has.
system_dlls=(advapi32 bcrypt crypt32 dnsapi kernel32 msvcrt ncrypt secur32 ws2_32)
system_dlls=" ${system_dlls[*]/%/.dll} "
for target in "${targets[@]}"; do
  imports=$(x86_64-w64-mingw32-objdump -p "build-windows/$target.exe" | sed -n 's/^\tDLL Name: //p' |
    tr 'A-Z' 'a-z' | sort)
  for dll in $imports; do
    if [[ "$system_dlls" != *" $dll "* ]]; then
      echo "build_windows: $target.exe imports $dll, which is not one of Windows' own DLLs" >&2
      exit 1
    fi
  done
  [ "$target" = unit_tests ] || echo "build_windows: $target.exe imports" $imports >&2
done

/usr/bin/python3 scripts/internal/check_windows_exe.py build-windows/cmd_upload.exe "$(project_version)" \
  "$PWD" "$HOME" "$tools" "${TMPDIR:-/tmp}"

# The notices of what is linked in, for the release: the fixed ones, then
# zstd's and snappy's license texts as their sources carry them, and the
# change the build makes to the driver.
{
  cat packaging/windows/THIRD_PARTY_NOTICES.txt
  section() {
    printf '\n%s\n%s\n%s\n\n' "$(printf '=%.0s' {1..79})" "$1" "$(printf '=%.0s' {1..79})"
    cat "${@:2}"
  }
  section "4. zstd $ZSTD_VERSION (BSD-3-Clause OR GPL-2.0-only)" "$compression/share/licenses/zstd/LICENSE" \
    "$compression/share/licenses/zstd/COPYING"
  section "5. snappy $SNAPPY_VERSION (BSD-3-Clause)" "$compression/share/licenses/snappy/COPYING"
  section "The change to the MongoDB C Driver (1.)" <(driver_change)
} >build-windows/THIRD_PARTY_NOTICES.txt

# Now and then Wine fails to start a program at all: a library's start-up
# fails (0xC0000142), before main(), and the status reads 66, which the tool
# never exits with. Such a start is made once more.
mkdir -p build-windows/wine
for program in cmd_upload cmd_upload_with_deadline system_message; do
  cat >"build-windows/wine/$program" <<SCRIPT
#!/bin/sh
# Runs build-windows/$program.exe under Wine (scripts/build_windows.sh).
status=0
'$PWD/scripts/internal/wine.sh' '$PWD/build-windows/$program.exe' "\$@" || status=\$?
[ "\$status" -eq 66 ] || exit "\$status"
exec '$PWD/scripts/internal/wine.sh' '$PWD/build-windows/$program.exe' "\$@"
SCRIPT
  chmod +x "build-windows/wine/$program"
done
echo "build_windows: ${targets[*]} built in $((SECONDS - start)) s" >&2
