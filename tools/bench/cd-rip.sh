#!/usr/bin/env bash
# Rip throughput benchmark of the CD import (see cd_rip_bench.cpp), built in BUILD (default build).
# Usage: tools/bench/cd-rip.sh [minutes=60] [runs=3]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" -j2 --target orbo_bench_cd_rip >/dev/null
exec "$BUILD/orbo_bench_cd_rip" "${1:-60}" "${2:-3}"
