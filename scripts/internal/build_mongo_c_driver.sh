#!/usr/bin/env bash
# Builds the MongoDB C driver (libmongoc and libbson) from a release archive
# and prints the folder it is installed in. Quick when that install is there
# already.
#
#   build_mongo_c_driver.sh ARCHIVE            e.g. ../shared/deps/$DRIVER_ARCHIVE
#   build_mongo_c_driver.sh --windows ARCHIVE  the same cross-built for 64-bit Windows
#   build_mongo_c_driver.sh --portable-x86_64 ARCHIVE (or --portable-aarch64)
#                                              the same for any Linux (static, musl)
#
# ($DRIVER_ARCHIVE: the pinned one, scripts/pins.env.) The archive unpacks
# into a folder named after the release (<release>/). The install goes to
# the tools folder's mongo-c-driver-<release>-linux-<recipe> (and the like
# for the other targets; $CMD_UPLOAD_TOOLS, by default the one the pins
# name), with TLS (OpenSSL), SRV lookups and wire compression (zstd,
# zlib, snappy), as the tool needs them, and without tests, examples, SASL,
# client-side encryption and documentation. Builds against it take
#   PKG_CONFIG_LIBDIR=<install>/lib/pkgconfig
# (LIBDIR, not PATH, so that the system's driver stays out of sight); the
# binaries built find its libraries through the RPATH CMake gives them.
#
# Every build has the three wire compressors: zlib as the driver bundles it,
# zstd and snappy static from their source archives
# (scripts/internal/build_compression.sh, for the same target). The driver's own
# search would take the host's libzstd and libsnappy (and the Linux line's
# the host's zlib) wherever they are installed: it is confined to the
# compression install (PKG_CONFIG_LIBDIR, CMAKE_FIND_ROOT_PATH, and the
# snappy library and header named outright).
#
# Every build carries the change to the driver's sources in
# scripts/internal/mongo-c-driver-srv-polling.patch (its first lines say
# what it changes, doc/dev/platforms.md why); the build stops when it does
# not apply.
#
# Each install's folder ends in a recipe's number (below), which changes
# with the way it is built, so that an install made the old way is not
# taken for one made the new way.
#
# With --windows the install goes to
# .../mongo-c-driver-<release>-windows-<recipe>:
# static libraries only, built with the mingw-w64 cross compiler
# (cmake/mingw-w64-x86_64.cmake), TLS through Windows' own Secure Channel
# and SRV and TXT lookups through its DNS API. The driver spells some
# Windows headers and libraries in mixed case (Windows.h, WinDNS.h,
# Bcrypt.lib) where mingw-w64 ships them in lower case, so its build
# searches a folder of links under those names first (the installed headers
# name none of them; gcc finds them through CPATH, as a -I would go into
# the compile flags that the driver sends every server in its handshake).
# No path of the building machine goes into the libraries either
# (-ffile-prefix-map), so a program linked with them is the same whoever
# builds it, wherever. Its pkg-config modules name the Windows libraries as
# MSVC does (secur32.lib, -lDnsapi) and leave out Winsock (ws2_32), which
# libbson needs: the install rewrites them as mingw-w64 names them
# (-lsecur32, -ldnsapi) and adds -lws2_32. Builds against it link
# statically (-static), as the Windows build of the tool does.
#
# With --portable-<arch> the install goes to
# .../mongo-c-driver-<release>-<arch>-linux-musl-<recipe>: static libraries only,
# built with zig for <arch>-linux-musl (cmake/zig-linux-musl.cmake) against
# the static OpenSSL in $CMD_UPLOAD_OPENSSL, as scripts/build_portable.sh
# sets them up (it calls this). Its handshake reports no compiler flags,
# and __FILE__ names the source folder as mongo-c-driver-<release>, so that
# no path of the building machine is inside.
set -euo pipefail
. "$(dirname "$0")/common.sh"
trap_failures

