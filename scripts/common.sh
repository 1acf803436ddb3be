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

# Installs what is missing and builds the tool (and the benchmarks) in build/.
# Run from the repository root.
setup_and_build() {
  scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMD_UPLOAD_WERROR=ON >/dev/null
  cmake --build build >/dev/null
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
