#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from its seed corpus.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  work="$build/fuzz-corpus/$name"; mkdir -p "$work"
  echo "== $name ($seconds s)"
  "$f" -max_total_time="$seconds" -rss_limit_mb=4096 "$work" "$src/fuzz/$name/corpus" || status=1
done
exit $status
