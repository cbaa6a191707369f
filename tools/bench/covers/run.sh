#!/usr/bin/env bash
# Cover store benchmarks: builds the host library in its own folder, writes a generated data folder
# (tools/bench/collection-gen.mjs, ITEMS items, default 10,000, with every cover file) and runs
# covers_bench on it. Usage: tools/bench/covers/run.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-covers}"
cmake -S "$root/native" -B "$build" -DORBO_BUILD_SHELL=OFF -DORBO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target orbo-invoke >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
# Link like orbo-invoke does, so that every library the host library needs comes along.
libs="$(sed 's/.*liborbo_core\.a//' "$build/CMakeFiles/orbo-invoke.dir/link.txt")"
c++ -std=c++20 -O2 -I "$root/native/src" -I "$build/generated" "$root/tools/bench/covers/covers_bench.cpp" \
  "$build/liborbo_core.a" $libs -pthread -o "$build/covers_bench"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc=size=1000x1000 -frames:v 1 -q:v 3 -y "$home/cover.jpg"
node "$root/tools/bench/collection-gen.mjs" "$home/com.zem.collection" "${ITEMS:-10000}" --cover="$home/cover.jpg"
"$build/covers_bench" "$home" "$home/cover.jpg" "${1:-7}"
