#!/usr/bin/env bash
# xvfb-exec.sh with stand-in X servers (first on PATH) that behave as the
# real one can at its end: one that ends at the first SIGTERM, one that
# misses it (the signal landed just before it started waiting for clients)
# and ends at the next, one that never ends on SIGTERM. For each: the
# command sees the server's display, its status is the wrapper's, the
# wrapper ends within a few seconds and leaves no server behind.
set -u
wrapper=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-exec-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

make_server() {  # <folder> <SIGTERMs it ignores before it ends>
  mkdir -p "$1"
  cat >"$1/Xvfb" <<SERVER
#!/usr/bin/env bash
ignore=$2
echo \$\$ >"$1/pid"
trap 'if [ "\$ignore" -gt 0 ]; then ignore=\$((ignore - 1)); echo missed >>"$1/signals"; else exit 0; fi' TERM
echo 77 >&3
exec 3>&-
while :; do sleep 0.05; done
SERVER
  chmod +x "$1/Xvfb"
}

# name, SIGTERMs ignored, most seconds the wrapper may take
cases=(
  "ends-at-once 0 5"
  "misses-the-first 1 8"
  "never-ends 1000 15"
)
for c in "${cases[@]}"; do
  read -r name ignored limit <<<"$c"
  dir="$work/$name"
  make_server "$dir" "$ignored"
  start=$(date +%s.%N)
  out=$(PATH="$dir:$PATH" timeout 60 bash "$wrapper" sh -c 'echo "display=$DISPLAY"; exit 5')
  status=$?
  took=$(echo "$(date +%s.%N) - $start" | bc)
  pid=$(cat "$dir/pid" 2>/dev/null)
  problems=()
  [ "$status" -eq 5 ] || problems+=("status $status instead of the command's 5")
  [ "$out" = "display=:77" ] || problems+=("the command saw '$out'")
  [ "$(echo "$took > $limit" | bc)" -eq 0 ] || problems+=("took ${took}s, more than ${limit}s")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    problems+=("the server $pid is still running")
    kill -KILL "$pid" 2>/dev/null
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name (${took}s)"
  else
    echo "FAIL $name: ${problems[*]}"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
