#!/usr/bin/env bash
# `make package` as a packager runs it: a Debian package of the program and
# the SDK whose dependencies are the Debian packages the binaries use.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cx-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
(cd "$scratch" && cpack -G DEB -B "$scratch" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in libwxgtk3.2 libopencv-core libusb-1.0-0 libc6 xdg-utils; do
  grep -q "$p" <<<"$depends" || fail "the package does not depend on $p"
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/corvalux ./usr/lib/corvalux/corvalux ./usr/share/applications/org.corvalux.Corvalux.desktop \
         ./usr/lib/udev/rules.d/60-vexolar.rules ./usr/include/vexolar/vexolar.h; do
  grep -q " $f" <<<"$contents" || fail "the package lacks $f"
done
grep -q 'libvexolar.so.1' <<<"$contents" || fail "the package lacks libvexolar.so.1"
echo "PASS"
