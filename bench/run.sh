#!/usr/bin/env bash
# Runs the benchmarks of a Release build directory and checks the targets:
#   DeriveKeyAndIV / EVP_BytesToKey time ratio        <= 1.10
#   EncryptStream, DecryptStream / EVP throughput      >= 0.90
#   peak memory of file-to-file encryption does not grow with the input
#   outside input in linear time: time per item (log line, INI key or section) at the largest size
#   over that at the smallest size                     <= 2.0 (quadratic work gives the
#   size ratio, 16)
# Usage: bench/run.sh <build-dir> [<win64-build-dir>]   (exit status 1 when a target is
# missed; the start times of the last block need the win64 build)
# ZRKQ_BENCH_REPETITIONS / ZRKQ_BENCH_MIN_TIME (seconds per repetition) override the
# defaults (15, 0.5; about 1.5 minutes in all).
set -euo pipefail

build=${1:?usage: bench/run.sh <build-dir>}
bench=$build/bench/zrkq_bench
memory=$build/bench/zrkq_bench_memory
input=$build/bench/zrkq_bench_input
for exe in "$bench" "$memory" "$input"; do
  [[ -x $exe ]] || { echo "run.sh: $exe not built" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zrkq-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
# The raw results stay in <build-dir>/bench/zrkq_bench.json.
echo "== zrkq_bench (median of ${ZRKQ_BENCH_REPETITIONS:-15} interleaved repetitions)"
# Repetitions are interleaved at random so that drift of the machine (other load, clock)
# spreads over both sides of a comparison instead of landing on one of them.
"$bench" \
  --benchmark_repetitions="${ZRKQ_BENCH_REPETITIONS:-15}" \
  --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$build/bench/zrkq_bench.json" --benchmark_out_format=json

echo "== zrkq_bench_memory (TAes256Crypt file -> file, encrypt then decrypt)"
sizes=(8388608 268435456)
for size in "${sizes[@]}"; do
  "$memory" "$size" "$work" | tee -a "$work/memory.txt"
done

echo "== zrkq_bench_input (median of ${ZRKQ_BENCH_INPUT_REPETITIONS:-5} repetitions)"
"$input" \
  --benchmark_repetitions="${ZRKQ_BENCH_INPUT_REPETITIONS:-5}" \
  --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$build/bench/zrkq_bench_input.json" --benchmark_out_format=json

echo "== results"
status=0
python3 - "$build/bench/zrkq_bench.json" "$work/memory.txt" "$build/bench/zrkq_bench_input.json" <<'PY' || status=$?
import json
import sys

def medians(path):
    """The median aggregates of a Google Benchmark JSON file; stops at a failed one."""
    with open(path) as f:
        doc = json.load(f)
    for b in doc["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            if b.get("error_occurred"):
                sys.exit(f"benchmark {b['run_name']} failed: {b.get('error_message')}")
            yield b

# "BM_X/real_time" -> "BM_X"
median = {b["run_name"].split("/")[0]: b for b in medians(sys.argv[1])}
def time(name):
    b = median[name]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

ok = True
def check(label, value, target, good, shown=None):
    global ok
    passed = good(value)
    ok = ok and passed
    print(f"{label}: {shown or f'{value:.2f}'} (target {target}) {'OK' if passed else 'MISSED'}")

ours, evp = time("BM_DeriveKeyAndIV"), time("BM_EVP_BytesToKey")
print(f"DeriveKeyAndIV {ours * 1e6:.1f} us, EVP_BytesToKey {evp * 1e6:.1f} us")
check("DeriveKeyAndIV / EVP_BytesToKey time ratio", ours / evp, "<= 1.10", lambda r: r <= 1.10)

reusable, fresh = time("BM_RepeatHashReusable"), time("BM_RepeatHashFresh")
print(f"RepeatHash reusable vs fresh: reusable {reusable * 1e6:.1f} us, fresh {fresh * 1e6:.1f} us, "
      f"fresh / reusable time ratio {fresh / reusable:.2f} (no target)")

mib = 1 << 20
for op, evpName in (("EncryptStream", "BM_EVP_Encrypt"), ("DecryptStream", "BM_EVP_Decrypt")):
    a, b = median[f"BM_{op}"]["bytes_per_second"], median[evpName]["bytes_per_second"]
    print(f"{op} {a / mib:.0f} MiB/s, EVP {b / mib:.0f} MiB/s (64 MiB; ours includes the key derivation)")
    check(f"{op} / EVP throughput ratio", a / b, ">= 0.90", lambda r: r >= 0.90)

# Memory: a few chunk buffers, whatever the input size. The limits leave room for
# allocator and page granularity, far below either input size.
growth = {}
with open(sys.argv[2]) as f:
    for line in f:
        fields = dict(kv.split("=", 1) for kv in line.split())
        growth[int(fields["size_bytes"])] = int(fields["peak_rss_growth_kib"])
for size, kib in sorted(growth.items()):
    check(f"Peak RSS growth, TAes256Crypt file -> file, {size // mib} MiB", kib, "<= 1024 KiB",
          lambda k: k <= 1024, f"{kib} KiB")
small, large = min(growth), max(growth)
check(f"Peak RSS growth {large // mib} MiB minus {small // mib} MiB", growth[large] - growth[small],
      "<= 256 KiB", lambda d: d <= 256, f"{growth[large] - growth[small]} KiB")

# Linear time: the time per item must not grow with the size.
perItem = {}
for b in medians(sys.argv[3]):
    # "BM_X/4096/real_time" -> ("BM_X", 4096)
    name, size = b["run_name"].split("/")[:2]
    perItem.setdefault(name, {})[int(size)] = 1e9 / b["items_per_second"]
for name, label, unit in (("BM_LogDecodeTextLines", "log-decode text output, one entry", "line"),
                          ("BM_ProfileKeyNames", "INI reader key names of a section", "key"),
                          ("BM_SettingsIniRead", "settings-ini --read, sections without keys", "section")):
    sizes = perItem[name]
    small, large = min(sizes), max(sizes)
    print(f"{label}: " + ", ".join(f"{n} {unit}s {t:.0f} ns/{unit}" for n, t in sorted(sizes.items())))
    check(f"{label}: time per {unit} at {large} / at {small}", sizes[large] / sizes[small], "<= 2.0",
          lambda r: r <= 2.0)

print("all targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY

# ---------------------------------------------------------------- log-decode on every core,
# start times of the window-less programs
#   log-decode of a 16 MiB log (good; damaged entries among good ones) / (entries x one
#   key derivation / cores)                                              <= 1.5
#   start to exit under wine64, ZRCON64.exe and zrkqadmin.exe / the empty reference
#   program of the same subsystem (bench/start_time.sh)                   <= 1.2
log_decode=$build/bench/zrkq_bench_log_decode
[[ -x $log_decode ]] || { echo "run.sh: $log_decode not built" >&2; exit 2; }
echo "== zrkq_bench_log_decode (median of ${ZRKQ_BENCH_LOG_REPETITIONS:-3} repetitions)"
"$log_decode" \
  --benchmark_repetitions="${ZRKQ_BENCH_LOG_REPETITIONS:-3}" \
  --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
  --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$build/bench/zrkq_bench_log_decode.json" --benchmark_out_format=json
start_times=
if [[ -n ${2:-} ]]; then
  echo "== start to exit under wine64 (bench/start_time.sh)"
  start_times=$work/start_times.txt
  "$(dirname "$0")/start_time.sh" "$2" "$start_times"
else
  echo "== start times: no win64 build given, not measured"
fi
python3 - "$build/bench/zrkq_bench_log_decode.json" "$start_times" <<'PY' || status=1
import json
import sys

with open(sys.argv[1]) as f:
    doc = json.load(f)
median = {}
for b in doc["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
        if b.get("error_occurred"):
            sys.exit(f"benchmark {b['run_name']} failed: {b.get('error_message')}")
        median[b["run_name"].split("/")[0]] = b
def seconds(b):
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]

ok = True
def check(label, ratio, reference, limit):
    global ok
    passed = ratio <= limit
    ok = ok and passed
    print(f"{label}: ratio {ratio:.2f}, reference {reference}, limit <= {limit} {'OK' if passed else 'MISSED'}")

derivation = seconds(median["BM_LogDecodeDerivation"])
allCores = median["BM_LogDecodeDerivationAllCores"]
perDerivationAllCores = seconds(allCores) / allCores["derivations"]
print(f"key derivation: {derivation * 1e6:.0f} us on one thread; on all {int(allCores['cores'])} cores at once "
      f"{perDerivationAllCores * 1e6:.0f} us of wall time per derivation (one thread's / cores would be "
      f"{derivation / allCores['cores'] * 1e6:.0f} us; no target)")
for name, label in (("BM_LogDecode16MiB", "log-decode 16 MiB"),
                    ("BM_LogDecode16MiBDamaged", "log-decode 16 MiB, damaged entries among good ones")):
    b = median[name]
    entries, cores = int(b["entries"]), int(b["cores"])
    reference = entries * derivation / cores
    check(label, seconds(b) / reference,
          f"{entries} entries x {derivation * 1e6:.0f} us / {cores} cores = {reference:.2f} s (took {seconds(b):.2f} s)",
          1.5)
    print(f"  against the derivations of all cores at once: {seconds(b) / (entries * perDerivationAllCores):.2f} (no target)")

if sys.argv[2]:
    ms = {}
    with open(sys.argv[2]) as f:
        for line in f:
            name, value = line.strip().split("=")
            ms[name] = float(value)
    for name, reference, label in (("zrcon64", "reference_gui", "ZRCON64.exe start to exit"),
                                   ("zrkqadmin", "reference_console", "zrkqadmin.exe --version start to exit")):
        check(label, ms[name] / ms[reference],
              f"empty program importing kernel32, advapi32, bcrypt: {ms[reference]:.1f} ms (took {ms[name]:.1f} ms)", 1.2)

print("log-decode and start-time targets met" if ok else "log-decode or start-time TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
exit "$status"
