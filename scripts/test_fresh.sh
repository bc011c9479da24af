#!/usr/bin/env bash
# Runs the README's test command, `bash scripts/test.sh`, in a Debian 12 root
# that has never seen the project: a minimal debootstrap root with only git and
# ca-certificates added, into which the committed HEAD of this checkout is
# cloned as /root/wav16. Everything the tests need must then come from the
# project's own install step; a program that only a developer's machine
# happens to have cannot make it pass.
#   sudo bash scripts/test_fresh.sh
# Needs root (debootstrap, chroot, mount), `mount`, and about 20 GB free in
# build-fresh/ of this checkout. The Debian archive is taken from this machine's
# own apt sources. The root is unmounted and deleted at the end, whether the
# run passed, failed, timed out or was interrupted. Exits with the status of
# the tests; 2 when something it needs is missing.
# A test that skips itself in the root fails the run, unless it is one of the
# skips the README names (WINE_ALLOWED_SKIPS and ANY_STEP_ALLOWED_SKIPS below).
set -euo pipefail
# The physical path: the kernel names the root's mounts and processes' roots so.
checkout="$(cd "$(dirname "$0")/.." && pwd -P)"
# The host's tools speak plainly, whatever locale the caller has.
export LC_ALL=C
unset LANGUAGE

# Minutes the tests may take in the root before they are stopped.
FRESH_TIMEOUT_MINUTES="${FRESH_TIMEOUT_MINUTES:-60}"
# Free disk the run needs: the root with every test package (about 3 GB),
# and what the tests themselves need (docs/testing.md#disk-space).
FRESH_NEEDED_GB=20
SUITE=bookworm
work="$checkout/build-fresh"
target="$work/root"

fail_setup() {
  echo "test_fresh.sh: $*" >&2
  exit 2
}

# --- What the run needs, checked before anything is made.
missing=()
[ "$(id -u)" = 0 ] || missing+=("root (debootstrap, chroot and mount need it; run it with sudo)")
for program in mount umount chroot git findmnt; do
  command -v "$program" >/dev/null 2>&1 || missing+=("the program $program")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'test_fresh.sh: cannot run, missing:\n' >&2
  printf '  - %s\n' "${missing[@]}" >&2
  exit 2
fi
mkdir -p "$work"
free_kb="$(df -Pk "$work" | awk 'NR == 2 { print $4 }')"
if [ "$free_kb" -lt $((FRESH_NEEDED_GB * 1000 * 1000)) ]; then
  fail_setup "cannot run: needs ${FRESH_NEEDED_GB} GB free in $work, has $((free_kb / 1000 / 1000)) GB"
fi
commit="$(git -C "$checkout" rev-parse --verify HEAD)" || fail_setup "cannot run: $checkout has no commit"
if [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  echo "test_fresh.sh: note: uncommitted changes are not tested; the root gets commit $commit" >&2
fi

# The Debian archive and its security archive, as this machine's apt sources
# name them (one-line sources.list entries and deb822 .sources files alike).
# Prints "URI SUITE" for every enabled binary source.
apt_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" {
           i = 2
           if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           print $i, $(i + 1)
         }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function flush(  u, s, nu, ns, a, b) {
           if (types ~ /(^| )deb( |$)/ && enabled != "no") {
             nu = split(uris, a, " "); ns = split(suites, b, " ")
             for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print a[u], b[s]
           }
           types = ""; uris = ""; suites = ""; enabled = ""
         }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         tolower($1) == "types:" { $1 = ""; types = $0 }
         tolower($1) == "uris:" { $1 = ""; uris = $0 }
         tolower($1) == "suites:" { $1 = ""; suites = $0 }
         tolower($1) == "enabled:" { enabled = tolower($2) }
         END { flush() }' "$file"
  done
}
sources="$(apt_sources)"
mirror="$(awk -v s="$SUITE" '$2 == s { print $1; exit }' <<<"$sources")"
security="$(awk -v s="$SUITE-security" '$2 == s { print $1; exit }' <<<"$sources")"
[ -n "$mirror" ] || fail_setup "cannot run: this machine's apt sources name no archive for Debian's $SUITE"

