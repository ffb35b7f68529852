#!/usr/bin/env bash
# Installs the build into a temporary folder, moves the folder, and starts the
# installed client there with an empty home: it must find its locale, theme and
# module data (else it shows an error and exits 255) and reach its login window.
# The session bus is the dead one ctest gives every test. The moved tree's
# platform file names a tripwire for every address (the site's, which the
# login window asks for an update, is a closed port): a client that reaches
# one fails the test.
set -uo pipefail
build=$1 xvfb_run=$2 tripwire=$3
tmp=$(mktemp -d)
trip_pid=
cleanup() {
  [ -n "$trip_pid" ] && kill "$trip_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$tmp/first" >"$tmp/install.log" 2>&1 || fail "install: $(tail -5 "$tmp/install.log")"
mv "$tmp/first" "$tmp/moved" || fail "move"
[ -x "$tmp/moved/bin/mivora" ] || fail "no bin/mivora"
[ -f "$tmp/moved/data/rur-evuvid/locale/zh-CN.ini" ] || fail "no locale beside bin/"
ls "$tmp/moved/data/rur-evuvid/plugins/"*/locale/en-US.ini >/dev/null 2>&1 || fail "no module data"

out=$("$tmp/moved/bin/mivora" --version) || fail "--version exit $?"
[[ $out == *"MIV Studio - 1.1.9 (mac)"* ]] || fail "--version said: $out"

"$tripwire" "$tmp/moved/data/rur-evuvid/platform.ini" SiteBaseUrl >"$tmp/tripwire.log" 2>&1 &
trip_pid=$!
for _ in $(seq 100); do
  grep -q '^READY' "$tmp/tripwire.log" && break
  kill -0 "$trip_pid" 2>/dev/null || fail "tripwire: $(cat "$tmp/tripwire.log")"
  sleep 0.1
done
grep -q '^READY' "$tmp/tripwire.log" || fail "the tripwire did not start"

mkdir -p "$tmp/home"
locale -a | grep -qi '^zh_CN\.utf-\?8$' || fail "the locale zh_CN.UTF-8 is not installed (scripts/setup-debian.sh makes it)"
# Waits (60 s at most) for the login window, then ends the client.
run() {
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" QT_QPA_PLATFORM=xcb \
    LANGUAGE=zh_CN LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$tmp/moved/bin/mivora" &
  local pid=$! end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do
    if xdotool search --name '^米沃拉$' >/dev/null 2>&1; then
      kill -TERM $pid; wait $pid; return 0
    fi
    kill -0 $pid 2>/dev/null || { wait $pid; echo "client ended with $? before its login window"; return 1; }
    sleep 0.1
  done
  kill -KILL $pid; wait $pid; echo "no login window within 60 s"; return 1
}
export -f run
export tmp
"$xvfb_run" -- bash -c run >"$tmp/run.log" 2>&1 || fail "$(tail -5 "$tmp/run.log")"
log=$(ls "$tmp/home/.config/mivora/logs/"*.txt 2>/dev/null | head -1)
[ -n "$log" ] || fail "no log file written"
grep -q "Failed to find" "$log" && fail "data not found: $(grep 'Failed to find' "$log")"
kill -TERM "$trip_pid"
wait "$trip_pid" || fail "$(grep -A100 '^FAIL' "$tmp/tripwire.log")"
trip_pid=
echo "installed tree works after the move"
