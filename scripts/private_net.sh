#!/usr/bin/env bash
# Runs a command in a private network and mount namespace:
#
#   private_net.sh CMD [ARGS...]
#
# Inside, only the loopback interface exists (and is up), and /etc/resolv.conf
# is replaced, for the namespace alone, by one naming 127.0.0.1 as the only
# name server. Name lookups (SRV and TXT included) therefore go to whatever
# DNS server the command starts on 127.0.0.1:53, and no packet can leave the
# machine; the host's own network and resolver stay as they are. Needs root
# (or unprivileged user namespaces, with `unshare -r`).
#
# Exits with the command's status.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }
command -v unshare >/dev/null || { echo "private_net: unshare (util-linux) is needed" >&2; exit 1; }
command -v ip >/dev/null || { echo "private_net: ip (iproute2) is needed" >&2; exit 1; }

resolv=$(mktemp "${TMPDIR:-/tmp}/private_net.resolv.XXXXXX")
trap 'rm -f "$resolv"' EXIT
printf 'nameserver 127.0.0.1\n' >"$resolv"
chmod 644 "$resolv"

status=0
# Mount propagation is private in the new namespace, so the bind mount is
# seen by the command only.
unshare --mount --net --propagation private -- /usr/bin/env bash -euc '
  resolv=$1
  shift
  ip link set lo up
  mount --bind "$resolv" /etc/resolv.conf
  exec "$@"
' private_net "$resolv" "$@" || status=$?
exit "$status"
