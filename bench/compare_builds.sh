#!/usr/bin/env bash
# Compares two builds of the tool end to end on the same load: a generated
# 100,000-row student file loaded into one local server, the two builds
# taking turns (A, B, A, B, ...) so that a change in the machine's load
# falls on both alike. Prints the median wall and CPU seconds and the peak
# memory of each, and the ratios B/A.
#
#   compare_builds.sh [A [B]]   default: build/cmd_upload (the normal build)
#                               and build-portable/x86_64/cmd_upload
#
# RUNS (default 7) sets the runs of each. Builds neither: build them first
# (scripts/test.sh or cmake, scripts/build_portable.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
a=$(realpath "${1:-build/cmd_upload}")
b=$(realpath "${2:-build-portable/x86_64/cmd_upload}")
runs=${RUNS:-7}

. scripts/internal/common.sh
trap_failures
ensure_packages time

echo "machine: $(machine_summary)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
work=$(mktemp -d)
start_local_server "$work"
/usr/bin/python3 tools/make_sample_data.py "$work/data" --faculty 1 --student 100000 >/dev/null
rm -f "$work/data/student_answer_pool.json"

for _ in $(seq "$runs"); do
  for side in a b; do
    program=$a
    [ "$side" = a ] || program=$b
    (cd "$work/data" && MONGODB_URI=$uri /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
      "$program" -type student >/dev/null 2>&1)
    awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time" >>"$work/$side"
  done
done

/usr/bin/python3 - "$work" "$a" "$b" "$runs" <<'PY'
import statistics, sys
work, a, b, runs = sys.argv[1:]
def load(name):
    rows = [list(map(float, line.split())) for line in open(f"{work}/{name}")]
    return [statistics.median(column) for column in zip(*rows)], [r[0] for r in rows]
(ma, wa), (mb, wb) = load("a"), load("b")
print(f"medians of {runs} runs each, taking turns (100,000 student rows)")
print(f"{'':4}{'wall s':>9}{'cpu s':>9}{'peak MB':>9}  program")
for name, (wall, cpu, peak), program in (("A", ma, a), ("B", mb, b)):
    print(f"{name:4}{wall:9.2f}{cpu:9.2f}{peak / 1024:9.1f}  {program}")
print("wall A:", " ".join(f"{w:.2f}" for w in wa))
print("wall B:", " ".join(f"{w:.2f}" for w in wb))
print(f"B/A wall {mb[0] / ma[0]:.3f}, cpu {mb[1] / ma[1]:.3f}")
PY
