#!/usr/bin/env bash
# Cover store benchmarks: builds the host library in its own folder and runs covers_bench.
# Usage: tools/bench/covers/run.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-covers}"
cmake -S "$root/native" -B "$build" -DORBO_BUILD_SHELL=OFF -DORBO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target orbo-invoke >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
# Link like orbo-invoke does, so that every library the host library needs comes along.
libs="$(sed 's/.*liborbo_core\.a//' "$build/CMakeFiles/orbo-invoke.dir/link.txt")"
c++ -std=c++20 -O2 -I "$root/native/src" -I "$build/generated" "$root/tools/bench/covers/covers_bench.cpp" \
  "$build/liborbo_core.a" $libs -pthread -o "$build/covers_bench"
"$build/covers_bench" "${1:-7}"
