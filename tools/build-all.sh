#!/usr/bin/env bash
# Installs the npm packages and builds the page and the host into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
cmake -S native -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBO_BUILD_SHELL=ON -DORBO_BUILD_TESTS="${ORBO_BUILD_TESTS:-ON}" >/dev/null
cmake --build build -j"$(nproc)"
