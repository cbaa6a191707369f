#!/usr/bin/env bash
# Rip throughput benchmark of the CD import (see cd_rip_bench.cpp). Builds the host library in
# BUILD (default build) and links the benchmark against it.
# Usage: tools/bench/cd-rip.sh [minutes=60] [runs=3]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" -j2 --target orbo_core >/dev/null
g++ -std=c++20 -O2 -Inative/src -I"$BUILD/generated" tools/bench/cd_rip_bench.cpp "$BUILD/liborbo_core.a" \
  -lcurl -lcrypto -lxxhash -pthread -o "$BUILD/orbo_bench_cd_rip"
exec "$BUILD/orbo_bench_cd_rip" "${1:-60}" "${2:-3}"
