#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. Safe to run again.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
  libfaketime tmux util-linux groff-base strace systemd
  libsdl2-dev libsdl2-image-dev libimagequant-dev libx11-dev
  xvfb xdotool imagemagick x11-utils
  clang libfuzzer-14-dev
  lintian
  libsqlite3-dev sqlite3 chromium tidy jq python3 python3-feedparser
)
# The page checker's packages come from the npm registry (tests/reports/web_tools.sh); a Node.js
# that brings its own npm needs no other.
command -v npm >/dev/null || PACKAGES+=(npm)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
