#!/usr/bin/env bash
# Builds lumitor, makes a small sample BBS in scratch/demo-bbs and runs the weekly run there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumitor lumitor-settings make_sample_bbs show_message
bbs=scratch/demo-bbs
rm -rf "$bbs"
mkdir -p "$bbs"
build/make_sample_bbs "$bbs"
# lumitor keeps its settings inside its own executable, so each BBS folder has a copy of its own:
# lumitor-settings installs it there, owned by the folder's owner, and on an upgrade keeps the
# settings and the last run date of the copy it replaces. Here the template is the build's lumitor.
build/lumitor-settings install "$bbs" build/lumitor
build/lumitor-settings show "$bbs/lumitor" | head -n1
cd "$bbs"
echo "== lumitor /F in $(pwd)"
./lumitor /F
if [ -f lumitor.asc ]; then
  echo "== lumitor.asc"
  tr -d '\f\r' < lumitor.asc
fi
if [ -x ../../build/show_message ]; then
  echo "== last message in conference 2 (CONF2)"
  ../../build/show_message CONF2
fi
