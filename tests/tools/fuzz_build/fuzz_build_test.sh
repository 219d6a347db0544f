#!/usr/bin/env bash
# Configures the fuzz tree with clang (as `make fuzz` does) into a temporary
# folder and checks that
#  - every fuzz target folder is part of fuzz_all, which `make fuzz` runs;
#  - no object built with hidden visibility reuses a precompiled header made
#    for default visibility (clang refuses to load it);
#  - one small fuzz target builds and links against libFuzzer.
# Exit 77 (skipped) when clang is not installed.
set -euo pipefail
src=$(cd "${1:?source folder}" && pwd)

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "clang is not installed: skipped"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/cx-fuzz-build.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_FUZZ=ON)
if command -v ninja >/dev/null 2>&1; then args+=(-GNinja); fi
if command -v ccache >/dev/null 2>&1; then
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

echo "== configure (clang) in $tmp"
CC=clang CXX=clang++ cmake -S "$src" -B "$tmp" "${args[@]}" >"$tmp/configure.log" 2>&1 || {
  cat "$tmp/configure.log"
  echo "FAIL: the fuzz tree does not configure with clang"
  exit 1
}

fail=0

echo "== every fuzz target is in fuzz_all"
if [ -f "$tmp/build.ninja" ]; then
  members=$(ninja -C "$tmp" -t query fuzz/fuzz_all | sed -n 's#^ *bin/fuzz_##p' | sort)
else
  members=$(grep '^fuzz/CMakeFiles/fuzz_all.dir/all:' "$tmp/CMakeFiles/Makefile2" | grep -o 'fuzz_[a-z0-9_]*\.dir' |
    sed 's/^fuzz_//; s/\.dir$//' | grep -v '^all$' | sort -u)
fi
for dir in "$src"/fuzz/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  name=$(basename "$dir")
  if ! grep -qx "$name" <<<"$members"; then
    echo "FAIL: fuzz target $name is not built or run by fuzz_all"
    fail=1
  fi
done

echo "== hidden-visibility objects use a hidden-visibility precompiled header"
bad=$(grep '"command"' "$tmp/compile_commands.json" | grep -- '-fvisibility=hidden' | grep -- '-include-pch' |
  grep -v '_hidden\.dir/cmake_pch' || true)
if [ -n "$bad" ]; then
  echo "$bad" | grep -o '\-o [^ ]*' | sed 's/^/FAIL: hidden visibility with a default-visibility header: /'
  fail=1
fi

echo "== build one fuzz target"
if ! cmake --build "$tmp" --target fuzz_camera_blob -j 2 >"$tmp/build.log" 2>&1; then
  tail -50 "$tmp/build.log"
  echo "FAIL: fuzz_camera_blob does not build with clang"
  fail=1
fi

[ $fail -eq 0 ] && echo "fuzz tree configures and builds with clang"
exit $fail
