#!/usr/bin/env bash
# Runs a Windows program under wine64 in the build's private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
#        wine-run.sh --check-32bit
# The prefix is made once (wineboot, Windows 10 version) under a lock, so that
# CTest may start several programs at the same time. It is a 64-bit prefix that runs
# i686 programs in WoW64 (Debian's wine32:i386); a prefix made before wine32 was
# installed lacks drive_c/windows/syswow64 and is made again.
#
# 32-bit programs: when this machine cannot execute 32-bit code at all (a kernel without
# IA-32 emulation), an i686 PROGRAM is not started: the script prints the reason and
# exits 77, which the i686 build's tests take as "skipped" (SKIP_RETURN_CODE). A missing
# wine32 is an error instead (make deps installs it). --check-32bit only answers the
# question: exit 0, or the reason on stdout and 77. ZRKQ_SIMULATE_NO_32BIT=1 makes the
# script behave as on such a machine (to try that path here).
#
# Programs that show real windows: with ZRKQ_DISPLAY=1 in the environment (for CTest:
# set_tests_properties(NAME PROPERTIES ENVIRONMENT ZRKQ_DISPLAY=1)) the program gets a
# private virtual X display (Xvfb) for the length of its run and runs in the sibling
# prefix PREFIX-display. The sibling is needed because wine binds the desktop of a
# prefix's session to the display of the process that started it: a window-less test
# running at the same time in PREFIX would leave the desktop without a display, and
# the windows of a display run would then fail to be created. Display runs of a prefix
# take turns (a lock); processes that a display run starts (CreateProcess) share its
# display and prefix.
#
# With ZRKQ_RUN_UNIX=1, PROGRAM is a Unix command (a script) instead, run with the
# prefix's environment (WINEPREFIX, locale, and on a display run DISPLAY/XAUTHORITY) and
# ZRKQ_WINE naming wine64: it may start several Windows programs in the one session
# ("$ZRKQ_WINE" prog.exe), which a display run keeps on its display until the script ends.
set -euo pipefail

readonly kSkipped=77
wine32_loader=/usr/lib/wine/wine
# Why 32-bit code cannot run here (empty when it can); exit 1 when wine32 is missing.
no_32bit_reason() {
  if [ "${ZRKQ_SIMULATE_NO_32BIT:-0}" = 1 ]; then
    echo "this machine cannot execute 32-bit code (simulated: ZRKQ_SIMULATE_NO_32BIT=1)"
    return 0
  fi
  if [ ! -x "$wine32_loader" ]; then
    echo "wine-run.sh: $wine32_loader is missing: install wine32:i386 (make deps)" >&2
    return 1
  fi
  # The 32-bit loader answers --version without a prefix; "Exec format error" (or any
  # failure to start) means the kernel runs no 32-bit code.
  local out
  if ! out=$("$wine32_loader" --version 2>&1); then
    echo "this machine cannot execute 32-bit code ($wine32_loader --version: $(head -n 1 <<<"${out:-no output}"))"
  fi
}
# Whether a Windows program is an i686 one (PE machine 0x14c).
is_i686_program() {
  [ -f "$1" ] || return 1
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$pe" ] || return 1
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" 2>/dev/null | tr -d ' ') || return 1
  [ "$machine" = 014c ]
}

if [ "${1:-}" = --check-32bit ]; then
  reason=$(no_32bit_reason) || exit 1
  [ -z "$reason" ] && exit 0
  echo "$reason"
  exit "$kSkipped"
fi

prefix=$(realpath -m "$1"); shift
if [ "${ZRKQ_RUN_UNIX:-0}" != 1 ] && is_i686_program "${1:-}"; then
  reason=$(no_32bit_reason) || exit 1
  if [ -n "$reason" ]; then
    echo "wine-run.sh: SKIPPED $(basename "$1"): $reason" >&2
    exit "$kSkipped"
  fi
