#!/usr/bin/env bash
# Builds the tool for any Linux: build-portable/<arch>/cmd_upload and the
# test build build-portable/<arch>/cmd_upload_with_deadline, each one static
# executable (no program interpreter, no shared library), stripped, with no
# path of the building machine inside.
#
#   build_portable.sh [x86_64|aarch64]    (default x86_64)
#
# The toolchain is the pinned zig (scripts/pins.env; PyPI's ziglang, in a
# virtual environment zig-<version>/ in the tools folder) for the targets
# <arch>-linux-musl: its clang, musl and libc++. Built once for each target
# and kept in the tools folder (the one the pins name in the home folder;
# CMD_UPLOAD_TOOLS puts it elsewhere):
# - the pinned OpenSSL, static, from its release tarball in ../shared/deps or the
#   one named by CMD_UPLOAD_OPENSSL_ARCHIVE (its checksum checked),
#   openssl-<version>-<arch>-linux-musl/;
# - the pinned MongoDB C driver, static, with that OpenSSL, from
#   ../shared/deps or the archive named by CMD_UPLOAD_DRIVER_ARCHIVE
#   (scripts/internal/build_mongo_c_driver.sh --portable-<arch>), with zstd and
#   snappy from their pinned source archives (scripts/internal/build_compression.sh).
#
# OpenSSL reads nothing of the host's own OpenSSL set-up but the
# certificates: no openssl.cnf (built with no-autoload-config, so neither
# the host's file nor OPENSSL_CONF is read; a configuration written for the
# host's OpenSSL, often of another version, could name providers or
# engines that this one cannot load), no engines or provider modules (no
# loading of code at all: a static program cannot load a shared library, and
# one built for the host's OpenSSL would not fit). Its folder (OPENSSLDIR) is
# /etc/ssl, so its default places for certificates are /etc/ssl/cert.pem
# and /etc/ssl/certs, and SSL_CERT_FILE and SSL_CERT_DIR are honoured; the
# tool itself looks for the system's CA bundle first (mongo/system_roots.h).
#
# Paths: every compile maps its source and build folders to fixed names
# (-ffile-prefix-map, in the compiler wrapper, so that no build records the
# flag with the path in it), OpenSSL leaves out file names altogether
# (no-filenames), and the linker writes no build ID: the same sources give
# the same bytes from any folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/internal/common.sh
trap_failures

arch=${1:-x86_64}
case "$arch" in
  x86_64 | aarch64) ;;
  *)
    echo "usage: build_portable.sh [x86_64|aarch64]" >&2
    exit 2
    ;;
esac
archive=$(driver_archive)
tools=$tools_folder
zig_version=$ZIG_VERSION
openssl_version=$OPENSSL_VERSION
openssl_sha256=$OPENSSL_SHA256
ensure_packages cmake ninja-build pkg-config make perl python3-venv file

start=$SECONDS

# zig, and the compiler wrappers for the target. The wrappers add the path
# maps of CMD_UPLOAD_PREFIX_MAPS (old=new, separated by spaces).
# The tools folder is shared by whatever runs at once (both targets, a
# release): zig's folder and each OpenSSL are built, and the wrappers
# written, by one process at a time (lock_folder).
zig_home=$tools/zig-$zig_version
lock_folder "$zig_home"
if [ ! -f "$zig_home/.complete" ]; then
  rm -rf "$zig_home"
  /usr/bin/python3 -m venv "$zig_home"
  "$zig_home/bin/pip" install -q --disable-pip-version-check "ziglang==$zig_version"
  touch "$zig_home/.complete"
