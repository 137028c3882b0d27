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
# A Japanese Windows: ANSI code page 932, as on the machines that make and read text
# variant 1. Wine takes both that code page and the charset of the Unix side (arguments,
# file names) from LC_CTYPE; with a locale that glibc lacks it gets 932 but ASCII
# arguments. So a ja_JP.UTF-8 locale is compiled beside the prefix once (localedef, from
# the locales package) and found through LOCPATH. It is passed through env because bash
# warns when it cannot switch to a locale itself.
locales=$prefix.locale
ja=(env LOCPATH="$locales" LC_ALL=ja_JP.UTF-8)
if [ ! -f "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$(dirname "$prefix")"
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
  ) 9>"$prefix.lock"
fi
if [ ! -f "$prefix/.zrkq-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.zrkq-ready" ]; then
      "${ja[@]}" "$wine" wineboot -i >/dev/null 2>&1 || true
      "${ja[@]}" "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
      /usr/lib/wine/wineserver -w || true
      touch "$prefix/.zrkq-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "${ja[@]}" "$wine" "$@"