if ! command -v debootstrap >/dev/null 2>&1; then
  echo "installing debootstrap on this machine..." >&2
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; } >/dev/null ||
    fail_setup "cannot run: installing debootstrap failed"
fi

# --- Clean-up, on every way out. Processes still running in the root (Wine's
# server, Xvfb) are ended first, then every mount under the root comes off,
# innermost first; the root is deleted only when nothing is mounted in it.
# findmnt writes a space or another unusual byte of a path as \xHH; printf's
# %b turns it back, so that a checkout path with a space is matched too.
mounted_under_root() {
  local mount_point
  findmnt -rn -o TARGET | while IFS= read -r mount_point; do printf '%b\n' "$mount_point"; done |
    awk -v r="$target" 'index($0, r "/") == 1 || $0 == r' | sort -r
}
processes_in_root() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid="${link#/proc/}"
    pid="${pid%/root}"
    [ "$(readlink "$link" 2>/dev/null)" = "$target" ] && echo "$pid"
  done
  return 0
}
cleaned=""
clean_up() {
  [ -z "$cleaned" ] || return 0
  cleaned=1
  local pids round mount_point
  for round in 1 2 3; do
    pids="$(processes_in_root)"
    [ -n "$pids" ] || break
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    sleep 1
    pids="$(processes_in_root)"
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    sleep 1
  done
  for round in 1 2 3; do
    while read -r mount_point; do
      [ -n "$mount_point" ] && umount "$mount_point" 2>/dev/null || true
    done <<<"$(mounted_under_root)"
    [ -z "$(mounted_under_root)" ] && break
    sleep 1
  done
  if [ -n "$(mounted_under_root)" ]; then
    echo "test_fresh.sh: still mounted, so $target is kept:" >&2
    mounted_under_root | sed 's/^/  /' >&2
    return 1
  fi
  # --one-file-system as well: were a mount missed above, rm would still not
  # descend into /proc, /sys or /dev.
  rm -rf --one-file-system "$target"
}
on_exit() {
  local status=$?
  # A second Ctrl+C must not cut the clean-up short.
  trap '' INT TERM HUP
  clean_up || status=2
  exit "$status"
}
trap on_exit EXIT
trap 'echo "test_fresh.sh: interrupted" >&2; exit 130' INT
trap 'echo "test_fresh.sh: terminated" >&2; exit 143' TERM
trap 'exit 129' HUP

# A root left by a run that could not clean up (power lost, SIGKILL) goes first.
clean_up || exit 2
cleaned=""

# --- The root.
started=$SECONDS
echo "=== fresh root: debootstrap --variant=minbase $SUITE from $mirror"
log="$work/debootstrap.log"
if ! debootstrap --variant=minbase --include=git,ca-certificates "$SUITE" "$target" "$mirror" >"$log" 2>&1; then
  tail -n 30 "$log"
  fail_setup "debootstrap failed (above; the whole log is $log)"
fi
rm -f "$log"
{
  printf 'deb %s %s main\n' "$mirror" "$SUITE"
  printf 'deb %s %s main\n' "$mirror" "$SUITE-updates"
  if [ -n "$security" ]; then printf 'deb %s %s main\n' "$security" "$SUITE-security"; fi
} >"$target/etc/apt/sources.list"
cp -L /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
for mount_point in proc sys dev dev/pts dev/shm; do
  mkdir -p "$target/$mount_point"
  mount --bind "/$mount_point" "$target/$mount_point"
done
git clone --quiet --no-checkout "$checkout" "$target/root/wav16"
git -C "$target/root/wav16" fetch --quiet "$checkout" "$commit"
git -C "$target/root/wav16" checkout --quiet --detach "$commit"
echo "=== fresh root ready in $((SECONDS - started))s; commit $commit in /root/wav16"

