#!/usr/bin/env bash
# Installs everything ORBO needs to build, run and test on Debian 12.
# Usage: tools/install-deps.sh [--test]   (--test adds the browser and desktop test tools)
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
pkgs=(
  build-essential cmake pkg-config
  libgtk-3-dev libepoxy-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libxxhash-dev
  libgtest-dev googletest
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  flac xdg-utils
  fonts-noto-cjk
  openssl
  nodejs npm
)
if [ "${1:-}" = "--test" ]; then
  pkgs+=(xvfb xauth chromium webkit2gtk-driver dbus-x11 ffmpeg)
  # the account service's stand-in runs its SQL on a throw-away PostgreSQL cluster
  pkgs+=(postgresql)
  # The desktop entry and AppStream metainfo checks of the packaging test.
  pkgs+=(desktop-file-utils appstream)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than apt; do not ask apt for it when node and npm already work.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
