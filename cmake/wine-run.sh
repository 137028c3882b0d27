#!/usr/bin/env bash
# Runs a Windows program under wine64 in the build's private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is made once (wineboot, Windows 10 version) under a lock, so that
# CTest may start several programs at the same time.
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
prefix=$(realpath -m "$1"); shift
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
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono/Gecko install prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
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
if [ ! -f "$prefix/.zrkq-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.zrkq-ready" ]; then
      "${ja[@]}" "$wine" wineboot -i >/dev/null 2>&1 || true
      "${ja[@]}" "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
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
