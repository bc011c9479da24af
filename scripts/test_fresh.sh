#!/usr/bin/env bash
# Runs the README's test command, `bash scripts/test.sh`, in a Debian 12 root
# that has never seen the project: a minimal debootstrap root with only git and
# ca-certificates added, into which the committed HEAD of this checkout is
# cloned as /root/wav16. Everything the tests need must then come from the
# project's own install step; a program that only a developer's machine
# happens to have cannot make it pass.
#   sudo bash scripts/test_fresh.sh [--set-up-only]
# Needs root (debootstrap, chroot, mount, namespaces), util-linux's `unshare`
# and `setpriv`, and about 20 GB free in build-fresh/ of this checkout. The
# Debian archive is taken from this machine's own apt sources.
# The root is made, mounted and used in a mount and PID namespace of the run's
# own: its mounts never show on this machine, and none of this machine's
# mounts spread into it. When the run ends, however it ends (a SIGKILL
# included), the kernel ends every process in the namespace and takes down its
# mounts; the root is then deleted, once the last of them has ended, except
# after a SIGKILL, where the next run deletes it first. Exits with the status
# of the tests; 2 when something it needs is missing.
# A test that skips itself in the root fails the run, unless it is one of the
# skips docs/testing.md lists (WINE_ALLOWED_SKIPS, SANITIZER_ALLOWED_SKIPS and
# ANY_STEP_ALLOWED_SKIPS below).
# --set-up-only makes the root as for the tests, then starts Xvfb in it in a
# session of its own (as the tests' own Xvfb and Wine's server run), prints
# "=== fresh root set up" and waits until it is stopped (Ctrl+C, kill); what
# a run leaves behind when it is stopped or killed can be checked so
# (tests/scripts/fresh_root_kill.py).
set -euo pipefail
# The host's tools speak plainly, whatever locale the caller has.
export LC_ALL=C
unset LANGUAGE

# Minutes the tests may take in the root before they are stopped.
FRESH_TIMEOUT_MINUTES="${FRESH_TIMEOUT_MINUTES:-60}"
# Free disk the run needs: the root with every test package (about 3 GB),
# and what the tests themselves need (docs/testing.md#disk-space).
FRESH_NEEDED_GB=20
SUITE=bookworm
PATH_IN_ROOT=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# --- Skips. docs/testing.md says which tests cannot run in such a root, and why;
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
# The sanitizer step only: the bound on peak memory, which is the Release
# build's, not a sanitized one's.
SANITIZER_ALLOWED_SKIPS=(
  "the sanitizers keep shadow memory and a quarantine of their own"
)
# Anywhere: the AVX-512 VBMI packing path, on a processor without it.
ANY_STEP_ALLOWED_SKIPS=()
if ! grep -qw avx512vbmi /proc/cpuinfo; then
  ANY_STEP_ALLOWED_SKIPS+=("] SamplePack.VbmiPathEveryLengthAndAlignment")
fi
# Every skip line of the tests' output ($1), after the name of the step it
# came in (unittest quotes a reason with double quotes when it holds an
# apostrophe), that the lists above do not explain.
unexplained_skips() {
  local skips step line pattern explained allowed
  skips="$(awk '/^=== \[[0-9]+\/[0-9]+\] / { step = $0; next }
                /\.\.\. skipped [\x27"]|\[  SKIPPED \]|^ *skipped: / {
                  if ($0 ~ /\[  SKIPPED \] [0-9]+ tests?, listed below/) next
                  print step "\t" $0
                }' "$1")"
  while IFS=$'\t' read -r step line; do
    [ -n "$line" ] || continue
    allowed=("${ANY_STEP_ALLOWED_SKIPS[@]}")
    case "$step" in
      *"Windows build under Wine"*) allowed+=("${WINE_ALLOWED_SKIPS[@]}") ;;
      *"ASan+UBSan build"*) allowed+=("${SANITIZER_ALLOWED_SKIPS[@]}") ;;
    esac
    explained=""
    for pattern in "${allowed[@]}"; do
      case "$line" in *"$pattern"*) explained=1; break ;; esac
    done
    [ -n "$explained" ] || printf '%s\n' "${step#=== }: ${line#"${line%%[! ]*}"}"
  done <<<"$skips"
}

fail_setup() {
  echo "test_fresh.sh: $*" >&2
  exit 2
}

