#!/usr/bin/env bash
# The Windows build under Wine against the Linux build: the same generated
# 20,000-row student file loaded into the same local server, in alternating
# runs (RUNS of each, default 5). Prints each run's wall seconds, their
# medians and the ratio Windows/Linux (target <= 1.3). Wine's start of the
# program is counted, with a Wine server kept up meanwhile, as the tests
# run it.
#
# Needs build/cmd_upload (scripts/setup.sh and a build, as
# bench/run_benchmarks.sh makes it) and build-windows/cmd_upload.exe
# (scripts/build_windows.sh); builds them when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${RUNS:-5}

. scripts/internal/common.sh
trap_failures
[ -x build/cmd_upload ] || setup_and_build
[ -f build-windows/cmd_upload.exe ] || scripts/build_windows.sh

work=$(mktemp -d)
start_local_server "$work"
trap "scripts/internal/wine.sh --stop; '$repo/scripts/internal/local_server.sh' stop '$work'; rm -rf '$work'" EXIT
/usr/bin/python3 tools/make_sample_data.py "$work/data" --faculty 1 --student 20000
rm -f "$work/data/student_answer_pool.json"  # the pool is not part of the comparison
scripts/internal/wine.sh --start

# Runs the tool given, in the data folder; prints its wall seconds. (Its
# one notice, that there is no answer pool, is left out.)
wall() {
  local start end
  start=$(date +%s.%N)
  (cd "$work/data" && MONGODB_URI=$uri "$@" -type student >/dev/null 2>"$work/err") ||
    { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}

: >"$work/linux"
: >"$work/windows"
for i in $(seq "$runs"); do
  linux=$(wall "$repo/build/cmd_upload")
  windows=$(wall "$repo/scripts/internal/wine.sh" "$repo/build-windows/cmd_upload.exe")
  echo "run $i: linux ${linux} s, windows under Wine ${windows} s"
  echo "$linux" >>"$work/linux"
  echo "$windows" >>"$work/windows"
done
/usr/bin/python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
linux = statistics.median(float(x) for x in open(f"{work}/linux"))
windows = statistics.median(float(x) for x in open(f"{work}/windows"))
print(f"medians: linux {linux:.3f} s, windows under Wine {windows:.3f} s; "
      f"ratio {windows / linux:.2f} (target <= 1.3)")
PY
