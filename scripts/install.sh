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
# What an install put under a prefix is kept in a record, one text file per
# prefix: build-tool/installed/HASH.txt, HASH being the first 16 hex digits of
# the SHA-256 of the prefix's absolute path. Its first line is "physical:
# PATH", PATH being where the prefix led at the install, every symbolic link
# resolved (each backslash written as \\, each line feed as \n); then a line
# "SUM  REL" for each installed file (SUM its SHA-256, as sha256sum prints
# it; REL its path under the prefix), then a line "REL/" for each folder the
# install, or an earlier one that led to the same place, created ("./" for
# the prefix itself), deepest first. It is written
# once `cmake --install` has ended, from what the prefix then holds: a file is
# named with the bytes this install gave it only where it holds them, so an
# install that failed half-way records what it did install, and keeps the
# earlier record's line for a file it did not replace.
# --uninstall removes only PREFIX/bin/wav16 and PREFIX/share/man/man1/wav16.1,
# each when the record names it and it still holds the bytes installed, then
# those folders when the record names them and they are empty; whatever else
# a record says, nothing more. When the prefix leads elsewhere now (it, or a
# folder above it, swapped for a symbolic link), it removes nothing. What
# lies beyond a symbolic link under the prefix is kept, as is a file changed
# since the install, each named with the reason; the record then stays,
# naming only what was kept. With no record (another checkout installed
# there, or a package did, or the build folder was removed since), it removes
# nothing and names the files found. It never builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tool"
# Prefixes may be any UTF-8; the tools run here speak English.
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
record="$build/installed/$(printf '%s' "$prefix" | sha256sum | cut -c1-16).txt"

# What an install puts under the prefix (CMakeLists.txt's install rules),
# relative to it; and its folders, deepest first. --uninstall removes
# nothing else, whatever a record says.
INSTALLED_FILES=(bin/wav16 share/man/man1/wav16.1)
INSTALLED_FOLDERS=(share/man/man1 share/man share bin .)
# The prefix as the start of a path under it ("" for /).
under="${prefix%/}"

# A path on one line of the record: each backslash as \\, each line feed as
# \n. Two paths are the same exactly when these are.
one_line() {
  local path="${1//\\/\\\\}"
  printf '%s' "${path//$'\n'/\\n}"
}
# The record's "physical:" line, as written there (empty when it has none: a
# record of an older install.sh).
recorded_physical() {
  LC_ALL=C sed -n '1s/^physical: //p' "$record"
}

# Makes standard input the record: written to a new file beside it, then
# renamed over it. Whatever lay at the record's name (a symbolic link
# planted there, say) is so replaced, never written through; a reader sees
# the old record or the new one, never half of one.
write_record() {
  local new
  mkdir -p -- "$build/installed"
  new="$(mktemp -- "$record.XXXXXX")"
  cat >"$new"
  mv -T -- "$new" "$record"
}

