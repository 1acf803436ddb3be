# Shell functions the project's scripts share; sourced, not run.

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
  # The package lists may be missing or stale on a fresh machine.
  if ! $sudo apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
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

# Starts a throwaway local server with its files in DIR, stops it and removes
# DIR when the calling script exits, and sets `uri` to its connection string.
start_local_server() {
  local dir=$1 repo
  repo=$(pwd)
  # shellcheck disable=SC2064  # the paths are fixed now, on purpose
  trap "'$repo/scripts/local_server.sh' stop '$dir'; rm -rf '$dir'" EXIT
  uri=$("$repo/scripts/local_server.sh" start "$dir")
}
