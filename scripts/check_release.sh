#!/usr/bin/env bash
# Tries scripts/release.sh on a fresh repository that holds this checkout's
# files (the files git tracks or would add, committed), in a scratch folder
# that is removed at the end:
#   1. it refuses a tree with a change or an untracked file, a change listed
#      under Unreleased, an output folder that holds files, and a missing
#      driver archive;
#   2. `release.sh --no-tests --out DIR` (the tests are scripts/test.sh's,
#      which runs this script) writes the release files: SHA256SUMS names
#      every other file there and `sha256sum -c` passes; the package carries
#      the release's version; the Windows zip holds the exe, README.txt,
#      LICENSE.txt, CHANGELOG.txt and THIRD_PARTY_NOTICES.txt, the text
#      files with CR LF line ends only; each Linux tarball holds the static
#      program, its manual page, the README, LICENSE and the third-party
#      notices, and its x86_64 program is the same bytes as this checkout's
#      build-portable/x86_64/cmd_upload, when there (built in another folder);
#   3. the same commit, cloned into a folder of another name and released
#      again, gives the same bytes in every file;
#   4. the source archive holds exactly the files git tracks and, unpacked
#      elsewhere, builds with README.md's lean-build commands;
#   5. signing, with throwaway keys made here (an OpenPGP key in a keyring
#      of its own; a code-signing CA and an RSA leaf certificate in a
#      PKCS#12 file, made with openssl): the releases of 2. and 3. are
#      signed; SHA256SUMS.asc verifies against the public key alone and
#      fails on a changed SHA256SUMS; osslsigncode verify accepts the exe
#      against the throwaway CA; a key file with two secret keys is refused;
#      neither a password nor a private key is in the release files or the
#      log; the bill of materials passes pyspdxtools (spdx-tools, pinned,
#      in a virtual environment in the tools folder) and names every file
#      of SHA256SUMS with its checksum; a third release of the commit,
#      unsigned, says so, holds no SHA256SUMS.asc, and its exe is the
#      signed one with the signature removed (osslsigncode
#      remove-signature).
# Without the MongoDB C driver 2.5.0's archive (../shared/deps/, or
# CMD_UPLOAD_DRIVER_ARCHIVE) or OpenSSL 3.5.7's (../shared/deps/, or
# CMD_UPLOAD_OPENSSL_ARCHIVE), zstd's or snappy's (../shared/deps/, or
# CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE) the releases are
# made with --partial, and what
# needs an archive is left out, saying so in one line.
#
# Run from anywhere; scripts/test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/common.sh
trap_failures

