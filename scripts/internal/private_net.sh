#!/usr/bin/env bash
# Runs a command in a private network, mount and PID namespace:
#
#   private_net.sh CMD [ARGS...]
#
# Inside, only the loopback interface exists (and is up), and /etc/resolv.conf
# is replaced, for the namespace alone, by one naming 127.0.0.1 as the only
# name server. Name lookups (SRV and TXT included) therefore go to whatever
# DNS server the command starts on 127.0.0.1:53, and no packet can leave the
# machine; the host's own network and resolver stay as they are. /dev/shm is
# a fresh, private one too, so that what the command leaves there stays
# apart from the host's (and from other runs').
#
# Every process the command leaves behind (servers, dnsmasq) ends with the
# namespace: when the command exits, or when this script is killed.
#
# Needs root. Exits with the command's status.
set -euo pipefail
. "$(dirname "$0")/common.sh"
trap_failures

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }
for tool in unshare ip mount; do
  command -v "$tool" >/dev/null || { echo "private_net: $tool is needed" >&2; exit 1; }
done

resolv=$(mktemp "${TMPDIR:-/tmp}/private_net.resolv.XXXXXX")
trap 'rm -f "$resolv"' EXIT
printf 'nameserver 127.0.0.1\n' >"$resolv"
chmod 644 "$resolv"

status=0
# Mount propagation is private in the new namespace, so the bind mount is
# seen inside only. The shell stays as the namespace's first process and
# runs the command as its child: when the shell ends, so does everything
# else inside, and --kill-child ends the shell if unshare itself is killed.
unshare --mount --net --pid --fork --mount-proc --kill-child --propagation private -- \
  /usr/bin/env bash -euc '
    resolv=$1
    shift
    ip link set lo up
    mount --bind "$resolv" /etc/resolv.conf
    mount -t tmpfs -o mode=1777,size=256m private_shm /dev/shm
    "$@"
  ' private_net "$resolv" "$@" || status=$?
exit "$status"
