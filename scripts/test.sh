#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Then builds libziz and its tests under address+undefined sanitizers and runs the engine tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
phase_start=$(date +%s)
phase() {
  local now; now=$(date +%s)
  echo "==== phase '$1' done in $((now - phase_start)) s"
  phase_start=$now
}

bash scripts/setup-debian.sh || exit 1
phase setup

BUILD_DIR="$root/build" bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
phase build

# Without a session bus, libdbus would autolaunch one per client under X and leave it running.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/mivora-test-bus}
status=0
(cd build && ctest -j "$jobs" --output-on-failure --timeout 300) || status=1
phase tests

if [ "${SKIP_SANITIZER:-0}" != 1 ]; then
  BUILD_DIR="$root/build-asan" bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DZIZ_SANITIZE=address \
    -DZIZ_BUILD_UI=OFF -DZIZ_BUILD_BENCH=OFF || exit 1
  phase asan-build
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest -L engine -j "$jobs" --output-on-failure --timeout 300) || status=1
  phase asan-tests
fi
exit $status
