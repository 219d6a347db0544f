#!/usr/bin/env bash
# Runs the menu sweep (sweep.py) for one edition the way a user meets the
# program: its own X display, its own session bus with the accessibility bus
# on it, fresh settings, data, cache and home folders.
#   run-sweep.sh <build dir> <edition> [sweep.py options...]
# Everything started here runs in one process session that is ended at the
# end whatever happens; the whole run is bounded by CX_SWEEP_LIMIT seconds
# (210 s, 330 s on fewer than four cores; inside the test's ctest timeout).
set -u
if [ $# -lt 2 ]; then
  echo "usage: run-sweep.sh <build dir> <edition> [options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
edition=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# The three states run side by side, each with a program, an X server and
# an accessibility bus. A state takes about 100 s on a quiet machine; on a
# busy one, or on two or three cores that also run the other tests, about
# twice that: the budget leaves room for it (and the test's timeout for the
# budget).
# A machine whose cores are all busy already (its load at least its cores)
# gives the sweep what two or three cores give it.
if [ -z "${CX_SWEEP_BUDGET:-}" ]; then
  cores=$(nproc 2>/dev/null || echo 4)
  load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null | cut -d. -f1)
  if [ "$cores" -lt 4 ] || [ "${load:-0}" -ge "$cores" ]; then
    export CX_SWEEP_BUDGET=300 CX_SWEEP_LIMIT=${CX_SWEEP_LIMIT:-330} CX_SWEEP_EXIT_LIMIT=${CX_SWEEP_EXIT_LIMIT:-10}
  else
    export CX_SWEEP_BUDGET=180 CX_SWEEP_LIMIT=${CX_SWEEP_LIMIT:-210}
  fi
fi
limit=${CX_SWEEP_LIMIT:-210}
# Under AddressSanitizer the program's leak check at exit must see whole
# allocation stacks: the accessibility bridge the sweep loads leaves strings
# of GTK's behind, and only a stack that reaches the bridge lets the
# suppression file name it (GLib is built without frame pointers).
# That slow unwinder cannot live beside a JIT that registers its own unwind
# tables: Mesa's llvmpipe does, and the next unwind then allocates inside
# libgcc's unwinder lock, whose allocation unwinds again and waits on that
# same lock for ever (the surface plot's first paint hung the program).
# Mesa's interpreting rasteriser draws the same pictures without a JIT.
# The instrumented program with the slow unwinder runs several times slower,
# and the three states share the cores of a sanitizer run: a command is given
# longer to come back before the sweep calls the program hung.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
  export GALLIUM_DRIVER=softpipe DRAW_USE_LLVM=0
  export CX_SWEEP_COMMAND_LIMIT=${CX_SWEEP_COMMAND_LIMIT:-40}
  # Its exit ends with the leak check of the whole process.
  export CX_SWEEP_EXIT_LIMIT=${CX_SWEEP_EXIT_LIMIT:-60}
fi

# The three states are swept side by side, each by a session of its own
# (a program per state fits the time a test may take); with --states or
# CX_SWEEP_STATES one session sweeps the states named.
if [ -z "${CX_SWEEP_ONE:-}" ] && [ -z "${CX_SWEEP_STATES:-}" ] && ! printf '%s\n' "$@" | grep -q '^--states'; then
  logs="$build/test-artifacts/gui_sweep"
  mkdir -p "$logs" || exit 1
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; wait; exit 130' INT TERM
  states=(empty picture live)
  for s in "${states[@]}"; do
    CX_SWEEP_ONE=1 bash "$0" "$build" "$edition" --states "$s" "$@" >"$logs/session-$edition-$s.log" 2>&1 &
    pids+=($!)
    # Each start copies the edition's configuration beside the program:
    # the next one starts when this one has read it.
    sleep 4
  done
  status=0
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
  done
  for s in "${states[@]}"; do
    echo "----- $edition, state $s"
    grep -v '^dbus-daemon\|^SpiRegistry' "$logs/session-$edition-$s.log"
  done
  exit $status
fi

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
for tool in Xvfb dbus-run-session xdotool setsid timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run-sweep: $tool is missing (make deps installs it)" >&2
    exit 1
  fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "run-sweep: python3-pyatspi is missing (make deps installs it)" >&2
  exit 1
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/gui-sweep.XXXXXX") || exit 1
chmod 700 "$run"
mkdir -p "$run/config" "$run/data" "$run/cache" "$run/runtime" "$run/home" "$run/bin"
chmod 700 "$run/runtime"
# Every process of the run carries this mark, so the clean-up finds even
# one that left the session.
marker="cx-gui-sweep-$$-$(date +%s%N)"
xpid=""
spid=""

own_pids() {
  grep -lzx "CX_SWEEP_MARK=$marker" /proc/[0-9]*/environ 2>/dev/null | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'
}

cleanup() {
  trap - EXIT INT TERM
  if [ -n "$spid" ]; then
    kill -TERM -- "-$spid" 2>/dev/null
  fi
  local left i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    left=$(own_pids)
    [ -z "$left" ] && break
    sleep 0.2
  done
  left=$(own_pids)
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null
  fi
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Commands that would hand a folder or page to the desktop reach a stand-in
# that only notes the request: no desktop program is started by a test.
cat >"$run/bin/xdg-open" <<'EOF'
#!/bin/sh
echo "$*" >>"${CX_SWEEP_RUN}/xdg-open.log"
exit 0
EOF
chmod +x "$run/bin/xdg-open"

fifo="$run/displayfd"
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
display=""
# A start takes well under a second on an idle machine, but over 20 s was
# seen with three times as many busy processes as cores.
if read -r -t 90 display <"$fifo"; then :; fi
if [ -z "$display" ]; then
  echo "run-sweep: Xvfb did not start" >&2
  exit 1
fi

export DISPLAY=":$display"
export CX_SWEEP_RUN="$run"
export HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache"
export XDG_RUNTIME_DIR="$run/runtime"
export PATH="$run/bin:$PATH"
export GTK_MODULES=gail:atk-bridge
unset NO_AT_BRIDGE GTK_A11Y SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export VEXOLAR_SIM="${VEXOLAR_SIM:-6510,4008}"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
export PYTHONDONTWRITEBYTECODE=1
# Scanner backends read their configuration from an empty folder: no
# network or USB scanner is probed during the sweep.
mkdir -p "$run/sane"
: >"$run/sane/dll.conf"
export SANE_CONFIG_DIR="$run/sane"

# A session of its own (setsid): its id is the process group that the
# clean-up ends.
# CX_SWEEP_SCRIPT runs another driver in the same session (the
# accessibility walk).
CX_SWEEP_MARK="$marker" setsid timeout -k 5 "$limit" dbus-run-session -- "$python" "${CX_SWEEP_SCRIPT:-$here/sweep.py}" \
  --build "$build" --edition "$edition" --run-dir "$run" "$@" &
spid=$!
wait "$spid"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run-sweep: the sweep did not end within ${limit}s and was stopped" >&2
fi
exit "$status"