# --- In the namespace (the script runs itself so, below): makes the root,
# mounts what the tests need into it, and runs the tests there, or in
# --set-up-only, Xvfb. This is the namespace's first process: when it ends,
# the kernel ends every other one in it, and the mounts go with the namespace.
# Mounts are private to it (unshare --propagation private), so nothing mounted
# here or on the host later crosses over either way.
in_namespace() {
  local target="$1" checkout="$2" commit="$3" mirror="$4" security="$5" mode="$6"
  local work log output status mount_point
  # As the first process of a PID namespace, this shell gets from outside only
  # the signals it has a handler for.
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  work="$(dirname "$target")"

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
  # /proc is the namespace's own (unshare --mount-proc): the root sees the
  # run's processes only. /dev/shm is a tmpfs of the run's own, so that what
  # the tests leave there goes with the namespace.
  mount -t proc proc "$target/proc"
  for mount_point in sys dev dev/pts; do
    mkdir -p "$target/$mount_point"
    mount --bind "/$mount_point" "$target/$mount_point"
  done
  mkdir -p "$target/dev/shm"
  mount -t tmpfs -o nosuid,nodev,mode=1777 tmpfs "$target/dev/shm"
  git clone --quiet --no-checkout "$checkout" "$target/root/wav16"
  git -C "$target/root/wav16" fetch --quiet "$checkout" "$commit"
  git -C "$target/root/wav16" checkout --quiet --detach "$commit"
  echo "=== fresh root ready in ${SECONDS}s; commit $commit in /root/wav16"

  if [ "$mode" = set-up-only ]; then
    hold_with_xvfb "$target"
  fi

  # --- The README's test command, as a new user runs it.
  output="$work/test-output.log"
  # In the background, waited for: an interrupt then ends the wait at once,
  # where a foreground command would first be waited out. Job control gives
  # the run its own process group without ignoring SIGINT in it, as a plain
  # background command would (the tests send it themselves).
  set -m
  timeout --signal=TERM --kill-after=60 "$((FRESH_TIMEOUT_MINUTES * 60))" \
    chroot "$target" /usr/bin/env -i HOME=/root PATH="$PATH_IN_ROOT" TERM=xterm \
    /bin/bash -c 'cd /root/wav16 && bash scripts/test.sh' </dev/null 2>&1 | tee "$output" &
  # Off again at once: with it on, bash would report the job's end in a line.
  set +m
  status=0
  wait "$!" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "test_fresh.sh: the tests took longer than $FRESH_TIMEOUT_MINUTES minutes and were stopped" >&2
  fi
  exit "$status"
}

# --set-up-only: Xvfb, from the root's own packages, runs in the root in a
# session of its own, and the run waits to be stopped.
hold_with_xvfb() {
  local target="$1" display_file="$1/tmp/xvfb-display"
  chroot "$target" /usr/bin/env -i PATH="$PATH_IN_ROOT" DEBIAN_FRONTEND=noninteractive \
    /bin/bash -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends xvfb' \
    </dev/null >"$target/tmp/apt.log" 2>&1 || {
    tail -n 30 "$target/tmp/apt.log"
    fail_setup "installing xvfb in the root failed (above)"
  }
  setsid chroot "$target" /usr/bin/env -i PATH="$PATH_IN_ROOT" \
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || fail_setup "Xvfb did not start in the root"
  echo "=== fresh root set up in $target; Xvfb on :$(head -n 1 "$display_file") in it; waiting until stopped"
  # In the background, waited for: a signal ends the wait at once.
  while :; do
    sleep 3600 &
    wait "$!" || true
  done
}

if [ "${1:-}" = --in-namespace ]; then
  shift
  in_namespace "$@"
fi

# --- On the host.
mode=tests
case "${1:-}" in
  "") ;;
  --set-up-only) mode=set-up-only ;;
  *) echo "usage: $0 [--set-up-only]" >&2; exit 2 ;;
esac
script_folder="$(cd "$(dirname "$0")" && pwd -P)"
script="$script_folder/$(basename "$0")"
checkout="$(cd "$script_folder/.." && pwd -P)"

# --- What the run needs, checked before anything is made.
missing=()
[ "$(id -u)" = 0 ] || missing+=("root (debootstrap, chroot, mount and namespaces need it; run it with sudo)")
for program in mount chroot git setsid; do
  command -v "$program" >/dev/null 2>&1 || missing+=("the program $program")
done
# --kill-child came in util-linux 2.32, setpriv's --pdeathsig in 2.33.
grep -q -- --kill-child <<<"$(unshare --help 2>/dev/null)" ||
  missing+=("util-linux's unshare with --kill-child (util-linux 2.32 or later)")
grep -q -- --pdeathsig <<<"$(setpriv --help 2>/dev/null)" ||
  missing+=("util-linux's setpriv with --pdeathsig (util-linux 2.33 or later)")
