#!/usr/bin/env bash
# Configures and builds the whole tree into ./build (or $BUILD_DIR); with
# TARGETS="a b", only those targets (and what they need).
# Extra arguments go to the configure step (e.g. -DZIZ_SANITIZE=address).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja "$@"
targets=()
for t in ${TARGETS:-}; do
  targets+=(--target "$t")
done
cmake --build "$build" -j "$jobs" "${targets[@]}"
