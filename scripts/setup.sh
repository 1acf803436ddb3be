#!/usr/bin/env bash
# Installs everything that building, testing and the demo need, and does
# nothing when it is all in place already:
#   - Debian packages: compiler, CMake, make, the MongoDB C driver,
#     GoogleTest, Debian's Python 3 (/usr/bin/python3) with pymongo, pytest,
#     pytest-xdist (the process tests side by side) and mockupdb, clang-format, clang-tidy and clang (for fuzzing), dnsmasq
#     and openssl, groff and mandoc (to check the manual page), man-db,
#     dpkg-dev and file (for the Debian package's dependencies), lintian (to
#     check the package), time (GNU time, for the benchmarks' peak
#     memory), and Debian's Go (golang-go) where no `go` is on the PATH,
#     with ca-certificates for its downloads;
#   - the local test server, FerretDB v1.24.2, built from the Go module proxy
#     into $CMD_UPLOAD_TOOLS/bin (default ~/.cache/cmd_upload/bin), with the
#     Go release its go.mod asks for, which Debian's Go fetches when it is
#     older (scripts/build_ferretdb.sh).
set -euo pipefail
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

packages=(
  g++ cmake ninja-build make pkg-config git
  libmongoc-dev libbson-dev libmongoc-doc
  libgtest-dev googletest libbenchmark-dev
  python3 python3-pymongo python3-pytest python3-pytest-xdist python3-mockupdb
  clang-format clang-tidy-16 clang-16 libclang-rt-16-dev
  dnsmasq-base openssl iproute2 util-linux
  groff-base mandoc man-db dpkg-dev file lintian time ca-certificates
)
command -v go >/dev/null || packages+=(golang-go)
ensure_packages "${packages[@]}"

"$(dirname "$0")/build_ferretdb.sh" >/dev/null
