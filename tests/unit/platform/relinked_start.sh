#!/bin/sh
# A program started through a link to its folder that is re-pointed to another folder
# while it runs (a junction re-pointed after the UAC consent, under wine a unix link):
# the program keeps the folder it was loaded from, names it by its final path, and
# reads and starts nothing of the other folder.
#   relinked_start.sh PROGRAM WORKDIR    (through cmake/wine-run.sh, ZRKQ_RUN_UNIX=1)
set -eu
prog=$1
root=$2
# An i686 program on a machine that executes no 32-bit code is skipped, as wine-run.sh
# skips one it starts itself (exit 77).
pe=$(od -An -tu4 -j60 -N4 "$prog" | tr -d ' ')
if [ "$(od -An -tx2 -j$((pe + 4)) -N2 "$prog" | tr -d ' ')" = 014c ]; then
  rc=0
  reason=$("$(dirname "$0")/../../../cmake/wine-run.sh" --check-32bit) || rc=$?
  if [ $rc = 77 ]; then echo "SKIPPED: $reason"; exit 77; fi
  [ $rc = 0 ] || exit 1
fi
rm -rf "$root"
mkdir -p "$root/real/ZRCON64" "$root/evil/ZRCON64"
for f in real evil; do
  cp "$prog" "$root/$f/prog.exe"
  printf %s "$f" > "$root/$f/marker.txt"
  printf %s "$f" > "$root/$f/ZRCON64/ZRCON64.exe"
done
ln -s "$root/real" "$root/link"
"$ZRKQ_WINE" "$root/link/prog.exe" "Z:$root/go" > "$root/out.txt" 2>"$root/err.txt" &
pid=$!
i=0
until grep -q '^folder=' "$root/out.txt" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -ge 600 ]; then echo "the program did not start"; cat "$root/err.txt"; kill $pid; exit 1; fi
  sleep 0.1
done
ln -sfn "$root/evil" "$root/link"
touch "$root/go"
wait $pid
out=$(tr -d '\r' < "$root/out.txt")
echo "$out"
real=$(printf 'Z:%s/real' "$root" | tr / '\\')
expected=$(printf 'folder=%s\nfolder=%s\nhelper=%s\\ZRCON64\\ZRCON64.exe\nmarker=real' "$real" "$real" "$real")
if [ "$out" != "$expected" ]; then
  echo "expected:"
  echo "$expected"
  exit 1
fi
echo "the re-pointed link was not followed"
