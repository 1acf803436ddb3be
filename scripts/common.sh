# Shell functions the project's scripts share; sourced, not run.

# trap_failures: from here on, a command whose failure ends the script (or a
# function, subshell or command substitution of it) first says so on
# standard error: the script, the file and line, the function, the exit
# status and the command. Conditions that are meant to fail (if, while,
# ||, &&, !) stay quiet, as they do for set -e. A script that sources this
# file calls it right after; the others set the same trap in one line.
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

# configure_and_build DIR [CMAKE_ARGS...] [-- BUILD_ARGS...]: configures the
# project in DIR (Ninja, warnings as errors, then CMAKE_ARGS, which may
# override both) and builds it, everything unless BUILD_ARGS name targets.
# The build's output is shown only when it fails. Run from the repository
# root; CMAKE_BUILD_PARALLEL_LEVEL caps the parallel jobs.
configure_and_build() {
  local dir=$1 configure=() build=()
  shift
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
  export CCACHE_DIR=${CMD_UPLOAD_TOOLS:-$HOME/.cache/cmd_upload}/ccache CCACHE_BASEDIR=$PWD
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# Starts a throwaway local server with its files in DIR, stops it and removes
# DIR when the calling script exits, and sets `uri` to its connection string.
start_local_server() {
  local dir=$1 repo
  repo=$(pwd)
  # shellcheck disable=SC2064  # the paths are fixed now, on purpose
  trap "'$repo/scripts/local_server.sh' stop '$dir'; rm -rf '$dir'" EXIT
  uri=$("$repo/scripts/local_server.sh" start "$dir")
}

# The MongoDB C driver 2.5.0's release archive, which the 2.5.0 driver line,
# the Windows build, the static build for any Linux and the release's
# Windows zip and Linux tarballs are built from: a clone
# has none beside it until ../shared/deps/ holds it, or CMD_UPLOAD_DRIVER_ARCHIVE
# names it (the driver's own release page has it). An absolute path, from
# the repository root.
driver_archive() {
  realpath -m -- "${CMD_UPLOAD_DRIVER_ARCHIVE:-../shared/deps/mongo-c-driver-2.5.0.tar.gz}"
}

# no_driver_archive WHAT: the one line that says WHAT is left out for want
# of the driver archive, and where the archive goes.
no_driver_archive() {
  echo "$1: no $(driver_archive) here, so it is left out (put mongo-c-driver-2.5.0.tar.gz from" \
    "the MongoDB C driver's release page in ../shared/deps/, or name it in CMD_UPLOAD_DRIVER_ARCHIVE)"
}

# The OpenSSL 3.5.7 release source (the upstream tarball, whose
# signature lies beside it in ../shared/deps/), which the static build for
# any Linux and the release's Linux tarballs link in: a clone has none
# beside it until ../shared/deps/ holds it, or CMD_UPLOAD_OPENSSL_ARCHIVE
# names it. An absolute path, from the repository root.
openssl_archive() {
  realpath -m -- "${CMD_UPLOAD_OPENSSL_ARCHIVE:-../shared/deps/openssl-3.5.7.tar.gz}"
}

# no_openssl_archive WHAT: the one line that says WHAT is left out for want
# of the OpenSSL archive, and where the archive goes.
no_openssl_archive() {
  echo "$1: no $(openssl_archive) here, so it is left out (put openssl-3.5.7.tar.gz from the" \
    "OpenSSL project's release page in ../shared/deps/, or name it in CMD_UPLOAD_OPENSSL_ARCHIVE)"
}

# The sources of the wire compression libraries that the MongoDB C driver
# 2.5.0 builds link in (scripts/build_compression.sh): zstd's and snappy's,
# as the packages of Rust's registry carry them (scripts/pins.env names
# them): a clone has none beside it until ../shared/deps/ holds them, or
# CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE name them. Absolute
# paths, from the repository root.
zstd_archive() {
  realpath -m -- "${CMD_UPLOAD_ZSTD_ARCHIVE:-../shared/deps/$(sed -n 's/^ZSTD_ARCHIVE=//p' scripts/pins.env)}"
}

snappy_archive() {
  realpath -m -- "${CMD_UPLOAD_SNAPPY_ARCHIVE:-../shared/deps/$(sed -n 's/^SNAPPY_ARCHIVE=//p' scripts/pins.env)}"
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
  echo "$1: no ${missing[*]} here, so it is left out (put $(sed -n 's/^ZSTD_ARCHIVE=//p' scripts/pins.env) and" \
    "$(sed -n 's/^SNAPPY_ARCHIVE=//p' scripts/pins.env) from the Rust package registry in ../shared/deps/," \
    "or name them in CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE)"
}

# check_compression_link BUILD_DIR COMPRESSION: that the tool configured in
# BUILD_DIR links the zstd and snappy of the install COMPRESSION
# (scripts/build_compression.sh), not the host's, as CMake found them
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

# as_root CMD [ARGS...]: runs CMD as root, through sudo unless this is root.
# sudo resets the environment; CMD gets the PATH, the HOME and the tools
# folder of the caller, pytest's added options and number of workers, and
# Python writes no bytecode into the checkout.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo -- env PATH="$PATH" HOME="$HOME" CMD_UPLOAD_TOOLS="${CMD_UPLOAD_TOOLS:-$HOME/.cache/cmd_upload}" \
      PYTEST_ADDOPTS="${PYTEST_ADDOPTS:-}" ${CMD_UPLOAD_TEST_WORKERS:+CMD_UPLOAD_TEST_WORKERS="$CMD_UPLOAD_TEST_WORKERS"} \
      PYTHONDONTWRITEBYTECODE=1 "$@"
  fi
}