target=linux
case "${1:-}" in
  --windows | --portable-x86_64 | --portable-aarch64)
    target=${1#--}
    shift
    ;;
esac
archive=${1:?usage: build_mongo_c_driver.sh [--windows] ARCHIVE}
repo=$(cd "$(dirname "$0")/../.." && pwd)
release=$(basename "$archive" .tar.gz)
release=${release#mongo-c-driver-}
tools=$tools_folder
prefix=$tools/mongo-c-driver-$release
# A build of an older recipe (without compression or the change above; for
# Windows, flags of the building machine in its handshake) is not taken for
# the current one.
windows_recipe=4
recipe=3
case "$target" in
  linux) prefix=$prefix-linux-$recipe ;;
  portable-*) prefix=$prefix-${target#portable-}-linux-musl-$recipe ;;
  *) prefix=$prefix-$target-$windows_recipe ;;
esac
# The compression libraries first: the install names their folder (its
# pkg-config modules link them), and is redone when that changes (their
# recipe, their versions).
compression=$("$repo/scripts/internal/build_compression.sh" "$target")
# Written last, with that folder in it: an install without it was cut short
# and is redone. One that is there serves a checkout without the archive too
# (a scratch copy).
stamp=$prefix/.complete
complete() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$compression" ]; }
if complete; then
  echo "$prefix"
  exit 0
fi
# One build of an install at a time (the tools folder is shared by
# whatever runs at once): the others wait here, then find it complete.
mkdir -p "$tools"
exec 9>"$prefix.lock"
flock 9
if complete; then
  echo "$prefix"
  exit 0
