#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; CI runs
# exactly this through .ci/run. The phases:
#   tests    the whole suite in the normal build (./build);
#   asan     the engine, bayeux, shell, ui, locale and e2e labels under
#            address+undefined sanitizers (./build-asan);
#   tsan     the engine, bayeux and tsan-ui labels under the thread
#            sanitizer, the client included (./build-tsan); tsan-ui marks
#            the client's tests whose subject crosses threads;
#   english  the shell, ui and locale labels again under an English desktop
#            (LANGUAGE=en_US LANG=en_US.UTF-8).
# SKIP="asan tsan english" leaves phases out (SKIP_SANITIZER=1: asan and tsan).
# JOBS sets the build and test parallelism (default: all cores).
# After the run, a process the tests left behind fails it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
skip=" ${SKIP:-} "
if [ "${SKIP_SANITIZER:-0}" = 1 ]; then
  skip+=" asan tsan "
fi
phase_start=$(date +%s)
phase() {
  local now; now=$(date +%s)
  echo "==== phase '$1' done in $((now - phase_start)) s"
  phase_start=$now
}
skipped() { [[ $skip == *" $1 "* ]]; }

# Every process the tests start inherits this mark, so the ones left
# behind can be found at the end (a dbus-daemon autolaunched by Qt, say).
export MIVORA_TEST_RUN="$$-$(date +%s%N)"
status=0
results=()

# run_ctest NAME BUILD_DIR [ctest arguments...]: ctest's own output, and its
# summary line kept for the end.
run_ctest() {
  local name=$1 dir=$2; shift 2
  local log="$dir/ctest-$name.log"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
  results+=("$(printf '%-9s %s' "$name:" "${summary:-ctest did not finish (exit $rc)}")")
}

# The processes that carry this run's mark, but for this script itself.
leftovers() {
  local p kv
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = $$ ] || [ "$p" = "$BASHPID" ] && continue
    while IFS= read -r -d '' kv; do
      if [ "$kv" = "MIVORA_TEST_RUN=$MIVORA_TEST_RUN" ]; then
        echo "$p"
        break
      fi
    done 2>/dev/null <"/proc/$p/environ"
  done
}

bash scripts/setup-debian.sh || exit 1
phase setup

BUILD_DIR="$root/build" bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
phase build
run_ctest tests "$root/build"
phase tests

if ! skipped asan; then
  BUILD_DIR="$root/build-asan" bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DZIZ_SANITIZE=address \
    -DZIZ_BUILD_BENCH=OFF || exit 1
  phase asan-build
  run_ctest asan "$root/build-asan" -L '^(engine|bayeux|shell|ui|locale|e2e)$'
  phase asan-tests
fi

if ! skipped tsan; then
  # The client explicitly: an older ./build-tsan was configured without it.
  BUILD_DIR="$root/build-tsan" bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DZIZ_SANITIZE=thread \
    -DZIZ_BUILD_UI=ON -DZIZ_BUILD_BENCH=OFF || exit 1
  phase tsan-build
  run_ctest tsan "$root/build-tsan" -L '^(engine|bayeux|tsan-ui)$'
  phase tsan-tests
fi

if ! skipped english; then
  LC_ALL= LANGUAGE=en_US LANG=en_US.UTF-8 run_ctest english "$root/build" -L '^(shell|ui|locale)$'
  phase english-tests
fi

left=$(leftovers)
if [ -n "$left" ]; then
  echo "==== processes the tests left behind:"
  for p in $left; do
    echo "  $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
    kill -KILL "$p" 2>/dev/null
  done
  status=1
fi

echo "==== results"
printf '%s\n' "${results[@]}"
exit $status
