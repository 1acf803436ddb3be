#!/usr/bin/env bash
# Runs one part of scripts/test.sh, as make runs them side by side
# (scripts/parts.mk):
#
#   test_part.sh PART
#
# The part's output goes to logs/PART.log alone; the terminal gets a line
# when it starts and one when it ends, and, when it fails, the last lines
# of its log. logs/PART.result then holds its result (passed, FAILED or
# "left out", when an archive it is built from is missing) and its
# seconds, which scripts/test.sh gathers into its table. Exits with the
# part's status.
#
# scripts/test.sh has installed every part's packages and built the local
# server first; the cached folders that parts share in the tools folder
# (the driver installs, OpenSSL, zig, GoogleTest for Windows, the Wine
# prefix) are built under a lock by whichever part needs them first.
#
# A part that runs process tests gets its share of the machine's pytest
# workers in CMD_UPLOAD_TEST_WORKERS (unless that is set already), as
# several of them run at once. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
trap_failures

part=${1:?usage: test_part.sh PART}
log=logs/$part.log
archive=$(driver_archive)
export CMD_UPLOAD_DRIVER_ARCHIVE=$archive
cores=$(nproc)

# left_out WHAT MISSING-LINE...: the part is left out; the one line saying
# why goes to the terminal and the log.
left_out() {
  echo "$part: $*"
  echo "$part: $*" >&3
  touch "logs/$part.left-out"
}

# workers SHARE: the pytest workers of a part that runs the process tests
# while others do too: the machine's cores divided by SHARE, at least 2
# (the tests mostly wait). A number set from outside wins.
workers() {
  local share=$(((cores + $1 - 1) / $1))
  ((share >= 2)) || share=2
  export CMD_UPLOAD_TEST_WORKERS=${CMD_UPLOAD_TEST_WORKERS:-$share}
}

# The process tests' parts of a full run, four at a time at most besides
# the rehearsals; the quick tier runs the process tests alone, with the
# number of workers they choose.
process_share() { [ "${CMD_UPLOAD_TIER:-full}" = quick ] || workers 2; }
production_share() { [ "${CMD_UPLOAD_TIER:-full}" = quick ] || workers 4; }

# The process tests wait for this build: it takes all the cores.
part_build() {
  compiler_cache
  CMAKE_BUILD_PARALLEL_LEVEL=$cores configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_cache[@]}"
}

part_unit() {
  ctest --test-dir build --output-on-failure -E '^process_tests$'
}

part_process() {
  process_share
  process_tests build
}

part_production() {
  production_share
  production_tests build
}

part_mongoc2-build() {
  driver_archives "the MongoDB C driver 2.5.0 line (its build and tests)" || return 0
  local prefix found
  prefix=$(scripts/build_mongo_c_driver.sh "$archive")
  compiler_cache
  # clang 16, as it reports the driver's deprecations even from its macros
  # (g++ keeps quiet about what a system header's macro calls).
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig CC=clang-16 CXX=clang++-16 \
    configure_and_build build-mongoc2 -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_cache[@]}"
  found=$(sed -n 's/^MONGOC_MODULE_NAME:INTERNAL=//p; s/^MONGOC_VERSION:INTERNAL=//p' build-mongoc2/CMakeCache.txt |
    tr '\n' ' ')
  [ "$found" = "mongoc2 2.5.0 " ] || { echo "build-mongoc2 found the driver $found, not mongoc2 2.5.0" >&2; exit 1; }
  echo "built against $found"
}

part_mongoc2-unit() {
  driver_archives "the MongoDB C driver 2.5.0's unit tests" || return 0
  ctest --test-dir build-mongoc2 --output-on-failure -E '^process_tests$'
}

part_mongoc2-process() {
  driver_archives "the MongoDB C driver 2.5.0's process tests" || return 0
  process_share
  process_tests build-mongoc2
}

part_mongoc2-production() {
  driver_archives "the MongoDB C driver 2.5.0's production rehearsal" || return 0
  production_share
  production_tests build-mongoc2
}

part_old-driver() {
  local scratch
  scratch=$(mktemp -d)
  printf '%s\n' 'Name: libmongoc' 'Description: an old driver' 'Version: 1.20.1' 'Libs: -lmongoc-1.0' \
    'Cflags:' >"$scratch/libmongoc-1.0.pc"
  if PKG_CONFIG_LIBDIR=$scratch cmake -S . -B "$scratch/build" -DBUILD_TESTING=OFF >"$scratch/log" 2>&1 ||
    ! grep -q 'libmongoc-1.0 1.20.1, is older than 1.21' <(tr -s ' \n' ' ' <"$scratch/log"); then
    cat "$scratch/log" >&2
    echo "a driver 1.20.1 was not refused as it should be" >&2
    exit 1
  fi
  echo "a driver 1.20.1 is refused when configuring"
  rm -rf "$scratch"
}