fi
zig=$(echo "$zig_home"/lib/python3*/site-packages/ziglang/zig)
[ -x "$zig" ] || { echo "build_portable: no zig in $zig_home" >&2; exit 1; }
export ZIG_GLOBAL_CACHE_DIR=$tools/zig-cache ZIG_LOCAL_CACHE_DIR=$tools/zig-cache
export CMD_UPLOAD_ZIG_BIN=$zig_home/wrappers-$arch CMD_UPLOAD_ZIG_ARCH=$arch
mkdir -p "$CMD_UPLOAD_ZIG_BIN"
for tool in cc c++ ar ranlib; do
  flags=""
  case "$tool" in
    cc | c++) flags="-target $arch-linux-musl \$maps" ;;
  esac
  cat >"$CMD_UPLOAD_ZIG_BIN/zig-$tool.new" <<WRAPPER
#!/bin/sh
# zig $tool for $arch-linux-musl (scripts/build_portable.sh)
maps=
for map in \${CMD_UPLOAD_PREFIX_MAPS:-}; do maps="\$maps -ffile-prefix-map=\$map"; done
exec '$zig' $tool $flags "\$@"
WRAPPER
  chmod +x "$CMD_UPLOAD_ZIG_BIN/zig-$tool.new"
  mv "$CMD_UPLOAD_ZIG_BIN/zig-$tool.new" "$CMD_UPLOAD_ZIG_BIN/zig-$tool"
done
unlock_folder

# OpenSSL, from its release tarball (../shared/deps/, or the one that
# CMD_UPLOAD_OPENSSL_ARCHIVE names), checked against the checksum here.
openssl=$tools/openssl-$openssl_version-$arch-linux-musl
openssl_name=/opt/cmd_upload/openssl-$openssl_version
lock_folder "$openssl"
if [ ! -f "$openssl/.complete" ]; then
  tarball=$(openssl_archive)
  [ -f "$tarball" ] || { echo "build_portable: $(no_openssl_archive "the static build")" >&2; exit 1; }
  if ! echo "$openssl_sha256  $tarball" | sha256sum -c --status; then
    echo "build_portable: $tarball does not have the checksum $openssl_sha256 of OpenSSL $openssl_version" >&2
    exit 1
  fi
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  rm -rf "$openssl"
  tar -xzf "$tarball" -C "$scratch"
  echo "build_portable: building OpenSSL $openssl_version for $arch (a few minutes)" >&2
  openssl_start=$SECONDS
  if ! (
    cd "$scratch/openssl-$openssl_version"
    export PATH=$CMD_UPLOAD_ZIG_BIN:$PATH SOURCE_DATE_EPOCH=0
    export CMD_UPLOAD_PREFIX_MAPS="$scratch=/build"
    # musl has no makecontext(), which asynchronous jobs need.
    # The prefix is only a name (its folders of engines and modules are
    # compiled in, though nothing is ever loaded from them); the files go to
    # $openssl.
    ./Configure "linux-$arch" CC=zig-cc AR=zig-ar RANLIB=zig-ranlib --prefix="$openssl_name" \
      --libdir=lib --openssldir=/etc/ssl no-shared no-module no-dso no-engine no-autoload-config \
      no-filenames no-async no-legacy no-tests no-docs no-apps no-afalgeng &&
      make -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" build_libs && make DESTDIR="$scratch/install" install_dev &&
      mv "$scratch/install$openssl_name" "$openssl" && cp LICENSE.txt "$openssl/"
  ) >"$scratch/build.log" 2>&1; then
    tail -n 50 "$scratch/build.log" >&2
    echo "build_portable: the build of OpenSSL $openssl_version for $arch failed" >&2
    exit 1
  fi
  echo "build_portable: OpenSSL built in $((SECONDS - openssl_start)) s" >&2
  rm -rf "$scratch"
  trap - EXIT
  touch "$openssl/.complete"
fi
unlock_folder

# The driver, then the tool.
export CMD_UPLOAD_OPENSSL=$openssl
driver=$(scripts/internal/build_mongo_c_driver.sh "--portable-$arch" "$archive")
compression=$(scripts/internal/build_compression.sh "portable-$arch")
out=build-portable/$arch
tool_start=$SECONDS
unset CMD_UPLOAD_PREFIX_MAPS  # the tool's build maps its folders itself
PKG_CONFIG_LIBDIR=$driver/lib/pkgconfig configure_and_build "$out" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/zig-linux-musl.cmake" -DCMAKE_FIND_ROOT_PATH="$driver;$openssl;$compression" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-s -DCMD_UPLOAD_PORTABLE=ON -DCMD_UPLOAD_UNIT_TESTS=OFF \
  -- --target cmd_upload cmd_upload_with_deadline
