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
#      files with CR LF line ends only, CHANGELOG.txt without the changelog's
#      "### Development" sections; each Linux tarball holds the static
#      program, its manual page, its user page (doc/linux.md, as README.md),
#      LICENSE and the third-party notices, and its x86_64 program is the same bytes as this checkout's
#      build-portable/x86_64/cmd_upload, when there (built in another folder);
#   3. the same commit, cloned into a folder of another name and released
#      again, gives the same bytes in every file;
#   4. the source archive holds exactly the files git tracks and, unpacked
#      elsewhere, builds with README.md's "Building it" commands;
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
#      remove-signature);
#   6. the RPMs: their name, version, arch, build time (the commit's), xz
#      payload and fields (rpm -qp --info), no requirement but rpm's own,
#      exactly their files, a changelog that begins with the version, and
#      the tarball's program byte for byte; the x86_64 one installs with
#      `rpm --root` into a root that holds only the folders a system's
#      filesystem package owns, `rpm -V` finds nothing changed, the
#      installed program loads a file against the local server
#      (scripts/internal/local_server.sh), and `rpm -e` leaves the root as
#      it was; its License names what the bill of materials says the
#      program links in;
#   7. the image: skopeo reads it (every blob against its digest) as an
#      index of linux/amd64 and linux/arm64; each platform's config runs
#      /usr/bin/cmd_upload as 65532:65532 in /data with the release's labels,
#      and its entry point, unpacked with umoci, is the tarball's program
#      byte for byte; in the amd64 root file system (a chroot, as the
#      image's user, in /data) TZ=Asia/Tokyo gives Tokyo's time in a log
#      line and a file loads against the local server; where podman can
#      start a container here, `podman run -e MONGODB_URI -v DIR:/data` loads
#      it too (else it says why not); the bill of materials names the
#      image's ca-certificates and tzdata at their installed versions.
# Without the pinned MongoDB C driver's archive (../shared/deps/, or
# CMD_UPLOAD_DRIVER_ARCHIVE) or the pinned OpenSSL's (../shared/deps/, or
# CMD_UPLOAD_OPENSSL_ARCHIVE), zstd's or snappy's (../shared/deps/, or
# CMD_UPLOAD_ZSTD_ARCHIVE and CMD_UPLOAD_SNAPPY_ARCHIVE) the releases are
# made with --partial, and what
# needs an archive is left out, saying so in one line.
#
# Run from anywhere; scripts/test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/internal/common.sh
trap_failures

