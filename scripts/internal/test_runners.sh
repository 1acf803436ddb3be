# The test runners of scripts/internal/test_part.sh; sourced, not run, after
# scripts/internal/common.sh, from the repository root:
#
#   . scripts/internal/test_runners.sh
#
# A run of pytest is three hops from test_part.sh: a runner here starts,
# as root (as_root), scripts/internal/private_shm.sh (the process tests) or
# scripts/internal/private_net.sh (the rehearsal, and everything under
# Wine), and that runs pytest itself, whose workers are
# scripts/internal/private_worker.sh.

# as_root CMD [ARGS...]: runs CMD as root, through sudo unless this is root.
# sudo resets the environment; CMD gets the PATH, the HOME and the tools
# folder of the caller, pytest's added options, and Python writes no
# bytecode into the checkout.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo -- env PATH="$PATH" HOME="$HOME" CMD_UPLOAD_TOOLS="$tools_folder" \
      PYTEST_ADDOPTS="${PYTEST_ADDOPTS:-}" PYTHONDONTWRITEBYTECODE=1 "$@"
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

# side_by_side_pytest [--one-network]: sets `pytest` to the command line of
# /usr/bin/python3 -m pytest with the tests spread over test_workers workers
# as they free up (the tests of one xdist_group on one worker), each in
# network and mount namespaces of its own (scripts/internal/private_worker.sh),
# or with --one-network all in the caller's; the tests and pytest's options
# follow. It runs as root, in a /dev/shm of its own (under
# scripts/internal/private_shm.sh or private_net.sh).
side_by_side_pytest() {
  local workers python=$PWD/scripts/internal/private_worker.sh where="network and mount namespaces of its own"
  if [ "${1:-}" = --one-network ]; then
    python=/usr/bin/python3 where="the network namespace of the run"
  fi
  workers=$(test_workers) || return 1
  echo "pytest-xdist: $workers workers, each in $where" >&2
  pytest=(/usr/bin/python3 -m pytest -p no:cacheprovider --dist loadgroup --tx "$workers*popen//python=$python")
}

# build_environment BUILD_DIR: sets `tool` to the environment that names the
# tool built in BUILD_DIR to the tests.
build_environment() {
  tool=(CMD_UPLOAD="$PWD/$1/cmd_upload" CMD_UPLOAD_WITH_DEADLINE="$PWD/$1/cmd_upload_with_deadline")
}

# process_tests BUILD_DIR: the process tests (tests/) against the tool built
# in BUILD_DIR, in a /dev/shm of their own that the tool's runs must leave
# free of the driver's files (scripts/internal/private_shm.sh), side by side.
process_tests() {
  local tool pytest
  build_environment "$1"
  side_by_side_pytest || return 1
  as_root scripts/internal/private_shm.sh env "${tool[@]}" "${pytest[@]}" -q tests
}

# production_tests BUILD_DIR: the rehearsal of the production path
# (tests/production/) against the tool built in BUILD_DIR, in a private
# network (scripts/internal/private_net.sh), whose workers have one each.
production_tests() {
  local tool pytest
  build_environment "$1"
  side_by_side_pytest || return 1
  as_root scripts/internal/private_net.sh env "${tool[@]}" "${pytest[@]}" -q tests/production
}

# The process tests and the rehearsal of the production path against the
# Windows build (build-windows/, scripts/build_windows.sh), run under Wine
# (scripts/internal/wine.sh) in a private network
# (scripts/internal/private_net.sh): there a Wine server of its own runs,
# started before pytest, which ends with the namespace. Wine's server
# makes the sockets of the programs it serves, in its own network
# namespace: the process tests' workers share the run's (the kernel picks
# their ports), and the rehearsal, whose DNS server owns port 53 and whose
# servers' ports are picked beforehand, runs in one process. Tests that Wine
# cannot show are left out, each with its reason (pytest -rs lists them).
windows_env() {
  windows_environment=(
    CMD_UPLOAD="$PWD/build-windows/wine/cmd_upload"
    CMD_UPLOAD_WITH_DEADLINE="$PWD/build-windows/wine/cmd_upload_with_deadline"
    CMD_UPLOAD_SYSTEM=windows
    "CMD_UPLOAD_PROGRAM_NAME=Z:${PWD//\//\\}\\build-windows\\cmd_upload.exe"
  )
  # The command that starts the Wine server, then becomes the one given.
  with_wine_server=(bash -c 'scripts/internal/wine.sh --start && exec "$@"' with_wine_server)
}

windows_unit_tests() {
  local status=0
  scripts/internal/wine.sh --start
  scripts/internal/wine.sh build-windows/unit_tests.exe --gtest_brief=1 || status=$?
  scripts/internal/wine.sh --stop
  return "$status"
}

windows_process_tests() {
  local pytest
  windows_env
  side_by_side_pytest --one-network || return 1
  as_root scripts/internal/private_net.sh env "${windows_environment[@]}" "${with_wine_server[@]}" \
    "${pytest[@]}" -q -rs tests
}

windows_production_tests() {
  windows_env
  as_root scripts/internal/private_net.sh env "${windows_environment[@]}" "${with_wine_server[@]}" \
    /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/production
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
