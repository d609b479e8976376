#!/usr/bin/env bash
# Where the editor's frame goes (needs an X display, DISPLAY set): first the breakdown benchmark (the frame
# whole and with one part taken away in turn: the main window's camera, the editor camera, the widgets),
# then a scheduling record of the editor's frames back to back beside the reference scene: how busy each of
# the process's threads is (the main thread's idle share is its waits on the device and its sleeps) and how
# many of the driver's rasteriser threads run.
# Usage: tools/profile/editor-frame-profile.sh [build dir]
# Needs perf (linux-perf) and root or perf_event_paranoid <= -1 for scheduler events.
set -euo pipefail
build=${1:-build}
bench="$build/bench/bench_app_controller"
"$bench" --benchmark_filter=EditorFrameBreakdown
data=$(mktemp /tmp/editor-profile.XXXXXX)
trap 'rm -f "$data" "$data.sched"' EXIT
start=$(date +%s.%N)
perf sched record -o "$data" "$bench" --benchmark_filter='EditorOverReference/720'
seconds=$(python3 -c "import time; print(time.time() - $start)")
perf sched timehist -i "$data" >"$data.sched" 2>/dev/null
pid=$(sed -n 's/.*bench_app_contr[a-z]*\[\([0-9]*\)\].*/\1/p' "$data.sched" | sed -n 1p)
"$(dirname "$0")/rasteriser_occupancy.py" "$pid" "$seconds" "$(nproc)" <"$data.sched"