if [ ${#missing[@]} -gt 0 ]; then
  printf 'test_fresh.sh: cannot run, missing:\n' >&2
  printf '  - %s\n' "${missing[@]}" >&2
  exit 2
fi
mkdir -p "$checkout/build-fresh"
# The physical path, build-fresh being a symbolic link to a bigger disk say:
# the host's mount table names mounts so, and the root is deleted by it.
work="$(cd "$checkout/build-fresh" && pwd -P)"
target="$work/root"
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

# --- Deleting the root, from the host. The root's own mounts were made in the
# namespace and never show here; rm --one-file-system would not cross them
# anyway. What could show here is a mount someone made under the root on this
# machine (a run of an older version of this script left its bind mounts of
# /proc, /sys and /dev so): the root is then kept, and the mounts named.
# /proc/self/mountinfo writes a space, a tab, a line feed and a backslash of a
# path as \ooo.
mounts_under_root() {
  local escaped="$target"
  escaped="${escaped//\\/\\134}"
  escaped="${escaped// /\\040}"
  escaped="${escaped//$'\t'/\\011}"
  escaped="${escaped//$'\n'/\\012}"
  ROOT="$escaped" awk '$5 == ENVIRON["ROOT"] || index($5, ENVIRON["ROOT"] "/") == 1 { print $5 }' /proc/self/mountinfo
}
remove_root() {
  [ -e "$target" ] || [ -L "$target" ] || return 0
  local mounted
  mounted="$(mounts_under_root)"
  if [ -n "$mounted" ]; then
    echo "test_fresh.sh: mounted on this machine, so $target is kept:" >&2
    printf '%s\n' "$mounted" | sed 's/^/  /' >&2
    return 1
  fi
  rm -rf --one-file-system "$target"
}

# --- The namespace. setpriv's death signal ends unshare when this script
# dies, a SIGKILL included, and unshare's --kill-child then ends the
# namespace's first process, and with it the namespace. The check of $PPID
# covers this script dying before the death signal was set.
namespace=""
interrupted=""
forwarded=""
# Prints the namespace's first process, unshare's only child; fails while
# there is none (not forked yet, or ended).
namespace_first() {
  local status pid key value
  for status in /proc/[0-9]*/status; do
    pid="${status#/proc/}"
    pid="${pid%/status}"
    { while read -r key value; do
        if [ "$key" = PPid: ]; then
          if [ "$value" = "$namespace" ]; then echo "$pid"; return 0; fi
          break
        fi
      done <"$status"; } 2>/dev/null || true
  done
  return 1
}
# Whether unshare still runs: not ended, nor ended and not yet reaped.
namespace_runs() {
  local key value
  { while read -r key value; do
      if [ "$key" = State: ]; then
        [ "${value%% *}" != Z ]
        return
      fi
    done <"/proc/$namespace/status"; } 2>/dev/null
}
# Ends the namespace without waiting for its processes to finish what they
# are doing: SIGKILL to its first process, on whose end the kernel ends
# every other one. Not to unshare: unshare would end at once (its
# --kill-child then ending the first process), while the namespace's last
# processes (apt, dpkg) may still be dying, writing into the root, and the
# root's removal would start and fail. unshare reaps its child, and so ends,
# only once every process of the namespace has ended (the kernel reaps a
# PID namespace's first process last), so that waiting for unshare waits
# until none is left.
kill_namespace() {
  local first
  while namespace_runs; do
    if first="$(namespace_first)"; then
      kill -KILL "$first" 2>/dev/null || true
      return 0
    fi
    sleep 0.05
  done
}
on_signal() {
  local signal="$1"
  interrupted="$2"
  echo "test_fresh.sh: $3" >&2
  [ -n "$namespace" ] || exit "$interrupted"
  if [ -z "$forwarded" ]; then
    forwarded=1
    # To unshare (which ignores it) and the namespace's first process, whose
    # exit ends the rest.
    kill -s "$signal" -- "-$namespace" 2>/dev/null || true
  else
    # A second one does not wait for the first process to end the run.
    kill_namespace
  fi
}
launched=""
on_exit() {
  local status=$?
  trap '' INT TERM HUP
  if [ -n "$namespace" ]; then
    kill_namespace
    while kill -0 "$namespace" 2>/dev/null; do
      wait "$namespace" 2>/dev/null || true
    done
  fi
  if [ -n "$launched" ]; then remove_root || status=2; fi
  exit "$status"
}
trap on_exit EXIT
trap 'on_signal INT 130 interrupted' INT
trap 'on_signal TERM 143 terminated' TERM
trap 'on_signal HUP 129 "hung up"' HUP

# A root left by a run that was killed outright (SIGKILL, power lost) goes first.
remove_root || exit 2

started=$SECONDS
output="$work/test-output.log"
rm -f "$output"
launched=1
set -m
# shellcheck disable=SC2016
setpriv --pdeathsig KILL -- bash -c '[ "$PPID" = "$1" ] && shift && exec "$@"' test_fresh.sh "$$" \
  unshare --mount --propagation private --pid --fork --mount-proc --kill-child -- \
  bash "$script" --in-namespace "$target" "$checkout" "$commit" "$mirror" "$security" "$mode" </dev/null &
namespace=$!
set +m
status=0
wait "$namespace" || status=$?
# A signal's trap ends the wait early; the namespace's own end, which comes
# once every process in it has ended, is waited for.
while kill -0 "$namespace" 2>/dev/null; do
  status=0
  wait "$namespace" || status=$?
done
namespace=""
[ -z "$interrupted" ] || status="$interrupted"

if [ -z "$interrupted" ] && [ -f "$output" ]; then
  unexplained="$(unexplained_skips "$output")"
  if [ -n "$unexplained" ]; then
    echo "FAIL: skipped in the fresh root, with no reason docs/testing.md gives:"
    printf '%s\n' "$unexplained" | sed 's/^/  /'
    [ "$status" -ne 0 ] || status=1
  fi
fi
rm -f "$output"
echo "=== fresh root: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status)") in $(((SECONDS - started) / 60))m$(printf '%02d' $(((SECONDS - started) % 60)))s"
exit "$status"