# --- The README's test command, as a new user runs it.
output="$work/test-output.log"
# In the background, waited for: an interrupt then ends the wait at once and
# the clean-up runs, where a foreground command would first be waited out.
# Job control gives the run its own process group without ignoring SIGINT in
# it, as a plain background command would (the tests send it themselves).
set -m
timeout --signal=TERM --kill-after=60 "$((FRESH_TIMEOUT_MINUTES * 60))" \
  chroot "$target" /usr/bin/env -i HOME=/root \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=xterm \
  /bin/bash -c 'cd /root/wav16 && bash scripts/test.sh' </dev/null 2>&1 | tee "$output" &
run=$!
# Off again at once: with it on, bash would report the job's end in a line.
set +m
status=0
wait "$run" || status=$?
if [ "$status" -eq 124 ]; then
  echo "test_fresh.sh: the tests took longer than $FRESH_TIMEOUT_MINUTES minutes and were stopped" >&2
fi

# --- Skips. The README says which tests cannot run in such a root, and why;
# any other skip means a program or a condition the install step did not
# provide, and fails the run. Each allowed skip is part of its reason (or, for
# GoogleTest, which prints the reason on a line of its own, its name).
# The Windows build runs the Linux suites under Wine; what Windows or Wine
# cannot do skips itself there.
WINE_ALLOWED_SKIPS=(
  "not through WAV16_RUNNER"
  "Windows ends a console program through console control events"
  "a Windows program has no SIGXFSZ"
  "Wine creates and closes files in its server process"
  "Windows keeps no permission bits"
  "the Windows build's temporary names come from Wine's own process id"
  "an ignored signal is the Linux build's case"
  "Wine itself needs more file descriptors"
  "a closed descriptor 0 is the Linux build's case"
  # A pick of 260 UTF-16 units, which Wine's open-file dialog cannot hand back.
  "Wine's dialog does not hand back such a pick"
  # No symbolic links for the Windows build to meet.
  "] ConvertTest.OutputThatLinksToTheInputNeverTruncatesIt"
  # The AVX-512 VBMI packing path is in the Linux build only.
  "] SamplePack.VbmiPathEveryLengthAndAlignment"
)
# Anywhere: the AVX-512 VBMI packing path, on a processor without it.
ANY_STEP_ALLOWED_SKIPS=()
if ! grep -qw avx512vbmi /proc/cpuinfo; then
  ANY_STEP_ALLOWED_SKIPS+=("] SamplePack.VbmiPathEveryLengthAndAlignment")
fi
# Every skip line, after the name of the step it came in (unittest quotes a
# reason with double quotes when it holds an apostrophe).
skips="$(awk '/^=== \[[0-9]+\/[0-9]+\] / { step = $0; next }
              /\.\.\. skipped [\x27"]|\[  SKIPPED \]|^ *skipped: / {
                if ($0 ~ /\[  SKIPPED \] [0-9]+ tests?, listed below/) next
                print step "\t" $0
              }' "$output")"
unexplained=""
while IFS=$'\t' read -r step line; do
  [ -n "$line" ] || continue
  allowed=("${ANY_STEP_ALLOWED_SKIPS[@]}")
  case "$step" in *"Windows build under Wine"*) allowed+=("${WINE_ALLOWED_SKIPS[@]}") ;; esac
  explained=""
  for pattern in "${allowed[@]}"; do
    case "$line" in *"$pattern"*) explained=1; break ;; esac
  done
  [ -n "$explained" ] || unexplained+="${step#=== }: ${line#"${line%%[! ]*}"}"$'\n'
done <<<"$skips"
rm -f "$output"
if [ -n "$unexplained" ]; then
  echo "FAIL: skipped in the fresh root, with no reason the README gives:"
  printf '%s' "$unexplained" | sed 's/^/  /'
  [ "$status" -ne 0 ] || status=1
fi
echo "=== fresh root: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status)") in $(((SECONDS - started) / 60))m$(printf '%02d' $(((SECONDS - started) % 60)))s"
exit "$status"
