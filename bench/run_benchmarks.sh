#!/usr/bin/env bash
# Benchmarks: the micro benchmarks of reading, building and encoding, then
# one end-to-end comparison on the same generated 100,000-row student file
# against one local server: the tool, the floor (the same records already
# encoded, sent the same way with the plain C driver), and a pymongo peer.
# Prints wall and CPU seconds and peak memory of each (medians of RUNS runs,
# default 3) and the ratios tool/floor and tool/peer.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${RUNS:-3}

. scripts/internal/common.sh
trap_failures
setup_and_build

echo "machine: $(machine_summary)"
echo
echo "== micro benchmarks (100,000 generated student rows)"
build/readers_benchmark --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_counters_tabular=true 2>/dev/null | grep -E "Benchmark|median"

work=$(mktemp -d)
start_local_server "$work"
/usr/bin/python3 tools/make_sample_data.py "$work/data" --faculty 1 --student 100000
rm -f "$work/data/student_answer_pool.json"  # the pool is not part of the comparison
csv="$work/data/student_needed.csv"
build/floor_upload prepare "$csv" "$work/student.bson"

# Runs a command under /usr/bin/time; appends "wall cpu peak_kb" to $1.
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time" >>"$out"
}

for _ in $(seq "$runs"); do
  (cd "$work/data" && MONGODB_URI=$uri measure "$work/tool" "$repo/build/cmd_upload" -type student)
  measure "$work/floor" build/floor_upload run "$work/student.bson" "$uri"
  measure "$work/peer" /usr/bin/python3 bench/peer_upload.py "$csv" "$uri"
done

echo
echo "== end to end: $(wc -c <"$csv") byte CSV, 100,000 student rows, medians of $runs runs"
/usr/bin/python3 - "$work" "$(wc -c <"$csv")" <<'PY'
import statistics, sys
work, csv_bytes = sys.argv[1], int(sys.argv[2])
def load(name):
    rows = [list(map(float, line.split())) for line in open(f"{work}/{name}")]
    return [statistics.median(column) for column in zip(*rows)]
results = {name: load(name) for name in ("tool", "floor", "peer")}
print(f"{'':8}{'wall s':>9}{'cpu s':>9}{'peak MB':>9}")
for name, (wall, cpu, peak) in results.items():
    print(f"{name:8}{wall:9.2f}{cpu:9.2f}{peak / 1024:9.1f}")
tool, floor, peer = results["tool"], results["floor"], results["peer"]
print(f"tool/floor wall {tool[0] / floor[0]:.3f} (target <= 1.05)")
print(f"tool/peer cpu   {tool[1] / peer[1]:.3f} (target < 0.1)")
budget = 3 * csv_bytes / 2**20 + 20
print(f"tool peak       {tool[2] / 1024:.1f} MB (target < {budget:.1f} MB: 3x the CSV + 20 MB)")
PY
