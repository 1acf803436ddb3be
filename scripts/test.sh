#!/usr/bin/env bash
# Runs every test from a fresh checkout: installs what is missing, builds,
# then runs the unit tests and the process tests (against a local server
# that the tests start themselves, in a /dev/shm of their own that the
# tool's runs must leave free of the driver's files), the rehearsal of the
# production path in a private network namespace, all three again against
# the MongoDB C driver 2.5.0 built from ../shared/deps (with clang 16), the
# unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, a short
# fuzzing run of the readers, Release builds with g++ and clang 16 and their
# unit tests, clang-tidy and the formatting check, the local server built
# with Debian's Go alone, the lean build, the install and the Debian package
# with lintian (scripts/check_install.sh), and last the release files
# (scripts/check_release.sh). The Windows build (scripts/build_windows.sh)
# runs its unit, process and production tests under Wine after the 2.5.0
# tests, and then the static build for any Linux (scripts/build_portable.sh)
# its process and production tests (the aarch64 program's rehearsal under
# qemu). Warnings are errors in every build here.
#
# The namespaces need root: run it as root, or as a user who may use sudo
# (the steps that need root then go through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/common.sh
need_root

# The newest driver line, as its release archive; a checkout without it
# leaves out what is built from it, each part saying so in one line.
archive=$(driver_archive)
export CMD_UPLOAD_DRIVER_ARCHIVE=$archive

echo "== build"
setup_and_build

echo "== unit tests"
ctest --test-dir build --output-on-failure -E '^process_tests$'

echo "== process tests (no file of the driver's left in their /dev/shm)"
process_tests build

echo "== production path: mongodb+srv with DNS, TLS and passwords, in a private network"
production_tests build

echo "== the MongoDB C driver 2.5.0"
if [ -f "$archive" ]; then
  prefix=$(scripts/build_mongo_c_driver.sh "$archive")
  # clang 16, as it reports the driver's deprecations even from its macros
  # (g++ keeps quiet about what a system header's macro calls).
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig CC=clang-16 CXX=clang++-16 \
    configure_and_build build-mongoc2 -DCMAKE_BUILD_TYPE=RelWithDebInfo
  found=$(sed -n 's/^MONGOC_MODULE_NAME:INTERNAL=//p; s/^MONGOC_VERSION:INTERNAL=//p' build-mongoc2/CMakeCache.txt |
    tr '\n' ' ')
  [ "$found" = "mongoc2 2.5.0 " ] || { echo "build-mongoc2 found the driver $found, not mongoc2 2.5.0" >&2; exit 1; }
  echo "built against $found"
  ctest --test-dir build-mongoc2 --output-on-failure -E '^process_tests$'
  process_tests build-mongoc2
  production_tests build-mongoc2
else
  no_driver_archive "the MongoDB C driver 2.5.0 line (its build and tests)"
fi

echo "== a driver older than 1.21 is refused when configuring"
scratch=$(mktemp -d)
printf '%s\n' 'Name: libmongoc' 'Description: an old driver' 'Version: 1.20.1' 'Libs: -lmongoc-1.0' \
  'Cflags:' >"$scratch/libmongoc-1.0.pc"
if PKG_CONFIG_LIBDIR=$scratch cmake -S . -B "$scratch/build" -DBUILD_TESTING=OFF >"$scratch/log" 2>&1 ||
  ! grep -q 'libmongoc-1.0 1.20.1, is older than 1.21' <(tr -s ' \n' ' ' <"$scratch/log"); then
  cat "$scratch/log" >&2
  echo "a driver 1.20.1 was not refused as it should be" >&2
  exit 1
fi
rm -rf "$scratch"

echo "== Windows: cmd_upload.exe cross-built with mingw-w64, its tests under Wine"
if [ -f "$archive" ]; then
  windows_start=$SECONDS
  scripts/build_windows.sh --unit-tests
  windows_unit_tests
  echo "left out under Wine (pytest's SKIPPED lines say why): the usage's program name as its" \
    "starter gives it, closed standard descriptors (the unit tests check closed handles), a pipe" \
    "read as /dev/stdin, POSIX signals mid-load, refused certificates, an SRV target outside" \
    "its domain, a server on a Unix-domain socket, and the fault sweep"
  windows_process_tests
  windows_production_tests
  echo "left to a real Windows (Wine cannot show them): Secure Channel's certificate and" \
    "revocation checks and their texts, a real console (Ctrl-C and closing the window reaching" \
    "the handler, QuickEdit, code pages), what the manifest changes (activeCodePage," \
    "longPathAware), Windows' own message texts and other languages', SmartScreen"
  echo "the Windows part took $((SECONDS - windows_start)) s"
else
  no_driver_archive "Windows (the build of cmd_upload.exe and its tests under Wine)"
fi

echo "== any Linux: the static build (zig, musl) for x86_64 and aarch64"
if [ ! -f "$archive" ]; then
  no_driver_archive "any Linux (the static build for x86_64 and aarch64 and its tests)"
elif [ ! -f "$(openssl_archive)" ]; then
  no_openssl_archive "any Linux (the static build for x86_64 and aarch64 and its tests)"
else
  portable_start=$SECONDS
  scripts/build_portable.sh x86_64
  process_tests build-portable/x86_64
  # The rehearsal includes the runs in an empty root (tests/production/test_empty_root.py).
  production_tests build-portable/x86_64
  scripts/build_portable.sh aarch64
  ensure_packages qemu-user-static
  portable_qemu_wrappers build-portable/aarch64
  production_tests build-portable/aarch64/qemu
  echo "the static build's part took $((SECONDS - portable_start)) s"
fi

echo "== unit tests under sanitizers"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMD_UPLOAD_SANITIZE=ON \
  -DCMD_UPLOAD_PROCESS_TESTS=OFF -- --target unit_tests
ctest --test-dir build-asan --output-on-failure

echo "== fuzzing the CSV and JSON readers, 30 s each"
scripts/fuzz.sh 30

echo "== Release builds with g++ 12 and clang 16, and their unit tests"
configure_and_build build-release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build-release --output-on-failure -E '^process_tests$'
CC=clang-16 CXX=clang++-16 configure_and_build build-clang -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build-clang --output-on-failure -E '^process_tests$'

echo "== static analysis: clang-tidy on the clang 16 build, and formatting"
scripts/tidy.sh
scripts/tidy.sh --check-filter
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror

echo "== the local server built with Debian's Go alone"
scripts/check_debian_go.sh

echo "== lean build, install and Debian package"
scripts/check_install.sh

echo "== release files"
scripts/check_release.sh
echo "all tests passed"