check_compression_link "$out" "$compression"
# Stripped as linked (-s); static: no program interpreter, no dynamic section.
for program in cmd_upload cmd_upload_with_deadline; do
  if readelf -lW "$out/$program" | grep -Eq 'INTERP|DYNAMIC'; then
    echo "build_portable: $out/$program is not a static executable" >&2
    exit 1
  fi
done
# The licenses of everything linked in, for the release. Each heading names
# the part and its version as the sources zig ships give it (musl's
# version.h, libc++'s _LIBCPP_VERSION, which libc++abi and libunwind of the
# same LLVM release share), and its license: scripts/release_tools/spdx_sbom.py reads
# them into the release's bill of materials.
zig_lib=$(dirname "$zig")
musl_version=$(sed -n 's/^#define VERSION "\(.*\)"$/\1/p' "$zig_lib/lib/libc/musl/src/internal/version.h")
libcxx_number=$(sed -n 's/^# *define _LIBCPP_VERSION \([0-9]*\)$/\1/p' "$zig_lib/lib/libcxx/include/__config")
if [ -z "$musl_version" ] || ! ((libcxx_number)); then
  echo "build_portable: no version of musl or LLVM's libc++ found in $zig_lib" >&2
  exit 1
fi
llvm_version=$((libcxx_number / 10000)).$((libcxx_number / 100 % 100)).$((libcxx_number % 100))
{
  notice() {
    printf '%s\n%s\n\n' "$1" "-------------------------------------------------------------------------------"
    cat "${@:2}"
    printf '\n\n'
  }
  echo "cmd_upload for $arch-linux-musl links in the following software, under these licenses."
  echo
  notice "OpenSSL $openssl_version (Apache License 2.0)" "$openssl/LICENSE.txt"
  notice "zstd $ZSTD_VERSION (BSD-3-Clause OR GPL-2.0-only)" "$compression/share/licenses/zstd/LICENSE" \
    "$compression/share/licenses/zstd/COPYING"
  notice "snappy $SNAPPY_VERSION (BSD-3-Clause)" "$compression/share/licenses/snappy/COPYING"
  notice "musl libc $musl_version (MIT), as zig $zig_version ships it" "$zig_lib/lib/libc/musl/COPYRIGHT"
  notice "LLVM libc++ $llvm_version (Apache License 2.0 with LLVM Exceptions), as zig $zig_version ships it" \
    "$zig_lib/lib/libcxx/LICENSE.TXT"
  notice "LLVM libc++abi $llvm_version (Apache License 2.0 with LLVM Exceptions), as zig $zig_version ships it" \
    "$zig_lib/lib/libcxxabi/LICENSE.TXT"
  notice "LLVM libunwind $llvm_version (Apache License 2.0 with LLVM Exceptions), as zig $zig_version ships it" \
    "$zig_lib/lib/libunwind/LICENSE.TXT"
  notice "zig's compiler-rt $zig_version (MIT)" "$zig_lib/LICENSE"
  notice "The MongoDB C driver $(basename "$driver" | sed 's/^mongo-c-driver-//; s/-.*//') (Apache License 2.0)" \
    <(driver_change && echo) "$driver"/share/mongo-c-driver/*/COPYING
  notice "What the MongoDB C driver bundles" "$driver"/share/mongo-c-driver/*/THIRD_PARTY_NOTICES
} >"$out/THIRD_PARTY_NOTICES"
echo "build_portable: $out/cmd_upload ($(stat -c %s "$out/cmd_upload") bytes) built in" \
  "$((SECONDS - tool_start)) s, $((SECONDS - start)) s in all" >&2
