#!/usr/bin/env bash
# Start-to-exit time under wine64 of the programs that show no window, each against an
# empty program of the same subsystem that imports only kernel32, advapi32 and bcrypt
# (tests/programs/start_reference.cpp):
#   ZRCON64.exe (no argument: it refuses the empty parameter string, writes its record
#   to the shared error log and ends with 9999)   against zrkq_start_reference.exe
#   zrkqadmin.exe --version                        against zrkq_start_reference_console.exe
# The runs take turns in a random order, in a private prefix of the build
# (<win64-build-dir>/bench-wineprefix) whose wineserver is kept running (warm) for the
# whole measurement and ended afterwards. Prints the median of each program and writes
# "name=milliseconds" lines to OUT (for bench/run.sh).
# Usage: bench/start_time.sh <win64-build-dir> OUT   (ZRKQ_START_RUNS: runs per program, 40)
set -euo pipefail

build=$(realpath "${1:?usage: bench/start_time.sh <win64-build-dir> OUT}")
out=${2:?usage: bench/start_time.sh <win64-build-dir> OUT}
runs=${ZRKQ_START_RUNS:-40}
here=$(cd "$(dirname "$0")" && pwd)
programs=("$build/tests/zrkq_start_reference.exe" "$build/helper/ZRCON64.exe"
          "$build/tests/zrkq_start_reference_console.exe" "$build/tools/zrkqadmin.exe")
for exe in "${programs[@]}"; do
  [[ -f $exe ]] || { echo "start_time.sh: $exe not built" >&2; exit 2; }
done

prefix=$build/bench-wineprefix
# The prefix (made on first use) and its locale, as every wine run of this build has them.
"$here/../cmake/wine-run.sh" "$prefix" "${programs[0]}"
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH=$prefix.locale
# The helper's records go to the prefix's shared error log folder (not beside the
# helper, in the build tree), removed again at the end.
logs=$prefix/drive_c/ProgramData/Morvane/Common/ErrorLog
mkdir -p "$logs"
# The server of the first run ends by itself a moment after it; then one that stays.
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -f "$logs"/ZRCON64.*' EXIT

LC_ALL=ja_JP.UTF-8 python3 - "$runs" "$out" "${programs[@]}" <<'PY'
import random
import statistics
import subprocess
import sys
import time

runs, out = int(sys.argv[1]), sys.argv[2]
ref_gui, helper, ref_console, admin = sys.argv[3:7]
cases = {
    "reference_gui": [ref_gui],
    "zrcon64": [helper],
    "reference_console": [ref_console],
    "zrkqadmin": [admin, "--version"],
}
# wine hands the exit code to Linux modulo 256: 9999 arrives as 15.
expected = {"reference_gui": 0, "zrcon64": 9999 % 256, "reference_console": 0, "zrkqadmin": 0}
wine = "/usr/lib/wine/wine64"

def once(name):
    start = time.perf_counter()
    rc = subprocess.run([wine] + cases[name], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if rc != expected[name]:
        sys.exit(f"start_time.sh: {name} exited with {rc}, not {expected[name]}")
    return elapsed

# Warm-up: libraries in the page cache, the server's registry in memory.
for name in cases:
    for _ in range(3):
        once(name)
times = {name: [] for name in cases}
for _ in range(runs):
    order = list(cases)
    random.shuffle(order)
    for name in order:
        times[name].append(once(name))
with open(out, "w") as f:
    for name, t in times.items():
        median = statistics.median(t) * 1e3
        print(f"{name}: median {median:.1f} ms, min {min(t) * 1e3:.1f} ms, max {max(t) * 1e3:.1f} ms ({runs} runs)")
        f.write(f"{name}={median:.3f}\n")
PY
