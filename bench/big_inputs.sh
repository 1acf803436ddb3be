#!/usr/bin/env bash
# Big and odd inputs, each run against one local server: a 1,000,000-row
# student file, a single 50 MB cell, a 100,000-column header, and an answer
# pool of 200,000 nested arrays. Prints, for each, the exit status, the
# last line of output, the wall time and the peak memory beside the budget
# (3x the input file plus 20 MB). None may crash.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

. scripts/internal/common.sh
trap_failures
setup_and_build

work=$(mktemp -d)
start_local_server "$work"

make_case() {  # NAME: writes the input files of a case into $work/NAME
  local dir=$work/$1
  mkdir -p "$dir"
  case $1 in
  million-rows)
    /usr/bin/python3 tools/make_sample_data.py "$dir" --faculty 1 --student 1000000
    rm -f "$dir/student_answer_pool.json" ;;
  big-cell)
    /usr/bin/python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    f.write("SrNo,First Name\n1,\"" + "x" * (50 * 2**20) + "\"\n2,Ann\n")' "$dir/student_needed.csv" ;;
  wide-header)
    /usr/bin/python3 -c '
import sys
columns = ["SrNo", "First Name"] + [f"Extra {i}" for i in range(100000 - 2)]
with open(sys.argv[1], "w") as f:
    f.write(",".join(columns) + "\n")
    for row in range(1, 101):
        f.write(",".join([str(row), "Ann"] + ["x"] * (len(columns) - 2)) + "\n")' \
      "$dir/student_needed.csv" ;;
  deep-pool)
    printf 'SrNo,First Name\n1,Ann\n' >"$dir/student_needed.csv"
    /usr/bin/python3 -c '
import sys
open(sys.argv[1], "w").write("[" * 200000 + "]" * 200000)' "$dir/student_answer_pool.json" ;;
  esac
}

printf '%-14s %5s %9s %10s %10s  %s\n' case exit "wall s" "peak MB" "budget MB" "last line"
for name in million-rows big-cell wide-header deep-pool; do
  make_case "$name"
  dir=$work/$name
  bytes=$(du -cb "$dir" | tail -n 1 | cut -f1)
  set +e
  (cd "$dir" && MONGODB_URI=$uri /usr/bin/time -f "%e %M" -o "$work/time" \
    "$repo/build/cmd_upload" -type student >"$work/out" 2>"$work/err")
  status=$?
  set -e
  # The last line: GNU time puts "Command exited with ..." before it.
  read -r wall peak_kb < <(tail -n 1 "$work/time")
  last=$(cat "$work/out" "$work/err" | tail -n 1 | cut -c1-110)
  awk -v name="$name" -v status="$status" -v wall="$wall" -v peak="$peak_kb" \
    -v bytes="$bytes" -v last="$last" 'BEGIN {
      printf "%-14s %5s %9s %10.1f %10.1f  %s\n", name, status, wall, peak / 1024,
        3 * bytes / 1048576 + 20, last }'
  [ "$status" -le 1 ] || { echo "big_inputs: $name crashed (status $status)" >&2; exit 1; }
  rm -rf "$dir"
done
