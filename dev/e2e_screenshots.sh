#!/usr/bin/env bash
# Screenshots of a display run, for a window test that fails: runs a Windows PROGRAM on
# the private virtual display that cmake/wine-run.sh makes (ZRKQ_DISPLAY=1, in the
# sibling prefix PREFIX-display, as CTest's display tests run) and saves the whole screen
# every INTERVAL seconds (default 1) as OUT_DIR/shot-NNN.png until PROGRAM ends. The
# exit code is PROGRAM's.
#
#   dev/e2e_screenshots.sh PREFIX OUT_DIR PROGRAM [ARGS...]
#   e.g. ZRKQ_E2E_SHOT_INTERVAL=0.5 dev/e2e_screenshots.sh build/win64/wineprefix /tmp/shots \
#          build/win64/tests/zrkq_e2e_tool_tests.exe --gtest_filter=SelectSystemE2E.DialogLayoutChoiceAndEscape
#
# Environment as CTest would give it (WINEDLLOVERRIDES of the test, ZRKQ_WINEDEBUG) is
# passed on. Needs ImageMagick's import (make deps installs it).
set -euo pipefail
if [ -z "${ZRKQ_WINE:-}" ]; then
  [ $# -ge 3 ] || { sed -n '8,10p' "$0" >&2; exit 2; }
  prefix=$1; shift
  mkdir -p "$1"
  out=$(realpath "$1"); shift
  here=$(cd "$(dirname "$0")" && pwd)
  exec env ZRKQ_DISPLAY=1 ZRKQ_RUN_UNIX=1 "$here/../cmake/wine-run.sh" "$prefix" "$here/$(basename "$0")" "$out" "$@"
fi
# Here inside the display run: DISPLAY, XAUTHORITY and the prefix are set.
out=$1; shift
command -v import >/dev/null || { echo "e2e_screenshots.sh: import (ImageMagick) is missing" >&2; exit 1; }
"$ZRKQ_WINE" "$@" &
pid=$!
n=0
while kill -0 "$pid" 2>/dev/null; do
  import -window root "$out/shot-$(printf %03d "$n").png" 2>/dev/null || true
  n=$((n + 1))
  sleep "${ZRKQ_E2E_SHOT_INTERVAL:-1}"
done
rc=0
wait "$pid" || rc=$?
echo "e2e_screenshots.sh: $n screenshot(s) in $out" >&2
exit "$rc"