fi
display_run=0
[ "${ZRKQ_DISPLAY:-0}" = 1 ] && display_run=1
# A Japanese Windows: ANSI code page 932, as on the machines that make and read text
# variant 1. Wine takes both that code page and the charset of the Unix side (arguments,
# file names) from LC_CTYPE; with a locale that glibc lacks it gets 932 but ASCII
# arguments. So a ja_JP.UTF-8 locale is compiled beside the prefix once (localedef, from
# the locales package) and found through LOCPATH. It is passed through env because bash
# warns when it cannot switch to a locale itself.
locales=$prefix.locale
[ "$display_run" = 1 ] && prefix=$prefix-display
# Wine's own messages stay off unless ZRKQ_WINEDEBUG asks for some (it becomes WINEDEBUG,
# for instance ZRKQ_WINEDEBUG=+loaddll,err+all when a test fails for an unclear reason).
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${ZRKQ_WINEDEBUG:--all}
# No Mono/Gecko install prompts in a fresh prefix. No menu builder either: it would write
# menu entries, icons and file associations of the prefix's programs (the MSI's shortcut
# among them) into the home folder of the user running the tests.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
wine=/usr/lib/wine/wine64
ja=(env LOCPATH="$locales" LC_ALL=ja_JP.UTF-8)
if [ ! -f "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$(dirname "$locales")"
  (
    flock 9
    if [ ! -f "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
      rm -rf "$locales.tmp" && mkdir -p "$locales.tmp"
      # localedef exits 1 on mere warnings; the compiled files are what counts.
      localedef -i ja_JP -f UTF-8 "$locales.tmp/ja_JP.UTF-8" >/dev/null 2>&1 || true
      if [ ! -f "$locales.tmp/ja_JP.UTF-8/LC_CTYPE" ]; then
        echo "wine-run.sh: cannot compile the ja_JP.UTF-8 locale (install the Debian package locales)" >&2
        exit 1
      fi
      rm -rf "$locales" && mv "$locales.tmp" "$locales"
    fi
  ) 9>"${locales%.locale}.lock"
fi
# A prefix is ready once made; one made without the 32-bit side of wine (no syswow64) is
# made again when this machine can run 32-bit code now.
prefix_ready() {
  [ -f "$prefix/.zrkq-ready" ] &&
    { [ -d "$prefix/drive_c/windows/syswow64" ] || [ -n "$(no_32bit_reason 2>/dev/null || echo no)" ]; }
}
if ! prefix_ready; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if ! prefix_ready; then
      if [ -f "$prefix/system.reg" ] || [ -f "$prefix/.zrkq-ready" ]; then
        echo "wine-run.sh: making $prefix again (it has no syswow64: it was made before wine32 was installed)" >&2
        /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
        rm -rf "$prefix"
      fi
      "${ja[@]}" "$wine" wineboot -i >/dev/null 2>&1 || true
      "${ja[@]}" "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
      # Also for programs started without this script's environment.
      "${ja[@]}" "$wine" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f >/dev/null 2>&1
      # A program that crashes ends with a backtrace on stderr, not with wine's crash
      # dialog, which nobody answers on a virtual display (the run would hang).
      "${ja[@]}" "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      if [ "$display_run" = 1 ]; then
        # There is no window manager on the virtual display, and wine waits 2 s for
        # it whenever a window that it left to the manager is destroyed; windows that
        # wine manages itself close at once.
        "${ja[@]}" "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      fi
      # The session ends here, so no window-less desktop is left to a display run.
      /usr/lib/wine/wineserver -w || true
      touch "$prefix/.zrkq-ready"
    fi
  ) 9>"$prefix.lock"
fi
run=("$wine")
[ "${ZRKQ_RUN_UNIX:-0}" = 1 ] && run=(env ZRKQ_WINE="$wine")
if [ "$display_run" != 1 ]; then
  exec "${ja[@]}" "${run[@]}" "$@"
fi

# The private display. Xvfb picks a free display number itself (-displayfd), so runs in
# parallel never race for one, and it ends with this script on every path (the EXIT
# trap; CTest's time-out kills the whole process tree, and the next display run ends
# the wine processes that such a run left). Access is by a cookie in a private
# authority file, as xvfb-run does: the server takes the cookies of that file whatever
# display they are written for, so one is written before the number is known and the
# client's entry once it is.
command -v Xvfb >/dev/null && command -v xauth >/dev/null ||
  { echo "wine-run.sh: ZRKQ_DISPLAY=1 needs Xvfb and xauth (make deps)" >&2; exit 1; }
# Display runs of one prefix take turns: they share the prefix's wine desktop, where the
# windows of one run would answer another run's window searches (two tests that look
# for the same dialog would press each other's buttons). The lock is this shell's; the
# programs do not inherit it (8>&-), so a wine process that lingers does not hold it.
trap 'echo "wine-run.sh: the display set-up failed (line $LINENO)" >&2' ERR
exec 8>"$prefix.display.lock"
flock 8
# A run killed outright (CTest's time-out sends SIGKILL) leaves its folder behind: remove
# those whose script is gone.
for stale in "${TMPDIR:-/tmp}"/zrkq-xvfb.*; do
  [ -f "$stale/pid" ] && ! kill -0 "$(cat "$stale/pid" 2>/dev/null)" 2>/dev/null && rm -rf "$stale"
done
xdir=$(mktemp -d "${TMPDIR:-/tmp}/zrkq-xvfb.XXXXXX")
echo $$ >"$xdir/pid"
xpid=
stop_display() {
  # Every program of the run's session goes first (a dialog a failed test left open,
  # wine's desktop and service processes), so none outlives the display or holds the
  # caller's output open; the display prefix is only ever used by one run at a time.
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$xdir"
}
trap stop_display EXIT
# What a run that was killed outright left behind in the prefix.
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
trap 'exit 130' INT
trap 'exit 143' TERM
cookie=$(mcookie 2>/dev/null || od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$xdir/auth"
xauth -q -f "$xdir/auth" add :0 . "$cookie"
mkfifo "$xdir/ready"
Xvfb -displayfd 9 -auth "$xdir/auth" -nolisten tcp -noreset -screen 0 1280x1024x24 \
  9>"$xdir/ready" 8>&- </dev/null >"$xdir/log" 2>&1 &
xpid=$!
display=
read -r -t 20 display <"$xdir/ready" || true
if [ -z "$display" ]; then
  echo "wine-run.sh: Xvfb did not start:" >&2
  cat "$xdir/log" >&2
  exit 1
fi
xauth -q -f "$xdir/auth" add ":$display" . "$cookie"
trap - ERR
rc=0
DISPLAY=":$display" XAUTHORITY="$xdir/auth" "${ja[@]}" "${run[@]}" "$@" 8>&- || rc=$?
exit "$rc"
