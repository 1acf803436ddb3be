#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the project's own sources and
# the headers they include; fails on any finding.
#
#   tidy.sh [FILE.cc...]    the files named, or every source but the tests
#                           (left to the sanitizers), the fuzz targets and
#                           Windows' own files (*_windows.cc)
#   tidy.sh --check-filter  checks that the header filter is live: in a
#                           scratch copy of the sources, a finding planted in
#                           base/hex.h must be reported
#
# clang-tidy-16 reads the code as the clang 16 build in $TIDY_BUILD (default
# build-clang/) compiles it, from that build's compile_commands.json;
# scripts/test.sh builds it first, and a missing one is configured here.
# (Debian's clang-tidy-14 cannot read the <expected> of g++ 12's standard
# library; what clang 16 needs for it, CMakeLists.txt adds by itself.)
set -euo pipefail
cd "$(dirname "$0")/../.."
tidy=clang-tidy-16
build=${TIDY_BUILD:-build-clang}
. scripts/internal/common.sh
trap_failures
ensure_packages clang-tidy-16 clang-16

if [ "${1:-}" = --check-filter ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  copy_sources "$scratch/src"
  printf '%s\n' '' '// Planted: a finding in a header, which clang-tidy must report.' \
    'inline bool PlantedFinding(const int* pointer) { return pointer == 0; }' >>"$scratch/src/base/hex.h"
  status=0
  TIDY_BUILD=$scratch/build "$scratch/src/scripts/internal/tidy.sh" base/hex.cc >"$scratch/out" 2>&1 || status=$?
  if ((status == 0)) || ! grep -q 'base/hex\.h:.*\[modernize-use-nullptr' "$scratch/out"; then
    cat "$scratch/out" >&2
    echo "clang-tidy: a finding planted in base/hex.h went unreported; the header filter matches nothing" >&2
    exit 1
  fi
  echo "clang-tidy: the header filter is live (a finding planted in base/hex.h is reported)"
  exit 0
fi

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMD_UPLOAD_WERROR=ON >/dev/null
fi
if (($#)); then
  files=("$@")
else
  # Windows' own files are compiled by the Windows build alone
  # (scripts/build_windows.sh), not in the Linux build clang-tidy reads.
  mapfile -t files < <(git ls-files '*.cc' ':!*_test.cc' ':!*_windows.cc' ':!fuzz/*')
fi
# Findings go to standard output. On standard error clang-tidy counts the
# compiler warnings it filtered out ("N warnings generated."); anything else
# there is an error of its own (a file it cannot read, a bad flag), shown and
# fatal.
# .clang-tidy's header filter picks headers by their folders' names; here it
# is anchored at this checkout, so that a checkout in a folder named like one
# of them (a clone in cmd_upload/) does not bring in headers from elsewhere
# in it, such as cmake/'s.
folders=$(sed -n "s/^HeaderFilterRegex: '\(.*\)'$/\1/p" .clang-tidy)
[ -n "$folders" ] || { echo "tidy.sh: no HeaderFilterRegex in .clang-tidy" >&2; exit 1; }
root=$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet --header-filter="^$root$folders" 2>"$errors" ||
  status=$?
if grep -Ev '^[0-9]+ (warning|error)s?( and [0-9]+ errors?)? generated\.$' "$errors" >&2; then
  status=1
fi
if ((status)); then
  echo "clang-tidy: FAILED" >&2
  exit 1
fi
echo "clang-tidy: no findings"
