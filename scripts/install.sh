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
# list of the files it installed (install_manifest.txt) and the folders at
# or under the prefix that did not exist before it. --uninstall removes
# those files, then those folders when they are empty, and nothing else:
# only PREFIX/bin/wav16, PREFIX/share/man/man1/wav16.1 and their folders,
# whatever else a record names, and none reached through a symbolic link
# under the prefix. It reads only a record of the user who runs it. With no
# record (another checkout installed there, or a package did, or the build
# folder was removed since), it removes nothing and names the files found.
# It never builds.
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

# What an install puts under the prefix (CMakeLists.txt's install rules),
# relative to it; and its folders, deepest first. --uninstall removes
# nothing else, whatever a record says.
INSTALLED_FILES=(bin/wav16 share/man/man1/wav16.1)
INSTALLED_FOLDERS=(share/man/man1 share/man share bin .)
# The prefix as the start of a path under it ("" for /).
under="${prefix%/}"

if [ "$uninstall" = 1 ]; then
  # Uninstalling builds nothing: it needs the record, not the build.
  if [ ! -f "$record/install_manifest.txt" ]; then
    found=()
    for rel in "${INSTALLED_FILES[@]}"; do
      if [ -e "$under/$rel" ] || [ -L "$under/$rel" ]; then found+=("$under/$rel"); fi
    done
    if [ ${#found[@]} = 0 ]; then
      echo "no record of an install under $prefix in $build/installed, and nothing of wav16's there: nothing to remove" >&2
      exit 0
    fi
    # They may be another checkout's, or a package's (/usr/bin/wav16 is the
    # .deb's): only what a record says this checkout installed is removed.
    echo "no record of an install under $prefix in $build/installed: nothing removed, though these are there:" >&2
    printf '  %s\n' "${found[@]}" >&2
    exit 1
  fi
  # Under sudo, a record that another user could write would let that user
  # choose what root removes: only the running user's own is read.
  for path in "$record" "$record/install_manifest.txt" "$record/folders"; do
    if [ -L "$path" ] || { [ -e "$path" ] && [ ! -O "$path" ]; }; then
      echo "$path belongs to $(stat -c %U -- "$path"), not to $(id -un), who runs this: nothing removed" >&2
      exit 1
    fi
  done

  # The prefix with every symbolic link resolved, when it exists.
  physical="$(realpath -e -- "$prefix" 2>/dev/null || true)"
  # Whether the folder PREFIX/REL is where it seems: every folder from the
  # prefix down to it a real folder of the prefix, not a symbolic link that
  # leads elsewhere (a link put there since would make rmdir act on its
  # target).
  in_place() {
    local rel="$1"
    [ -n "$physical" ] || return 1
    [ "$(realpath -e -- "$under/$rel" 2>/dev/null)" = "$(realpath -m -s -- "$physical/$rel")" ]
  }
  # The names among `allowed` (relative to the prefix) of the record's lines
  # in `file`, each line compared once normalised ("//", ".", ".." resolved
  # without following links); other lines are named and left alone.
  recorded() {
    local file="$1"
    shift
    local line path rel
    [ -f "$file" ] || return 0
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      path=""
      if [ "${line:0:1}" = / ]; then path="$(realpath -m -s -- "$line")"; fi
      for rel in "$@"; do
        if [ -n "$path" ] && [ "$path" = "$(realpath -m -s -- "$under/$rel")" ]; then
          echo "$rel"
          continue 2
        fi
      done
      echo "-- Ignoring: $line (not a path that install.sh puts under $prefix)" >&2
    done <"$file"
  }
  files="$(recorded "$record/install_manifest.txt" "${INSTALLED_FILES[@]}")"
  folders="$(recorded "$record/folders" "${INSTALLED_FOLDERS[@]}")"

  for rel in "${INSTALLED_FILES[@]}"; do
    path="$under/$rel"
    if ! grep -qxF -- "$rel" <<<"$files" || { [ ! -e "$path" ] && [ ! -L "$path" ]; }; then
      continue
    fi
    # Removed from within its folder, once that is known to be the
    # prefix's own: a link put in the folder's place meanwhile changes
    # nothing then.
    status=0
    (
      cd -P -- "$(dirname -- "$path")" 2>/dev/null &&
        [ "$(pwd -P)" = "$(realpath -m -s -- "$physical/$(dirname -- "$rel")")" ] || exit 3
      rm -f -- "$(basename -- "$rel")"
    ) || status=$?
    case "$status" in
      0) echo "-- Removing: $path" ;;
      3) echo "-- Keeping: $path (reached through a symbolic link)" ;;
      *) exit 1 ;;  # rm said why
    esac
  done
  # Deepest first; a folder that holds something else now stays.
  for rel in "${INSTALLED_FOLDERS[@]}"; do
    path="$(realpath -m -s -- "$under/$rel")"
    if ! grep -qxF -- "$rel" <<<"$folders" || [ ! -d "$path" ]; then
      continue
    fi
    if [ -L "$path" ] || ! in_place "$rel"; then
      echo "-- Keeping: $path/ (reached through a symbolic link)"
    elif rmdir -- "$path" 2>/dev/null; then
      echo "-- Removing: ${path%/}/"
    else
      echo "-- Keeping: ${path%/}/ (not empty)"
    fi
  done
  rm -rf -- "$record"
  exit 0
fi

bash "$root/scripts/build_tool.sh"
bash "$root/scripts/install_deps.sh" man >&2

# The folders this install creates at or under the prefix: those of the
# staged tree that do not exist yet, added to the ones an earlier install
# here created. Folders it creates above the prefix (a prefix's missing
# parent) are not the prefix's, and stay.
mkdir -p "$record"
touch "$record/folders"
{
  cat "$record/folders"
  staged_paths d | while IFS= read -r path; do
    case "$path" in "$prefix" | "$under"/*) ;; *) continue ;; esac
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
