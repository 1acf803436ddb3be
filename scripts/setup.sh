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
#   - with --test-parts, what the parts of scripts/test.sh need besides (the
#     table of parts, scripts/internal/parts.txt, names them), so that apt
#     runs once, before the parts run side by side;
#   - the local test server, the pinned FerretDB (scripts/pins.env), built
#     from the Go module proxy into the tools folder's bin/ ($CMD_UPLOAD_TOOLS,
#     by default the folder in the home folder that the pins name), with the
#     Go release its go.mod asks for, which Debian's Go fetches when it is
#     older (scripts/internal/build_ferretdb.sh).
#
#   setup.sh [--test-parts] [--list]
#
# --list prints the Debian packages it would see to, one a line, and
# installs nothing.
set -euo pipefail
# shellcheck source=internal/common.sh
. "$(dirname "$0")/internal/common.sh"
trap_failures

packages=(
  g++ cmake ninja-build make pkg-config git patch
  libmongoc-dev libbson-dev libmongoc-doc
  libgtest-dev googletest libbenchmark-dev
  python3 python3-pymongo python3-pytest python3-pytest-xdist python3-mockupdb
  python3-zstandard python3-snappy
  clang-format clang-tidy-16 clang-16 libclang-rt-16-dev
  dnsmasq-base openssl iproute2 util-linux
  groff-base mandoc man-db dpkg-dev file lintian time ca-certificates
)
command -v go >/dev/null || packages+=(golang-go)
test_parts=no
list=no
for argument in "$@"; do
  case $argument in
    --test-parts) test_parts=yes ;;
    --list) list=yes ;;
    *)
      echo "usage: setup.sh [--test-parts] [--list]" >&2
      exit 2
      ;;
  esac
done
if [ "$test_parts" = yes ]; then
  # What the parts need besides, from the table of parts: each part's
  # packages are also installed by scripts/internal/test_part.sh, and each
  # script still installs what it needs when run alone.
  # shellcheck disable=SC2207  # package names, split by spaces
  packages+=($(parts_table | awk -F'\t' '$4 != "-" { print $4 }'))
fi
if [ "$list" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
ensure_packages "${packages[@]}"

"$(dirname "$0")/internal/build_ferretdb.sh" >/dev/null
