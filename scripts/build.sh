#!/usr/bin/env bash
# Configures and builds the whole tree into ./build (or $BUILD_DIR).
# Extra arguments go to the configure step (e.g. -DZIZ_SANITIZE=address).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$jobs"
