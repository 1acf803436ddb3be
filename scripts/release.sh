#!/usr/bin/env bash
# Makes the release files of the version in CMakeLists.txt from a clean
# checkout (a tree with changes or untracked files is refused):
#
#   release.sh [--no-tests] [--partial] [--out DIR]
#
# First it runs every test (scripts/test.sh; --no-tests leaves them out, as
# scripts/release_tools/check_release.sh does when test.sh tries this
# script), then writes into DIR (default dist/ in the checkout, which must
# not hold files yet) the release files that doc/dev/releasing.md lists,
# each with what it holds (scripts/release_tools/check_release.sh pins the
# archives' members): the source archive, the Debian package built from it
# and checked by lintian, the Windows zip, the two static Linux tarballs,
# the RPMs of their programs checked by rpmlint
# (scripts/release_tools/rpm_package.py, packaging/rpmlint.toml), the
# container image of both (scripts/release_tools/oci_image.py), the bill of
# materials (scripts/release_tools/spdx_sbom.py), SHA256SUMS and, signed,
# SHA256SUMS.asc.
#
# Signing, from these settings (files, so that no secret is on a command
# line or in the log):
#   CMD_UPLOAD_SIGNING_KEY             an exported OpenPGP secret key file
#                                      that holds one secret key, which signs
#   CMD_UPLOAD_SIGNING_PASSPHRASE_FILE its passphrase, when it has one
#   CMD_UPLOAD_CODESIGN_PFX            a PKCS#12 file: the code-signing key
#                                      and certificate (with its chain)
#   CMD_UPLOAD_CODESIGN_PASSWORD_FILE  its password
#   CMD_UPLOAD_CODESIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp
#                                      server's URL
# The OpenPGP key is imported into a keyring of the release's own (a
# temporary GNUPGHOME, its agent stopped and the folder removed at the
# end), and its fingerprint is printed. cmd_upload.exe is signed with
# Authenticode (osslsigncode, SHA-256) before it goes into the zip, its
# signing time SOURCE_DATE_EPOCH: with an RSA key the signature is the same
# bytes each time (an ECDSA key or a time stamp makes each differ). The
# unsigned exe is padded and checksummed as the signer leaves it
# (scripts/release_tools/pe_as_signed.py), so that the signed one with its signature
# removed is the unsigned one. Without the settings the release says in
# one line that it is unsigned.
#
# The Windows zip and the Linux tarballs are built from the pinned MongoDB C
# driver's release archive (scripts/pins.env)
# (../shared/deps/, or CMD_UPLOAD_DRIVER_ARCHIVE), and the Linux tarballs
# link in OpenSSL built from its pinned release tarball (../shared/deps/, or
# CMD_UPLOAD_OPENSSL_ARCHIVE), and both link in zstd and snappy built from
# their pinned source archives (scripts/internal/build_compression.sh:
# ../shared/deps/, or CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE):
# without them all there is no release. --partial makes what it can without
# the archives, saying what it left out; that is a trial of the script
# (scripts/release_tools/check_release.sh on a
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
. scripts/internal/common.sh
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
  fail "no $archive here, and the Windows zip and the Linux tarballs are built from it: put $DRIVER_ARCHIVE" \
    "from the MongoDB C driver's release page in ../shared/deps/, or name it in CMD_UPLOAD_DRIVER_ARCHIVE"
fi
if compression_archives; then
  export CMD_UPLOAD_ZSTD_ARCHIVE CMD_UPLOAD_SNAPPY_ARCHIVE
  CMD_UPLOAD_ZSTD_ARCHIVE=$(zstd_archive) CMD_UPLOAD_SNAPPY_ARCHIVE=$(snappy_archive)
elif [ "$partial" = no ]; then
  fail "no $(zstd_archive) or $(snappy_archive) here, and the Windows zip and the Linux tarballs link in" \
    "zstd and snappy built from them: put them in ../shared/deps/ (the Rust package registry has both)," \
    "or name them in CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE"
fi
# The Windows zip and the Linux tarballs need the driver's archive and the
# compression libraries' both.
driver_builds() { [ -f "$archive" ] && compression_archives; }
openssl_tarball=$(openssl_archive)
if [ -f "$openssl_tarball" ]; then
  export CMD_UPLOAD_OPENSSL_ARCHIVE=$openssl_tarball
elif [ "$partial" = no ]; then
  fail "no $openssl_tarball here, and the Linux tarballs link in OpenSSL built from it: put $OPENSSL_ARCHIVE" \
    "from the OpenSSL project's release page in ../shared/deps/, or name it in CMD_UPLOAD_OPENSSL_ARCHIVE"
