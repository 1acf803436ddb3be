#!/usr/bin/env bash
# The Python of one pytest-xdist worker, in network and mount namespaces of
# its own; execnet starts it in place of Python:
#
#   pytest --dist loadgroup --tx 8*popen//python=scripts/internal/private_worker.sh ...
#
# so that tests running side by side share no port, no name server and no
# /dev/shm. Inside, only the loopback interface exists (and is up),
# /etc/resolv.conf names 127.0.0.1 alone (a test's own DNS server owns port
# 53 there), and /dev/shm is a fresh, empty folder of the caller's /dev/shm.
# The folder stays when the worker ends, so that a caller that checks what
# was left in its /dev/shm (scripts/internal/private_shm.sh) sees every worker's
# leftovers: run it only where /dev/shm is a private one, under
# scripts/internal/private_shm.sh or scripts/internal/private_net.sh.
#
# The worker stays in the caller's PID namespace: under
# scripts/internal/private_net.sh, what it leaves running ends with the
# caller's.
# (Wine's server makes the sockets of its programs in its own network
# namespace, so the Windows build's workers share the caller's network.)
#
# Needs root. Execs /usr/bin/python3 with the arguments given.
set -euo pipefail

exec unshare --net --mount --propagation private -- /usr/bin/env bash -euc '
  ip link set lo up
  # A folder of the caller'"'"'s /dev/shm holds what the worker'"'"'s mounts show
  # (a mount needs its source to stay), and goes with that /dev/shm.
  own=$(mktemp -d /dev/shm/worker.XXXXXX)
  printf "nameserver 127.0.0.1\n" >"$own/resolv.conf"
  chmod 644 "$own/resolv.conf"
  mount --bind "$own/resolv.conf" /etc/resolv.conf
  mkdir -m 1777 "$own/shm"
  mount --bind "$own/shm" /dev/shm
  exec /usr/bin/python3 "$@"
' private_worker "$@"
