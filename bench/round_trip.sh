#!/usr/bin/env bash
# What a run's round trips cost on a distant server: two builds of the tool
# load the same generated student file (ROWS rows, default 20,000: 40
# insert batches) into one local server, once through a relay that holds
# every chunk for half of RTT milliseconds (default 20) in each direction,
# and once directly. The builds and the two paths take turns, the order
# swapped every round, RUNS rounds (default 5). Prints the round trip the
# relay adds as a ping measures it, the median wall seconds of each build on
# each path, B-A, B-A in round trips, and the commands each run sent with
# the server's time on each (counted and timed in the relay, by name), so
# that the round trips a change adds show both timed and counted, apart
# from what the server spends on them.
#
#   round_trip.sh A [B]     A: a build from before the change to measure,
#                           such as the build/cmd_upload of a checkout of
#                           the commit before it; B: default build/cmd_upload
#
# Builds neither: build them first (scripts/test.sh or cmake). The relay is
# bench/delayed_relay.py, on 127.0.0.1 only (this kernel has no netem).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
a=$(realpath "${1:?usage: round_trip.sh A [B] (A: the build to compare with)}")
b=$(realpath "${2:-build/cmd_upload}")
runs=${RUNS:-5}
rows=${ROWS:-20000}
rtt=${RTT:-20}

. scripts/internal/common.sh
trap_failures
ensure_packages python3-pymongo
for program in "$a" "$b"; do
  [ -x "$program" ] || { echo "$0: no program $program: build it first" >&2; exit 1; }
done

load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"; }
echo "machine: $(machine_summary), $(load)"
work=$(mktemp -d)
start_local_server "$work"
port=$(cat "$work/server.port")
# The relay goes before the server does (start_local_server's trap stops
# the server and removes $work).
eval "set -- $(trap -p EXIT)"
stop_server=$3
# shellcheck disable=SC2064  # the paths are fixed now, on purpose
trap "[ ! -f '$work/relay.pid' ] || kill \"\$(cat '$work/relay.pid')\" 2>/dev/null || true; $stop_server" EXIT
/usr/bin/python3 bench/delayed_relay.py --to "$port" --rtt "$rtt" \
  --port-file "$work/relay.port" --log "$work/commands" &
echo $! >"$work/relay.pid"
for _ in $(seq 100); do
  [ -s "$work/relay.port" ] && break
  sleep 0.1
done
relayed="mongodb://127.0.0.1:$(cat "$work/relay.port")/"
direct=$uri

# The relay's delay, checked: pings through it and without it.
/usr/bin/python3 - "$relayed" "$direct" >"$work/ping" <<'PY'
import statistics, sys, time
import pymongo
for uri in sys.argv[1:]:
    client = pymongo.MongoClient(uri, directConnection=True)
    client.admin.command("ping")
    times = []
    for _ in range(30):
        start = time.perf_counter()
        client.admin.command("ping")
        times.append(time.perf_counter() - start)
    client.close()
    print(f"{statistics.median(times) * 1e3:.2f} {min(times) * 1e3:.2f} {max(times) * 1e3:.2f}")
PY

/usr/bin/python3 tools/make_sample_data.py "$work/data" --faculty 1 --student "$rows" >/dev/null
rm -f "$work/data/student_answer_pool.json" # the pool is not part of the comparison

# measure SIDE PATH: one run of build SIDE (a or b) over PATH (relayed or
# direct); appends its wall seconds to $work/SIDE-PATH and, relayed, the
# commands it sent, one a line (connection number, name), to
# $work/SIDE-commands-N.
measure() {
  local side=$1 path=$2 program=$a string=$direct before start end
  [ "$side" = a ] || program=$b
  [ "$path" = direct ] || string=$relayed
  before=$(wc -l <"$work/commands")
  # The shell's clock, to the microsecond: GNU time's wall seconds come in
  # hundredths, half a round trip.
  start=$EPOCHREALTIME
  if ! (cd "$work/data" && MONGODB_URI=$string exec "$program" -type student >"$work/out" 2>&1); then
    cat "$work/out" >&2
    echo "$0: $program failed ($path)" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  echo "$start $end" >>"$work/$side-$path"
  if [ "$path" = relayed ]; then
    sleep 0.2 # a last command the relay has yet to log is this run's
    tail -n +"$((before + 1))" "$work/commands" >"$work/$side-commands-$run"
  fi
}