# test_workers: how many pytest-xdist workers run the process tests and the
# rehearsal side by side: CMD_UPLOAD_TEST_WORKERS, else twice the cores this
# process may use (the tests mostly wait on servers and timeouts), at least
# 4. A scheduler that runs several parts at once shares the cores out by it.
test_workers() {
  local workers=${CMD_UPLOAD_TEST_WORKERS:-}
  if [ -z "$workers" ]; then
    workers=$(($(nproc) * 2))
    ((workers >= 4)) || workers=4
  fi
  [[ $workers =~ ^[1-9][0-9]*$ ]] || {
    echo "CMD_UPLOAD_TEST_WORKERS must be a number of workers, not '$workers'" >&2
    return 1
  }
  echo "$workers"
}

# side_by_side_pytest [--one-network] ARGS...: /usr/bin/python3 -m pytest
# ARGS with the tests spread over test_workers workers as they free up (the
# tests of one xdist_group on one worker), each in network and mount
# namespaces of its own (scripts/private_worker.sh), or with --one-network
# all in the caller's. Run as root, in a /dev/shm of its own (under
# scripts/private_shm.sh or private_net.sh).
side_by_side_pytest() {
  local workers python=$PWD/scripts/private_worker.sh where="network and mount namespaces of its own"
  if [ "${1:-}" = --one-network ]; then
    shift
    python=/usr/bin/python3 where="the network namespace of the run"
  fi
  workers=$(test_workers) || return 1
  echo "pytest-xdist: $workers workers, each in $where" >&2
  /usr/bin/python3 -m pytest -p no:cacheprovider --dist loadgroup --tx "$workers*popen//python=$python" "$@"
}

# process_tests BUILD_DIR: the process tests (tests/) against the tool built
# in BUILD_DIR, in a /dev/shm of their own that the tool's runs must leave
# free of the driver's files (scripts/private_shm.sh), side by side. Run
# from the repository root.
process_tests() {
  local workers
  workers=$(test_workers) || return 1
  as_root scripts/private_shm.sh env CMD_UPLOAD="$PWD/$1/cmd_upload" \
    CMD_UPLOAD_WITH_DEADLINE="$PWD/$1/cmd_upload_with_deadline" CMD_UPLOAD_TEST_WORKERS="$workers" \
    bash -c '. scripts/common.sh && side_by_side_pytest -q tests'
}

# production_tests BUILD_DIR: the rehearsal of the production path
# (tests/production/) against the tool built in BUILD_DIR, in a private
# network (scripts/private_net.sh), whose workers have one each. Run from
# the repository root.
production_tests() {
  local workers
  workers=$(test_workers) || return 1
  as_root scripts/private_net.sh env CMD_UPLOAD="$PWD/$1/cmd_upload" \
    CMD_UPLOAD_WITH_DEADLINE="$PWD/$1/cmd_upload_with_deadline" CMD_UPLOAD_TEST_WORKERS="$workers" \
    bash -c '. scripts/common.sh && side_by_side_pytest -q tests/production'
}

# The process tests and the rehearsal of the production path against the
# Windows build (build-windows/, scripts/build_windows.sh), run under Wine
# (scripts/wine.sh) in a private network (scripts/private_net.sh): there a
# Wine server of its own runs, which ends with the namespace. Wine's server
# makes the sockets of the programs it serves, in its own network
# namespace: the process tests' workers share the run's (the kernel picks
# their ports), and the rehearsal, whose DNS server owns port 53 and whose
# servers' ports are picked beforehand, runs in one process. Tests that Wine
# cannot show are left out, each with its reason (pytest -rs lists them).
# Run from the repository root.
windows_env() {
  windows_environment=(
    CMD_UPLOAD="$PWD/build-windows/wine/cmd_upload"
    CMD_UPLOAD_WITH_DEADLINE="$PWD/build-windows/wine/cmd_upload_with_deadline"
    CMD_UPLOAD_SYSTEM=windows
    "CMD_UPLOAD_PROGRAM_NAME=Z:${PWD//\//\\}\\build-windows\\cmd_upload.exe"
  )
}

windows_unit_tests() {
  local status=0
  scripts/wine.sh --start
  scripts/wine.sh build-windows/unit_tests.exe --gtest_brief=1 || status=$?
  scripts/wine.sh --stop
  return "$status"
}

windows_process_tests() {
  local workers
  workers=$(test_workers) || return 1
  windows_env
  as_root scripts/private_net.sh env "${windows_environment[@]}" CMD_UPLOAD_TEST_WORKERS="$workers" \
    bash -c '. scripts/common.sh && scripts/wine.sh --start && side_by_side_pytest --one-network -q -rs tests'
}

windows_production_tests() {
  windows_env
  as_root scripts/private_net.sh env "${windows_environment[@]}" /usr/bin/env bash -c \
    'scripts/wine.sh --start && /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/production'
}

# portable_qemu_wrappers DIR: DIR/qemu/cmd_upload and
# DIR/qemu/cmd_upload_with_deadline, scripts that run the aarch64 programs
# of DIR (scripts/build_portable.sh aarch64) under qemu-aarch64-static, as
# the tests' tool.
portable_qemu_wrappers() {
  local program
  mkdir -p "$1/qemu"
  for program in cmd_upload cmd_upload_with_deadline; do
    printf '#!/bin/sh\nexec /usr/bin/qemu-aarch64-static %q "$@"\n' "$PWD/$1/$program" >"$1/qemu/$program"
    chmod +x "$1/qemu/$program"
  done
}
