#!/usr/bin/env bash
# Installs everything that building, testing and the demo need, and does
# nothing when it is all in place already:
#   - Debian packages: compiler, CMake, make, the MongoDB C driver,
#     GoogleTest, Debian's Python 3 (/usr/bin/python3) with pymongo, pytest,
#     pytest-xdist (the process tests side by side), mockupdb, zstandard and
#     snappy (the compressing peer of the tests), clang-format, clang-tidy and clang (for fuzzing), dnsmasq
#     and openssl, groff and mandoc (to check the manual page), man-db,
#     dpkg-dev and file (for the Debian package's dependencies), lintian (to
#     check the package), time (GNU time, for the benchmarks' peak
#     memory), and Debian's Go (golang-go) where no `go` is on the PATH,
#     with ca-certificates for its downloads;
#   - with --test-parts, what the other parts of scripts/test.sh install
#     besides (listed below), so that apt runs once, before the parts run
#     side by side;
#   - the local test server, FerretDB v1.24.2, built from the Go module proxy
#     into $CMD_UPLOAD_TOOLS/bin (default ~/.cache/cmd_upload/bin), with the
#     Go release its go.mod asks for, which Debian's Go fetches when it is
#     older (scripts/build_ferretdb.sh).
set -euo pipefail
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
trap_failures

packages=(
  g++ cmake ninja-build make pkg-config git
  libmongoc-dev libbson-dev libmongoc-doc
  libgtest-dev googletest libbenchmark-dev
  python3 python3-pymongo python3-pytest python3-pytest-xdist python3-mockupdb
  python3-zstandard python3-snappy
  clang-format clang-tidy-16 clang-16 libclang-rt-16-dev
  dnsmasq-base openssl iproute2 util-linux
  groff-base mandoc man-db dpkg-dev file lintian time ca-certificates
)
command -v go >/dev/null || packages+=(golang-go)
if [ "${1:-}" = --test-parts ]; then
  # What each part's own ensure_packages asks for, gathered: every part's
  # script still installs what it needs when run alone.
  packages+=(
    ccache                                                    # the test builds' compiler cache
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 python3-pefile  # build_windows.sh
    perl python3-venv                                         # build_portable.sh (OpenSSL, zig)
    qemu-user-static                                          # the aarch64 program's rehearsal
    golang-go                                                 # check_debian_go.sh
    gnupg osslsigncode                                        # release.sh's signing (check_release.sh)
  )
fi
ensure_packages "${packages[@]}"

"$(dirname "$0")/build_ferretdb.sh" >/dev/null
