#!/usr/bin/env bash
# Builds the MongoDB C driver (libmongoc and libbson) from a release archive
# and prints the folder it is installed in. Quick when that install is there
# already.
#
#   build_mongo_c_driver.sh ARCHIVE    e.g. ../shared/deps/mongo-c-driver-2.5.0.tar.gz
#
# The archive unpacks into a folder named after the release (2.5.0/). The
# install goes to $CMD_UPLOAD_TOOLS/mongo-c-driver-<release> (default
# ~/.cache/cmd_upload/...), with TLS (OpenSSL) and SRV lookups, as the
# tool needs them, and without tests, examples, compression, SASL,
# client-side encryption and documentation. Builds against it take
#   PKG_CONFIG_LIBDIR=<install>/lib/pkgconfig
# (LIBDIR, not PATH, so that the system's driver stays out of sight); the
# binaries built find its libraries through the RPATH CMake gives them.
set -euo pipefail

archive=${1:?usage: build_mongo_c_driver.sh ARCHIVE}
[ -f "$archive" ] || { echo "build_mongo_c_driver: no $archive" >&2; exit 1; }
release=$(basename "$archive" .tar.gz)
release=${release#mongo-c-driver-}
tools=${CMD_UPLOAD_TOOLS:-$HOME/.cache/cmd_upload}
prefix=$tools/mongo-c-driver-$release
# Written last: an install without it was cut short and is redone.
stamp=$prefix/.complete
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$prefix"
tar -xzf "$archive" -C "$scratch"
source_dir=$scratch/$release
[ -f "$source_dir/CMakeLists.txt" ] || { echo "build_mongo_c_driver: no $release/ in $archive" >&2; exit 1; }
echo "build_mongo_c_driver: building the MongoDB C driver $release (about a minute)" >&2
start=$SECONDS
if ! {
  cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_VERSION="$release" \
    -DENABLE_TESTS=OFF -DENABLE_EXAMPLES=OFF -DENABLE_STATIC=OFF -DENABLE_SSL=OPENSSL \
    -DENABLE_SRV=ON -DENABLE_SASL=OFF -DENABLE_ZSTD=OFF -DENABLE_SNAPPY=OFF \
    -DENABLE_CLIENT_SIDE_ENCRYPTION=OFF -DENABLE_MAN_PAGES=OFF -DENABLE_HTML_DOCS=OFF \
    -DENABLE_UNINSTALL=OFF &&
    cmake --build "$scratch/build" -j2 &&
    cmake --install "$scratch/build"
} >"$scratch/build.log" 2>&1; then
  tail -n 50 "$scratch/build.log" >&2
  echo "build_mongo_c_driver: the build of $release failed" >&2
  exit 1
fi
echo "build_mongo_c_driver: built and installed in $((SECONDS - start)) s" >&2
touch "$stamp"
echo "$prefix"
