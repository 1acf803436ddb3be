#!/usr/bin/env bash
# Fuzzes the CSV reader and the answer-pool reader:
#   1. builds fuzz/csv_fuzzer.cc and fuzz/json_fuzzer.cc as libFuzzer targets
#      under AddressSanitizer and UndefinedBehaviorSanitizer, and the
#      json_verdict helper, in a CMake build with CMD_UPLOAD_FUZZ on;
#   2. replays every input in fuzz/regressions/;
#   3. fuzzes each target for SECONDS (default 30) from a fresh scratch copy
#      of fuzz/corpus/ and fuzz/regressions/;
#   4. checks the answer-pool reader against Python's json on the JSON corpus
#      the run ended with (fuzz/json_differential.py).
# Exits non-zero on any finding. Everything is built and written under
# $FUZZ_WORK (default build-fuzz/): the inputs that fail land in
# $FUZZ_WORK/artifacts/, the fuzzers' output in $FUZZ_WORK/*.log.
#
# Needs clang 16: clang 14 cannot compile libstdc++ 12's <expected> (it lacks
# conditionally trivial destructors). What clang 16 needs besides,
# CMakeLists.txt adds by itself.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
work=${FUZZ_WORK:-build-fuzz}
cxx=clang++-16

. scripts/internal/common.sh
trap_failures
ensure_packages clang-16 libclang-rt-16-dev

echo "== fuzz: build"
# The top-level CMake build with CMD_UPLOAD_FUZZ: the same libraries as the
# tool's, each instrumented, and the targets of fuzz/CMakeLists.txt.
configure_and_build "$work/cmake" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 \
  -DCMD_UPLOAD_FUZZ=ON -DBUILD_TESTING=OFF -- --target csv_fuzzer json_fuzzer json_verdict
bin=$work/cmake/fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
rm -rf "$work/artifacts"
findings=0

# fuzz NAME MAX_LEN: replays the regressions, then fuzzes for $seconds.
fuzz() {
  local name=$1 max_len=$2
  local fuzzer="$bin/${name}_fuzzer" corpus="$work/corpus/$name" artifacts="$work/artifacts/$name/"
  local log="$work/$name.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$name"/* "$corpus"/
  mapfile -t regressions < <(find "fuzz/regressions/$name" -type f | sort)
  if ((${#regressions[@]})); then
    cp "${regressions[@]}" "$corpus"/
    echo "== fuzz: $name: ${#regressions[@]} regression inputs"
    if ! "$fuzzer" -artifact_prefix="$artifacts" "${regressions[@]}" >"$log" 2>&1; then
      echo "fuzz: $name: a regression input fails; from $log:" >&2
      awk '/^Running: / { last = $0 } /^(csv|json)_fuzzer: |ERROR: |runtime error|ALARM/ && !on {
        on = 1; print last } on' "$log" | head -n 100 >&2
      findings=1
      return
    fi
  fi
  echo "== fuzz: $name for ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2560 \
    -dict="fuzz/$name.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^#[0-9]+[[:space:]]+DONE" "$log" || true
  else
    echo "fuzz: $name found a problem; from $log:" >&2
    # From the first report of a failure on: a failed check, a sanitizer
    # report, a timeout or running out of memory.
    awk '/^(csv|json)_fuzzer: |ERROR: |runtime error|ALARM/ { on = 1 } on && !/^ *"/' "$log" |
      head -n 100 >&2
    findings=1
  fi
}

fuzz csv 12000
fuzz json 20480

echo "== fuzz: JSON reader against Python's json"
if ! /usr/bin/python3 fuzz/json_differential.py --verdict "$bin/json_verdict" \
  --failures "$work/artifacts/json-differential" "$work/corpus/json"; then
  findings=1
fi

if ((findings)); then
  echo "fuzz: FAILED; inputs in $work/artifacts/" >&2
  exit 1
fi
echo "fuzz: no findings"
