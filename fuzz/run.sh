#!/bin/bash
# Runs libFuzzer harnesses of a fuzz build for a set time each and prints, per harness,
# the executions, the coverage (cov: edges, ft: features) and the corpus size reached.
#   fuzz/run.sh BUILD_DIR SECONDS [HARNESS...]     (default: every harness)
# Each harness starts from its checked-in corpus (fuzz/corpus/<name>) and adds what it
# finds to a working corpus in BUILD_DIR/fuzz-work/<name>; findings (crash-*, leak-*,
# timeout-*, oom-*) land in BUILD_DIR/fuzz-work/<name>/findings, the log beside it.
# FUZZ_PARALLEL (default 1, at most 3) harnesses run at the same time, one worker each.
set -u
build=${1:?build folder}
seconds=${2:?seconds}
shift 2
src=$(cd "$(dirname "$0")" && pwd)
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=($(ls "$src/corpus"))
fi
parallel=${FUZZ_PARALLEL:-1}
[ "$parallel" -gt 3 ] && parallel=3

run_one() {
  local name=$1 work="$build/fuzz-work/$1"
  mkdir -p "$work/corpus" "$work/findings"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$src/corpus/$name" >"$work/log.txt" 2>&1
  echo $? >"$work/exit"
}

summary() {
  local name=$1 work="$build/fuzz-work/$1"
  local log="$work/log.txt"
  local execs cov ft corp findings status
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  corp=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 | awk '{print $2}')
  findings=$(ls "$work/findings" | wc -l)
  status=ok
  [ "$(cat "$work/exit")" != 0 ] && status="FINDING (see $work)"
  printf '%-16s %12s %8s %8s %12s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$status"
}

failed=0
for ((i = 0; i < ${#harnesses[@]}; i += parallel)); do
  for name in "${harnesses[@]:i:parallel}"; do run_one "$name" & done
  wait
done
printf '%-16s %12s %8s %8s %12s %s\n' harness executions cov ft corpus result
for name in "${harnesses[@]}"; do
  summary "$name"
  [ "$(cat "$build/fuzz-work/$name/exit")" != 0 ] && failed=1
done
exit $failed