for run in $(seq "$runs"); do
  order="a b"
  [ $((run % 2)) = 1 ] || order="b a"
  for path in relayed direct; do
    for side in $order; do
      measure "$side" "$path"
    done
  done
done

/usr/bin/python3 - "$work" "$a" "$b" "$runs" "$rows" "$rtt" <<'PY'
import collections, statistics, sys
work, a, b, runs, rows, rtt = sys.argv[1:]
runs, rows, rtt = int(runs), int(rows), float(rtt)
(ping, ping_min, ping_max), (direct_ping, _, _) = (
    map(float, line.split()) for line in open(f"{work}/ping"))
print(f"relay set to {rtt:g} ms; ping through it: median {ping:.2f} ms "
      f"(min {ping_min:.2f}, max {ping_max:.2f}, 30 pings), without it {direct_ping:.2f} ms")

def walls(name):
    return [end - start for start, end in (map(float, line.split()) for line in open(f"{work}/{name}"))]

def commands(side):
    """The first run's commands by name, every run's server milliseconds by
    name, the first run's connections; whether all runs sent the same."""
    runs_sent, server = [], collections.defaultdict(list)
    for run in range(1, runs + 1):
        lines = [line.split() for line in open(f"{work}/{side}-commands-{run}")]
        runs_sent.append((collections.Counter(name for _, name, _ in lines),
                          len({connection for connection, _, _ in lines})))
        for _, name, took in lines:
            if took != "-":
                server[name].append(float(took))
        server["(a run, all)"].append(sum(float(t) for _, _, t in lines if t != "-"))
    return runs_sent[0][0], server, runs_sent[0][1], all(r == runs_sent[0] for r in runs_sent)

wall = {(side, path): walls(f"{side}-{path}") for side in "ab" for path in ("relayed", "direct")}
median = {key: statistics.median(values) for key, values in wall.items()}
sent = {side: commands(side) for side in "ab"}
print(f"{rows:,} student rows, medians of {runs} runs each, taking turns")
print(f"{'':4}{'relayed s':>10}{'direct s':>10}{'commands':>10}{'inserts':>9}{'conns':>7}  program")
for side, program in (("a", a), ("b", b)):
    count, _, connections, same = sent[side]
    print(f"{side.upper():4}{median[side, 'relayed']:10.3f}{median[side, 'direct']:10.3f}"
          f"{sum(count.values()):10}{count['insert']:9}{connections:7}  {program}"
          + ("" if same else "  (the count varied from run to run)"))
for key in sorted(wall):
    print(f"wall {key[0].upper()} {key[1]:8}", " ".join(f"{w:.3f}" for w in wall[key]))
relayed = median["b", "relayed"] - median["a", "relayed"]
direct = median["b", "direct"] - median["a", "direct"]
print(f"B-A relayed {relayed:+.3f} s = {relayed * 1e3 / rtt:+.1f} round trips of {rtt:g} ms")
print(f"B-A direct  {direct:+.3f} s")
print(f"B-A relayed minus B-A direct {relayed - direct:+.3f} s"
      f" = {(relayed - direct) * 1e3 / rtt:+.1f} round trips of {rtt:g} ms")
names = sorted(set(sent["a"][0]) | set(sent["b"][0]))
print("commands a run sent, and the server's median milliseconds for one:")
print(f"{'':22}{'A':>5}{'B':>5}{'B-A':>5}{'A ms':>9}{'B ms':>9}")
def server_ms(side, name):
    took = sent[side][1].get(name)
    return f"{statistics.median(took):9.2f}" if took else f"{'':9}"
for name in names + ["(a run, all)"]:
    ca, cb = sent["a"][0][name], sent["b"][0][name]
    if name.startswith("("):
        ca, cb = sum(sent["a"][0].values()), sum(sent["b"][0].values())
    print(f"{name:22}{ca:5}{cb:5}{cb - ca:+5}{server_ms('a', name)}{server_ms('b', name)}")
added = sum(sent["b"][0].values()) - sum(sent["a"][0].values())
server = (statistics.median(sent["b"][1]["(a run, all)"])
          - statistics.median(sent["a"][1]["(a run, all)"])) / 1e3
print(f"accounted: {added:+d} commands x {ping:.2f} ms ping = {added * ping / 1e3:+.3f} s,"
      f" and the server's time B-A {server:+.3f} s: {added * ping / 1e3 + server:+.3f} s"
      f" against B-A relayed {relayed:+.3f} s")
PY
echo "at the end: $(load)"
