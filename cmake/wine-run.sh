#!/usr/bin/env bash
# Runs a Windows program under wine64 in the build's private prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is made once (wineboot, Windows 10 version) under a lock, so that
# CTest may start several programs at the same time.
set -euo pipefail
prefix=$(realpath -m "$1"); shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono/Gecko install prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
wine=/usr/lib/wine/wine64
if [ ! -f "$prefix/.zrkq-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.zrkq-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
      /usr/lib/wine/wineserver -w || true
      touch "$prefix/.zrkq-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
