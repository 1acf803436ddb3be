#!/usr/bin/env bash
# Runs every test from a fresh checkout: installs what is missing, builds,
# then runs the unit tests and the process tests (against a local server
# that the tests start themselves), the rehearsal of the production path in
# a private network namespace, the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, a short fuzzing run of the readers,
# clang-tidy and the formatting check, and last the lean build, the install
# and the Debian package (scripts/check_install.sh). Warnings are errors in
# every build here.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/common.sh

echo "== build"
setup_and_build

echo "== unit and process tests"
ctest --test-dir build --output-on-failure

echo "== production path: mongodb+srv with DNS, TLS and passwords, in a private network"
scripts/private_net.sh /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/production

echo "== unit tests under sanitizers"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMD_UPLOAD_SANITIZE=ON \
  -DCMD_UPLOAD_PROCESS_TESTS=OFF -- --target unit_tests
ctest --test-dir build-asan --output-on-failure

echo "== fuzzing the CSV and JSON readers, 30 s each"
scripts/fuzz.sh 30

echo "== static analysis and formatting"
scripts/tidy.sh
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror

echo "== lean build, install and Debian package"
scripts/check_install.sh
echo "all tests passed"
