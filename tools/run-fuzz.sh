#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from its seed corpus,
# under the limits of fuzz/limits.txt, and prints a table at the end.
#
#   tools/run-fuzz.sh [build-dir] [seconds]
#   FUZZ_JOBS=N       run N targets at once (default 1)
#   FUZZ_TARGETS="a b" only these targets (names without the fuzz_ prefix)
#
# Per target, in the build folder: fuzz-corpus/<name> (the growing corpus),
# fuzz-findings/<name> (crash-, oom-, timeout-, leak- and slow-unit- inputs;
# the table counts those of this run) and fuzz-logs/<name>.log. A sanitizer
# report in the log is a finding too, whether or not it ended the run. The
# table gives the runs, the coverage (libFuzzer's last "cov:") and the
# findings. The exit status is non-zero when any target failed or left a
# finding.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-1}
only=${FUZZ_TARGETS:-}
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

mapfile -t limits < <(grep '^-' "$src/fuzz/limits.txt")

targets=()
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  if [ -n "$only" ] && ! [[ " $only " == *" $name "* ]]; then continue; fi
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets in $build/bin" >&2
  exit 1
fi

mkdir -p "$build/fuzz-logs"

# Every sanitizer ends the process at its first report (the build has no
# recovery either), with the stack in the log.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_one() {
  local name=$1
  local work="$build/fuzz-corpus/$name" found="$build/fuzz-findings/$name"
  mkdir -p "$work" "$found"
  touch "$build/fuzz-logs/$name.start"
  local seeds=()
  [ -d "$src/fuzz/$name/corpus" ] && seeds=("$src/fuzz/$name/corpus")
  # The guard outlives -max_total_time by far: it only ends a fuzzer that
  # stopped honouring its own clock.
  timeout --signal=INT --kill-after=60 $((seconds + 300)) \
    "$build/bin/fuzz_$name" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
    -artifact_prefix="$found/" "$work" "${seeds[@]}" >"$build/fuzz-logs/$name.log" 2>&1
  echo $? >"$build/fuzz-logs/$name.status"
}

echo "fuzzing ${#targets[@]} targets, $seconds s each, $jobs at once: ${limits[*]}"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  echo "== $name"
  rm -f "$build/fuzz-logs/$name.status"
  run_one "$name" &
done
wait

status=0
printf '\n%-24s %12s %9s %9s  %s\n' target runs coverage findings result
for name in "${targets[@]}"; do
  log="$build/fuzz-logs/$name.log"
  rc=$(cat "$build/fuzz-logs/$name.status" 2>/dev/null || echo "?")
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  [ -n "$runs" ] || runs=0
  # Only what this run wrote: earlier runs' inputs stay in the folder.
  newer=(-newer "$build/fuzz-logs/$name.start")
  findings=$(find "$build/fuzz-findings/$name" -maxdepth 1 -type f "${newer[@]}" \
    \( -name 'crash-*' -o -name 'oom-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) | wc -l)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -o '[0-9]*$')
  [ -n "$cov" ] || cov=0
  reports=$(grep -cE 'runtime error:|ERROR: [A-Za-z]*Sanitizer' "$log")
  if [ "$reports" -gt 0 ] && [ "$findings" -eq 0 ]; then
    findings=1
    result="sanitizer report (see fuzz-logs/$name.log)"
  elif [ "$findings" -gt 0 ]; then
    result=$(find "$build/fuzz-findings/$name" -maxdepth 1 -type f "${newer[@]}" -printf '%f\n' | sed 's/-.*//' | sort | uniq -c |
      awk '{printf "%s%s %s", sep, $1, $2; sep=", "}')
  elif [ "$rc" = 0 ]; then
    result=ok
  else
    result="exit $rc (see fuzz-logs/$name.log)"
  fi
  [ "$rc" = 0 ] && [ "$findings" -eq 0 ] || status=1
  printf '%-24s %12s %9s %9s  %s\n' "$name" "$runs" "$cov" "$findings" "$result"
done
echo "findings: $build/fuzz-findings/<target>/, logs: $build/fuzz-logs/"
exit $status
