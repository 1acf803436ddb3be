#!/usr/bin/env bash
# Runs the tests from a fresh checkout, in one of two tiers:
#
#   test.sh           the full run (what CI runs)
#   test.sh --quick   the build, the unit tests and the process tests against
#                     the system's driver, without the fault sweep: a few
#                     minutes, for every change
#
# First it installs what every part needs (one apt run; scripts/setup.sh)
# and the local test server, then runs the parts side by side under make
# (scripts/internal/parts.mk, each part through scripts/internal/test_part.sh, its output in
# logs/PART.log), as many at a time as the machine has cores, and ends
# with a table of the parts, their results and seconds, and the wall time.
#
# The full run: the build, its unit tests and process tests (against a
# local server that the tests start themselves, in a /dev/shm of their own
# that the tool's runs must leave free of the driver's files), the
# rehearsal of the production path in a private network namespace, all
# three again against the MongoDB C driver 2.5.0 built from ../shared/deps
# (with clang 16), a driver older than 1.21 refused, the Windows build
# (scripts/build_windows.sh) with its unit, process and production tests
# under Wine, the static build for any Linux (scripts/build_portable.sh)
# with its process and production tests (the aarch64 program's rehearsal
# under qemu), the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of the readers, Release
# builds with g++ and clang 16 and their unit tests, clang-tidy and the
# formatting check, the local server built with Debian's Go alone, the lean
# build, the install and the Debian package with lintian
# (scripts/internal/check_install.sh), and the release files
# (scripts/release_tools/check_release.sh). Warnings are errors in every build here.
#
# The namespaces need root: run it as root, or as a user who may use sudo
# (the steps that need root then go through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/internal/common.sh
trap_failures

tier=full
case "${1:-}" in
  "") ;;
  --quick) tier=quick ;;
  *)
    echo "usage: test.sh [--quick]" >&2
    exit 2
    ;;
esac
need_root
start=$SECONDS
cores=$(nproc)

echo "== installing what the parts need"
if [ "$tier" = full ]; then
  scripts/setup.sh --test-parts
else
  scripts/setup.sh
  ensure_packages ccache
fi

# The parts run at once; each build in them takes a share of the cores
# (CMAKE_BUILD_PARALLEL_LEVEL caps Ninja's jobs). The quick tier's one
# build takes them all.
export CMD_UPLOAD_TIER=$tier
if [ "$tier" = full ]; then
  share=$((cores / 3))
  ((share >= 2)) || share=2
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$share}
else
  # What is slow by nature stays in the full run.
  export PYTEST_ADDOPTS="${PYTEST_ADDOPTS:+$PYTEST_ADDOPTS }--ignore=tests/test_fault_sweep.py"
fi
jobs=$((cores > 4 ? cores : 4))
parts=$(make -s -f scripts/internal/parts.mk "parts-$tier")
rm -rf logs
mkdir logs
echo "== the $tier run's parts, $jobs at a time on $cores cores: $parts"
status=0
make -k -j "$jobs" -f scripts/internal/parts.mk --no-print-directory "$tier" || status=$?

echo "== the parts"
total=0
failed=()
printf '%-28s %-9s %8s\n' part result seconds
for part in $parts; do
  if [ -f "logs/$part.result" ]; then
    IFS=$'\t' read -r result seconds <"logs/$part.result"
    total=$((total + seconds))
  else
    result="not run" seconds=-
  fi
  case "$result" in
    passed | "left out") ;;
    *) failed+=("$part") ;;
  esac
  printf '%-28s %-9s %8s\n' "$part" "$result" "$seconds"
done
wall=$((SECONDS - start))
printf 'wall time %dm%02ds (%d s; the parts took %d s together)\n' $((wall / 60)) $((wall % 60)) "$wall" "$total"
if ((${#failed[@]})) || ((status)); then
  echo "test.sh: FAILED: ${failed[*]:-make ended with status $status} (their logs are in logs/)" >&2
  exit 1
fi
echo "all tests passed"
