#!/usr/bin/env bash
# The tree's size figures, to compare before and after a clean-up:
#   - functions longer than 60 and 80 lines (clang-tidy's readability-function-size:
#     the lines of the body, blank lines and comments included), our code and tests apart;
#     the host build's units, and with a configured win64 build the Windows-only ones;
#   - files longer than 500 lines (*.cpp, *.h), our code and tests/fuzz/bench apart;
#   - the pairs that `duplicates` finds (when the command is on PATH);
#   - the includes between folders (dev/check_layers.py --report).
# Usage: dev/figures.sh [HOST_BUILD (build/host)] [WIN64_BUILD (build/win64)]
# Each build needs its compile_commands.json (the host preset writes it; configure win64
# with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON). Slow: one clang-tidy run per unit (JOBS, 3).
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/host}
win64=${2:-build/win64}
jobs=${JOBS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
config='{Checks: "-*,readability-function-size", CheckOptions: [{key: readability-function-size.LineThreshold, value: 60}]}'

./dev/lint.py --build "$host" --jobs "$jobs" --config "$config" >"$work/functions" || true
if [ -f "$win64/compile_commands.json" ]; then
  cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -n 1)
  ./dev/lint.py --build "$win64" --not-in "$host" --jobs "$jobs" --config "$config" \
    --extra-arg=--target=x86_64-w64-mingw32 --extra-arg="-isystem$cxx" \
    --extra-arg="-isystem$cxx/x86_64-w64-mingw32" >>"$work/functions" || true
fi
# "file:line:col: warning: function 'F' exceeds ..." then "...: note: N lines including ..."
awk '/warning: function .* exceeds/ { where = $1; name = $4 }
     / note: [0-9]+ lines including/ { for (i = 1; i <= NF; i++) if ($i == "note:") print $(i + 1), where, name }' \
  "$work/functions" | sort -u -k2,2 | sort -rn >"$work/long"
count() { awk -v min="$1" -v tests="$2" '$1 > min && (($2 ~ /^(tests|fuzz|bench)\//) == tests)' "$work/long" | wc -l; }
echo "== functions (lines of the body): our code / tests, fuzz, bench"
echo "over 60: $(count 60 0) / $(count 60 1)"
echo "over 80: $(count 80 0) / $(count 80 1)"
sed 's/^/  /' "$work/long"

echo "== files over 500 lines"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 wc -l | awk '$2 != "total" && $1 > 500' | sort -rn >"$work/files"
echo "our code: $(grep -vcE ' (tests|fuzz|bench)/' "$work/files" || true) / tests, fuzz, bench: $(grep -cE ' (tests|fuzz|bench)/' "$work/files" || true)"
sed 's/^/  /' "$work/files"

echo "== duplicates"
if command -v duplicates >/dev/null; then duplicates --most 200 --seconds 300 | head -n 1; else echo "(duplicates is not on PATH)"; fi

echo "== includes between folders"
./dev/check_layers.py --report
