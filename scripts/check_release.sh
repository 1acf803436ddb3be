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
#      elsewhere, builds with README.md's lean-build commands.
# Without the MongoDB C driver 2.5.0's archive (../shared/deps/, or
# CMD_UPLOAD_DRIVER_ARCHIVE) or OpenSSL 3.5.7's (../shared/deps/, or
# CMD_UPLOAD_OPENSSL_ARCHIVE) the releases are made with --partial, and what
# needs an archive is left out, saying so in one line.
#
# Run from anywhere; scripts/test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/common.sh
trap_failures

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_release: $*" >&2
  exit 1
}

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

echo "== release: what is refused"
# expect_refusal WHAT MESSAGE: release.sh fails, saying MESSAGE.
expect_refusal() {
  if "$repo/scripts/release.sh" --no-tests --out "$scratch/refused" >"$scratch/out" 2>&1 ||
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
  CMD_UPLOAD_OPENSSL_ARCHIVE=$scratch/no-such-openssl.tar.gz \
    expect_refusal "a missing OpenSSL archive" "and the Linux tarballs link in OpenSSL built from it"
fi

echo "== release: the release files"
dist=$scratch/dist
start=$SECONDS
"$repo/scripts/release.sh" --no-tests "${partial[@]}" --out "$dist"
echo "release.sh took $((SECONDS - start)) s"
listed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
present=$(cd "$dist" && ls | grep -vx SHA256SUMS | sort | tr '\n' ' ')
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

echo "== release: the same commit released again elsewhere gives the same bytes"
# Another folder name of another length, so that a path left in a binary
# shows as a difference.
second=$scratch/a-second-place-for-the-release/repo
git clone -q "$repo" "$second"
start=$SECONDS
"$second/scripts/release.sh" --no-tests "${partial[@]}" --out "$scratch/dist2"
echo "the second release took $((SECONDS - start)) s"
differing=$(cd "$dist" && for file in *; do cmp -s "$file" "$scratch/dist2/$file" || echo "$file"; done)
[ "$(cd "$dist" && ls)" = "$(cd "$scratch/dist2" && ls)" ] || fail "the second release holds other files"
[ -z "$differing" ] || fail "released twice from one commit, these files differ:" $differing
echo "released twice: the same SHA256SUMS"
sed 's/^/  /' "$dist/SHA256SUMS"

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
