#!/usr/bin/env bash
# Builds the release packages of the checked-out commit into dist/, from that
# commit's files (changes not committed stay out of them):
#   bash scripts/package.sh
#   dist/wav16-<version>-windows-x64.zip     wav16.exe, README.txt, README-ja.txt,
#                                            behaviour.txt, CHANGELOG.txt, LICENSE.txt
#   dist/wav16-<version>-linux-x86_64.tar.gz wav16, wav16.1, README.md, README.ja.md,
#                                            docs/*.md, CHANGELOG.md, LICENSE
#   dist/wav16_<version>_amd64.deb           /usr/bin/wav16, its man page,
#                                            /usr/share/doc/wav16/{README.md.gz,
#                                            README.ja.md.gz,behaviour.md.gz,
#                                            copyright,changelog.gz}
#   dist/SHA256SUMS
# The version is the one in CMakeLists.txt (project()); the newest section of
# CHANGELOG.md must name it. The packages are
# reproducible: the same commit gives the same bytes in any folder, on any
# run. Every time in them is the commit's time (SOURCE_DATE_EPOCH, unless
# given), the PE header has no time stamp, folder names stay out of the
# binaries, and archive members have a fixed order, times, owners and modes.
# Installs what it needs first (scripts/install_deps.sh package).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh" package >&2

# Who answers for the .deb (its Maintainer field and its changelog's
# signature line). The publisher sets a real name and address here, or in
# the environment for one run; the default reaches no one.
maintainer="${WAV16_MAINTAINER:-wav16 maintainers <maintainers@users.noreply.c-seed-56c691d5.example>}"

if [ "$(uname -m)" != x86_64 ]; then
  echo "package.sh builds the x86_64 Linux packages: run it on an x86_64 machine" >&2
  exit 1
fi
# The root of a Git checkout (not a folder inside some other repository).
checkout=0
if cdup="$(git -C "$root" rev-parse --show-cdup 2>/dev/null)" && [ -z "$cdup" ]; then
  checkout=1
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ "$checkout" = 0 ]; then
    echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)" >&2
    exit 1
  fi
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

build="$root/build-package"
dist="$root/dist"
rm -rf "$build" "$dist"
mkdir -p "$build" "$dist"

# The packages carry the commit's version and time, so they are built from
# that commit's files alone: HEAD exported into build-package/source, not
# the working tree, whose changes not yet committed would otherwise ship
# under a name and a time that do not describe them. A tree that is not a Git
# checkout (an unpacked source archive) is packaged as it is.
sources="$root"
if [ "$checkout" = 1 ]; then
  if [ -n "$(git -C "$root" status --porcelain)" ]; then
    echo "the working tree has changes not committed; packaging the commit without them:" \
      "$(git -C "$root" rev-parse HEAD)" >&2
  fi
  sources="$build/source"
  mkdir -p "$sources"
  git -C "$root" archive --format=tar HEAD | tar -x -C "$sources"
fi

# --- Build: Release, without the tests ----------------------------------------
cmake -S "$sources" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAV16_BUILD_TESTS=OFF >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/linux/CMakeCache.txt")"
if [ -z "$version" ]; then
  echo "no project version in $build/linux/CMakeCache.txt" >&2
  exit 1
fi
# The Debian changelog and copyright come first: the script stops here,
# before the builds, when CHANGELOG.md has no section for this version.
mkdir -p "$build/doc"
/usr/bin/python3 "$sources/scripts/package_files.py" debian-changelog "$sources/CHANGELOG.md" "$build/doc/changelog" \
  "$version" "$maintainer"
/usr/bin/python3 "$sources/scripts/package_files.py" debian-copyright "$sources/LICENSE" "$build/doc/copyright"

echo "building the Linux executable" >&2
cmake --build "$build/linux" >/dev/null
echo "building the Windows executable" >&2
# Stripped as it links: strip(1) would give the PE header a time stamp again.
cmake -S "$sources" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAV16_BUILD_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$sources/cmake/toolchain-mingw64.cmake" -DCMAKE_EXE_LINKER_FLAGS=-s >/dev/null
cmake --build "$build/windows" >/dev/null

# Installed the way a user's `cmake --install` would, symbols stripped.
cmake --install "$build/linux" --prefix "$build/linux-install/usr" --strip >/dev/null
cmake --install "$build/windows" --prefix "$build/windows-install" >/dev/null
exe="$build/linux-install/usr/bin/wav16"
# The compilers' version strings (.comment) serve no one at run time; Debian's
# own packaging strips them too.
objcopy --remove-section=.comment "$exe"
man_page="$build/linux-install/usr/share/man/man1/wav16.1"

