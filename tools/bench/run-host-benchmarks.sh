#!/usr/bin/env bash
# Host benchmarks: save_data against a plain write, the cover store, and start-up and memory of the window against
# a bare WebKitGTK window (under Xvfb when there is no display). Ratios are measured in one run.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build -j2 --target orbo orbo_bench_save orbo_bench_bare_window >/dev/null
echo "== save"
build/orbo_bench_save "${ITEMS:-10000}" "${RUNS:-9}"
echo "== covers"
tools/bench/covers/run.sh "${RUNS:-5}"
echo "== start-up and memory"
exec node tools/bench/startup.mjs "${STARTS:-5}"
