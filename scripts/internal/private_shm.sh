#!/usr/bin/env bash
# Runs a command with a /dev/shm of its own, and fails when the command leaves
# a file of the MongoDB C driver's there:
#
#   private_shm.sh CMD [ARGS...]
#
# The driver keeps counters in /dev/shm/mongoc-<pid> unless told not to, and
# removes the file only when the process cleans the driver up; a process that
# does not leaves it behind for good. In a mount namespace of its own, the
# command sees a fresh, empty /dev/shm, so whatever is there when it ends is
# its own processes' leftovers (other programs on the machine use the host's).
# The command's parts may keep folders of their own there, as the process
# tests' workers do (scripts/internal/private_worker.sh): their files count too.
#
# Needs root. Exits with the command's status, or 1 when it succeeded but
# left such a file.
set -euo pipefail
. "$(dirname "$0")/common.sh"
trap_failures

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }

unshare --mount --propagation private -- /usr/bin/env bash -euc '
  mount -t tmpfs -o mode=1777,size=256m private_shm /dev/shm
  status=0
  "$@" || status=$?
  mapfile -t left < <(find /dev/shm -name "mongoc-*" -printf "%P\n" | sort -V)
  if ((${#left[@]})); then
    echo "private_shm: the MongoDB C driver left ${#left[@]} files in /dev/shm: ${left[*]:0:10}" >&2
    ((status)) || status=1
  fi
  exit "$status"
' private_shm "$@"