scratch=$(mktemp -d)
keys=$scratch/keys
# The agents of the throwaway keyrings end with the check.
cleanup() {
  local home
  for home in "$keys/gnupg" "$keys/gnupg-other" "$scratch/verify-gnupg"; do
    [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true
  done
  scripts/internal/local_server.sh stop "$scratch/server"
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "check_release: $*" >&2
  exit 1
}

tools=$tools_folder
ensure_packages gnupg osslsigncode openssl python3-venv python3-pefile python3-pymongo rpm cpio umoci skopeo podman

echo "== release: throwaway signing keys, and the SPDX validator"
# Made before the commit that is released, so that the certificates are
# valid from before its time, which the exe's signature gives.
start=$SECONDS
# pyspdxtools, pinned with what it needs (scripts/pins.env; Debian has no
# package of it).
spdx_tools=$tools/spdx-tools-$SPDX_TOOLS_VERSION
if [ ! -f "$spdx_tools/.complete" ]; then
  rm -rf "$spdx_tools"
  /usr/bin/python3 -m venv "$spdx_tools"
  IFS=, read -ra spdx_dependencies <<<"$SPDX_TOOLS_DEPENDENCIES"
  "$spdx_tools/bin/pip" install -q --disable-pip-version-check "spdx-tools==$SPDX_TOOLS_VERSION" \
    "${spdx_dependencies[@]}"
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

# The Windows zip and the Linux tarballs need the driver's archive and the
# compression libraries' both.
driver_builds() { [ -f "$archive" ] && compression_archives; }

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
if driver_builds; then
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
if driver_builds; then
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
  ! grep -q '^### Development' "$scratch/zip/$folder/CHANGELOG.txt" ||
    fail "$zip: CHANGELOG.txt holds the changelog's Development entries"
fi
if driver_builds && [ -f "$openssl_tarball" ]; then
  for arch in x86_64 aarch64; do
    folder=cmd_upload-$version-linux-$arch
    [ -e "$dist/$folder.tar.gz" ] || fail "no Linux tarball $folder.tar.gz"
    held=$(tar -tzf "$dist/$folder.tar.gz" | grep -v '/$' | sort | tr '\n' ' ')
    [ "$held" = "$folder/LICENSE $folder/README.md $folder/THIRD_PARTY_NOTICES $folder/cmd_upload $folder/cmd_upload.1 " ] ||
      fail "$folder.tar.gz holds $held"
    tar -xzf "$dist/$folder.tar.gz" -C "$scratch" "$folder/cmd_upload" "$folder/README.md"
    cmp -s "$scratch/$folder/README.md" doc/linux.md ||
      fail "the README.md of $folder.tar.gz is not the static program's user page, doc/linux.md"
    ! readelf -lW "$scratch/$folder/cmd_upload" | grep -Eq 'INTERP|DYNAMIC' ||
      fail "the program in $folder.tar.gz is not static"
    if [ "$arch" = x86_64 ] && [ -f build-portable/x86_64/cmd_upload ]; then
      cmp "$scratch/$folder/cmd_upload" build-portable/x86_64/cmd_upload ||
        fail "the release's x86_64 program differs from build-portable/x86_64/cmd_upload, built from another folder"
      echo "the x86_64 program is the same bytes as build-portable/x86_64/cmd_upload"
    fi
  done
fi

if driver_builds && [ -f "$openssl_tarball" ] && [ "$(id -u)" -ne 0 ]; then
  echo "the RPMs and the image: left out: their checks install into a root of their own and run the image's program in a chroot, which needs root"
elif driver_builds && [ -f "$openssl_tarball" ]; then
  echo "== release: the RPMs"
  uri=$(scripts/internal/local_server.sh start "$scratch/server")
  /usr/bin/python3 tools/make_sample_data.py "$scratch/input" >/dev/null
  # load_a_file TOOL [ENV...]: the tool loads the sample faculty file in a
  # fresh folder against the local server, with ENV; all its rows arrive.
  load_a_file() {
    local tool=$1 work
    shift
    work=$(mktemp -d "$scratch/load.XXXXXX")
    cp "$scratch/input/faculty_needed.csv" "$work/"
    (cd "$work" && env MONGODB_URI="$uri" "$@" "$tool" -type faculty) >"$scratch/load.log" 2>&1 ||
      { cat "$scratch/load.log" >&2; fail "$tool does not load a file against the local server"; }
    expect_loaded "$tool"
  }
  # expect_loaded WHAT: zad.faculty holds as many records as the sample
  # file has rows.
  expect_loaded() {
    /usr/bin/python3 - "$uri" "$scratch/input/faculty_needed.csv" "$1" <<'PYTHON' || fail "$1 did not load every row"
import csv, sys
import pymongo
uri, path, what = sys.argv[1:]
with open(path, newline="") as rows:
    expected = sum(1 for _ in csv.reader(rows)) - 1
found = pymongo.MongoClient(uri).zad.faculty.count_documents({})
print(f"{what} loaded {found} records of {expected}")
sys.exit(0 if found == expected else 1)
PYTHON
  }
  for arch in x86_64 aarch64; do
    rpm_file=cmd_upload-$version-1.$arch.rpm
    [ -e "$dist/$rpm_file" ] || fail "no RPM $rpm_file"
    rpm_field() { rpm -qp --qf "%{$1}" "$dist/$rpm_file"; }
    [ "$(rpm_field NAME)-$(rpm_field VERSION)-$(rpm_field RELEASE).$(rpm_field ARCH)" = "cmd_upload-$version-1.$arch" ] ||
      fail "$rpm_file is $(rpm_field NAME)-$(rpm_field VERSION)-$(rpm_field RELEASE).$(rpm_field ARCH)"
    [ "$(rpm_field BUILDTIME)" = "$(git -C "$repo" log -1 --format=%ct)" ] || fail "$rpm_file is not dated the commit's time"
    [ "$(rpm_field PAYLOADCOMPRESSOR)" = xz ] || fail "$rpm_file's payload is $(rpm_field PAYLOADCOMPRESSOR), not xz"
    for field in SUMMARY LICENSE URL DESCRIPTION; do
      [ -n "$(rpm_field "$field")" ] && [ "$(rpm_field "$field")" != "(none)" ] || fail "$rpm_file has no $field"
    done
    requires=$(rpm -qp --requires "$dist/$rpm_file" | grep -v '^rpmlib(' || true)
    [ -z "$requires" ] || fail "$rpm_file requires $requires"
    held=$(rpm -qpl "$dist/$rpm_file" | tr '\n' ' ')
    [ "$held" = "/usr/bin/cmd_upload /usr/share/doc/cmd_upload /usr/share/doc/cmd_upload/CHANGELOG.md /usr/share/doc/cmd_upload/README.md /usr/share/licenses/cmd_upload /usr/share/licenses/cmd_upload/LICENSE /usr/share/licenses/cmd_upload/THIRD_PARTY_NOTICES /usr/share/man/man1/cmd_upload.1.gz " ] ||
      fail "$rpm_file holds $held"
    rpm -qp --changelog "$dist/$rpm_file" | head -n 1 | grep -q " - $version-1\$" ||
      fail "$rpm_file's changelog does not begin with $version-1"
    mkdir "$scratch/rpm-$arch"
    (cd "$scratch/rpm-$arch" && rpm2cpio "$dist/$rpm_file" | cpio -id --quiet ./usr/bin/cmd_upload)
    cmp "$scratch/rpm-$arch/usr/bin/cmd_upload" "$scratch/cmd_upload-$version-linux-$arch/cmd_upload" ||
      fail "the program in $rpm_file is not the one of the $arch tarball"
  done
  rpm -qp --info "$dist/cmd_upload-$version-1.x86_64.rpm"
  # Into a root that holds the folders a system's filesystem package owns,
  # and the RPM database: what rpm -e leaves is what was there before.
  root=$scratch/rpm-root
  mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc" "$root/usr/share/licenses"
  rpm_root() { rpm --root "$root" --dbpath /var/lib/rpm "$@" 2> >(sed -e '/use Alien instead/d' -e '/know what you are doing/d' >&2); }
  rpm_root --initdb
  snapshot() { (cd "$root" && find . -path ./var/lib/rpm -prune -o -printf '%p %y %m %U:%G %s\n' | sort); }
  snapshot >"$scratch/root-before"
  rpm_root -i "$dist/cmd_upload-$version-1.x86_64.rpm"
  changed=$(rpm_root -V cmd_upload || true)
  [ -z "$changed" ] || fail "rpm -V finds, after rpm -i: $changed"
  echo "rpm --root: installed, and rpm -V finds nothing changed"
  load_a_file "$root/usr/bin/cmd_upload"
  rpm_root -e cmd_upload
  snapshot >"$scratch/root-after"
  diff "$scratch/root-before" "$scratch/root-after" || fail "rpm -e did not leave the root as it was before rpm -i"
  echo "rpm -e: the root is as it was"

  echo "== release: the container image"
  image=cmd_upload-$version-oci.tar
  [ -e "$dist/$image" ] || fail "no image $image"
  echo "$image: $(skopeo inspect --format '{{.Digest}}' "oci-archive:$dist/$image:cmd_upload:$version")"
  platforms=$(skopeo inspect --raw "oci-archive:$dist/$image:cmd_upload:$version" |
    /usr/bin/python3 -c 'import json, sys; print(" ".join(sorted(m["platform"]["os"] + "/" + m["platform"]["architecture"] for m in json.load(sys.stdin)["manifests"])))')
  [ "$platforms" = "linux/amd64 linux/arm64" ] || fail "$image's index names $platforms"
  revision=$(git -C "$repo" rev-parse HEAD)
  created=$(date -u -d "@$(git -C "$repo" log -1 --format=%ct)" +%Y-%m-%dT%H:%M:%SZ)
  for platform in amd64 arm64; do
    case $platform in amd64) arch=x86_64 ;; arm64) arch=aarch64 ;; esac
    # skopeo copy reads every blob against its digest: the layout holds.
    skopeo copy -q --override-arch "$platform" "oci-archive:$dist/$image:cmd_upload:$version" "oci:$scratch/layout:$platform"
    skopeo inspect --config "oci:$scratch/layout:$platform" >"$scratch/config-$platform.json"
    /usr/bin/python3 - "$scratch/config-$platform.json" "$platform" "$version" "$revision" "$created" <<'PYTHON' ||
