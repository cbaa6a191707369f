#!/usr/bin/env bash
# Import of a 60-minute disc image through the real window, against the rip job alone and against
# Debian's own tools (see cd-import.mjs). Builds the program and the job timer in BUILD (default
# build); runs under xvfb-run when there is no display.
# Usage: tools/bench/cd-import.sh [minutes=60] [rounds=3]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
cmake --build "$BUILD" -j2 --target orbo orbo_bench_cd_rip >/dev/null
export CD_RIP_BENCH="$PWD/$BUILD/orbo_bench_cd_rip" ORBO_BINARY="${ORBO_BINARY:-$PWD/$BUILD/orbo}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a node tools/bench/cd-import.mjs "$@"
fi
exec node tools/bench/cd-import.mjs "$@"
