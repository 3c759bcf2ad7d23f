#!/usr/bin/env bash
# Builds lumitor, makes a small sample BBS in scratch/demo-bbs and runs the weekly run there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumitor lumitor-settings make_sample_bbs show_message
bbs=scratch/demo-bbs
rm -rf "$bbs" scratch/demo-state
mkdir -p "$bbs"
build/make_sample_bbs "$bbs"
# lumitor keeps its settings inside its own executable, so each BBS has a copy of its own, in a
# state folder that only the installing account may write (/var/lib/lumitor/NAME; here
# scratch/demo-state, through LUMITOR_STATE_DIR); on an upgrade it keeps the settings and the last
# run date of the copy it replaces. Here the template is the build's lumitor.
export LUMITOR_STATE_DIR="$PWD/scratch/demo-state"
build/lumitor-settings install "$bbs" build/lumitor
echo "== lumitor /F in $bbs"
# run starts the board's copy in the board's folder, the only folder where it runs.
build/lumitor-settings run "$bbs" /F
cd "$bbs"
if [ -f lumitor.asc ]; then
  echo "== lumitor.asc"
  tr -d '\f\r' < lumitor.asc
fi
if [ -x ../../build/show_message ]; then
  echo "== last message in conference 2 (CONF2)"
  ../../build/show_message CONF2
fi