# Every file and folder gets the same time and a plain mode before it is packed.
normalize() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f -name wav16 -exec chmod 0755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# --- Windows: a zip of exactly six files, ASCII names -----------------------------
zip_name="wav16-$version-windows-x64.zip"
mkdir -p "$build/zip"
cp "$build/windows-install/bin/wav16.exe" "$build/zip/wav16.exe"
# Notepad reads UTF-8 without doubt only with a byte order mark; CR LF ends
# lines. The links lead to the zip's own files.
for document in README.md:README.txt README.ja.md:README-ja.txt docs/behaviour.md:behaviour.txt \
  CHANGELOG.md:CHANGELOG.txt LICENSE:LICENSE.txt; do
  /usr/bin/python3 "$sources/scripts/package_files.py" text "$sources" "${document%%:*}" \
    "$build/zip/${document##*:}"
done
/usr/bin/python3 "$sources/scripts/package_files.py" zip "$dist/$zip_name" \
  "$build/zip/wav16.exe" "$build/zip/README.txt" "$build/zip/README-ja.txt" "$build/zip/behaviour.txt" \
  "$build/zip/CHANGELOG.txt" "$build/zip/LICENSE.txt"

# --- Linux: a tarball with one top folder --------------------------------------------
tar_folder="wav16-$version-linux-x86_64"
mkdir -p "$build/tar/$tar_folder/docs"
cp "$exe" "$man_page" "$build/tar/$tar_folder/"
# Where they are in the checkout, so that their links find one another.
/usr/bin/python3 "$sources/scripts/package_files.py" tarball-documents | while read -r document; do
  cp "$sources/$document" "$build/tar/$tar_folder/$document"
done
normalize "$build/tar"
tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
  --owner=0 --group=0 --numeric-owner -C "$build/tar" "$tar_folder" |
  gzip -n -9 >"$dist/$tar_folder.tar.gz"

# --- Debian package ------------------------------------------------------------------
deb="$build/deb"
mkdir -p "$deb/DEBIAN" "$deb/usr/bin" "$deb/usr/share/man/man1" "$deb/usr/share/doc/wav16"
cp "$exe" "$deb/usr/bin/wav16"
gzip -n -9 <"$man_page" >"$deb/usr/share/man/man1/wav16.1.gz"
# Debian policy: the licence as copyright, a native package's changelog as
# changelog.gz.
cp "$build/doc/copyright" "$deb/usr/share/doc/wav16/copyright"
gzip -n -9 <"$build/doc/changelog" >"$deb/usr/share/doc/wav16/changelog.gz"
# The documentation the man page points to, compressed as Debian's tools
# compress what is over 4 kB there, its links led to the package's own files.
for document in README.md README.ja.md docs/behaviour.md; do
  name="$(basename "$document")"
  /usr/bin/python3 "$sources/scripts/package_files.py" debian-document "$sources" "$document" "$build/doc/$name"
  gzip -n -9 <"$build/doc/$name" >"$deb/usr/share/doc/wav16/$name.gz"
done
# The shared libraries the executable links and the versions it needs of them.
mkdir -p "$build/shlibs/debian"
printf 'Source: wav16\n\nPackage: wav16\nArchitecture: any\n' >"$build/shlibs/debian/control"
depends="$(cd "$build/shlibs" && dpkg-shlibdeps -O -e"$deb/usr/bin/wav16" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"
if [ -z "$depends" ]; then
  echo "dpkg-shlibdeps found no dependencies for $deb/usr/bin/wav16" >&2
  exit 1
fi
installed_size="$(du -s --apparent-size --block-size=1024 "$deb/usr" | cut -f1)"
cat >"$deb/DEBIAN/control" <<CONTROL
Package: wav16
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: sound
Priority: optional
Description: converts 24-bit PCM WAV files to 16-bit WAV files
 For every NAME.wav given, wav16 writes NAME_16.wav beside it, keeping the
 sample rate, the channels and the top 16 bits of every sample. Its
 messages are Japanese. See wav16(1).
CONTROL
(cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
normalize "$deb"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/wav16_${version}_amd64.deb" >/dev/null

(cd "$dist" && sha256sum "$zip_name" "$tar_folder.tar.gz" "wav16_${version}_amd64.deb" >SHA256SUMS)
echo "packages of wav16 $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $dist:" >&2
cat "$dist/SHA256SUMS"
