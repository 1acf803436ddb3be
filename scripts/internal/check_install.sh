#!/usr/bin/env bash
# Checks that the tool builds, installs and packages as README.md's "Building
# it" shows, in a scratch folder that is removed at the end:
#   1. a fresh copy of the sources (the files git tracks or would add) is
#      configured with the tests off and GoogleTest and Google Benchmark
#      hidden, and built; it configures as a subproject too;
#   2. it is installed under a scratch DESTDIR with another prefix, which
#      must then hold exactly the binary and the manual page; the installed
#      binary runs;
#   3. `cpack -G DEB` makes the Debian package; its fields, its files and
#      the libraries its binary needs are checked, and lintian finds no
#      error and no warning in it;
#   4. as root, when the package is not installed already: `dpkg -i`, the
#      command and its manual page are found, `dpkg -r` removes them again.
#
# Run from anywhere; scripts/test.sh runs it after the other tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/internal/common.sh
trap_failures
ensure_packages make dpkg-dev file man-db lintian

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_install: $*" >&2
  exit 1
}

# expect_status WANT CMD...: runs CMD, which must exit with status WANT.
expect_status() {
  local want=$1 status=0
  shift
  "$@" >"$scratch/out" 2>&1 || status=$?
  [ "$status" -eq "$want" ] || { cat "$scratch/out" >&2; fail "$* exited with $status, not $want"; }
}

echo "== install: lean build of a fresh copy"
mkdir "$scratch/src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null --files-from=- -cf - | tar -xf - -C "$scratch/src"
cmake -S "$scratch/src" -B "$scratch/build" -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMD_UPLOAD_WERROR=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "the lean build does not configure"; }
if grep -Eiq '^(GTest|GTEST|benchmark|Python)[A-Za-z0-9_]*:' "$scratch/build/CMakeCache.txt"; then
  fail "the lean build looked for a test tool: $(grep -Ei '^(GTest|benchmark|Python)' "$scratch/build/CMakeCache.txt")"
fi
cmake --build "$scratch/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; fail "the lean build does not build"; }
[ ! -e "$scratch/build/unit_tests" ] || fail "the lean build built the unit tests"
# Another project can take the tool in with add_subdirectory.
mkdir "$scratch/parent"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(parent LANGUAGES CXX)' \
  "add_subdirectory(\"$scratch/src\" cmd_upload)" >"$scratch/parent/CMakeLists.txt"
cmake -S "$scratch/parent" -B "$scratch/parent/build" >"$scratch/parent.log" 2>&1 ||
  { cat "$scratch/parent.log" >&2; fail "the tool does not configure as a subproject"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$scratch/build/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in CPackConfig.cmake"
echo "version $version"

echo "== install: cmake --install with a prefix under DESTDIR"
DESTDIR="$scratch/root" cmake --install "$scratch/build" --prefix /opt/cmd_upload >/dev/null
installed=$(cd "$scratch/root" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./opt/cmd_upload/bin/cmd_upload ./opt/cmd_upload/share/man/man1/cmd_upload.1 " ] ||
  fail "installed files: $installed"
tool=$scratch/root/opt/cmd_upload/bin/cmd_upload
expect_status 0 "$tool" -h
expect_status 1 env -u MONGODB_URI "$tool" -type nobody
grep -q -- '-type must be faculty or student' "$scratch/out" || fail "unexpected output: $(cat "$scratch/out")"
grep -qF "\"cmd_upload $version\"" "$scratch/root/opt/cmd_upload/share/man/man1/cmd_upload.1" ||
  fail "the installed manual page does not carry version $version"

echo "== install: Debian package"
(cd "$scratch/build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$scratch/build/cmd-upload_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(cd "$scratch/build" && ls ./*.deb)"
dpkg-deb -f "$deb" Package Version Maintainer Description Depends
[ "$(dpkg-deb -f "$deb" Package)" = cmd-upload ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong package version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail "no long description"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libmongoc-1.0-0 libbson-1.0-0 libc6 libstdc++6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends does not name $library: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
doc=./usr/share/doc/cmd-upload
[ "$files" = "./usr/bin/cmd_upload $doc/changelog.gz $doc/copyright ./usr/share/man/man1/cmd_upload.1.gz " ] ||
  fail "package files: $files"
dpkg-deb -x "$deb" "$scratch/extracted"
missing=$(ldd "$scratch/extracted/usr/bin/cmd_upload" | grep 'not found' || true)
[ -z "$missing" ] || fail "the packaged binary misses libraries: $missing"
# Errors and warnings only; lintian -I shows its informational tags too.
# (Run as root, lintian adds a line saying it would rather not be; that line
# is left out.)
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log" >&2; fail "lintian finds fault with $(basename "$deb")"; }
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian.log" || true
echo "lintian: no errors or warnings"

if [ "$(id -u)" -ne 0 ]; then
  echo "install: not root, so the package is not installed with dpkg -i"
elif dpkg-query -W -f='${Status}' cmd-upload 2>/dev/null | grep -q 'install ok installed'; then
  echo "install: cmd-upload is installed on this machine already, so dpkg -i is left out"
else
  echo "== install: dpkg -i, then dpkg -r"
  # One check at a time on a machine: each removes what it installed.
  exec 9>/var/lock/cmd_upload-check_install.lock
  flock 9
  dpkg -i "$deb" >/dev/null
  status=0
  (
    expect_status 1 env -u MONGODB_URI /usr/bin/cmd_upload -type nobody
    command -v cmd_upload >/dev/null || fail "cmd_upload is not on the PATH"
    man -aw cmd_upload | grep -qx /usr/share/man/man1/cmd_upload.1.gz || fail "man does not find the page"
  ) || status=$?
  dpkg -r cmd-upload >/dev/null
  ((status == 0)) || exit "$status"
  [ ! -e /usr/bin/cmd_upload ] || fail "dpkg -r left /usr/bin/cmd_upload behind"
fi
echo "install: package $(basename "$deb") checks out"