import json, sys
path, platform, version, revision, created = sys.argv[1:]
with open(path) as config_file:
    image = json.load(config_file)
config = image["config"]
labels = config.get("Labels", {})
wanted = {"architecture": (image.get("architecture"), platform), "os": (image.get("os"), "linux"),
          "created": (image.get("created"), created), "User": (config.get("User"), "65532:65532"),
          "WorkingDir": (config.get("WorkingDir"), "/data"),
          "Entrypoint": (config.get("Entrypoint"), ["/usr/bin/cmd_upload"])}
for name, value in (("version", version), ("revision", revision), ("created", created)):
    wanted["label " + name] = (labels.get("org.opencontainers.image." + name), value)
for name in ("source", "licenses"):
    wanted["label " + name] = (bool(labels.get("org.opencontainers.image." + name)), True)
wrong = [f"{name} is {got!r}, not {want!r}" for name, (got, want) in wanted.items() if got != want]
print("\n".join(wrong) if wrong else f"linux/{platform}: runs /usr/bin/cmd_upload as 65532:65532 in /data, labelled {version}")
sys.exit(1 if wrong else 0)
PYTHON
      fail "the image's linux/$platform config is not as it should be"
    umoci unpack --image "$scratch/layout:$platform" "$scratch/bundle-$platform" >/dev/null
    cmp "$scratch/bundle-$platform/rootfs/usr/bin/cmd_upload" "$scratch/cmd_upload-$version-linux-$arch/cmd_upload" ||
      fail "the image's linux/$platform entry point is not the program of the $arch tarball"
    size=$(python3 -c 'import json, sys; print(sum(l["size"] for l in json.load(open(sys.argv[1]))["layers"]))' \
      "$scratch/layout/blobs/sha256/$(skopeo inspect --raw "oci:$scratch/layout:$platform" | sha256sum | cut -d' ' -f1)")
    echo "linux/$platform: the entry point is the $arch tarball's program; $size bytes to download"
  done
  # The amd64 root file system as the image's user would see it: a chroot
  # into it, in /data, as 65532:65532, with the string and TZ from the
  # environment.
  rootfs=$scratch/bundle-amd64/rootfs
  # in_image NAME=VALUE... -- ARGS...: the image's program with ARGS, in
  # that environment only.
  in_image() {
    local environment=()
    while [ "$1" != -- ]; do
      environment+=("$1")
      shift
    done
    shift
    env -i PATH=/usr/bin "${environment[@]}" /usr/bin/python3 -c '
import os, sys
os.chroot(sys.argv[1])
os.chdir("/data")
os.setgroups([])
os.setgid(65532)
os.setuid(65532)
os.execv("/usr/bin/cmd_upload", ["/usr/bin/cmd_upload"] + sys.argv[2:])' "$rootfs" "$@"
  }
  [ "$(stat -c %u:%g "$rootfs/data")" = 65532:65532 ] || fail "the image's /data is not its user's"
  # TZ names a zone of the image's time-zone data: a log line's time is
  # Tokyo's, nine hours ahead of UTC (which a zone it cannot find gives).
  stamp() {
    local logged
    logged=$(in_image "TZ=$1" MONGODB_URI=mongodb://127.0.0.1:1/ -- -type faculty -csv no-such-file.csv 2>&1 >/dev/null || true)
    sed -n '1s|^\([0-9/]* [0-9:]*\) .*|\1|p' <<<"$logged"
  }
  utc=$(stamp UTC)
  tokyo=$(stamp Asia/Tokyo)
  ahead=$(( ($(date -u -d "${tokyo//\//-}" +%s) - $(date -u -d "${utc//\//-}" +%s) + 30) / 3600 ))
  [ "$ahead" = 9 ] || fail "in the image, TZ=Asia/Tokyo logs $tokyo where UTC is $utc"
  echo "in the image, TZ=Asia/Tokyo logs local time: $tokyo where UTC is $utc"
  cp "$scratch/input/faculty_needed.csv" "$rootfs/data/"
  in_image TZ=Europe/Berlin "MONGODB_URI=$uri" -- -type faculty >"$scratch/load.log" 2>&1 ||
    { cat "$scratch/load.log" >&2; fail "the image's program does not load a file in /data as 65532"; }
  expect_loaded "the image's program, as 65532 in /data,"
  # A real container, where podman can start one here, with a storage of
  # the check's own (vfs: no mounts left behind). Made to run where a
  # machine allows less than podman asks by default: in a mount namespace
  # of its own, a cgroup v2 tree beside the v1 ones (which crun refuses)
  # is hidden; the container gets no cgroups of its own, and limits below
  # the machine's (root may not raise them without CAP_SYS_RESOURCE).
  podman_here() {
    local command=$1
    shift
    unshare -m --propagation private sh -c \
      '! mountpoint -q /sys/fs/cgroup/unified || umount /sys/fs/cgroup/unified; exec "$@"' podman_here \
      podman --root "$scratch/podman" --runroot "$scratch/podman-run" --storage-driver vfs --cgroup-manager cgroupfs \
      "$command" --rm --cgroups disabled --ulimit nofile=1024:1024 --ulimit nproc=1024:1024 "$@"
  }
  if ! command -v podman >/dev/null; then
    echo "podman run: left out: no podman here"
  elif ! podman_here run --network none "oci-archive:$dist/$image:cmd_upload:$version" -h >"$scratch/podman.log" 2>&1; then
    echo "podman run: left out: podman cannot start a container here: $(grep -m1 '^Error' "$scratch/podman.log" || tail -n 1 "$scratch/podman.log")"
  else
    mkdir -m 777 "$scratch/mounted"
    cp "$scratch/input/faculty_needed.csv" "$scratch/mounted/"
    MONGODB_URI=$uri podman_here run --network host -e MONGODB_URI -e TZ=Europe/Berlin \
      -v "$scratch/mounted:/data" "oci-archive:$dist/$image:cmd_upload:$version" -type faculty >"$scratch/podman.log" 2>&1 ||
      { cat "$scratch/podman.log" >&2; fail "podman run does not load a file"; }
    expect_loaded "podman run --rm -e MONGODB_URI -v DIR:/data"
  fi
  scripts/internal/local_server.sh stop "$scratch/server"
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
if driver_builds && [ -f "$openssl_tarball" ]; then
  # The RPM's License names what the bill of materials says its program
  # links in; the image's CA bundle and time-zone data are there at the
  # versions of the Debian packages they came from.
  /usr/bin/python3 - "$dist/$sbom" "$version" "$(rpm -qp --qf '%{LICENSE}' "$dist/cmd_upload-$version-1.x86_64.rpm")" \
    "$(dpkg-query -W -f '${Version}' ca-certificates)" "$(dpkg-query -W -f '${Version}' tzdata)" <<'PYTHON' ||
import json, sys
path, version, rpm_license, ca_version, tz_version = sys.argv[1:]
with open(path) as document:
    doc = json.load(document)
packages = {p["SPDXID"]: p for p in doc["packages"]}
binary = next(p["SPDXID"] for p in doc["packages"]
              if p.get("packageFileName") == f"cmd_upload-{version}-linux-x86_64/cmd_upload")
linked = {packages[r["relatedSpdxElement"]]["licenseDeclared"] for r in doc["relationships"]
          if r["spdxElementId"] == binary and r["relationshipType"] == "STATIC_LINK"}
linked.add(packages[binary]["licenseDeclared"])
# A term that is an expression of its own (a choice of licenses) stands in
# parentheses there.
named = {term[1:-1] if term.startswith("(") and term.endswith(")") else term
         for term in rpm_license.split(" AND ")}
image = next(p["SPDXID"] for p in doc["packages"] if p.get("packageFileName") == f"cmd_upload-{version}-oci.tar")
held = {packages[r["relatedSpdxElement"]]["name"]: packages[r["relatedSpdxElement"]].get("versionInfo")
        for r in doc["relationships"] if r["spdxElementId"] == image and r["relationshipType"] == "CONTAINS"}
wrong = []
if named != linked:
    wrong.append(f"the RPM's License names {sorted(named)}, the bill of materials {sorted(linked)}")
if held.get("ca-certificates") != ca_version or held.get("tzdata") != tz_version:
    wrong.append(f"the image holds, by the bill of materials, {held}")
print("\n".join(wrong) if wrong else
      f"the RPM's License is what its program links in; the image's ca-certificates {ca_version} and tzdata {tz_version} are named")
sys.exit(1 if wrong else 0)
PYTHON
    fail "$sbom and the RPMs or the image disagree"
fi
if driver_builds; then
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
! driver_builds || expected="cmd_upload-$version-windows-x86_64.zip $sbom SHA256SUMS"
[ "$(echo $differing | tr ' ' '\n' | sort)" = "$(echo $expected | tr ' ' '\n' | sort)" ] ||
  fail "signed and unsigned, these files differ: $differing (only $expected should)"
if driver_builds; then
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
  /usr/bin/python3 scripts/release_tools/pe_as_signed.py "$scratch/odd.exe"
  osslsigncode sign -pkcs12 "$keys/codesign.p12" -readpass "$keys/password" -h sha256 -time 0 \
    -in "$scratch/odd.exe" -out "$scratch/odd-signed.exe" >/dev/null
  osslsigncode remove-signature -in "$scratch/odd-signed.exe" -out "$scratch/odd-removed.exe" >/dev/null
  cmp "$scratch/odd.exe" "$scratch/odd-removed.exe" ||
    fail "an exe of an odd length, made ready by pe_as_signed.py, differs once signed and its signature removed"
fi

echo "== release: the source archive builds as README.md's \"Building it\" shows"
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
