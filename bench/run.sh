#!/usr/bin/env bash
# Runs the benchmarks of a Release build folder and checks every figure as a ratio to a
# reference measured in the same run (or, for memory, to a fixed limit), with the limit
# beside it. See ROWS below for the figures.
#
# The machines are shared and noisy: a group of benchmarks (one program run) that has a
# row below its limit runs again, and the script fails only when a row misses its limit
# in ZRKQ_BENCH_ATTEMPTS (3) consecutive runs of its group. A row met once stays met.
# A failed correctness check inside a program (wrong bytes, bad input that leaves a
# file behind) fails at once.
#
# CPUs: the run may be given fewer CPUs than the machine has (taskset, a CPU set, a
# container). Every comparison is made on the CPUs given: both sides of a row run one
# thread each, except log-decode, whose threads and whose bound (entries x one
# derivation / CPUs) both take the count of CPUs the process may use (its affinity
# mask: platform/cpu_count.h in the program, sched_getaffinity here). The table's first
# line gives that count beside the machine's.
#
# Usage: bench/run.sh <build-dir> [<win64-build-dir>]   (exit status 1 when a limit is
# missed, 2 on errors; the start times under wine64 need the win64 build)
# Environment (defaults): ZRKQ_BENCH_REPETITIONS (15) and ZRKQ_BENCH_MIN_TIME (0.5 s per
# repetition) for zrkq_bench, ZRKQ_BENCH_INPUT_REPETITIONS (5) for zrkq_bench_input,
# ZRKQ_BENCH_FILE_SIZES ("1 64 512", MiB) and ZRKQ_BENCH_FILE_REPETITIONS (5) for the
# file commands, ZRKQ_BENCH_LOG_REPETITIONS (3) for log-decode, ZRKQ_BENCH_SERVICE_REPETITIONS
# (15) for the service calls, ZRKQ_BENCH_ATTEMPTS (3), ZRKQ_BENCH_GROUPS (all: crypto memory
# files input logdecode service, and start with the win64 build) to run some of the groups
# and check only their rows. About four minutes in all when nothing runs again. Scratch
# files go to <build-dir>/bench/tmp and are removed on every path.
set -euo pipefail

build=${1:?usage: bench/run.sh <build-dir> [<win64-build-dir>]}
win64=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bench
for exe in "$bin/zrkq_bench" "$bin/zrkq_bench_memory" "$bin/zrkq_bench_input" "$bin/zrkq_bench_spawn" \
           "$bin/zrkq_bench_log_decode" "$bin/zrkq_bench_start_reference" "$bin/zrkq_bench_service" "$build/tools/zrkqadmin"; do
  [[ -x $exe ]] || { echo "run.sh: $exe not built" >&2; exit 2; }
done
command -v openssl >/dev/null || { echo "run.sh: openssl (the command) is needed" >&2; exit 2; }
command -v node >/dev/null || { echo "run.sh: node (the cloud service stand-in) is needed: make deps" >&2; exit 2; }

# The CPUs this run may use (its affinity mask) and the machine's.
usable_cpus=$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
machine_cpus=$(nproc --all)

