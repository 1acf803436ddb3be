#!/usr/bin/env bash
# Makes the release files of the version in CMakeLists.txt from a clean
# checkout (a tree with changes or untracked files is refused):
#
#   release.sh [--no-tests] [--partial] [--out DIR]
#
# First it runs every test (scripts/test.sh; --no-tests leaves them out, as
# scripts/check_release.sh does when test.sh tries this script), then writes
# into DIR (default dist/ in the checkout, which must not hold files yet):
#   cmd_upload-<version>.tar.gz      the sources, as git archive gives them
#   cmd-upload_<version>_<arch>.deb  the Debian package, built from that
#                                    archive unpacked (Release, warnings as
#                                    errors, no tests, Debian's hardening
#                                    flags) and checked by lintian
#   cmd_upload-<version>-windows-x86_64.zip
#                                    cmd_upload.exe from
#                                    scripts/build_windows.sh (stripped),
#                                    with README.txt for Windows users,
#                                    LICENSE.txt, CHANGELOG.txt and
#                                    THIRD_PARTY_NOTICES.txt, all CR LF
#   cmd_upload-<version>-linux-x86_64.tar.gz
#   cmd_upload-<version>-linux-aarch64.tar.gz
#                                    the static cmd_upload for any Linux
#                                    from scripts/build_portable.sh, with
#                                    the manual page, README, LICENSE and
#                                    the notices of what is linked in
#   SHA256SUMS                       the checksums of the files above
#
# The Windows zip and the Linux tarballs are built from the MongoDB C driver
# 2.5.0's release archive
# (../shared/deps/, or CMD_UPLOAD_DRIVER_ARCHIVE), and the Linux tarballs
# link in OpenSSL built from its 3.5.7 release tarball (../shared/deps/, or
# CMD_UPLOAD_OPENSSL_ARCHIVE): without both there is no release. --partial makes what it can without the archive, saying what it
# left out; that is a trial of the script (scripts/check_release.sh on a
# clone that has no archive beside it), not a release.
#
# The same commit gives the same bytes in every file, wherever and whenever
# it is released: every time stamp is the commit's (SOURCE_DATE_EPOCH),
# archive members go in name order, owned by root, with fixed modes, and no
# binary holds the folder it was built in.
set -euo pipefail

fail() {
  echo "release: $*" >&2
  exit 1
}

