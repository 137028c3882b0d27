#!/usr/bin/env bash
# Start-to-exit time under wine64 of the programs that show no window, each against an
# empty program of the same subsystem that imports only kernel32, advapi32 and bcrypt
# (tests/programs/start_reference.cpp):
#   ZRCON64.exe PARAMS   against zrkq_start_reference.exe
#   zrkqadmin.exe --version   against zrkq_start_reference_console.exe
# PARAMS is a parameter string as the tool passes it (zrkqadmin.exe params-pack, made
# anew every 20 seconds, as it is valid for two minutes): the helper reads it (one key
# derivation) and dials through wine's RAS, a stub that refuses at once, so nothing
# leaves the machine and nothing is logged. The helper's start to exit is thus its real
# work short of the dial itself.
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
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LOCPATH=$prefix.locale
# Should the helper refuse a string, its record goes to the prefix's shared error log
# folder (not beside the helper, into the build tree), removed again at the end.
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
import tempfile
import time

runs, out = int(sys.argv[1]), sys.argv[2]
ref_gui, helper, ref_console, admin = sys.argv[3:7]
wine = "/usr/lib/wine/wine64"

def params():
    # Through a file, not a pipe: wine's service processes, should this run start the
    # session, would hold a pipe open after the program has ended.
    with tempfile.TemporaryFile() as f:
        subprocess.run([wine, admin, "params-pack", "C:\\bench\\none.pbk", "ZRCLVPN", "user01", "bench password",
                        "127.0.0.1"], stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL, check=True)
        f.seek(0)
        return f.read().decode().strip(), time.monotonic()

packed, packedAt = params()
cases = {
    "reference_gui": [ref_gui],
    "zrcon64": [helper, packed],
    "reference_console": [ref_console],
    "zrkqadmin": [admin, "--version"],
}

def once(name):
    global packed, packedAt
    if name == "zrcon64" and time.monotonic() - packedAt > 20:
        packed, packedAt = params()
        cases[name][1] = packed
    start = time.perf_counter()
    rc = subprocess.run([wine] + cases[name], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    # The helper answers the refused dial with RAS's number; 9999 (15 after wine hands
    # the exit code to Linux modulo 256) would mean it refused the parameter string.
    if (rc == 9999 % 256) if name == "zrcon64" else rc != 0:
        sys.exit(f"start_time.sh: {name} exited with {rc}")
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
