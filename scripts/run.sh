#!/usr/bin/env bash
# Installs what is missing, builds the client and the local test platform
# (not the tests: scripts/test.sh builds everything), and starts the client
# on the current X display. While the platform addresses are the shipped
# loopback ones, the local test platform and an RTMP ingest on
# 127.0.0.1:1935 run beside the client and stop with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-debian.sh
TARGETS="mivora platform-double ziz_run_data" BUILD_DIR="$root/build" bash scripts/build.sh
run="$root/build/run"

# The effective site address: global.ini's [Platform] wins over the shipped file.
platform_value() {
  local key=$1 file value=""
  for file in "$run/data/rur-evuvid/platform.ini" "${XDG_CONFIG_HOME:-$HOME/.config}/mivora/global.ini"; do
    [ -r "$file" ] || continue
    local v
    v=$(awk -F= -v k="$key" '/^\[/{s=($0=="[Platform]")} s && $1==k {sub(/^[^=]*=/,""); print; exit}' "$file")
    [ -n "$v" ] && value=$v
  done
  printf '%s' "$value"
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

site=$(platform_value SiteBaseUrl)
case "$site" in
  http://127.0.0.1:*|http://localhost:*)
    record="$root/build/local-platform"
    mkdir -p "$record"
    if ! (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then
      "$root/build/tests/bin/platform-double" --record-dir "$record/record" >"$record/platform.log" 2>&1 &
      pids+=($!)
      echo "local test platform on 127.0.0.1:8080 (sign in with any address holding \"@\" and a password of five characters or more)"
    fi
    if ! (exec 3<>/dev/tcp/127.0.0.1/1935) 2>/dev/null; then
      pids+=("$(bash tests/fixtures/scripts/nginx-rtmp.sh --port 1935 --dir "$record/ingest")")
    fi
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  # The embedded web view refuses to start as root with its sandbox on.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# No GPU here: the web view renders in software.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--disable-gpu"
cd "$run/bin"
./mivora "$@"
