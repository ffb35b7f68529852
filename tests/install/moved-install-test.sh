#!/usr/bin/env bash
# Installs the build into a temporary folder, moves the folder, and starts the
# installed client there with an empty home: it must find its locale, theme and
# module data (else it shows an error and exits 255) and reach its login window.
set -uo pipefail
build=$1 xvfb_run=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$tmp/first" >"$tmp/install.log" 2>&1 || fail "install: $(tail -5 "$tmp/install.log")"
mv "$tmp/first" "$tmp/moved" || fail "move"
[ -x "$tmp/moved/bin/mivora" ] || fail "no bin/mivora"
[ -f "$tmp/moved/data/rur-evuvid/locale/zh-CN.ini" ] || fail "no locale beside bin/"
ls "$tmp/moved/data/rur-evuvid/plugins/"*/locale/en-US.ini >/dev/null 2>&1 || fail "no module data"

out=$("$tmp/moved/bin/mivora" --version) || fail "--version exit $?"
[[ $out == *"MIV Studio - 1.1.9 (mac)"* ]] || fail "--version said: $out"

mkdir -p "$tmp/home"
run() {
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" QT_QPA_PLATFORM=xcb \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent timeout -s TERM 6 "$tmp/moved/bin/mivora"
}
export -f run
export tmp
"$xvfb_run" -- bash -c run >"$tmp/run.log" 2>&1
status=$?
# 124: still running at the time-out, i.e. the login window was up.
[ $status -eq 124 ] || fail "client ended with $status: $(tail -5 "$tmp/run.log")"
log=$(ls "$tmp/home/.config/mivora/logs/"*.txt 2>/dev/null | head -1)
[ -n "$log" ] || fail "no log file written"
grep -q "Failed to find" "$log" && fail "data not found: $(grep 'Failed to find' "$log")"
echo "installed tree works after the move"
