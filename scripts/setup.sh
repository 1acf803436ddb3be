#!/usr/bin/env bash
# Installs everything that building, testing and the demo need, and does
# nothing when it is all in place already:
#   - Debian packages: compiler, CMake, the MongoDB C driver, GoogleTest,
#     Debian's Python 3 (/usr/bin/python3) with pymongo, pytest and mockupdb,
#     clang-format, dnsmasq and openssl;
#   - the local test server, FerretDB v1.24.2, built from the Go module proxy
#     into $CMD_UPLOAD_TOOLS/bin (default ~/.cache/cmd_upload/bin).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libmongoc-dev libbson-dev libmongoc-doc
  libgtest-dev googletest libbenchmark-dev
  python3 python3-pymongo python3-pytest python3-mockupdb
  clang-format clang-tidy-16 dnsmasq-base openssl iproute2 util-linux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

"$(dirname "$0")/build_ferretdb.sh" >/dev/null