tests=yes
partial=no
out=dist
while (($#)); do
  case $1 in
    --no-tests) tests=no ;;
    --partial) partial=yes ;;
    --out)
      (($# > 1)) || fail "--out needs a folder"
      out=$2
      shift
      ;;
    --out=*) out=${1#--out=} ;;
    *) fail "unknown argument $1; usage: release.sh [--no-tests] [--partial] [--out DIR]" ;;
  esac
  shift
done
# A folder named on the command line is taken from where the script was
# started; dist/ lies in the checkout.
[ "$out" = dist ] || out=$(realpath -m -- "$out")
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/common.sh
trap_failures

if [ -n "$(git status --porcelain)" ]; then
  git status --short >&2
  fail "the checkout has changes or untracked files (above); commit or remove them first"
fi
version=$(project_version)
[ -n "$version" ] || fail "no version found in CMakeLists.txt's project()"
grep -Eq "^## \[$version\] - [0-9]{4}-[0-9]{2}-[0-9]{2}$" CHANGELOG.md ||
  fail "CHANGELOG.md has no dated section for $version"
unreleased=$(sed -n '/^## \[Unreleased\]$/,/^## /{/^## /d;/^$/d;p}' CHANGELOG.md)
[ -z "$unreleased" ] || fail "CHANGELOG.md lists changes under Unreleased; move them into the $version section"
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
  fail "$out holds files already; remove them, or name another folder with --out"
fi
archive=$(driver_archive)
if [ -f "$archive" ]; then
  export CMD_UPLOAD_DRIVER_ARCHIVE=$archive
elif [ "$partial" = no ]; then
  fail "no $archive here, and the Windows zip and the Linux tarballs are built from it: put mongo-c-driver-2.5.0.tar.gz" \
    "from the MongoDB C driver's release page in ../shared/deps/, or name it in CMD_UPLOAD_DRIVER_ARCHIVE"
fi
openssl_tarball=$(openssl_archive)
if [ -f "$openssl_tarball" ]; then
  export CMD_UPLOAD_OPENSSL_ARCHIVE=$openssl_tarball
elif [ "$partial" = no ]; then
  fail "no $openssl_tarball here, and the Linux tarballs link in OpenSSL built from it: put openssl-3.5.7.tar.gz" \
    "from the OpenSSL project's release page in ../shared/deps/, or name it in CMD_UPLOAD_OPENSSL_ARCHIVE"
fi
echo "release: cmd_upload $version from commit $(git rev-parse --short HEAD)"
# Every time stamp inside the release files is the commit's time, so that
# the same commit gives the same bytes whoever releases it, and when.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

if [ "$tests" = yes ]; then
  scripts/test.sh
fi
ensure_packages git g++ cmake make pkg-config libmongoc-dev dpkg-dev file lintian python3

umask 022
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
files=$scratch/files
mkdir "$files"

echo "== the source archive"
source_archive=cmd_upload-$version.tar.gz
# gzip -n, as git's own gzip may change with git's version.
git -c tar.umask=0022 archive --format=tar --prefix="cmd_upload-$version/" HEAD | gzip -9n >"$files/$source_archive"

echo "== the Debian package, built from the source archive"
tar -xzf "$files/$source_archive" -C "$scratch"
source_dir=$scratch/cmd_upload-$version
# With the compiler and linker flags of Debian's own packages, all of their
# hardening included (Release's -O3 comes after their -O2). Their
# -ffile-prefix-map names the source folder; the build folder lies inside
# it, so that no path of this machine reaches the binary, its debug
# information or the build ID that is computed over both. CPack dates the
# package's members SOURCE_DATE_EPOCH.
flags() { (cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
package_build=$source_dir/build
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS=$(flags LDFLAGS) \
  cmake -S "$source_dir" -B "$package_build" -DCMAKE_BUILD_TYPE=Release -DCMD_UPLOAD_WERROR=ON \
  -DBUILD_TESTING=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "the source archive does not configure"; }
cmake --build "$package_build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; fail "the source archive does not build"; }
(cd "$package_build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(cd "$package_build" && ls cmd-upload_"$version"_*.deb)
cp "$package_build/$deb" "$files/"
lintian --fail-on error,warning "$files/$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log" >&2; fail "lintian finds fault with $deb"; }
echo "lintian: no errors or warnings in $deb"

# windows_zip: cmd_upload.exe from scripts/build_windows.sh (stripped there),
# with packaging/windows/README.txt (the version filled in),
# THIRD_PARTY_NOTICES.txt, LICENSE and CHANGELOG.md as .txt files with
# Windows' CR LF line ends, in a folder of the release's name.
windows_zip() {
  scripts/build_windows.sh
  local folder=cmd_upload-$version-windows-x86_64
  mkdir "$scratch/$folder"
  cp build-windows/cmd_upload.exe "$scratch/$folder/"
  crlf() { sed -e 's/\r$//' -e 's/$/\r/' -e "s/@VERSION@/$version/g" "$1" >"$scratch/$folder/$2"; }
  crlf packaging/windows/README.txt README.txt
  crlf packaging/windows/THIRD_PARTY_NOTICES.txt THIRD_PARTY_NOTICES.txt
  crlf LICENSE LICENSE.txt
  crlf CHANGELOG.md CHANGELOG.txt
  scripts/pack_release.py "$scratch" "$folder" "$files/$folder.zip"
}

echo "== the Windows zip"
if [ -f "$archive" ]; then
  windows_zip
else
  echo "release: no $archive here, so the Windows zip is left out: this is no whole release"
fi

# linux_tarball ARCH: the static cmd_upload for any Linux on ARCH from
# scripts/build_portable.sh, with its manual page, the README, LICENSE and
# the licenses of everything linked in, in a folder of the release's name.
linux_tarball() {
  local arch=$1 folder=cmd_upload-$version-linux-$1
  scripts/build_portable.sh "$arch"
  mkdir "$scratch/$folder"
  cp "build-portable/$arch/cmd_upload" "build-portable/$arch/cmd_upload.1" \
    "build-portable/$arch/THIRD_PARTY_NOTICES" README.md LICENSE "$scratch/$folder/"
  scripts/pack_release.py "$scratch" "$folder" "$files/$folder.tar.gz"
}

echo "== the Linux tarballs (static, for any distribution)"
if [ ! -f "$archive" ]; then
  echo "release: no $archive here, so the Linux tarballs are left out: this is no whole release"
elif [ ! -f "$openssl_tarball" ]; then
  echo "release: no $openssl_tarball here, so the Linux tarballs are left out: this is no whole release"
else
  linux_tarball x86_64
  linux_tarball aarch64
fi

echo "== checksums"
(cd "$files" && LC_ALL=C sha256sum -- * >SHA256SUMS)
mkdir -p "$out"
cp "$files"/* "$out/"
(cd "$out" && sha256sum --quiet -c SHA256SUMS)
echo "release: cmd_upload $version written to $out:"
(cd "$out" && ls -l)