scratch=$(mktemp -d)
keys=$scratch/keys
# The agents of the throwaway keyrings end with the check.
cleanup() {
  local home
  for home in "$keys/gnupg" "$keys/gnupg-other" "$scratch/verify-gnupg"; do
    [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "check_release: $*" >&2
  exit 1
}

tools=${CMD_UPLOAD_TOOLS:-$HOME/.cache/cmd_upload}
ensure_packages gnupg osslsigncode openssl python3-venv python3-pefile

echo "== release: throwaway signing keys, and the SPDX validator"
# Made before the commit that is released, so that the certificates are
# valid from before its time, which the exe's signature gives.
start=$SECONDS
# pyspdxtools, pinned with what it needs (Debian has no package of it).
spdx_tools=$tools/spdx-tools-0.8.3
if [ ! -f "$spdx_tools/.complete" ]; then
  rm -rf "$spdx_tools"
  /usr/bin/python3 -m venv "$spdx_tools"
  "$spdx_tools/bin/pip" install -q --disable-pip-version-check spdx-tools==0.8.3 beartype==0.23.1 \
    boolean.py==5.0 click==8.5.1 license-expression==30.4.4 ply==3.11 pyparsing==3.3.4 PyYAML==6.0.5 \
    rdflib==7.6.0 semantic-version==2.10.0 uritools==7.0.3 xmltodict==1.1.1
  touch "$spdx_tools/.complete"
fi
mkdir -m 700 "$keys" "$keys/gnupg" "$keys/gnupg-other"
gpg_keys() { gpg --homedir "$1" --batch --quiet --no-tty --pinentry-mode loopback "${@:2}"; }
head -c 24 /dev/urandom | base64 >"$keys/passphrase"
gpg_keys "$keys/gnupg" --passphrase-file "$keys/passphrase" \
  --quick-gen-key "cmd_upload release check <check-release@localhost>" ed25519 sign never 2>/dev/null
fingerprint=$(gpg_keys "$keys/gnupg" --with-colons --list-secret-keys | awk -F: '/^fpr:/ { print $10; exit }')
gpg_keys "$keys/gnupg" --passphrase-file "$keys/passphrase" --armor --export-secret-keys "$fingerprint" \
  >"$keys/signing.asc"
gpg_keys "$keys/gnupg" --armor --export "$fingerprint" >"$keys/public.asc"
gpg_keys "$keys/gnupg-other" --passphrase "" --quick-gen-key "another <another@localhost>" ed25519 sign never 2>/dev/null
gpg_keys "$keys/gnupg-other" --armor --export-secret-keys >"$keys/two.asc"
cat "$keys/signing.asc" >>"$keys/two.asc"
# A code-signing CA and a leaf certificate of an RSA key, whose PKCS#1 v1.5
# signatures are the same bytes each time.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/ca.key" -out "$keys/ca.pem" -days 30 \
  -subj "/CN=cmd_upload release check CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout "$keys/leaf.key" -out "$keys/leaf.csr" \
  -subj "/CN=cmd_upload release check" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning >"$keys/leaf.ext"
openssl x509 -req -in "$keys/leaf.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -set_serial 1 -days 30 \
  -extfile "$keys/leaf.ext" -out "$keys/leaf.pem" 2>/dev/null
head -c 24 /dev/urandom | base64 >"$keys/password"
openssl pkcs12 -export -inkey "$keys/leaf.key" -in "$keys/leaf.pem" -certfile "$keys/ca.pem" \
  -passout "file:$keys/password" -out "$keys/codesign.p12"
signing=(
  CMD_UPLOAD_SIGNING_KEY="$keys/signing.asc" CMD_UPLOAD_SIGNING_PASSPHRASE_FILE="$keys/passphrase"
  CMD_UPLOAD_CODESIGN_PFX="$keys/codesign.p12" CMD_UPLOAD_CODESIGN_PASSWORD_FILE="$keys/password"
)
echo "the keys and the validator took $((SECONDS - start)) s"

repo=$scratch/repo
copy_sources "$repo"
# Changes still under Unreleased belong to the next release, which this
# trial is not: the copy leaves them out.
sed -i '/^## \[Unreleased\]$/,/^## \[/{/^## \[/!d}' "$repo/CHANGELOG.md"
sed -i 's/^## \[Unreleased\]$/&\n/' "$repo/CHANGELOG.md"
git -C "$repo" init -q
git -C "$repo" add -A
commit() { git -C "$repo" -c user.name=check_release -c user.email=check-release@localhost commit -q "$@"; }
commit -m "the checkout's files"
version=$(project_version)
archive=$(driver_archive)
partial=()
if [ -f "$archive" ]; then
  export CMD_UPLOAD_DRIVER_ARCHIVE=$archive
else
  no_driver_archive "the release check's Windows zip and Linux tarballs"
  partial=(--partial)
fi
openssl_tarball=$(openssl_archive)
if [ -f "$openssl_tarball" ]; then
  export CMD_UPLOAD_OPENSSL_ARCHIVE=$openssl_tarball
else
  no_openssl_archive "the release check's Linux tarballs"
  partial=(--partial)
fi

if compression_archives; then
  export CMD_UPLOAD_ZSTD_ARCHIVE CMD_UPLOAD_SNAPPY_ARCHIVE
  CMD_UPLOAD_ZSTD_ARCHIVE=$(zstd_archive) CMD_UPLOAD_SNAPPY_ARCHIVE=$(snappy_archive)
else
  no_compression_archives "the release check's Windows zip and Linux tarballs"
  partial=(--partial)
fi

echo "== release: what is refused"
# expect_refusal WHAT MESSAGE [ARGS...]: release.sh, given ARGS too, fails,
# saying MESSAGE.
expect_refusal() {
  if "$repo/scripts/release.sh" --no-tests "${@:3}" --out "$scratch/refused" >"$scratch/out" 2>&1 ||
    ! grep -qF -- "$2" "$scratch/out"; then
    cat "$scratch/out" >&2
    fail "release.sh did not refuse $1 with \"$2\""
  fi
}
echo >>"$repo/README.md"
expect_refusal "a changed file" "the checkout has changes or untracked files"
git -C "$repo" checkout -q README.md
touch "$repo/stray.txt"
expect_refusal "an untracked file" "the checkout has changes or untracked files"
rm "$repo/stray.txt"
sed -i 's/^## \[Unreleased\]$/&\n\n- a change not released yet/' "$repo/CHANGELOG.md"
commit -am "a change under Unreleased"
expect_refusal "a change under Unreleased" "CHANGELOG.md lists changes under Unreleased"
git -C "$repo" reset -q --hard HEAD~1
mkdir "$scratch/refused"
touch "$scratch/refused/old.deb"
expect_refusal "a folder that holds files" "holds files already"
rm -r "$scratch/refused"
CMD_UPLOAD_DRIVER_ARCHIVE=$scratch/no-such-archive.tar.gz \
  expect_refusal "a missing driver archive" "and the Windows zip and the Linux tarballs are built from it"
if [ -f "$archive" ]; then
  CMD_UPLOAD_ZSTD_ARCHIVE=$scratch/no-such-zstd.crate \
    expect_refusal "a missing zstd archive" "link in zstd and snappy built from them"
  CMD_UPLOAD_OPENSSL_ARCHIVE=$scratch/no-such-openssl.tar.gz \
    expect_refusal "a missing OpenSSL archive" "and the Linux tarballs link in OpenSSL built from it"
fi

# Refused before anything is built (--partial: with or without the archives).
CMD_UPLOAD_SIGNING_KEY="$keys/two.asc" \
  expect_refusal "a key file with two secret keys" "holds 2 secret keys" --partial

echo "== release: the release files"
dist=$scratch/dist
start=$SECONDS
env "${signing[@]}" "$repo/scripts/release.sh" --no-tests "${partial[@]}" --out "$dist" 2>&1 |
  tee "$scratch/release.log"
echo "release.sh took $((SECONDS - start)) s"
listed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
present=$(cd "$dist" && ls | grep -vx -e SHA256SUMS -e SHA256SUMS.asc | sort | tr '\n' ' ')
[ "$listed" = "$present" ] || fail "SHA256SUMS names $listed; the folder holds $present"
(cd "$dist" && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"
deb=$(cd "$dist" && ls cmd-upload_"$version"_*.deb) || fail "no Debian package of $version"
[ "$(dpkg-deb -f "$dist/$deb" Version)" = "$version" ] || fail "$deb carries another version"
if [ -f "$archive" ]; then
  zip=cmd_upload-$version-windows-x86_64.zip
  [ -e "$dist/$zip" ] || fail "no Windows zip $zip"
  held=$(cmake -E tar tf "$dist/$zip" | grep -v '/$' | sort | tr '\n' ' ')
  folder=cmd_upload-$version-windows-x86_64
  [ "$held" = "$folder/CHANGELOG.txt $folder/LICENSE.txt $folder/README.txt $folder/THIRD_PARTY_NOTICES.txt $folder/cmd_upload.exe " ] ||
    fail "$zip holds $held"
  mkdir "$scratch/zip"
  (cd "$scratch/zip" && cmake -E tar xf "$dist/$zip")
  for text in README.txt LICENSE.txt CHANGELOG.txt THIRD_PARTY_NOTICES.txt; do
    # Every line ends in CR LF: as many CR LF as LF, and nothing after the last.
    unpacked_text=$scratch/zip/$folder/$text
    if [ "$(tr -cd '\n' <"$unpacked_text" | wc -c)" != "$(grep -c $'\r$' "$unpacked_text")" ] ||
      [ -n "$(tail -c 1 "$unpacked_text" | tr -d '\n')" ]; then
      fail "$zip: $text has a line that does not end in CR LF"
    fi
  done
  grep -q "cmd_upload $version for Windows" "$scratch/zip/$folder/README.txt" ||
    fail "$zip: README.txt does not name version $version"
fi
if [ -f "$archive" ] && [ -f "$openssl_tarball" ]; then
  for arch in x86_64 aarch64; do
    folder=cmd_upload-$version-linux-$arch
    [ -e "$dist/$folder.tar.gz" ] || fail "no Linux tarball $folder.tar.gz"
    held=$(tar -tzf "$dist/$folder.tar.gz" | grep -v '/$' | sort | tr '\n' ' ')
    [ "$held" = "$folder/LICENSE $folder/README.md $folder/THIRD_PARTY_NOTICES $folder/cmd_upload $folder/cmd_upload.1 " ] ||
      fail "$folder.tar.gz holds $held"
    tar -xzf "$dist/$folder.tar.gz" -C "$scratch" "$folder/cmd_upload"
    ! readelf -lW "$scratch/$folder/cmd_upload" | grep -Eq 'INTERP|DYNAMIC' ||
      fail "the program in $folder.tar.gz is not static"
    if [ "$arch" = x86_64 ] && [ -f build-portable/x86_64/cmd_upload ]; then
      cmp "$scratch/$folder/cmd_upload" build-portable/x86_64/cmd_upload ||
        fail "the release's x86_64 program differs from build-portable/x86_64/cmd_upload, built from another folder"
      echo "the x86_64 program is the same bytes as build-portable/x86_64/cmd_upload"
    fi
  done
fi

echo "== release: the signatures and the bill of materials"
start=$SECONDS
grep -qx "release: SHA256SUMS is signed with the OpenPGP key $fingerprint" "$scratch/release.log" ||
  fail "release.sh did not name the signing key's fingerprint $fingerprint"
# As a user checks it: the public key alone, in a keyring of its own.
mkdir -m 700 "$scratch/verify-gnupg"
gpg_keys "$scratch/verify-gnupg" --import "$keys/public.asc"
gpg --homedir "$scratch/verify-gnupg" --batch --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" ||
  fail "gpg --verify SHA256SUMS.asc SHA256SUMS fails"
sed '1s/^./0/' "$dist/SHA256SUMS" >"$scratch/SHA256SUMS.changed"
cmp -s "$dist/SHA256SUMS" "$scratch/SHA256SUMS.changed" && sed -i '1s/^./1/' "$scratch/SHA256SUMS.changed"
if gpg --homedir "$scratch/verify-gnupg" --batch --verify "$dist/SHA256SUMS.asc" "$scratch/SHA256SUMS.changed" 2>/dev/null; then
  fail "the signature verifies a changed SHA256SUMS too"
fi
echo "the signature fails on a changed SHA256SUMS, as it must"
sbom=cmd_upload-$version.spdx.json
"$spdx_tools/bin/pyspdxtools" -i "$dist/$sbom" || fail "pyspdxtools finds fault with $sbom"
echo "pyspdxtools -i $sbom: a valid SPDX $(sed -n 's/^  "spdxVersion": "SPDX-\(.*\)",$/\1/p' "$dist/$sbom") document"
/usr/bin/python3 - "$dist" "$sbom" <<'PYTHON' || fail "$sbom does not name every file of SHA256SUMS with its checksum"
import json, os, sys
dist, sbom = sys.argv[1:]
with open(os.path.join(dist, sbom)) as document:
    named = {(p.get("packageFileName"), c["checksumValue"]) for p in json.load(document)["packages"]
             for c in p.get("checksums", []) if c["algorithm"] == "SHA256"}
with open(os.path.join(dist, "SHA256SUMS")) as sums:
    listed = [tuple(line.split()) for line in sums]
missing = [name for checksum, name in listed if name != sbom and (name, checksum) not in named]
print(f"{sbom} names the {len(listed) - 1} other files of SHA256SUMS with their checksums" if not missing else
      f"{sbom} does not name {' '.join(missing)} with its checksum")
sys.exit(1 if missing else 0)
PYTHON
if [ -f "$archive" ]; then
  signed_exe=$scratch/zip/cmd_upload-$version-windows-x86_64/cmd_upload.exe
  osslsigncode verify -CAfile "$keys/ca.pem" -in "$signed_exe" || fail "osslsigncode verify refuses the exe"
fi
# No secret in the release files, unpacked or not, or in the log: the
# passwords, and every line of the private keys' text.
{
  cat "$keys/passphrase" "$keys/password"
  grep -hv -e '^-----' -e '^$' "$keys/signing.asc" "$keys/leaf.key" "$keys/ca.key" | awk 'length($0) >= 16'
} >"$keys/secrets"
mkdir "$scratch/unpacked"
for file in "$dist"/*.tar.gz "$dist"/*.zip; do
  [ ! -f "$file" ] || (cd "$scratch/unpacked" && cmake -E tar xf "$file")
done
dpkg-deb -x "$dist/$deb" "$scratch/unpacked/deb"
if grep -rlaF -f "$keys/secrets" "$dist" "$scratch/unpacked" "$scratch/release.log"; then
  fail "a password or a line of a private key is in the files above"
fi
echo "no password and no private key in the release files or the log"
echo "the checks of the signatures took $((SECONDS - start)) s"

echo "== release: the same commit released again elsewhere gives the same bytes"
# Another folder name of another length, so that a path left in a binary
# shows as a difference.
second=$scratch/a-second-place-for-the-release/repo
git clone -q "$repo" "$second"
start=$SECONDS
env "${signing[@]}" "$second/scripts/release.sh" --no-tests "${partial[@]}" --out "$scratch/dist2"
echo "the second release took $((SECONDS - start)) s"
# The OpenPGP signature holds the time it was made.
differing=$(cd "$dist" && for file in *; do
  [ "$file" = SHA256SUMS.asc ] || cmp -s "$file" "$scratch/dist2/$file" || echo "$file"
done)
[ "$(cd "$dist" && ls)" = "$(cd "$scratch/dist2" && ls)" ] || fail "the second release holds other files"
[ -z "$differing" ] || fail "released twice from one commit, these files differ:" $differing
echo "released twice, signed: the same SHA256SUMS"
sed 's/^/  /' "$dist/SHA256SUMS"

echo "== release: unsigned, the same commit"
start=$SECONDS
"$second/scripts/release.sh" --no-tests "${partial[@]}" --out "$scratch/dist3" 2>&1 | tee "$scratch/unsigned.log"
echo "the unsigned release took $((SECONDS - start)) s"
grep -q "^release: unsigned: " "$scratch/unsigned.log" || fail "the unsigned release does not say it is unsigned"
[ ! -e "$scratch/dist3/SHA256SUMS.asc" ] || fail "the unsigned release holds SHA256SUMS.asc"
# Signed, the zip, the bill of materials and the checksums differ; nothing
# else (and nothing at all without a zip).
differing=$(cd "$scratch/dist3" && for file in *; do cmp -s "$file" "$dist/$file" || echo "$file"; done)
expected=""
[ ! -f "$archive" ] || expected="cmd_upload-$version-windows-x86_64.zip $sbom SHA256SUMS"
[ "$(echo $differing | tr ' ' '\n' | sort)" = "$(echo $expected | tr ' ' '\n' | sort)" ] ||
  fail "signed and unsigned, these files differ: $differing (only $expected should)"
if [ -f "$archive" ]; then
  mkdir "$scratch/unsigned-zip"
  (cd "$scratch/unsigned-zip" && cmake -E tar xf "$scratch/dist3/cmd_upload-$version-windows-x86_64.zip")
  osslsigncode remove-signature -in "$signed_exe" -out "$scratch/removed.exe" >/dev/null ||
    fail "osslsigncode cannot remove the exe's signature"
  unsigned_exe=$scratch/unsigned-zip/cmd_upload-$version-windows-x86_64/cmd_upload.exe
  cmp "$scratch/removed.exe" "$unsigned_exe" ||
    fail "the signed exe with its signature removed is not the unsigned release's exe"
  echo "the signed exe with its signature removed is the unsigned release's exe"
  # An exe of an odd length, padded and checksummed first, comes back the
  # same too.
  cp "$unsigned_exe" "$scratch/odd.exe"
  printf 'odd' >>"$scratch/odd.exe"
  /usr/bin/python3 scripts/pe_as_signed.py "$scratch/odd.exe"
  osslsigncode sign -pkcs12 "$keys/codesign.p12" -readpass "$keys/password" -h sha256 -time 0 \
    -in "$scratch/odd.exe" -out "$scratch/odd-signed.exe" >/dev/null
  osslsigncode remove-signature -in "$scratch/odd-signed.exe" -out "$scratch/odd-removed.exe" >/dev/null
  cmp "$scratch/odd.exe" "$scratch/odd-removed.exe" ||
    fail "an exe of an odd length, made ready by pe_as_signed.py, differs once signed and its signature removed"
fi

echo "== release: the source archive builds as README.md's \"Using it\" shows"
mkdir "$scratch/elsewhere"
tar -xzf "$dist/cmd_upload-$version.tar.gz" -C "$scratch/elsewhere"
unpacked=$scratch/elsewhere/cmd_upload-$version
[ "$(cd "$unpacked" && find . -type f | sed 's|^\./||' | sort)" = "$(git -C "$repo" ls-files | sort)" ] ||
  fail "the source archive does not hold exactly the files git tracks"
(
  cd "$unpacked"
  cmake -S . -B build -DBUILD_TESTING=OFF >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; fail "the unpacked source archive does not configure"; }
  cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log" >&2; fail "the unpacked source archive does not build"; }
  build/cmd_upload -h >/dev/null 2>&1 || fail "the tool built from the source archive does not run"
)
echo "release: checks out"
