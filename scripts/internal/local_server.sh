#!/usr/bin/env bash
# Runs a throwaway local database server (FerretDB over SQLite) on 127.0.0.1.
#
#   local_server.sh start DIR   starts it with its data and log in DIR, waits
#                               until it answers, prints its connection string
#   local_server.sh stop DIR    stops the server started in DIR
#
# Extra arguments after DIR are passed to the server (TLS, users, ...).
set -euo pipefail
. "$(dirname "$0")/common.sh"
trap_failures

command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [server flags]" >&2; exit 2; }
shift 2

case "$command" in
start)
  binary=$("$(dirname "$0")/build_ferretdb.sh")
  mkdir -p "$dir/data"
  # The log is there before the server starts: the background job opens it
  # only once it runs, which on a loaded machine may be after the first look.
  : >"$dir/server.log"
  # The server binds port 0, so the kernel picks a free port as it binds (a
  # port picked beforehand could be taken by then), and the server logs the
  # one it got: "Listening on TCP 127.0.0.1:PORT...", at level info.
  "$binary" --handler=sqlite --sqlite-url="file:$dir/data/" --state-dir="$dir" \
    --listen-addr=127.0.0.1:0 --telemetry=disable --debug-addr=- \
    --log-level=info "$@" >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  # Up to a minute: a loaded machine may start many servers at once.
  for _ in $(seq 1 1200); do
    port=$(sed -n 's/.*Listening on TCP 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$dir/server.log" | head -n 1)
    if [ -n "$port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port" >"$dir/server.port"
      echo "mongodb://127.0.0.1:$port/"
      exit 0
    fi
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "local_server: the server did not start; its log:" >&2
  cat "$dir/server.log" >&2
  exit 1
  ;;
stop)
  [ -f "$dir/server.pid" ] || exit 0
  pid=$(cat "$dir/server.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/server.pid"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
