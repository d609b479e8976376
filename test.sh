#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# Usage: ./test.sh [preset] [extra ctest arguments]   (preset: default or asan)
set -euo pipefail
cd "$(dirname "$0")"

preset="${1:-default}"
shift || true

./tools/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

build_dir=build
[ "$preset" = "asan" ] && build_dir=build-asan

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

# Window tests need a display; bring up a private Xvfb when none is set.
if [ -z "${DISPLAY:-}" ] && ctest --test-dir "$build_dir" -N -L display | grep -q "Total Tests: [1-9]"; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "PID $!")
  read -r _ xvfb_pid <&3
  read -r display_no <&3
  export DISPLAY=":${display_no}"
fi

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