if [ "$uninstall" = 1 ]; then
  # Uninstalling builds nothing: it needs the record, not the build.
  if [ ! -f "$record" ]; then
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

  # Where the prefix leads, every symbolic link resolved, must be where it
  # led at the install: the prefix moved away and a link to another folder
  # put in its place (or a folder above it so swapped) would otherwise have
  # that folder's files, with the installed bytes, removed through it. A
  # prefix that is gone altogether holds nothing to remove.
  physical=""
  recorded="$(recorded_physical)"
  if [ -e "$prefix" ] || [ -L "$prefix" ]; then
    physical="$(realpath -m -- "$prefix")"
    if [ -z "$recorded" ]; then
      echo "the record of the install under $prefix does not say where the prefix led then:" \
        "nothing removed (install there again, then uninstall)" >&2
      exit 1
    fi
    if [ "$(one_line "$physical")" != "$recorded" ]; then
      echo "$prefix now leads to $physical, not to $(printf '%b' "$recorded") where wav16 was installed:" \
        "nothing removed" >&2
      exit 1
    fi
  fi
  # The lines of the record naming what was kept.
  kept=""
  # Removes PREFIX/REL, which the record's line LINE names: a file only while
  # its SHA-256 is SUM (the bytes installed), a folder (no SUM) only when it
  # is empty. The name is removed from within its folder, once `cd -P` is
  # there and that folder is known to be the prefix's own (for the prefix
  # itself, the folder the prefix lies in): no symbolic link on the way. A
  # folder replaced by a link after that changes nothing: the removal acts on
  # the folder checked. Says what it did; the lines of what it keeps go into
  # `kept`.
  remove_entry() {
    local line="$1" rel="$2" sum="${3:-}" path shown
    path="$(realpath -m -s -- "$under/$rel")"
    shown="$path"
    if [ -z "$sum" ]; then shown="${path%/}/"; fi
    if [ ! -e "$path" ] && [ ! -L "$path" ]; then return 0; fi
    (
      keep() {
        echo "-- Keeping: $shown ($1)"
        exit 3
      }
      cd -P -- "${path%/*}/" 2>/dev/null && [ "$(pwd -P)" = "$(realpath -m -s -- "$physical/$rel/..")" ] ||
        keep "reached through a symbolic link"
      name="${path##*/}"
      if [ -n "$sum" ]; then
        [ -f "$name" ] && [ ! -L "$name" ] && [ "$(sha256sum <"$name")" = "$sum  -" ] ||
          keep "changed since the install"
      elif [ ! -d "$name" ] || [ -L "$name" ]; then
        keep "changed since the install"
      fi
      # Test hook: with WAV16_UNINSTALL_PAUSE set, the removal waits here,
      # its folder checked, for a line on standard input, having named the
      # path on standard error, so that a test can change the prefix then.
      if [ -n "${WAV16_UNINSTALL_PAUSE:-}" ]; then
        echo "paused before removing $shown" >&2
        read -r _
      fi
      if [ -n "$sum" ]; then
        rm -f -- "$name" || exit 1  # rm said why
      else
        rmdir -- "$name" 2>/dev/null || keep "not empty"
      fi
      echo "-- Removing: $shown"
    ) || { [ $? = 3 ] && kept+="$line"$'\n'; } || exit 1
  }
  for rel in "${INSTALLED_FILES[@]}"; do
    sum="$(awk -v rel="$rel" 'NF == 2 && $2 == rel && length($1) == 64 { print $1; exit }' "$record")"
    if [ -n "$sum" ]; then remove_entry "$sum  $rel" "$rel" "$sum"; fi
  done
  for rel in "${INSTALLED_FOLDERS[@]}"; do
    if grep -qxF -- "$rel/" "$record"; then remove_entry "$rel/" "$rel"; fi
  done
  # The record stays as long as anything it names does.
  if [ -n "$kept" ]; then printf 'physical: %s\n%s' "$recorded" "$kept" | write_record; else rm -f -- "$record"; fi
  exit 0
fi

bash "$root/scripts/build_tool.sh"
bash "$root/scripts/install_deps.sh" man >&2

# What `cmake --install` puts under the prefix, learned by installing into a
# scratch folder (DESTDIR) first: the SHA-256 of each file, and the folders
# at or under the prefix that do not exist yet. Folders it creates above the
# prefix (a prefix's missing parent) are not the prefix's, and stay.
stage="$(mktemp -d)"
trap 'rm -rf -- "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
declare -A staged_sum=()
for rel in "${INSTALLED_FILES[@]}"; do
  staged_sum[$rel]="$(sha256sum <"$stage$under/$rel")"
  staged_sum[$rel]="${staged_sum[$rel]%  -}"
done
new_folders=" "
for rel in "${INSTALLED_FOLDERS[@]}"; do
  if [ ! -e "$under/$rel" ]; then new_folders+="$rel "; fi
done
installed=0
cmake --install "$build" --prefix "$prefix" || installed=$?

# The record is written only now, from what the prefix holds: an install
# that failed (a file it could not replace, a full disk) must neither name
# bytes it did not put there, which would make --uninstall keep the file
# for good, nor lose what it did install. A file holding this install's
# bytes is named with them; any other keeps the earlier record's line (its
# bytes then are those, or the file is kept as changed, a file written in
# part included). The earlier record counts only when it is of the same
# place: a prefix that leads elsewhere now is another prefix.
physical="$(realpath -m -- "$prefix")"
earlier=""
if [ -f "$record" ] && [ "$(recorded_physical)" = "$(one_line "$physical")" ]; then earlier="$record"; fi
entries=""
for rel in "${INSTALLED_FILES[@]}"; do
  sum="${staged_sum[$rel]}"
  if [ -f "$under/$rel" ] && [ "$(sha256sum <"$under/$rel" 2>/dev/null)" = "$sum  -" ]; then
    entries+="$sum  $rel"$'\n'
  elif [ -n "$earlier" ]; then
    line="$(awk -v rel="$rel" 'NF == 2 && $2 == rel && length($1) == 64 { print; exit }' "$earlier")"
    if [ -n "$line" ]; then entries+="$line"$'\n'; fi
  fi
done
for rel in "${INSTALLED_FOLDERS[@]}"; do
  [ -e "$under/$rel" ] || continue
  if [[ "$new_folders" == *" $rel "* ]] || { [ -n "$earlier" ] && grep -qxF -- "$rel/" "$earlier"; }; then
    entries+="$rel/"$'\n'
  fi
done
# An install that put nothing there leaves the record as it was.
if [ -n "$entries" ]; then printf 'physical: %s\n%s' "$(one_line "$physical")" "$entries" | write_record; fi
[ "$installed" = 0 ] || exit "$installed"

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
