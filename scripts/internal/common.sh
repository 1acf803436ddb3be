# Shell functions the project's scripts share, and the pins
# (scripts/pins.env); sourced, not run:
#
#   . scripts/internal/common.sh    (from the repository root)
#   trap_failures
#
# Every script sources it, for its one form of ERR trap if for nothing else.
# The test runners that only scripts/internal/test_part.sh uses are in
# scripts/internal/test_runners.sh.

common_folder=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../pins.env
. "$common_folder/../pins.env"

# The tools folder: the cached builds (drivers, OpenSSL, zig, the local
# server, the Wine prefix, ccache) that every checkout on the machine shares.
tools_folder=${CMD_UPLOAD_TOOLS:-$HOME/$TOOLS_FOLDER_IN_HOME}

# trap_failures: from here on, a command whose failure ends the script (or a
# function, subshell or command substitution of it) first says so on
# standard error: the script, the file and line, the function, the exit
# status and the command. Conditions that are meant to fail (if, while,
# ||, &&, !) stay quiet, as they do for set -e. Every script sources this
# file and calls it right after.
trap_failures() {
  set -E
  trap 'failed_here "$?" "$LINENO" "$BASH_COMMAND"' ERR
}

failed_here() {
  local where="line $2" file=${BASH_SOURCE[1]:-$0} function=${FUNCNAME[1]:-}
  [ "$file" = "$0" ] || where="$where of $file"
  [ -z "$function" ] || [ "$function" = main ] || where="$where (in $function)"
  local command=${3%%$'\n'*}
  [ "$command" = "$3" ] || command="$command ..."
  echo "$0: $where: failed with status $1: $command" >&2
}

# lock_folder FOLDER: waits for an exclusive lock on FOLDER.lock (beside
# FOLDER, in the tools folder) and holds it until unlock_folder or the end of
# the script. The tools folder is shared by everything that runs at once
# (the parts of scripts/test.sh, a release): one process at a time checks a
# cached folder's stamp and, when it is missing, removes and rebuilds the
# folder, while the others wait and then find it complete.
lock_folder() {
  mkdir -p "$(dirname "$1")"
  exec {folder_lock}>"$1.lock"
  flock "$folder_lock"
}

unlock_folder() {
  exec {folder_lock}>&-
}

# Installs the Debian packages named that are not installed yet; quiet and
# quick when all are there.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  # apt takes one lock for the whole machine: wait for it rather than fail
  # while another install runs. The package lists may be missing or stale
  # on a fresh machine.
  local wait=(-o DPkg::Lock::Timeout=900)
  if ! $sudo apt-get "${wait[@]}" install -y -qq "${missing[@]}" >/dev/null 2>&1; then
    $sudo apt-get "${wait[@]}" update -qq
    $sudo apt-get "${wait[@]}" install -y -qq "${missing[@]}" >/dev/null
  fi
}

# driver_change: what the builds change in the driver's sources, as the
# first lines of scripts/internal/mongo-c-driver-srv-polling.patch say it
# (up to the blank line), for the notices of what a program links in.
driver_change() {
  sed '/^$/,$d' "$(dirname "${BASH_SOURCE[0]}")/mongo-c-driver-srv-polling.patch"
}

