#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the project's own sources;
# fails on any finding. Needs build/compile_commands.json (scripts/test.sh
# builds it first).
#
# Debian's clang-tidy-14 cannot read the <expected> of g++ 12's standard
# library, so clang-tidy-16 runs, reading the code as C++2b with
# clang_concepts_compat.h included first. Tests are left to the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=clang-tidy-16
. scripts/common.sh
ensure_packages clang-tidy-16
[ -f build/compile_commands.json ] || cmake -S . -B build -G Ninja -DCMD_UPLOAD_WERROR=ON >/dev/null
# Findings go to standard output. On standard error clang-tidy counts the
# compiler warnings it filtered out ("N warnings generated."); anything else
# there is an error of its own (a file it cannot read, a bad flag), shown and
# fatal.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
git ls-files '*.cc' ':!*_test.cc' ':!fuzz/*' | xargs -P "$(nproc)" -n 4 "$tidy" -p build --quiet \
  --extra-arg=-std=c++2b --extra-arg=-include --extra-arg="$PWD/scripts/clang_concepts_compat.h" \
  --extra-arg=-Wno-unknown-warning-option 2>"$errors" || status=$?
if grep -Ev '^[0-9]+ (warning|error)s?( and [0-9]+ errors?)? generated\.$' "$errors" >&2; then
  status=1
fi
if ((status)); then
  echo "clang-tidy: FAILED" >&2
  exit 1
fi
echo "clang-tidy: no findings"
