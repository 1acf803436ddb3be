#!/usr/bin/env bash
# Builds the local test server, FerretDB v1.24.2, from the Go module proxy and
# prints the path of its binary. Quick when the binary is already there.
#
# The module as served carries no build/version/version.txt, and a server built
# from it with a plain `go install` refuses to start; so the module source is
# downloaded, the file is written into a scratch copy, and the copy is built.
set -euo pipefail

version=v1.24.2
tools=${CMD_UPLOAD_TOOLS:-$HOME/.cache/cmd_upload}
binary=$tools/bin/ferretdb-$version
if [ -x "$binary" ]; then
  echo "$binary"
  exit 0
fi
command -v go >/dev/null || { echo "build_ferretdb: the Go toolchain (go) is needed" >&2; exit 1; }

mkdir -p "$tools/bin"
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
module_dir=$(go mod download -json "github.com/FerretDB/FerretDB@$version" |
  sed -n 's/^[[:space:]]*"Dir": "\(.*\)",$/\1/p')
[ -d "$module_dir" ] || { echo "build_ferretdb: module download failed" >&2; exit 1; }
cp -r "$module_dir" "$scratch/src"
chmod -R u+w "$scratch/src"
echo "$version" >"$scratch/src/build/version/version.txt"
echo "build_ferretdb: building FerretDB $version (about a minute)" >&2
(cd "$scratch/src" && go build -trimpath -o "$binary.tmp" ./cmd/ferretdb)
mv "$binary.tmp" "$binary"
echo "$binary"
