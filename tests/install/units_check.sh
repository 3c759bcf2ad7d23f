#!/usr/bin/env bash
# The example systemd units: systemd's own check on a copy pointed at a temporary BBS folder, and
# a timer that fires on the run day only, so that no exit status but 0 needs to pass.
# units_check.sh SOURCE_DIR; exit 77 (skipped) without systemd-analyze.
set -euo pipefail
src=$1/contrib/systemd
fail() { echo "FAIL: $*"; exit 1; }
grep -q '^SuccessExitStatus' "$src/lumitor.service" && fail "the service lets exit statuses pass"
grep -q '^Environment=LUMITOR_DRIVE_C=' "$src/lumitor.service" || fail "no LUMITOR_DRIVE_C example"
grep -qx 'OnCalendar=Mon \*-\*-\* 04:15' "$src/lumitor.timer" || fail "the timer does not fire on Mondays only"
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bbs"
printf '#!/bin/sh\n' >"$work/bbs/lumitor"
chmod +x "$work/bbs/lumitor"
sed "s|/srv/bbs|$work/bbs|g; s|^User=.*|User=$(id -un)|" "$src/lumitor.service" >"$work/lumitor.service"
cp "$src/lumitor.timer" "$work/"
out=$(systemd-analyze verify --man=no "$work/lumitor.service" "$work/lumitor.timer" 2>&1) || fail "$out"
[ -z "$out" ] || fail "systemd-analyze warns: $out"
