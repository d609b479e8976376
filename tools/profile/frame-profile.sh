#!/usr/bin/env bash
# Scheduling record of the reference-scene frame benchmark (one camera, frames back to back)
# and the occupancy of the driver's rasteriser threads over its frame loop.
# Usage: tools/profile/frame-profile.sh [build dir] [benchmark filter]
# Needs perf (linux-perf) and root or perf_event_paranoid <= -1 for scheduler events.
# On a loaded machine, `chrt -r 1 tools/profile/frame-profile.sh` measures the frame as if
# the machine were idle (the other work waits while it runs).
set -euo pipefail
build=${1:-build}
filter=${2:-ReferenceFrameThroughput/1}
data=$(mktemp /tmp/frame-profile.XXXXXX)
trap 'rm -f "$data" "$data.out" "$data.sched"' EXIT
perf sched record -o "$data" "$build/bench/bench_graph" --benchmark_filter="$filter" | tee "$data.out"
wall_ms=$(sed -n 's/.*wall_ms_per_frame=\([0-9.]*\).*/\1/p' "$data.out" | sed -n 1p)
frames=$(sed -n 's/.*iterations:\([0-9]*\).*/\1/p' "$data.out" | sed -n 1p)
# The frame loop is the end of the run, less its teardown.
seconds=$(python3 -c "print(${wall_ms:-20} * ${frames:-60} / 1000 * 0.95)")
perf sched timehist -i "$data" >"$data.sched" 2>/dev/null
pid=$(sed -n 's/.*bench_graph\[\([0-9]*\)\].*/\1/p' "$data.sched" | sed -n 1p)
"$(dirname "$0")/rasteriser_occupancy.py" "$pid" "$seconds" "$(nproc)" <"$data.sched"
