#!/usr/bin/env bash
# Runs a Windows program under Wine, as the tests run the Windows build:
#
#   wine.sh PROGRAM.exe [ARGS...]    runs it; its exit status is the program's
#   wine.sh --start                  makes the Wine prefix when it is missing
#                                    and starts a Wine server that stays
#   wine.sh --stop                   stops that server
#
# The Wine prefix (Wine's C: drive and registry) is the project's own,
# wine/ in the tools folder ($CMD_UPLOAD_TOOLS, by default the one that
# scripts/pins.env names), made on first
# use. Wine's own messages stay off the program's standard error
# (WINEDEBUG=-all), and Wine reads the command line and the environment as
# UTF-8 (LC_ALL=C.UTF-8), as a user's Windows passes them on as UTF-16.
#
# Every Windows program starts with the address randomization of Linux off
# (setarch --addr-no-randomize). Windows' shared data page must sit at
# 0x7ffe0000, and Debian's Wine has no preloader to keep that address free:
# it loads wine64 at 0x7d000000, and the kernel starts the heap of a
# program at a random place up to 1 GiB after its end, now and then just
# below 0x7ffe0000. That start fails with status 1 and no word said (a
# Wine trace that WINEDEBUG=-all silences), which reads as the program's own
# exit status 1. Without randomization the heap starts right after wine64.
#
# A Wine server that stays up serves every program run meanwhile: without
# it, each run would start one, with Wine's own services, that linger after
# the program ends, holding on to its standard output and error.
set -euo pipefail
. "$(dirname "$0")/common.sh"
trap_failures

tools=$tools_folder
export WINEPREFIX=$tools/wine WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine=(setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64)
wineserver=/usr/lib/wine/wineserver

case "${1:-}" in
--start)
  # One process at a time makes the prefix; the lock is let go before
  # the server that stays is started, which would hold it.
  mkdir -p "$tools"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine: making the Wine prefix $WINEPREFIX" >&2
      "${wine[@]}" wineboot --init >/dev/null 2>&1
      "$wineserver" --wait
    fi
  ) 9>"$WINEPREFIX.lock"
  "$wineserver" --persistent </dev/null >/dev/null 2>&1
  # The first program of a new Wine server starts Wine's own services, which
  # stay and would hold on to its standard output and error: here they get
  # nothing to hold.
  "${wine[@]}" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
  ;;
--stop)
  "$wineserver" --kill >/dev/null 2>&1 || true
  ;;
"")
  echo "usage: wine.sh PROGRAM.exe [ARGS...] | --start | --stop" >&2
  exit 2
  ;;
*)
  exec "${wine[@]}" "$@"
  ;;
esac
