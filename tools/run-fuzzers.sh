#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset "fuzz") and runs each for a while.
# Usage: tools/run-fuzzers.sh [seconds-per-harness] [harness-name...]
# New inputs go to a scratch folder; the checked-in seeds in fuzz/corpus/ stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in build-fuzz/fuzz/fuzz_*; do
    [ -x "$exe" ] && names+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
# The harnesses on lavapipe load the Vulkan driver, which keeps allocations for the life of the process.
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
for name in "${names[@]}"; do
  mkdir -p "$scratch/$name" "build-fuzz/findings/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "== fuzz_$name for ${seconds}s"
  if ! "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="build-fuzz/findings/$name/" -print_final_stats=1 \
      "$scratch/$name" "${seeds[@]}" 2>"$scratch/$name.log"; then
    tail -n 60 "$scratch/$name.log"
    echo "fuzz_$name found a fault; its input is in build-fuzz/findings/$name/" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$scratch/$name.log" || true
  fi
done
exit $status