fi

umask 022
scratch=$(mktemp -d)
gnupg_home=$scratch/gnupg
# The signing key's agent ends with the release, and its folder with it.
cleanup() {
  [ ! -d "$gnupg_home" ] || gpgconf --homedir "$gnupg_home" --kill all >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# gpg_release ARGS...: gpg on the release's own keyring, never asking.
gpg_release() {
  local passphrase=()
  [ -z "${CMD_UPLOAD_SIGNING_PASSPHRASE_FILE:-}" ] ||
    passphrase=(--passphrase-file "$CMD_UPLOAD_SIGNING_PASSPHRASE_FILE")
  gpg --homedir "$gnupg_home" --batch --quiet --no-tty --pinentry-mode loopback "${passphrase[@]}" "$@"
}

# The signing settings are checked before anything is built: the key and
# the certificate are read and tried once.
signing_key=""
if [ -n "${CMD_UPLOAD_SIGNING_KEY:-}" ]; then
  ensure_packages gnupg
  [ -f "$CMD_UPLOAD_SIGNING_KEY" ] || fail "CMD_UPLOAD_SIGNING_KEY names $CMD_UPLOAD_SIGNING_KEY, which is no file"
  [ -z "${CMD_UPLOAD_SIGNING_PASSPHRASE_FILE:-}" ] || [ -f "$CMD_UPLOAD_SIGNING_PASSPHRASE_FILE" ] ||
    fail "CMD_UPLOAD_SIGNING_PASSPHRASE_FILE names $CMD_UPLOAD_SIGNING_PASSPHRASE_FILE, which is no file"
  mkdir -m 700 "$gnupg_home"
  gpg_release --import "$CMD_UPLOAD_SIGNING_KEY" >"$scratch/gpg.log" 2>&1 ||
    { cat "$scratch/gpg.log" >&2; fail "gpg cannot import $CMD_UPLOAD_SIGNING_KEY"; }
  secret_keys=$(gpg_release --with-colons --list-secret-keys)
  count=$(grep -c '^sec:' <<<"$secret_keys" || true)
  [ "$count" = 1 ] ||
    fail "$CMD_UPLOAD_SIGNING_KEY holds $count secret keys: export the one release key alone (gpg --export-secret-keys --armor FINGERPRINT)"
  # The key's capabilities (field 12) name S when it, or a subkey, signs.
  awk -F: '/^sec:/ { exit index($12, "S") ? 0 : 1 }' <<<"$secret_keys" ||
    fail "the key in $CMD_UPLOAD_SIGNING_KEY cannot sign"
  signing_key=$(awk -F: '/^fpr:/ { print $10; exit }' <<<"$secret_keys")
  echo "release: trying the signing key" | gpg_release --local-user "$signing_key" --detach-sign \
    >/dev/null 2>"$scratch/gpg.log" ||
    { cat "$scratch/gpg.log" >&2; fail "the key in $CMD_UPLOAD_SIGNING_KEY does not sign: is its passphrase in CMD_UPLOAD_SIGNING_PASSPHRASE_FILE?"; }
fi
codesign=no
if [ -n "${CMD_UPLOAD_CODESIGN_PFX:-}" ]; then
  ensure_packages osslsigncode openssl
  [ -f "$CMD_UPLOAD_CODESIGN_PFX" ] || fail "CMD_UPLOAD_CODESIGN_PFX names $CMD_UPLOAD_CODESIGN_PFX, which is no file"
  [ -f "${CMD_UPLOAD_CODESIGN_PASSWORD_FILE:-}" ] ||
    fail "CMD_UPLOAD_CODESIGN_PFX needs CMD_UPLOAD_CODESIGN_PASSWORD_FILE, a file that holds its password"
  signer=$(openssl pkcs12 -in "$CMD_UPLOAD_CODESIGN_PFX" -passin "file:$CMD_UPLOAD_CODESIGN_PASSWORD_FILE" \
    -nokeys -clcerts 2>"$scratch/openssl.log" | openssl x509 -noout -subject -nameopt RFC2253 2>>"$scratch/openssl.log") ||
    { cat "$scratch/openssl.log" >&2; fail "$CMD_UPLOAD_CODESIGN_PFX does not open with the password in CMD_UPLOAD_CODESIGN_PASSWORD_FILE"; }
  codesign=yes
elif [ -n "${CMD_UPLOAD_CODESIGN_PASSWORD_FILE:-}" ]; then
  fail "CMD_UPLOAD_CODESIGN_PASSWORD_FILE is set, and no CMD_UPLOAD_CODESIGN_PFX"
fi

echo "release: cmd_upload $version from commit $(git rev-parse --short HEAD)"
if [ -n "$signing_key" ]; then
  echo "release: SHA256SUMS is signed with the OpenPGP key $signing_key"
fi
if [ "$codesign" = yes ]; then
  echo "release: cmd_upload.exe is signed (Authenticode, SHA-256) by ${signer#subject=}"
fi
if [ -z "$signing_key" ] && [ "$codesign" = no ]; then
  echo "release: unsigned: no CMD_UPLOAD_SIGNING_KEY or CMD_UPLOAD_CODESIGN_PFX given, so no SHA256SUMS.asc and an unsigned cmd_upload.exe"
elif [ -z "$signing_key" ]; then
  echo "release: SHA256SUMS is not signed: no CMD_UPLOAD_SIGNING_KEY given"
elif [ "$codesign" = no ]; then
  echo "release: cmd_upload.exe is not signed: no CMD_UPLOAD_CODESIGN_PFX given"
fi
# Every time stamp inside the release files is the commit's time, so that
# the same commit gives the same bytes whoever releases it, and when.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

if [ "$tests" = yes ]; then
  scripts/test.sh
fi
ensure_packages git g++ cmake make pkg-config libmongoc-dev dpkg-dev file lintian python3 python3-pefile \
  rpm rpmlint umoci ca-certificates tzdata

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
# THIRD_PARTY_NOTICES.txt, LICENSE and the users' changelog as .txt files
# with Windows' CR LF line ends, in a folder of the release's name.
windows_zip() {
  scripts/build_windows.sh
  local folder=cmd_upload-$version-windows-x86_64
  mkdir "$scratch/$folder"
  cp build-windows/cmd_upload.exe "$scratch/$folder/"
  /usr/bin/python3 scripts/release_tools/pe_as_signed.py "$scratch/$folder/cmd_upload.exe"
  if [ "$codesign" = yes ]; then
    local stamp=()
    [ -z "${CMD_UPLOAD_CODESIGN_TIMESTAMP_URL:-}" ] || stamp=(-ts "$CMD_UPLOAD_CODESIGN_TIMESTAMP_URL")
    osslsigncode sign -pkcs12 "$CMD_UPLOAD_CODESIGN_PFX" -readpass "$CMD_UPLOAD_CODESIGN_PASSWORD_FILE" \
      -h sha256 -time "$SOURCE_DATE_EPOCH" "${stamp[@]}" -in "$scratch/$folder/cmd_upload.exe" \
      -out "$scratch/cmd_upload.signed.exe" >"$scratch/osslsigncode.log" 2>&1 ||
      { cat "$scratch/osslsigncode.log" >&2; fail "osslsigncode could not sign cmd_upload.exe"; }
    mv "$scratch/cmd_upload.signed.exe" "$scratch/$folder/cmd_upload.exe"
    chmod 755 "$scratch/$folder/cmd_upload.exe"
    echo "release: cmd_upload.exe signed"
  fi
  crlf() { sed -e 's/\r$//' -e 's/$/\r/' -e "s/@VERSION@/$version/g" "$1" >"$scratch/$folder/$2"; }
  crlf packaging/windows/README.txt README.txt
  crlf build-windows/THIRD_PARTY_NOTICES.txt THIRD_PARTY_NOTICES.txt
  crlf LICENSE LICENSE.txt
  cmake -DCHANGELOG=CHANGELOG.md -DOUT="$scratch/CHANGELOG.users.md" -P packaging/users_changelog.cmake
  crlf "$scratch/CHANGELOG.users.md" CHANGELOG.txt
  scripts/release_tools/pack_release.py "$scratch" "$folder" "$files/$folder.zip"
}

echo "== the Windows zip"
if driver_builds; then
  windows_zip
elif [ ! -f "$archive" ]; then
  echo "release: no $archive here, so the Windows zip is left out: this is no whole release"
else
  echo "release: $(no_compression_archives "the Windows zip"): this is no whole release"
fi

# linux_tarball ARCH: the static cmd_upload for any Linux on ARCH from
# scripts/build_portable.sh, with its manual page, its user page
# (doc/linux.md, as README.md), LICENSE and the licenses of everything
# linked in, in a folder of the release's name.
linux_tarball() {
  local arch=$1 folder=cmd_upload-$version-linux-$1
  scripts/build_portable.sh "$arch"
  mkdir "$scratch/$folder"
  cp "build-portable/$arch/cmd_upload" "build-portable/$arch/cmd_upload.1" \
    "build-portable/$arch/THIRD_PARTY_NOTICES" LICENSE "$scratch/$folder/"
  cp doc/linux.md "$scratch/$folder/README.md"
  scripts/release_tools/pack_release.py "$scratch" "$folder" "$files/$folder.tar.gz"
}

echo "== the Linux tarballs (static, for any distribution)"
if [ ! -f "$archive" ]; then
  echo "release: no $archive here, so the Linux tarballs are left out: this is no whole release"
elif ! compression_archives; then
  echo "release: $(no_compression_archives "the Linux tarballs"): this is no whole release"
elif [ ! -f "$openssl_tarball" ]; then
  echo "release: no $openssl_tarball here, so the Linux tarballs are left out: this is no whole release"
else
  linux_tarball x86_64
  linux_tarball aarch64
fi

echo "== the RPMs and the container image (the Linux tarballs' programs)"
if [ -e "$files/cmd_upload-$version-linux-x86_64.tar.gz" ]; then
  for arch in x86_64 aarch64; do
    /usr/bin/python3 scripts/release_tools/rpm_package.py "$scratch/cmd_upload-$version-linux-$arch" "$files" --arch "$arch" \
      --version "$version" --source-dir "$repo" --driver-archive "$archive" \
      --driver "$(scripts/internal/build_mongo_c_driver.sh "--portable-$arch" "$archive")" >/dev/null
  done
  rpmlint -c packaging/rpmlint.toml "$files"/*.rpm >"$scratch/rpmlint.log" 2>&1 ||
    { cat "$scratch/rpmlint.log" >&2; fail "rpmlint finds fault with the RPMs"; }
  sed -n 's/^ *\([0-9][0-9]* packages and .*\)$/rpmlint: \1/p' "$scratch/rpmlint.log"
  rpm_x86_64=$files/cmd_upload-$version-1.x86_64.rpm
  # The image holds the program, and Mozilla's CA list from ca-certificates
  # (the time-zone data is in the public domain).
  /usr/bin/python3 scripts/release_tools/oci_image.py "$files/cmd_upload-$version-oci.tar" --version "$version" \
    --revision "$(git rev-parse HEAD)" --licenses "$(rpm -qp --qf '%{LICENSE}' "$rpm_x86_64") AND MPL-2.0" \
    --source "$(rpm -qp --qf '%{URL}' "$rpm_x86_64")" \
    --binary "amd64=$scratch/cmd_upload-$version-linux-x86_64/cmd_upload" \
    --binary "arm64=$scratch/cmd_upload-$version-linux-aarch64/cmd_upload"
else
  echo "release: no Linux tarballs, so the RPMs and the container image are left out: this is no whole release"
fi

echo "== the bill of materials"
# What each binary links in, from the builds: the driver's installs (the
# build scripts built them; asked again, the script names them at once)
# and the notices in the release files.
sbom=(--source-dir "$repo")
[ ! -f "$archive" ] || sbom+=(--driver-archive "$archive")
[ ! -e "$files/cmd_upload-$version-windows-x86_64.zip" ] ||
  sbom+=(--windows-driver "$(scripts/internal/build_mongo_c_driver.sh --windows "$archive")")
for arch in x86_64 aarch64; do
  [ ! -e "$files/cmd_upload-$version-linux-$arch.tar.gz" ] ||
    sbom+=(--linux-driver "$arch=$(scripts/internal/build_mongo_c_driver.sh "--portable-$arch" "$archive")")
done
/usr/bin/python3 scripts/release_tools/spdx_sbom.py "$files" "$version" "cmd_upload-$version.spdx.json" "${sbom[@]}"
echo "release: cmd_upload-$version.spdx.json written"

echo "== checksums"
(cd "$files" && LC_ALL=C sha256sum -- * >SHA256SUMS)
if [ -n "$signing_key" ]; then
  gpg_release --local-user "$signing_key" --armor --detach-sign --output "$files/SHA256SUMS.asc" \
    "$files/SHA256SUMS" 2>"$scratch/gpg.log" || { cat "$scratch/gpg.log" >&2; fail "gpg could not sign SHA256SUMS"; }
  gpg_release --verify "$files/SHA256SUMS.asc" "$files/SHA256SUMS" 2>"$scratch/gpg.log" ||
    { cat "$scratch/gpg.log" >&2; fail "the signature of SHA256SUMS does not verify"; }
  echo "release: SHA256SUMS.asc signed by $signing_key"
fi
mkdir -p "$out"
cp "$files"/* "$out/"
(cd "$out" && sha256sum --quiet -c SHA256SUMS)
echo "release: cmd_upload $version written to $out:"
(cd "$out" && ls -l)
