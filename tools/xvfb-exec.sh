#!/usr/bin/env bash
# Runs one command on a private Xvfb display. Gui tests run in parallel and
# some read their windows back from the screen, so each process gets a
# screen of its own; Xvfb picks a free display number itself (-displayfd),
# so parallel starts never race for one.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb-exec.XXXXXX")
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
display=""
# A start takes well under a second on an idle machine, but over 20 s was
# seen with three times as many busy processes as cores.
if read -r -t 90 display <"$fifo"; then :; fi
rm -f "$fifo"
if [ -z "$display" ]; then
  kill "$xpid" 2>/dev/null
  echo "xvfb-exec: Xvfb did not start" >&2
  exit 1
fi
# A test talks to no desktop services: without a session bus GLib would
# autolaunch one per test (dbus-launch, dbus-daemon and the accessibility
# bus), daemons that outlive the test until its X server goes and slow every
# start under load. Tests that need the accessibility bus start their own.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export DBUS_SESSION_BUS_ADDRESS=${CX_TEST_DBUS_ADDRESS:-disabled:}
DISPLAY=":$display" "$@"
status=$?

# Xvfb ends on SIGTERM by raising a flag that its main loop reads just before
# it waits for its clients. A signal that lands between that check and the
# wait is seen only when the wait ends, and with no client left that is the
# screen saver's timer, ten minutes on: the test would have passed and sat
# until ctest's timeout. So the signal is sent again while the server stays
# (each one ends the wait), and a server that will not end is killed.
server_gone() {
  local pid comm state
  read -r pid comm state _ 2>/dev/null <"/proc/$xpid/stat" || return 0
  [ "$state" = Z ]
}
ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
kill -TERM "$xpid" 2>/dev/null
began=$(ms)
asked=$began
until server_gone; do
  now=$(ms)
  if [ $((now - began)) -ge 5000 ]; then
    kill -KILL "$xpid" 2>/dev/null
    break
  fi
  if [ $((now - asked)) -ge 500 ]; then
    kill -TERM "$xpid" 2>/dev/null
    asked=$now
  fi
  sleep 0.05
done
wait "$xpid" 2>/dev/null
exit $status
