#!/usr/bin/env bash
# Builds the wire compression libraries the pinned MongoDB C driver's builds
# link in, zstd and snappy, static, from their source archives, and prints
# the folder they are installed in. Quick when that install is there already.
#
#   build_compression.sh linux|windows|portable-x86_64|portable-aarch64
#
# The archives are the packages of Rust's registry that carry each
# library's own sources (scripts/pins.env names them, with their SHA-256,
# which is checked): from ../shared/deps/, or CMD_UPLOAD_ZSTD_ARCHIVE and
# CMD_UPLOAD_SNAPPY_ARCHIVE. The install goes to
# the tools folder's compression-zstd-<v>-snappy-<v>-<target>-<recipe>
# ($CMD_UPLOAD_TOOLS, by default the one the pins name): lib/libzstd.a, lib/libsnappy.a, their
# headers in include/, libzstd.pc in lib/pkgconfig/ and each license in
# share/licenses/<library>/. The recipe's number changes with the way they
# are built, so that an install made the old way is not taken for one made
# the new way.
#
# Compilers: the host's gcc and g++ for linux (position-independent code,
# as the driver's shared libraries take them in), mingw-w64 for windows
# (cmake/mingw-w64-x86_64.cmake), zig for portable-<arch>
# (cmake/zig-linux-musl.cmake, with CMD_UPLOAD_ZIG_BIN and
# CMD_UPLOAD_ZIG_ARCH set as scripts/build_portable.sh sets them). Every
# compile maps the scratch folder to a fixed name, so that no path of the
# building machine is inside.
#
# snappy's own CMake project needs files its package leaves out: its four
# library sources are compiled here, with the public stubs header made from
# its template.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/internal/common.sh
trap_failures

target=${1:?usage: build_compression.sh linux|windows|portable-x86_64|portable-aarch64}
case "$target" in
  linux | windows | portable-x86_64 | portable-aarch64) ;;
  *)
    echo "usage: build_compression.sh linux|windows|portable-x86_64|portable-aarch64" >&2
    exit 2
    ;;
esac
repo=$PWD
recipe=1
tools=$tools_folder
prefix=$tools/compression-zstd-$ZSTD_VERSION-snappy-$SNAPPY_VERSION-$target-$recipe
lock_folder "$prefix"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

zstd_tarball=$(zstd_archive)
snappy_tarball=$(snappy_archive)
for pair in "$zstd_tarball $ZSTD_ARCHIVE_SHA256" "$snappy_tarball $SNAPPY_ARCHIVE_SHA256"; do
  file=${pair% *} sum=${pair##* }
  [ -f "$file" ] || { echo "build_compression: $(no_compression_archives "the compression libraries")" >&2; exit 1; }
  if ! echo "$sum  $file" | sha256sum -c --status; then
    echo "build_compression: $file does not have the checksum $sum" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$prefix"
tar -xzf "$zstd_tarball" -C "$scratch"
tar -xzf "$snappy_tarball" -C "$scratch"
zstd_source=$(echo "$scratch"/zstd-sys-*/zstd)
snappy_source=$(echo "$scratch"/snappy_src-*/snappy)
[ -f "$zstd_source/build/cmake/CMakeLists.txt" ] && [ -f "$snappy_source/snappy.cc" ] || {
  echo "build_compression: the archives do not hold zstd/ and snappy/ as expected" >&2
  exit 1
}

map="-ffile-prefix-map=$scratch/=/build/"
case "$target" in
  linux)
    cxx=g++ ar=ar
    toolchain=()
    flags="-O2 -fPIC $map"
    uio=1
    ;;
  windows)
    cxx=x86_64-w64-mingw32-g++-posix ar=x86_64-w64-mingw32-ar
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake")
    flags="-O2 $map"
    uio=0
    ;;
  portable-*)
    : "${CMD_UPLOAD_ZIG_BIN:?build_compression: the zig wrappers are set up by scripts/build_portable.sh}"
    export CMD_UPLOAD_ZIG_ARCH=${target#portable-}
    cxx=$CMD_UPLOAD_ZIG_BIN/zig-c++ ar=$CMD_UPLOAD_ZIG_BIN/zig-ar
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/zig-linux-musl.cmake")
    flags="-O2 $map"
    uio=1
    ;;
esac

echo "build_compression: building zstd $ZSTD_VERSION and snappy $SNAPPY_VERSION for $target" >&2
start=$SECONDS
if ! {
  # zstd: the library alone, single-threaded (the driver compresses one
  # message at a time), without the old formats' decoders.
  cmake -S "$zstd_source/build/cmake" -B "$scratch/zstd-build" -G Ninja "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF &&
    cmake --build "$scratch/zstd-build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" &&
    cmake --install "$scratch/zstd-build" &&
    # snappy: the stubs header from its template, then the four sources.
    sed -e "s/\${HAVE_SYS_UIO_H_01}/$uio/" -e "s/\${PROJECT_VERSION_MAJOR}/${SNAPPY_VERSION%%.*}/" \
      -e "s/\${PROJECT_VERSION_MINOR}/$(echo "$SNAPPY_VERSION" | cut -d. -f2)/" \
      -e "s/\${PROJECT_VERSION_PATCH}/${SNAPPY_VERSION##*.}/" \
      "$snappy_source/snappy-stubs-public.h.in" >"$snappy_source/snappy-stubs-public.h" &&
    ! grep -q '\${' "$snappy_source/snappy-stubs-public.h" &&
    mkdir -p "$scratch/snappy-build" "$prefix/include" "$prefix/lib" &&
    (
      for file in snappy snappy-c snappy-sinksource snappy-stubs-internal; do
        # shellcheck disable=SC2086  # the flags are words
        "$cxx" -std=c++11 $flags -DNDEBUG -DHAVE_BUILTIN_EXPECT=1 -DHAVE_BUILTIN_CTZ=1 \
          -DHAVE_BUILTIN_PREFETCH=1 -DHAVE_ATTRIBUTE_ALWAYS_INLINE=1 -I"$snappy_source" \
          -c "$snappy_source/$file.cc" -o "$scratch/snappy-build/$file.o" || exit 1
      done
    ) &&
    "$ar" rcD "$prefix/lib/libsnappy.a" "$scratch"/snappy-build/*.o &&
    cp "$snappy_source"/snappy.h "$snappy_source"/snappy-c.h "$snappy_source"/snappy-sinksource.h \
      "$snappy_source"/snappy-stubs-public.h "$prefix/include/" &&
    mkdir -p "$prefix/share/licenses/zstd" "$prefix/share/licenses/snappy" &&
    cp "$zstd_source/LICENSE" "$zstd_source/COPYING" "$prefix/share/licenses/zstd/" &&
    cp "$snappy_source/COPYING" "$prefix/share/licenses/snappy/"
} >"$scratch/build.log" 2>&1; then
  tail -n 50 "$scratch/build.log" >&2
  echo "build_compression: the build of zstd and snappy for $target failed" >&2
  exit 1
fi
echo "build_compression: built in $((SECONDS - start)) s" >&2
touch "$prefix/.complete"
echo "$prefix"
