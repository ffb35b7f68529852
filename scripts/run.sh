#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client on the current X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-debian.sh
BUILD_DIR="$root/build" bash scripts/build.sh
if [ "$(id -u)" -eq 0 ]; then
  # The embedded web view refuses to start as root with its sandbox on.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
cd build/run/bin
exec ./mivora "$@"