mkdir -p "$build/bench/tmp"
work=$(mktemp -d "$build/bench/tmp/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

file_sizes=(${ZRKQ_BENCH_FILE_SIZES:-1 64 512})
largest=${file_sizes[-1]}
smallest=${file_sizes[0]}

# ---------------------------------------------------------------- groups
# One program run each. `group_<name> OUT` runs it and writes its measurements to OUT,
# one "name value" per line (seconds, bytes per second, KiB); the program's own output
# goes to <build-dir>/bench/<name>.log. A new group: a function here, its name in BENCH_GROUPS,
# and its rows below.

run_gbench() {  # run_gbench PREFIX PROGRAM [ARGUMENTS...]: its results in <build-dir>/bench/PREFIX.json
  local prefix=$1
  shift
  "$@" --benchmark_out="$bin/$prefix.json" --benchmark_out_format=json >"$bin/$prefix.log" 2>&1 ||
    { cat "$bin/$prefix.log" >&2; return 1; }
}

gbench() {  # gbench PREFIX OUT PROGRAM [ARGUMENTS...]: a Google Benchmark program's medians
  local prefix=$1 out=$2
  shift 2
  run_gbench "$prefix" "$@" && python3 "$here/ratios.py" gbench "$prefix" "$bin/$prefix.json" >"$out"
}

group_crypto() {
  echo "   zrkq_bench: key derivation, hashing, 64 MiB streams (median of ${ZRKQ_BENCH_REPETITIONS:-15} interleaved repetitions)"
  # Repetitions are interleaved at random so that drift of the machine (other load,
  # clock) spreads over both sides of a comparison instead of landing on one of them.
  gbench crypto "$1" "$bin/zrkq_bench" \
    --benchmark_repetitions="${ZRKQ_BENCH_REPETITIONS:-15}" \
    --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true
}

group_memory() {
  echo "   zrkq_bench_memory: TAes256Crypt file -> file, 8 and 256 MiB"
  local size log=$bin/memory.log
  : >"$log"
  for size in 8 256; do
    "$bin/zrkq_bench_memory" $((size << 20)) "$work" >>"$log" 2>&1 || { cat "$log" >&2; return 1; }
  done
  python3 - "$log" >"$1" <<'PY'
import sys
growth = {}
for line in open(sys.argv[1]):
    fields = dict(kv.split("=", 1) for kv in line.split())
    mib = int(fields["size_bytes"]) >> 20
    growth[mib] = int(fields["peak_rss_growth_kib"])
    print(f"memory.{mib}MiB.peak_rss_growth_kib {growth[mib]}")
print(f"memory.256MiB_over_8MiB.peak_rss_growth_kib {growth[256] - growth[8]}")
PY
}

group_files() {
  echo "   file_bench.py: zrkqadmin encrypt-file/decrypt-file against openssl enc, ${file_sizes[*]} MiB" \
       "(median of ${ZRKQ_BENCH_FILE_REPETITIONS:-5}), bad input at $largest MiB; zrkqadmin --version against an" \
       "empty program linked with libcrypto (median of 40)"
  mkdir "$work/files"
  python3 "$here/file_bench.py" "$bin/zrkq_bench_spawn" "$build/tools/zrkqadmin" "$work/files" "${file_sizes[@]}" \
    --repetitions "${ZRKQ_BENCH_FILE_REPETITIONS:-5}" --bad-input-size "$largest" \
    --start-reference "$bin/zrkq_bench_start_reference" >"$1" 2>"$bin/files.log" ||
    { cat "$bin/files.log" >&2; return 1; }
  rm -rf "$work/files"
}

group_input() {
  echo "   zrkq_bench_input: outside input at three sizes (median of ${ZRKQ_BENCH_INPUT_REPETITIONS:-5})"
  gbench input "$1" "$bin/zrkq_bench_input" \
    --benchmark_repetitions="${ZRKQ_BENCH_INPUT_REPETITIONS:-5}" \
    --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
    --benchmark_report_aggregates_only=true
}

group_logdecode() {
  echo "   zrkq_bench_log_decode: log-decode of a 16 MiB log on the $usable_cpus usable CPUs" \
       "(median of ${ZRKQ_BENCH_LOG_REPETITIONS:-3} interleaved repetitions)"
  # Interleaved, so that the derivation and the decodes see the same load of the machine.
  run_gbench logdecode "$bin/zrkq_bench_log_decode" \
    --benchmark_repetitions="${ZRKQ_BENCH_LOG_REPETITIONS:-3}" \
    --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true &&
    python3 "$here/ratios.py" logdecode "$bin/logdecode.json" "$usable_cpus" >"$1"
}

group_service() {
  echo "   zrkq_bench_service: a repair's three service calls against the cloud stand-in and the same exchanges bare" \
       "(median of ${ZRKQ_BENCH_SERVICE_REPETITIONS:-15} interleaved repetitions)"
  # A stand-in of its own for the build's service namespace, stopped again on every path
  # (should this script be killed, it ends itself after five idle minutes).
  local state=$work/standin rc=0
  local ns
  ns=$(sed -n 's/^ZRKQ_SERVICE_NAMESPACE:[A-Z]*=//p' "$build/CMakeCache.txt")
  ZRKQ_SERVICE_NAMESPACE=$ns ZRKQ_CLOUD_IDLE_SECONDS=300 node "$here/../tests/cloud/standin.js" start "$state" \
    >"$bin/service-standin.log" 2>&1 || { cat "$bin/service-standin.log" >&2; return 1; }
  gbench service "$1" "$bin/zrkq_bench_service" "$state" \
    --benchmark_repetitions="${ZRKQ_BENCH_SERVICE_REPETITIONS:-15}" \
    --benchmark_min_time="${ZRKQ_BENCH_MIN_TIME:-0.5}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true || rc=1
  node "$here/../tests/cloud/standin.js" stop "$state" >>"$bin/service-standin.log" 2>&1 || true
  return $rc
}

group_start() {
  echo "   start_time.sh: start to exit under wine64 against empty reference programs"
  local ms=$work/start_times.txt
  "$here/start_time.sh" "$win64" "$ms" >"$bin/start.log" 2>&1 || { cat "$bin/start.log" >&2; return 1; }
  # name=milliseconds -> start.<name>.time_s
  awk -F= 'NF == 2 { printf "start.%s.time_s %.9g\n", $1, $2 / 1000 }' "$ms" >"$1"
}

BENCH_GROUPS=(crypto memory files input logdecode service)
[[ -z $win64 ]] || BENCH_GROUPS+=(start)
if [[ -n ${ZRKQ_BENCH_GROUPS:-} ]]; then
  for group in $ZRKQ_BENCH_GROUPS; do
    [[ " ${BENCH_GROUPS[*]} " == *" $group "* ]] || { echo "run.sh: no benchmark group '$group'" >&2; exit 2; }
  done
  read -r -a BENCH_GROUPS <<<"$ZRKQ_BENCH_GROUPS"
fi

# ---------------------------------------------------------------- rows
# The floor of the key derivation: a bare chain of 4096 SHA-256 compressions on the SHA
# extensions where the CPU has them (zrkq_bench registers that chain only there), else
# on OpenSSL's SHA256_Transform.
bare_chain=BM_Sha256CompressionChain bare_chain_name="OpenSSL SHA256_Transform"
if grep -qw sha_ni /proc/cpuinfo; then
  bare_chain=BM_Sha256ShaNiChain bare_chain_name="SHA-NI"
fi
# group|label|measured|reference|limit: the ratio measured / reference must meet the
# limit ("<= 1.10", ">= 0.95", "< 1.00"; "-" shows the figure without a limit). Measured
# and reference are measurement names of the group, or a number for a fixed reference.
ROWS=(
  "crypto|DeriveKeyAndIV / bare chain of 4096 SHA-256 compressions ($bare_chain_name), time|crypto.BM_DeriveKeyAndIV.time_s|crypto.$bare_chain.time_s|<= 1.10"
  "crypto|DeriveKeyAndIV / chain of 4096 OpenSSL SHA256_Transform, time|crypto.BM_DeriveKeyAndIV.time_s|crypto.BM_Sha256CompressionChain.time_s|-"
  "crypto|DeriveKeyAndIV / EVP_BytesToKey, time|crypto.BM_DeriveKeyAndIV.time_s|crypto.BM_EVP_BytesToKey.time_s|<= 1.10"
  "crypto|RepeatHash 2048: one reusable hash object / one per round, time|crypto.BM_RepeatHashReusable.time_s|crypto.BM_RepeatHashFresh.time_s|-"
  "crypto|EncryptStream / one-shot EVP, 64 MiB, throughput|crypto.BM_EncryptStream.bytes_per_s|crypto.BM_EVP_Encrypt.bytes_per_s|>= 0.95"
  "crypto|DecryptStream / one-shot EVP, 64 MiB, throughput|crypto.BM_DecryptStream.bytes_per_s|crypto.BM_EVP_Decrypt.bytes_per_s|>= 0.95"
  # A few chunk buffers whatever the size; room for allocator and page granularity.
  "memory|TAes256Crypt file -> file, 8 MiB: peak RSS growth / 1 MiB|memory.8MiB.peak_rss_growth_kib|1024|<= 1.00"
  "memory|TAes256Crypt file -> file, 256 MiB: peak RSS growth / 1 MiB|memory.256MiB.peak_rss_growth_kib|1024|<= 1.00"
  "memory|TAes256Crypt file -> file: growth at 256 MiB minus at 8 MiB / 256 KiB|memory.256MiB_over_8MiB.peak_rss_growth_kib|256|<= 1.00"
)
# The Linux program starts like a small one: libcrypto is its only library beside the C
# runtime (libcurl is loaded by the service commands alone).
ROWS+=("files|zrkqadmin --version start to exit / empty program linked with libcrypto|files.start.zrkqadmin.time_s|files.start.reference.time_s|<= 1.2")
for op in encrypt decrypt; do
  for size in "${file_sizes[@]}"; do
    m=files.$op.${size}MiB
    # Below a few MiB the process start (its shared libraries, OpenSSL's set-up) is most
    # of the time, not the file: a wider limit.
    limit="<= 1.10"
    ((size >= 16)) || limit="<= 1.2"
    ROWS+=("files|zrkqadmin $op-file / openssl enc, $size MiB, wall time|$m.zrkqadmin.time_s|$m.openssl.time_s|$limit")
    ROWS+=("files|zrkqadmin $op-file, $size MiB: peak RSS / 16 MiB|$m.zrkqadmin.peak_rss_kib|16384|< 1.00")
    ROWS+=("files|zrkqadmin $op-file / openssl enc, $size MiB, peak RSS|$m.zrkqadmin.peak_rss_kib|$m.openssl.peak_rss_kib|<= 1.5")
  done
  ROWS+=("files|zrkqadmin $op-file peak RSS, $largest MiB / $smallest MiB|files.$op.${largest}MiB.zrkqadmin.peak_rss_kib|files.$op.${smallest}MiB.zrkqadmin.peak_rss_kib|<= 1.10")
done
for case in truncated damaged wrong-key; do
  ROWS+=("files|zrkqadmin decrypt-file of $case input, $largest MiB: peak RSS / 16 MiB|files.decrypt-$case.${largest}MiB.zrkqadmin.peak_rss_kib|16384|< 1.00")
done
# Linear time: the time per item (log line, INI key or section) at the largest size over
# that at the smallest; quadratic work would give the size ratio, 16.
ROWS+=(
  "input|log-decode text output, one entry: time per line, 65536 / 4096 lines|input.BM_LogDecodeTextLines/65536.s_per_item|input.BM_LogDecodeTextLines/4096.s_per_item|<= 2.0"
  "input|INI reader key names: time per key, 16384 / 1024 keys|input.BM_ProfileKeyNames/16384.s_per_item|input.BM_ProfileKeyNames/1024.s_per_item|<= 1.3"
  "input|settings-ini --read: time per section, 16384 / 1024 sections|input.BM_SettingsIniRead/16384.s_per_item|input.BM_SettingsIniRead/1024.s_per_item|<= 1.3"
)

# log-decode on the CPUs the run may use: within 1.2 x the derivations it has to make,
# spread over those CPUs.
ROWS+=(
  "logdecode|log-decode 16 MiB / (entries x one derivation / $usable_cpus CPUs), time|logdecode.good.time_s|logdecode.good.reference.time_s|<= 1.2"
  "logdecode|log-decode 16 MiB, damaged entries among good ones / (entries x one derivation / $usable_cpus CPUs)|logdecode.damaged.time_s|logdecode.damaged.reference.time_s|<= 1.2"
  "logdecode|log-decode 16 MiB / (entries x derivation time with all $usable_cpus CPUs deriving at once)|logdecode.good.time_s|logdecode.good.all_cores_at_once.time_s|-"
)
# A repair's three service calls (each request in one write, the connection kept alive)
# against the same requests and answers over bare sockets, a fresh connection each: a
# request whose body waits for a delayed acknowledgement adds about 40 ms per call.
ROWS+=(
  "service|Login, GetVpnConnectionInfo, Logout against the stand-in / the same exchanges bare, time|service.BM_RepairServiceCalls.time_s|service.BM_BareHttpExchanges.time_s|<= 1.3"
)
# The window-less programs start like an empty program importing kernel32, advapi32 and
# bcrypt (one of their own subsystem).
[[ -z $win64 ]] || ROWS+=(
  "start|ZRCON64.exe start to exit under wine64 / empty GUI-subsystem program|start.zrcon64.time_s|start.reference_gui.time_s|<= 1.2"
  "start|zrkqadmin.exe --version start to exit under wine64 / empty console program|start.zrkqadmin.time_s|start.reference_console.time_s|<= 1.2"
)

# ---------------------------------------------------------------- run
rows=$work/rows
state=$work/state.json
for row in "${ROWS[@]}"; do
  [[ " ${BENCH_GROUPS[*]} " != *" ${row%%|*} "* ]] || printf '%s\n' "$row"
done >"$rows"
echo "== machine: $usable_cpus CPUs usable of $machine_cpus, model $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
attempts=${ZRKQ_BENCH_ATTEMPTS:-3}
pending=("${BENCH_GROUPS[@]}")
for ((attempt = 1; attempt <= attempts && ${#pending[@]} > 0; attempt++)); do
  outputs=()
  for group in "${pending[@]}"; do
    echo "== $group (run $attempt of at most $attempts)"
    out=$work/$group.$attempt
    "group_$group" "$out" || { echo "run.sh: the $group benchmarks failed" >&2; exit 2; }
    outputs+=("$out")
  done
  verdict=$(python3 "$here/ratios.py" check "$rows" "$state" "$attempt" "${pending[*]}" "${outputs[@]}") || exit 2
  sed '$d' <<<"$verdict"
  read -r -a pending <<<"$(tail -n1 <<<"$verdict" | sed 's/^again://')"
done

echo "== results: measured / reference, limit, and the two figures"
if python3 "$here/ratios.py" summary "$rows" "$state"; then
  echo "all limits met"
else
  echo "LIMITS MISSED in $attempts consecutive runs"
  exit 1
fi
