#!/usr/bin/env bash
# Builds the local test server, the pinned FerretDB (scripts/pins.env), from
# the Go module proxy and prints the path of its binary. Quick when the
# binary is already there.
#
# Needs a `go` command on the PATH, of any release that knows modules (Debian
# 12's golang-go will do). FerretDB's go.mod asks for a newer Go
# (its `toolchain` line, else its `go` line); where the `go` on the PATH is
# older, that release of Go is fetched through the same proxy, as the module
# golang.org/toolchain, and kept in $tools/go/<release> for the next build.
#
# The module as served carries no build/version/version.txt, and a server built
# from it with a plain `go install` refuses to start; so the module source is
# downloaded, the file is written into a scratch copy, and the copy is built.
set -euo pipefail
. "$(dirname "$0")/common.sh"
trap_failures

version=$FERRETDB_VERSION
tools=$tools_folder
binary=$tools/bin/ferretdb-$version
if [ -x "$binary" ]; then
  echo "$binary"
  exit 0
fi
command -v go >/dev/null || {
  echo "build_ferretdb: a Go toolchain (go) is needed; on Debian: apt-get install golang-go" >&2
  exit 1
}

mkdir -p "$tools/bin"
# One build at a time in a tools folder: the others wait, then find it.
exec 9>"$tools/bin/.ferretdb-$version.lock"
flock 9
if [ -x "$binary" ]; then
  echo "$binary"
  exit 0
fi
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

# module_dir MODULE@VERSION: downloads the module into Go's module cache (read
# only there) and prints the folder that holds it.
module_dir() {
  local dir
  dir=$(go mod download -json "$1" | sed -n 's/^[[:space:]]*"Dir": "\(.*\)",$/\1/p')
  [ -d "$dir" ] || { echo "build_ferretdb: the download of $1 failed" >&2; return 1; }
  echo "$dir"
}

source_dir=$(module_dir "github.com/FerretDB/FerretDB@$version")

# The release of Go that go.mod asks for: goX.Y.Z from "toolchain goX.Y.Z",
# else goX.Y.0 from "go X.Y" (a release's first version is .0 since Go 1.21).
wanted=$(sed -n 's/^toolchain \(go[0-9][^[:space:]]*\)$/\1/p' "$source_dir/go.mod")
if [ -z "$wanted" ]; then
  wanted=go$(sed -n 's/^go \([0-9][^[:space:]]*\)$/\1/p' "$source_dir/go.mod")
  [[ $wanted =~ ^go1\.[0-9]+$ ]] && wanted=$wanted.0
fi
[[ $wanted =~ ^go[0-9] ]] || { echo "build_ferretdb: no Go release named in FerretDB's go.mod" >&2; exit 1; }

# The go on the PATH builds when it is that release or a newer one.
go_command=go
have=$(go env GOVERSION)
if [ "$(printf '%s\n%s\n' "${have#go}" "${wanted#go}" | sort -V | head -n 1)" != "${wanted#go}" ]; then
  toolchain=$tools/go/$wanted
  if [ ! -x "$toolchain/bin/go" ]; then
    echo "build_ferretdb: $have is older than the $wanted that FerretDB asks for; fetching $wanted" >&2
    platform=$(go env GOOS)-$(go env GOARCH)
    fetched=$(module_dir "golang.org/toolchain@$GO_TOOLCHAIN_MODULE_VERSION-$wanted.$platform")
    # The module's files come without their run bits: a writable copy gets
    # them back, and is put in place whole.
    mkdir -p "$tools/go"
    rm -rf "$toolchain.tmp"
    cp -r "$fetched" "$toolchain.tmp"
    chmod -R u+w "$toolchain.tmp"
    chmod +x "$toolchain.tmp"/bin/* "$toolchain.tmp"/pkg/tool/*/*
    mv "$toolchain.tmp" "$toolchain"
  fi
  go_command=$toolchain/bin/go
fi

cp -r "$source_dir" "$scratch/src"
chmod -R u+w "$scratch/src"
echo "$version" >"$scratch/src/build/version/version.txt"
echo "build_ferretdb: building FerretDB $version with $("$go_command" env GOVERSION) (about a minute)" >&2
# GOTOOLCHAIN=local: the chosen go builds, and fetches no other release itself.
(cd "$scratch/src" && GOTOOLCHAIN=local "$go_command" build -trimpath -o "$binary.tmp" ./cmd/ferretdb)
mv "$binary.tmp" "$binary"
echo "$binary"
