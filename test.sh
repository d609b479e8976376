#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# Usage: ./test.sh [preset] [extra ctest arguments]   (preset: default, asan or tsan)
set -euo pipefail
cd "$(dirname "$0")"

preset="${1:-default}"
shift || true

./tools/install-deps.sh
# Folders depend only downward and include only what they link.
python3 tools/check-layers.py
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

build_dir=build
[ "$preset" != "default" ] && build_dir="build-$preset"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

# Window tests need a display; bring up a private Xvfb when none is set.
if [ -z "${DISPLAY:-}" ] && ctest --test-dir "$build_dir" -N -L display | grep -q "Total Tests: [1-9]"; then
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
  rm -f "$display_file"
fi

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
if [ "$preset" = "asan" ]; then
  export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
if [ "$preset" = "tsan" ]; then
  export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"

# A short run of every fuzz harness over its seeds; long runs are tools/run-fuzzers.sh.
if [ "$preset" = "default" ] && [ $# -eq 0 ]; then
  ./tools/run-fuzzers.sh "${KELVO_FUZZ_SECONDS:-5}"
fi
