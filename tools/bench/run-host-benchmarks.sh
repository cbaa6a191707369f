#!/usr/bin/env bash
# Host benchmarks, each ratio measured in one run with paired rounds, every collection from the one
# generator (tools/bench/collection-gen.mjs): save_data and load_data against a plain write, the
# page's save route in the real window, the cover store, and start-up and memory of the window
# against a bare WebKitGTK window at 1,000, 10,000 and 50,000 items. Each figure is printed next to
# its goal, with the load average. Needs a display for the window parts (run under xvfb-run -a
# when there is none; the display then runs before every timed start).
#   ITEMS (save and covers, default 10000), RUNS (default 9), STARTS (default 5), SIZES (start-up)
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build -j2 --target orbo orbo_bench_save orbo_bench_bare_window >/dev/null
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
echo "== save (host function)"
node tools/bench/collection-gen.mjs "$home/com.zem.collection" "${ITEMS:-10000}" --args="$home/args.json"
build/orbo_bench_save "$home" "$home/args.json" "${RUNS:-9}"
rm -rf "$home/com.zem.collection" "$home/args.json"
echo "== save (through the page, real window)"
node tools/bench/save-route.mjs "${ITEMS:-10000}" "${RUNS:-9}"
echo "== covers"
ITEMS="${ITEMS:-10000}" tools/bench/covers/run.sh "${RUNS:-9}"
echo "== start-up and memory"
node tools/bench/startup.mjs "${STARTS:-5}" "${SIZES:-1000,10000,50000}"
