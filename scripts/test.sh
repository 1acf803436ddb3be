#!/usr/bin/env bash
# Runs the tests from a fresh checkout, in one of two tiers:
#
#   test.sh           the full run (what CI runs)
#   test.sh --quick   the build, the unit tests and the process tests against
#                     the system's driver, without the fault sweep: a few
#                     minutes, for every change
#
# or some of their parts, or says what it would do:
#
#   test.sh [--quick] --only PART...   those parts, and the parts they run
#                                      after (a name that is no part is
#                                      refused, with the list)
#   test.sh [--quick] [--only PART...] --list
#                                      the parts, each with its one line and
#                                      what it needs; nothing is run
#   test.sh [--quick] [--only PART...] --dry-run
#                                      what would run, in what order, and what
#                                      would be left out, and why; nothing is
#                                      installed or run
#
# The parts and what each needs are in one table,
# scripts/internal/parts.txt.
#
# First it installs what the parts need (one apt run; scripts/setup.sh)
# and the local test server, then runs the parts side by side under make
# (scripts/internal/parts.mk, each part through
# scripts/internal/test_part.sh, its output in logs/PART.log), as many at
# a time as the machine has cores, and ends
# with a table of the parts, their results and seconds, and the wall time.
#
# The full run: the build, its unit tests and process tests (against a
# local server that the tests start themselves, in a /dev/shm of their own
# that the tool's runs must leave free of the driver's files), the
# rehearsal of the production path in a private network namespace, all
# three again against the pinned MongoDB C driver built from ../shared/deps
# (with clang 16), a driver older than the oldest the build takes refused,
# the Windows build
# (scripts/build_windows.sh) with its unit, process and production tests
# under Wine, the static build for any Linux (scripts/build_portable.sh)
# with its process and production tests (the aarch64 program's rehearsal
# under qemu), the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run of the readers, Release
# builds with g++ and clang 16 and their unit tests, clang-tidy and the
# formatting check, the local server built with Debian's Go alone, the lean
# build, the install and the Debian package with lintian
# (scripts/internal/check_install.sh), and the release files
# (scripts/release_tools/check_release.sh). Warnings are errors in every
# build here.
#
# The namespaces need root: run it as root, or as a user who may use sudo
# (the steps that need root then go through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/internal/common.sh
trap_failures

tier=full
mode=run
only=()
usage="usage: test.sh [--quick] [--only PART...] [--list | --dry-run]"
while (($#)); do
  case "$1" in
  --quick) tier=quick ;;
  --list) mode=list ;;
  --dry-run) mode=dry-run ;;
  --only)
    while (($# > 1)) && [[ $2 != --* ]]; do
      only+=("$2")
      shift
    done
    ((${#only[@]})) || {
      echo "$usage" >&2
      exit 2
    }
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
  esac
  shift
done

# The table of parts, by name: what each runs after, the archives and the
# packages it needs, whether it needs root, its tier and its one line.
declare -A after archives packages root part_tier checks
table_order=()
while IFS=$'\t' read -r name a b c d e f; do
  table_order+=("$name")
  after[$name]=$a archives[$name]=$b packages[$name]=$c root[$name]=$d part_tier[$name]=$e checks[$name]=$f
done < <(parts_table)

# The parts chosen: those of the tier, or those named and, one after
# another, the parts they run after; in the table's order.
declare -A chosen
if ((${#only[@]})); then
  pending=("${only[@]}")
  while ((${#pending[@]})); do
    name=${pending[0]}
    pending=("${pending[@]:1}")
    if [ -z "${after[$name]+set}" ]; then
      echo "test.sh: no part $name; the parts are: ${table_order[*]}" >&2
      exit 2
    fi
    [ -z "${chosen[$name]:-}" ] || continue
    chosen[$name]=yes
    if [ "${after[$name]}" != - ]; then
      IFS=, read -ra more <<<"${after[$name]}"
      pending+=("${more[@]}")
    fi
  done
else
  for name in "${table_order[@]}"; do
    [ "$tier" = full ] || [ "${part_tier[$name]}" = quick ] || continue
    chosen[$name]=yes
  done
fi
parts=()
for name in "${table_order[@]}"; do
  [ -z "${chosen[$name]:-}" ] || parts+=("$name")
done
if ((${#only[@]})); then
  what="the parts chosen"
else
  what="the $tier run's parts"
fi

if [ "$mode" = list ]; then
  echo "$what (${#parts[@]}), from scripts/internal/parts.txt:"
  for name in "${parts[@]}"; do
    printf '%-27s %s\n' "$name" "${checks[$name]}"
    needs="in the full run"
    [ "${part_tier[$name]}" = full ] || needs="in the quick and the full run"
    [ "${after[$name]}" = - ] || needs+="; after ${after[$name]//,/, }"
    case ${archives[$name]} in
    -) ;;
    *,*) needs+="; built from the ${archives[$name]//,/ and } archives" ;;
    *) needs+="; built from the ${archives[$name]} archive" ;;
    esac
    [ "${packages[$name]}" = - ] || needs+="; packages ${packages[$name]}"
    [ "${root[$name]}" = no ] || needs+="; root"
    printf '%-27s (%s)\n' "" "$needs"
  done
  exit 0
fi

if [ "$mode" = dry-run ]; then
  echo "$what would run in this order one at a time (side by side, each waits only for the parts it runs after):"
  step=0
  while read -r _ name; do
    step=$((step + 1))
    line="${name}"
    [ "${after[$name]}" = - ] || line+=" (after ${after[$name]//,/, })"
    [ "${root[$name]}" = no ] || line+=", as root"
    missing_status=0
    missing=$(missing_archive "${archives[$name]}" "${checks[$name]}") || missing_status=$?
    printf '%3d. %s\n' "$step" "$line"
    ((missing_status)) || printf '     %s\n' "$missing"
  done < <(make -n -s -f scripts/internal/parts.mk --no-print-directory "${parts[@]}")
  [ "$tier" = full ] || echo "(the quick tier's process tests leave out tests/test_fault_sweep.py)"
  exit 0
fi

needs_root=no
for name in "${parts[@]}"; do
  [ "${root[$name]}" = no ] || needs_root=yes
done
[ "$needs_root" = no ] || need_root
start=$SECONDS
cores=$(nproc)

echo "== installing what the parts need"
if [ "$tier" = full ] && ((!${#only[@]})); then
  scripts/setup.sh --test-parts
else
  scripts/setup.sh
  wanted=()
  for name in "${parts[@]}"; do
    # shellcheck disable=SC2206  # package names, split by spaces
    [ "${packages[$name]}" = - ] || wanted+=(${packages[$name]})
  done
  ((!${#wanted[@]})) || ensure_packages "${wanted[@]}"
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
rm -rf logs
mkdir logs
echo "== $what, $jobs at a time on $cores cores: ${parts[*]}"
status=0
make -k -j "$jobs" -f scripts/internal/parts.mk --no-print-directory "${parts[@]}" || status=$?

echo "== the parts"
total=0
failed=()
printf '%-28s %-9s %8s\n' part result seconds
for part in "${parts[@]}"; do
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