part_windows-build() {
  driver_archives "Windows (the build of cmd_upload.exe and its tests under Wine)" || return 0
  scripts/build_windows.sh --unit-tests
}

# One Wine server at a time serves the prefix: the unit, process and
# production tests under Wine run one after another.
part_windows-tests() {
  driver_archives "Windows' tests under Wine" || return 0
  process_share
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
}

# driver_archives WHAT: whether the driver 2.5.0 builds' archives (the
# driver's, zstd's and snappy's) are here; the part is left out, saying
# so, when not.
driver_archives() {
  if [ ! -f "$archive" ]; then
    left_out "$(no_driver_archive "$1")"
    return 1
  elif ! compression_archives; then
    left_out "$(no_compression_archives "$1")"
    return 1
  fi
}

# portable_archives WHAT: whether the static build's archives are here;
# the part is left out, saying so, when not.
portable_archives() {
  driver_archives "$1" || return 1
  if [ ! -f "$(openssl_archive)" ]; then
    left_out "$(no_openssl_archive "$1")"
    return 1
  fi
}

part_portable-x86_64() {
  portable_archives "any Linux (the static build for x86_64 and its tests)" || return 0
  scripts/build_portable.sh x86_64
}

part_portable-x86_64-process() {
  portable_archives "any Linux (the process tests of the static x86_64 program)" || return 0
  process_share
  process_tests build-portable/x86_64
}

# The rehearsal includes the runs in an empty root (tests/production/test_empty_root.py).
part_portable-x86_64-production() {
  portable_archives "any Linux (the production rehearsal of the static x86_64 program)" || return 0
  production_share
  production_tests build-portable/x86_64
}

part_portable-aarch64() {
  portable_archives "any Linux (the static build for aarch64 and its rehearsal under qemu)" || return 0
  scripts/build_portable.sh aarch64
  portable_qemu_wrappers build-portable/aarch64
  production_share
  production_tests build-portable/aarch64/qemu
}

part_asan() {
  compiler_cache
  configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMD_UPLOAD_SANITIZE=ON \
    -DCMD_UPLOAD_PROCESS_TESTS=OFF "${compiler_cache[@]}" -- --target unit_tests
  ctest --test-dir build-asan --output-on-failure
}

part_fuzz() {
  scripts/fuzz.sh 30
}

part_release-gcc() {
  compiler_cache
  configure_and_build build-release -DCMAKE_BUILD_TYPE=Release "${compiler_cache[@]}"
  ctest --test-dir build-release --output-on-failure -E '^process_tests$'
}

part_release-clang() {
  compiler_cache
  CC=clang-16 CXX=clang++-16 configure_and_build build-clang -DCMAKE_BUILD_TYPE=Release "${compiler_cache[@]}"
  ctest --test-dir build-clang --output-on-failure -E '^process_tests$'
}

# clang-tidy reads the clang build's compilation database (build-clang/).
part_tidy() {
  scripts/tidy.sh
}

part_tidy-filter() {
  scripts/tidy.sh --check-filter
}

part_format() {
  git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror
  echo "clang-format: every source formatted"
}

part_debian-go() {
  scripts/check_debian_go.sh
}

part_install() {
  scripts/check_install.sh
}

# It compares its x86_64 program with build-portable/x86_64/cmd_upload.
part_release-check() {
  scripts/check_release.sh
}

declare -F "part_$part" >/dev/null || { echo "test_part: no part $part" >&2; exit 2; }
mkdir -p logs
rm -f "logs/$part.result" "logs/$part.left-out"
echo "== $part: started, its output in $log"
start=$SECONDS
# In the foreground, so that the part's programs get the signal
# dispositions this script got (a job started with & would ignore SIGINT);
# fd 3 is the terminal, for the one line of a part that is left out. Its
# status is taken here, so its failure ends the part only.
set +e
trap - ERR
(
  set -e
  trap_failures
  "part_$part"
) 3>&1 >"$log" 2>&1 </dev/null
status=$?
set -e
trap_failures
seconds=$((SECONDS - start))
if ((status)); then
  result=FAILED
elif [ -f "logs/$part.left-out" ]; then
  result="left out"
else
  result=passed
fi
printf '%s\t%s\n' "$result" "$seconds" >"logs/$part.result"
if ((status)); then
  {
    echo "== $part: FAILED (status $status) after $seconds s; the end of $log:"
    tail -n 60 "$log" | sed "s/^/$part| /"
  } >&2
  exit "$status"
fi
echo "== $part: $result in $seconds s"
