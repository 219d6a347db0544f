#!/usr/bin/env bash
# Installs the build into a scratch prefix as a packager would and uses it as
# users and SDK clients do: the desktop files validate, the installed program
# starts in both editions and shows its window, and a client program builds
# against the installed SDK through pkg-config and drives a simulated camera.
# Runs on its own X display (tools/xvfb-exec.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cx-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "install"; }

app="$prefix/lib/corvalux"
for f in bin/corvalux bin/corvalux-astronomy lib/corvalux/corvalux lib/corvalux/corvalux-astronomy \
         lib/corvalux/corvalux.exml lib/corvalux/corvalux-astronomy.exml lib/corvalux/libvexolar.so \
         lib/corvalux/libframix.so lib/corvalux/liblirrak.so lib/corvalux/libpixstore.so lib/corvalux/libjorvane.so \
         lib/corvalux/libpixstore_cv.so lib/corvalux/libpixstore_dialog.so \
         include/vexolar/vexolar.h lib/udev/rules.d/60-vexolar.rules \
         share/applications/org.corvalux.Corvalux.desktop share/applications/org.corvalux.CorvaluxAstronomy.desktop \
         share/metainfo/org.corvalux.Corvalux.metainfo.xml share/icons/hicolor/scalable/apps/corvalux.svg; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The SDK carries its interface version in its name; the program's folder
# links to the one library.
libdir=$(dirname "$(find "$prefix" -name 'libvexolar.so.1' | head -n1)")
[ -n "$libdir" ] || fail "no libvexolar.so.1"
readelf -d "$libdir/libvexolar.so.1" | grep -q 'SONAME.*\[libvexolar.so.1\]' || fail "libvexolar has no versioned SONAME"
[ "$(readlink -f "$app/libvexolar.so")" = "$(readlink -f "$libdir/libvexolar.so.1")" ] || fail "the program's libvexolar is another file"
# Nothing installed may point back into the build folder.
if readelf -d "$app/corvalux" | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "the installed program's RPATH names the build folder"; fi

desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop files"
appstreamcli validate --no-net "$prefix/share/metainfo/org.corvalux.Corvalux.metainfo.xml" >"$scratch/appstream.log" 2>&1 ||
  { cat "$scratch/appstream.log"; fail "metainfo"; }

# An SDK client, built from the installed files alone.
pcdir=$(dirname "$(find "$prefix" -name vexolar.pc | head -n1)")
export PKG_CONFIG_PATH="$pcdir"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$scratch/client" "$src/tests/install/sdk_client.cpp" $(pkg-config --cflags --libs vexolar) ||
  fail "the SDK client does not build"
out=$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir vexolar)" VEXOLAR_SIM=6510 "$scratch/client") ||
  fail "the SDK client failed: $out"
echo "client: $out"

# The installed program, started through its link in bin as a user starts it,
# with a home of its own.
for edition in corvalux corvalux-astronomy; do
  home="$scratch/home-$edition"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    "$prefix/bin/$edition" >"$scratch/$edition.log" 2>&1 &
  pid=$!
  shown=""
  for _ in $(seq 1 120); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    # The main frame: named after the program and large (a start-up error
    # would be a small message box).
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      name=$(xdotool getwindowname "$w" 2>/dev/null || true)
      width=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
      if [[ "$name" == Corvalux* ]] && [ "${width:-0}" -ge 640 ]; then shown=yes; fi
    done
    [ -n "$shown" ] && break
    sleep 0.5
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$shown" ]; then cat "$scratch/$edition.log"; fail "$edition showed no main window"; fi
  if grep -E 'CRITICAL|assert|is missing' "$scratch/$edition.log"; then fail "$edition complained at start"; fi
  echo "$edition: window shown"
done
echo "PASS"
