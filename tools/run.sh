#!/usr/bin/env bash
# Installs what ORBO needs, builds it and starts it. With a display it opens the window;
# without one it starts the browser mode and prints the address to open.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
ORBO_BUILD_TESTS=OFF tools/build-all.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/orbo "$@"
else
  exec build/orbo --serve "$@"
fi