# configure_and_build DIR [CMAKE_ARGS...] [-- BUILD_ARGS...]: configures the
# project in DIR (Ninja, warnings as errors, then CMAKE_ARGS, which may
# override both) and builds it, everything unless BUILD_ARGS name targets.
# The build's output is shown only when it fails. Run from the repository
# root; CMAKE_BUILD_PARALLEL_LEVEL caps the parallel jobs. CMake keeps the
# driver pkg-config found: with PKG_CONFIG_LIBDIR naming a driver's install,
# a folder configured against another install (an older recipe's) is
# configured afresh.
configure_and_build() {
  local dir=$1 configure=() build=()
  shift
  if [ -n "${PKG_CONFIG_LIBDIR:-}" ] && [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -q "^pkgcfg_lib_MONGOC_[^:]*:FILEPATH=${PKG_CONFIG_LIBDIR%/lib/pkgconfig}/" "$dir/CMakeCache.txt"; then
    rm -f "$dir/CMakeCache.txt"
  fi
  while (($#)) && [ "$1" != -- ]; do
    configure+=("$1")
    shift
  done
  (($#)) && shift
  build=("$@")
  cmake -S . -B "$dir" -G Ninja -DCMD_UPLOAD_WERROR=ON "${configure[@]}" >/dev/null
  if ! cmake --build "$dir" "${build[@]}" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "build in $dir failed" >&2
    return 1
  fi
}

# Installs what is missing and builds the tool, the unit tests and the
# benchmarks in build/. Run from the repository root.
setup_and_build() {
  scripts/setup.sh
  configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# compiler_cache: sets `compiler_cache` to the CMake arguments that put
# Debian's ccache in front of the C and C++ compilers, its cache in the
# tools folder, so that a fresh clone in the same place builds from it.
# Paths under the checkout reach ccache relative (CCACHE_BASEDIR), and the
# build folder stays part of what a build is looked up by, so that a debug
# build's paths are always its own. Only for the test builds of the host's
# compilers: the release's builds (and the builds a release compares with)
# compile everything themselves. Empty where ccache is not installed.
compiler_cache() {
  compiler_cache=()
  command -v ccache >/dev/null || return 0
  export CCACHE_DIR=$tools_folder/ccache CCACHE_BASEDIR=$PWD
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# Starts a throwaway local server with its files in DIR, stops it and removes
# DIR when the calling script exits, and sets `uri` to its connection string.
start_local_server() {
  local dir=$1 repo
  repo=$(pwd)
  # shellcheck disable=SC2064  # the paths are fixed now, on purpose
  trap "'$repo/scripts/internal/local_server.sh' stop '$dir'; rm -rf '$dir'" EXIT
  uri=$("$repo/scripts/internal/local_server.sh" start "$dir")
}

# machine_summary: the machine a benchmark measures on, "N cores, CPU model",
# for the line its output opens with.
machine_summary() {
  echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
}

# The pinned MongoDB C driver's release archive, which its driver line,
# the Windows build, the static build for any Linux and the release's
# Windows zip and Linux tarballs are built from: a clone
# has none beside it until ../shared/deps/ holds it, or CMD_UPLOAD_DRIVER_ARCHIVE
# names it (the driver's own release page has it). An absolute path, from
# the repository root.
driver_archive() {
  realpath -m -- "${CMD_UPLOAD_DRIVER_ARCHIVE:-../shared/deps/$DRIVER_ARCHIVE}"
}

# no_driver_archive WHAT: the one line that says WHAT is left out for want
# of the driver archive, and where the archive goes.
no_driver_archive() {
  echo "$1: no $(driver_archive) here, so it is left out (put $DRIVER_ARCHIVE from" \
    "the MongoDB C driver's release page in ../shared/deps/, or name it in CMD_UPLOAD_DRIVER_ARCHIVE)"
}

# The pinned OpenSSL release source (the upstream tarball, whose
# signature lies beside it in ../shared/deps/), which the static build for
# any Linux and the release's Linux tarballs link in: a clone has none
# beside it until ../shared/deps/ holds it, or CMD_UPLOAD_OPENSSL_ARCHIVE
# names it. An absolute path, from the repository root.
openssl_archive() {
  realpath -m -- "${CMD_UPLOAD_OPENSSL_ARCHIVE:-../shared/deps/$OPENSSL_ARCHIVE}"
}

# no_openssl_archive WHAT: the one line that says WHAT is left out for want
# of the OpenSSL archive, and where the archive goes.
no_openssl_archive() {
  echo "$1: no $(openssl_archive) here, so it is left out (put $OPENSSL_ARCHIVE from the" \
    "OpenSSL project's release page in ../shared/deps/, or name it in CMD_UPLOAD_OPENSSL_ARCHIVE)"
}

# The sources of the wire compression libraries that the pinned MongoDB C
# driver's builds link in (scripts/internal/build_compression.sh): zstd's
# and snappy's, as the packages of Rust's registry carry them
# (scripts/pins.env names them): a clone has none beside it until
# ../shared/deps/ holds them, or CMD_UPLOAD_ZSTD_ARCHIVE and
# CMD_UPLOAD_SNAPPY_ARCHIVE name them. Absolute paths, from the repository
# root.
zstd_archive() {
  realpath -m -- "${CMD_UPLOAD_ZSTD_ARCHIVE:-../shared/deps/$ZSTD_ARCHIVE}"
}

snappy_archive() {
  realpath -m -- "${CMD_UPLOAD_SNAPPY_ARCHIVE:-../shared/deps/$SNAPPY_ARCHIVE}"
}

# compression_archives: whether both are here.
compression_archives() {
  [ -f "$(zstd_archive)" ] && [ -f "$(snappy_archive)" ]
}

# no_compression_archives WHAT: the one line that says WHAT is left out for
# want of the compression libraries' archives, and where they go.
no_compression_archives() {
  local missing=()
  [ -f "$(zstd_archive)" ] || missing+=("$(zstd_archive)")
  [ -f "$(snappy_archive)" ] || missing+=("$(snappy_archive)")
  echo "$1: no ${missing[*]} here, so it is left out (put $ZSTD_ARCHIVE and" \
    "$SNAPPY_ARCHIVE from the Rust package registry in ../shared/deps/," \
    "or name them in CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE)"
}

# check_compression_link BUILD_DIR COMPRESSION: that the tool configured in
# BUILD_DIR links the zstd and snappy of the install COMPRESSION
# (scripts/internal/build_compression.sh), not the host's, as CMake found them
# through the driver's pkg-config module.
check_compression_link() {
  local library found
  for library in zstd snappy; do
    found=$(sed -n "s/^pkgcfg_lib_MONGOC_$library:FILEPATH=//p" "$1/CMakeCache.txt")
    if [ "$found" != "$2/lib/lib$library.a" ]; then
      echo "$1 links ${found:-no $library} for $library, not $2/lib/lib$library.a" >&2
      return 1
    fi
  done
}

# missing_archive ARCHIVES WHAT: ARCHIVES are those a part of the table
# (scripts/internal/parts.txt) is built from, comma-separated (driver,
# openssl, compression: zstd's and snappy's; "-" for none). Says in one
# line that WHAT is left out for want of the first one missing, and where
# it goes; returns 1 when all are here, 2 when the table names an archive
# unknown here.
missing_archive() {
  local name names
  IFS=, read -ra names <<<"$1"
  for name in "${names[@]}"; do
    case $name in
    -) ;;
    driver) [ -f "$(driver_archive)" ] || { no_driver_archive "$2"; return 0; } ;;
    openssl) [ -f "$(openssl_archive)" ] || { no_openssl_archive "$2"; return 0; } ;;
    compression) compression_archives || { no_compression_archives "$2"; return 0; } ;;
    *)
      echo "missing_archive: no archive '$name' is known" >&2
      return 2
      ;;
    esac
  done
  return 1
}

# project_version: the version that CMakeLists.txt's project() sets, the
# one place it is written. Run from the repository root.
project_version() {
  sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1
}

# copy_sources DIR: copies the files git tracks or would add (what a fresh
# clone with this work in it would hold) into DIR. Run from the repository root.
copy_sources() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null --files-from=- -cf - | tar -xf - -C "$1"
}

# need_root: returns when this shell is root or may use sudo; otherwise says
# in one line what to do, and leaves. (sudo may ask for a password here once.)
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  if command -v sudo >/dev/null; then
    sudo -n true 2>/dev/null && return 0
    [ -t 0 ] && sudo -v && return 0
  fi
  echo "$0: needs root for the private network and mount namespaces of its tests: run it as root, or as a user who may use sudo" >&2
  exit 1
}


# parts_table: the parts of scripts/test.sh (scripts/internal/parts.txt),
# one a line, in the table's order, its fields split by tabs: part, after,
# archives, packages, root, tier, checks ("-" for an empty one).
parts_table() {
  awk -F'|' -v OFS='\t' '/^[[:space:]]*(#|$)/ { next }
    { for (i = 1; i <= NF; i++) gsub(/^[[:space:]]+|[[:space:]]+$/, "", $i); $1 = $1; print }' \
    "$common_folder/parts.txt"
}