fi
[ -f "$archive" ] || { echo "build_mongo_c_driver: no $archive" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$prefix"
tar -xzf "$archive" -C "$scratch"
source_dir=$scratch/$release
# The compiler the handshake names: its name, not its path on this machine.
[ "$target" = "${target#portable-}" ] || sed -i "s/^set (MONGOC_CC .*/set (MONGOC_CC zig-cc)/" "$source_dir/src/libmongoc/CMakeLists.txt"
[ -f "$source_dir/CMakeLists.txt" ] || { echo "build_mongo_c_driver: no $release/ in $archive" >&2; exit 1; }
patch -p1 --forward --batch --quiet -d "$source_dir" <"$repo/scripts/internal/mongo-c-driver-srv-polling.patch" ||
  { echo "build_mongo_c_driver: scripts/internal/mongo-c-driver-srv-polling.patch does not apply to $release" >&2; exit 1; }

common=(
  -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_VERSION="$release" -DENABLE_TESTS=OFF -DENABLE_EXAMPLES=OFF
  -DENABLE_SRV=ON -DENABLE_SASL=OFF -DENABLE_ZLIB=BUNDLED -DENABLE_ZSTD=ON -DENABLE_SNAPPY=ON
  -DSNAPPY_INCLUDE_DIRS="$compression/include" -DSNAPPY_LIBRARIES="$compression/lib/libsnappy.a"
  -DENABLE_CLIENT_SIDE_ENCRYPTION=OFF -DENABLE_MAN_PAGES=OFF -DENABLE_HTML_DOCS=OFF
  -DENABLE_UNINSTALL=OFF
)
# zstd through its pkg-config module, and only the compression install's.
export PKG_CONFIG_LIBDIR=$compression/lib/pkgconfig PKG_CONFIG_PATH=
if [ "$target" = linux ]; then
  # snappy is C++: the shared library takes the C++ runtime it needs.
  options=(-DENABLE_STATIC=OFF -DENABLE_SSL=OPENSSL -DSNAPPY_LIBRARIES="$compression/lib/libsnappy.a;stdc++")
elif [ "$target" != windows ]; then
  export CMD_UPLOAD_ZIG_ARCH=${target#portable-}
  export CMD_UPLOAD_PREFIX_MAPS="$source_dir=mongo-c-driver-$release $scratch/build=mongo-c-driver-$release"
  options=(
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/zig-linux-musl.cmake" -DCMAKE_FIND_ROOT_PATH="$CMD_UPLOAD_OPENSSL;$compression"
    -DCMAKE_BUILD_TYPE=Release -DENABLE_STATIC=ON -DENABLE_SHARED=OFF -DENABLE_SSL=OPENSSL
    -DOPENSSL_ROOT_DIR="$CMD_UPLOAD_OPENSSL" -DOPENSSL_USE_STATIC_LIBS=ON
    -DENABLE_MONGODB_AWS_AUTH=OFF -DENABLE_SHM_COUNTERS=OFF -DMONGO_USE_LLD=OFF -DBUILD_TESTING=OFF
  )
else
  # The links go in first: the driver's own configure checks need them.
  mingw_case=$scratch/mingw-case
  mingw=/usr/x86_64-w64-mingw32
  mkdir -p "$mingw_case"
  for name in Windows.h WinDNS.h Mstcpip.h; do
    ln -s "$mingw/include/${name,,}" "$mingw_case/$name"
  done
  export CPATH=$mingw_case
  # No counters file on Windows (the default follows the building system);
  # lld is not part of the cross compiler. CMAKE_C_FLAGS and the linker
  # flags stay empty, as the driver writes them into its handshake: the
  # prefix map goes with the build type's flags (CMake's defaults for
  # RelWithDebInfo, and the map), and the one configure check that links a
  # library under a mixed-case name (Bcrypt.lib) is answered here, as
  # mingw-w64's bcrypt has BCryptDeriveKeyPBKDF2.
  options=(
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DENABLE_STATIC=ON
    -DENABLE_SHARED=OFF -DENABLE_SSL=WINDOWS -DENABLE_MONGODB_AWS_AUTH=OFF -DCMAKE_FIND_ROOT_PATH="$compression"
    -DENABLE_SHM_COUNTERS=OFF -DMONGO_USE_LLD=OFF -DBUILD_TESTING=OFF
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG -ffile-prefix-map=$scratch/="
    -DHAVE_BCRYPT_PBKDF2=1
  )
fi

echo "build_mongo_c_driver: building the MongoDB C driver $release for $target (about a minute)" >&2
start=$SECONDS
if ! {
  cmake -S "$source_dir" -B "$scratch/build" "${common[@]}" "${options[@]}" &&
    cmake --build "$scratch/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" &&
    cmake --install "$scratch/build"
} >"$scratch/build.log" 2>&1; then
  tail -n 50 "$scratch/build.log" >&2
  echo "build_mongo_c_driver: the build of $release for $target failed" >&2
  exit 1
fi
if [ "$target" = windows ]; then
  # secur32.lib -> -lsecur32, Bcrypt.lib -> -lbcrypt, -lDnsapi -> -ldnsapi;
  # and the archives by -L and -l, which CMake's pkg-config module keeps in
  # order (it would put a path to an archive in front of the objects).
  sed -i -E '/^Libs:/{s/(^|[[:space:]])([A-Za-z0-9_]+)\.lib\b/\1-l\2/g; s/-l([A-Za-z0-9_]+)/-l\L\1/g;
    s#\$\{libdir\}/lib([A-Za-z0-9_]+)\.a#-L${libdir} -l\1#g}' "$prefix"/lib/pkgconfig/*-static.pc
  sed -i -E '/^Libs:/s/$/ -lws2_32/' "$prefix"/lib/pkgconfig/bson*-static.pc
fi
# All three compressors, and none of them the host's.
for name in ZLIB ZSTD SNAPPY; do
  grep -q "^#define MONGOC_ENABLE_COMPRESSION_$name 1$" "$prefix"/include/mongoc-*/mongoc/mongoc-config.h || {
    echo "build_mongo_c_driver: the build of $release for $target has no ${name,,} compression" >&2
    exit 1
  }
done
# The Linux line's shared library holds them (their functions are defined in
# it) and loads none of the host's.
if [ "$target" = linux ]; then
  if ldd "$prefix"/lib/libmongoc2.so | grep -Eq 'lib(zstd|snappy|z)\.so' ||
    [ "$(nm -D --defined-only "$prefix"/lib/libmongoc2.so | grep -Ec ' T (ZSTD_compress|snappy_compress)$')" != 2 ]; then
    echo "build_mongo_c_driver: $prefix/lib/libmongoc2.so does not hold zstd and snappy, or loads the host's" >&2
    exit 1
  fi
fi
echo "build_mongo_c_driver: built and installed in $((SECONDS - start)) s" >&2
echo "$compression" >"$stamp"
echo "$prefix"
