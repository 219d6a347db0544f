#!/usr/bin/env bash
# Starts the application from a build folder in the chosen edition.
set -euo pipefail
build=${1:-build}
edition=${2:-microscopy}
app="$build/bin/corvalux"
if [ ! -x "$app" ]; then
  echo "corvalux is not built in $build yet." >&2
  exit 1
fi
# The configuration file is looked up beside the bin folder first.
cfg="$build/config/$edition/corvalux.exml"
if [ ! -f "$cfg" ]; then
  echo "No configuration file for the edition '$edition' ($cfg)." >&2
  exit 1
fi
cp "$cfg" "$build/corvalux.exml"
exec "$app"
