#!/usr/bin/env bash
# The installed tree as a sysop gets it, and the two steps of an install or upgrade:
# "cmake --install" into a staging folder under /usr, then the staged "lumitor-settings install"
# with its default template, and a forced weekly run of the result.
# layout_check.sh BUILD_DIR MAKE_SAMPLE_BBS PICSHOW_BUILT(0|1)
set -euo pipefail
build=$1 sample=$2 picshow=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log"
root="$work/stage/usr"
check "lumitor-settings on PATH" '[ -x "$root/bin/lumitor-settings" ]'
check "the lumitor template off PATH" '[ -x "$root/lib/lumitor/lumitor" ] && [ ! -e "$root/bin/lumitor" ]'
for page in lumitor lumitor-settings; do
  check "man page $page" '[ -f "$root/share/man/man1/$page.1" ]'
done
check "man page lumitor.db" '[ -f "$root/share/man/man5/lumitor.db.5" ]'
if [ "$picshow" = 1 ]; then
  for prog in picshow picattach; do
    check "$prog on PATH and its man page" '[ -x "$root/bin/$prog" ] && [ -f "$root/share/man/man1/$prog.1" ]'
  done
fi
check "the example units" '[ -f "$root/share/doc/lumitor/lumitor.service" ] && [ -f "$root/share/doc/lumitor/lumitor.timer" ]'

mkdir "$work/bbs"
"$sample" "$work/bbs"
out=$("$root/bin/lumitor-settings" install "$work/bbs" 2>&1) || true
check "install with the default template: $out" '[ "$out" = "Installed $work/bbs/lumitor." ]'
check "the installed copy is the template" 'cmp -s "$root/lib/lumitor/lumitor" "$work/bbs/lumitor"'
rc=0
(cd "$work/bbs" && ./lumitor /F >"$work/run.log" 2>&1) || rc=$?
check "a forced run in the new folder (exit $rc)" '[ "$rc" = 0 ] && [ -s "$work/bbs/lumitor.asc" ]'
shown=$("$root/bin/lumitor-settings" show "$work/bbs/lumitor")
out=$("$root/bin/lumitor-settings" install "$work/bbs" 2>&1) || true
check "the upgrade keeps the last run date" \
  '[ "$out" = "Installed $work/bbs/lumitor, keeping its settings and last run date." ] &&
   [ "$("$root/bin/lumitor-settings" show "$work/bbs/lumitor")" = "$shown" ] && ! grep -q "LastRunDate=never" <<<"$shown"'
exit $((fails > 0))
