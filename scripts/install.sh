#!/usr/bin/env bash
# Builds wav16 if needed and installs it as PREFIX/bin/wav16, with its manual
# page as PREFIX/share/man/man1/wav16.1; or removes what it installed there:
#   bash scripts/install.sh                          # under /usr/local (as root)
#   bash scripts/install.sh "$HOME/.local"
#   bash scripts/install.sh --uninstall [PREFIX]     # PREFIX: /usr/local unless given
# `man wav16` needs man-db, which a minimal system lacks: it is installed when
# missing, and one line on standard error says so. When PREFIX/bin is not on
# PATH (as ~/.local/bin is not for root, nor in a shell started before that
# folder existed), a shell would not find wav16 by its name: one line on
# standard error says so, and how to run it then.
#
# What an install put under a prefix is kept in build-tool/installed/: CMake's
# list of the files it installed (install_manifest.txt) and the folders that
# did not exist before it. --uninstall removes those files, then those
# folders when they are empty, and nothing else. With no such record (the
# build folder was removed since), it removes the files this checkout
# installs there, and leaves the folders.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tool"
# Prefixes and file names may be any UTF-8; sort compares bytes.
export LC_ALL=C.UTF-8

usage() {
  echo "usage: bash scripts/install.sh [PREFIX]" >&2
  echo "       bash scripts/install.sh --uninstall [PREFIX]" >&2
  exit 2
}

uninstall=0
if [ "${1:-}" = --uninstall ]; then
  uninstall=1
  shift
fi
case "${1:-}" in -*) usage ;; esac
[ $# -le 1 ] || usage
# One spelling per prefix (absolute, no "//", "." or ".."), whatever the
# command line said, so that --uninstall finds the record of the install.
prefix="$(realpath -m -s -- "${1:-/usr/local}")"
record="$build/installed/$(printf '%s' "$prefix" | sha256sum | cut -c1-16)"

# What `cmake --install` puts under the prefix, learned by installing into a
# scratch folder (DESTDIR) first: prints every folder of the scratch tree
# (the prefix's own path included) and every file, as paths under the prefix.
staged_paths() {
  local type="$1" stage
  stage="$(mktemp -d)"
  DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
  (cd "$stage" && find . -mindepth 1 -type "$type" | sed 's/^\.//' | sort)
  rm -rf "$stage"
}

if [ "$uninstall" = 1 ]; then
  if [ -f "$record/install_manifest.txt" ]; then
    files="$(cat "$record/install_manifest.txt")"
    folders="$(cat "$record/folders")"
  else
    bash "$root/scripts/build_tool.sh"
    echo "no record of an install under $prefix in $build/installed: removing the files this checkout installs there" >&2
    files="$(staged_paths f)"
    folders=""
  fi
  while IFS= read -r path; do
    if [ -n "$path" ] && { [ -e "$path" ] || [ -L "$path" ]; }; then
      rm -f -- "$path"
      echo "-- Removing: $path"
    fi
  done <<<"$files"
  # Deepest first; a folder that holds something else now stays.
  while IFS= read -r path; do
    if [ -n "$path" ] && [ -d "$path" ]; then
      if rmdir -- "$path" 2>/dev/null; then
        echo "-- Removing: $path/"
      else
        echo "-- Keeping: $path/ (not empty)"
      fi
    fi
  done < <(printf '%s\n' "$folders" | sort -r)
  rm -rf "$record"
  exit 0
fi

bash "$root/scripts/build_tool.sh"
bash "$root/scripts/install_deps.sh" man >&2

# The folders this install creates: those of the staged tree that do not
# exist yet, added to the ones an earlier install here created.
mkdir -p "$record"
touch "$record/folders"
{
  cat "$record/folders"
  staged_paths d | while IFS= read -r path; do
    if [ ! -e "$path" ]; then echo "$path"; fi
  done
} | sort -u >"$record/folders.new"
mv "$record/folders.new" "$record/folders"
printf '%s\n' "$prefix" >"$record/prefix"

cmake --install "$build" --prefix "$prefix"
# CMake lists what it installed in the build folder, one install at a time;
# the record keeps every file ever installed under this prefix.
{
  if [ -f "$record/install_manifest.txt" ]; then cat "$record/install_manifest.txt"; fi
  cat "$build/install_manifest.txt"
  echo
} | sed '/^$/d' | sort -u >"$record/install_manifest.new"
mv "$record/install_manifest.new" "$record/install_manifest.txt"

# Each folder of PATH in the same spelling as the prefix's; an empty one is
# the current folder.
bin_folder="${prefix%/}/bin"
on_path=0
IFS=: read -r -a path_folders <<<"${PATH:-}"
for folder in "${path_folders[@]}"; do
  if [ "$(realpath -m -s -- "${folder:-.}")" = "$bin_folder" ]; then
    on_path=1
  fi
done
if [ "$on_path" = 0 ]; then
  echo "$bin_folder is not on PATH: run the tool as $bin_folder/wav16" >&2
fi
