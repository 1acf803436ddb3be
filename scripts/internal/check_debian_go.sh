#!/usr/bin/env bash
# Checks that the local test server builds on a plain Debian 12 machine,
# whose only Go is Debian's golang-go (Go 1.19, older than FerretDB asks for):
# scripts/internal/build_ferretdb.sh runs with every other `go` taken off
# the PATH, into a scratch tools folder, so it must fetch the Go release that FerretDB's
# go.mod names with Debian's Go and build the server with that; the server
# built must then start and answer.
#
# Go's module and build caches are the machine's: after the first run the
# fetch comes from the module cache and the build mostly from the build cache
# (seconds rather than a minute), but every step runs each time.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/internal/common.sh
trap_failures
ensure_packages golang-go

# The PATH without the folders that hold another go than Debian's.
debian_path=
IFS=: read -ra folders <<<"$PATH"
for folder in "${folders[@]}"; do
  if [ -x "$folder/go" ] && [[ $(readlink -f "$folder/go") != /usr/lib/go-*/bin/go ]]; then
    continue
  fi
  debian_path=${debian_path:+$debian_path:}$folder
done
debian_go=$(PATH=$debian_path command -v go) ||
  { echo "check_debian_go: Debian's go is not on the PATH" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'scripts/internal/local_server.sh stop "$scratch/server" 2>/dev/null; chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
start=$SECONDS
binary=$(env -u GOROOT PATH="$debian_path" CMD_UPLOAD_TOOLS="$scratch/tools" scripts/internal/build_ferretdb.sh 2>"$scratch/build.log") ||
  { cat "$scratch/build.log" >&2; echo "check_debian_go: FerretDB does not build with Debian's Go" >&2; exit 1; }
seconds=$((SECONDS - start))
go_release=$(sed -n 's/^build_ferretdb: building FerretDB .* with \(go[^ ]*\) .*/\1/p' "$scratch/build.log")
fetched=$(find "$scratch/tools/go" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null)
if [ -z "$go_release" ] || [ "$fetched" != "$go_release" ]; then
  cat "$scratch/build.log" >&2
  echo "check_debian_go: the build did not go through a Go release fetched by Debian's Go" >&2
  exit 1
fi
uri=$(CMD_UPLOAD_TOOLS="$scratch/tools" scripts/internal/local_server.sh start "$scratch/server")
echo "FerretDB built in ${seconds} s with $go_release, fetched by $("$debian_go" version | cut -d' ' -f3) ($debian_go); it answers at $uri"
