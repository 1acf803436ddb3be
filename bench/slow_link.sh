#!/usr/bin/env bash
# Wire compression on a slow link: a student file of ROWS rows (default
# 20,000, from tools/make_sample_data.py, whose answers vary), loaded through
# a 20 Mbit/s link with each compressor and none, by the tool and by the
# floor (bench/floor_upload.cc: the same records already encoded, sent with
# the plain C driver) under the same connection string. Prints, per
# compressor, the median wall seconds of RUNS runs (default 3), the bytes
# the client sent over the link, tool/floor, and the wall time over the
# uncompressed run's.
#
#   bench/slow_link.sh       (as root: it makes two network namespaces)
#
# The link is a veth pair between two network namespaces of the script's
# own, each end limited by a token bucket (tc tbf; this kernel has no
# netem). The local server and the compressing peer of the tests
# (tests/compressing_proxy.py), which offers the three compressors in front
# of a server that has none, run on the far side, so that what crosses the
# link is what the tool sent, compressed or not. The namespaces, the server
# and the peer go when the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${RUNS:-3}
rows=${ROWS:-20000}
rate=${RATE:-20mbit}

. scripts/internal/common.sh
trap_failures
need_root
[ -x build/cmd_upload ] && [ -x build/floor_upload ] || setup_and_build

work=$(mktemp -d)
near=cmd_upload_near_$$ far=cmd_upload_far_$$
cleanup() {
  [ ! -f "$work/peer.pid" ] || kill "$(cat "$work/peer.pid")" 2>/dev/null || true
  ip netns exec "$far" "$repo/scripts/internal/local_server.sh" stop "$work/server" >/dev/null 2>&1 || true
  ip netns del "$near" 2>/dev/null || true
  ip netns del "$far" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$near"
ip netns add "$far"
ip link add veth-near netns "$near" type veth peer name veth-far netns "$far"
ip -n "$near" addr add 10.39.0.1/30 dev veth-near
ip -n "$far" addr add 10.39.0.2/30 dev veth-far
for side in "$near veth-near" "$far veth-far"; do
  set -- $side
  ip -n "$1" link set lo up
  ip -n "$1" link set "$2" up
  tc -n "$1" qdisc add dev "$2" root tbf rate "$rate" burst 32kbit latency 400ms
done

port=$(ip netns exec "$far" scripts/internal/local_server.sh start "$work/server" | sed 's#.*:\([0-9]*\)/$#\1#')
ip netns exec "$far" /usr/bin/python3 -c "
import sys, time
sys.path.insert(0, '$repo/tests')
from compressing_proxy import CompressingProxy
CompressingProxy(('127.0.0.1', $port), host='10.39.0.2', port=27017)
time.sleep(1e9)
" &
echo $! >"$work/peer.pid"
sleep 1

/usr/bin/python3 tools/make_sample_data.py "$work/data" --faculty 1 --student "$rows" >/dev/null
rm -f "$work/data/student_answer_pool.json"  # the pool is not part of the comparison
csv=$work/data/student_needed.csv
build/floor_upload prepare "$csv" "$work/student.bson" >/dev/null

# sent: the bytes the near side has sent over the link so far.
sent() { ip netns exec "$near" cat /sys/class/net/veth-near/statistics/tx_bytes; }

# measure FILE CMD...: runs CMD in the near namespace; appends "wall bytes".
measure() {
  local out=$1 before
  shift
  before=$(sent)
  ip netns exec "$near" /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null
  echo "$(cat "$work/time") $(($(sent) - before))" >>"$out"
}

for compressors in none zstd zlib snappy; do
  uri="mongodb://10.39.0.2:27017/?appName=ZAD"
  [ "$compressors" = none ] || uri="$uri&compressors=$compressors"
  for _ in $(seq "$runs"); do
    (cd "$work/data" && MONGODB_URI=$uri measure "$work/tool-$compressors" "$repo/build/cmd_upload" -type student)
    measure "$work/floor-$compressors" build/floor_upload run "$work/student.bson" "$uri"
  done
done

echo "== $rows student rows ($(wc -c <"$csv") byte CSV) over a $rate link, medians of $runs runs"
/usr/bin/python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
def load(name):
    rows = [list(map(float, line.split())) for line in open(f"{work}/{name}")]
    return [statistics.median(column) for column in zip(*rows)]
base = load("tool-none")[0]
print(f"{'compressor':12}{'tool s':>8}{'floor s':>9}{'tool MB sent':>14}{'floor MB sent':>15}"
      f"{'tool/floor':>12}{'wall/none':>11}")
for name in ("none", "zstd", "zlib", "snappy"):
    tool, floor = load(f"tool-{name}"), load(f"floor-{name}")
    print(f"{name:12}{tool[0]:8.2f}{floor[0]:9.2f}{tool[1] / 1e6:14.2f}{floor[1] / 1e6:15.2f}"
          f"{tool[0] / floor[0]:12.3f}{tool[0] / base:11.3f}")
print("targets: wall/none <= 0.5 compressed; tool/floor <= 1.05 compressed")
PY
