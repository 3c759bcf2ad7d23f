#!/usr/bin/env bash
# The installed tree as a sysop gets it, stripped, and a sysop's first weeks with it:
# "cmake --install --strip" into a staging folder under /usr, the staged "lumitor-settings install"
# with its default template, a weekly run on the run day, an upgrade, and a newer template.
# layout_check.sh BUILD_DIR MAKE_SAMPLE_BBS PICSHOW_BUILT(0|1) FAKETIME_LIB
set -euo pipefail
build=$1 sample=$2 picshow=$3 faketime=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
# The names of a file's sections, one a line.
sections() { readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p'; }
# A program at a fixed date, as the tests fix it: libfaketime preloaded, never its wrapper.
at() { local when=$1; shift; env LD_PRELOAD="$faketime" FAKETIME="@$when" "$@"; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --strip >"$work/install.log"
root="$work/stage/usr"
version=$(sed -n 's/^inline constexpr char kVersion\[\] = "\(.*\)";$/\1/p' "$build/generated/os/version.h")
check "the version is known ($version)" '[ -n "$version" ]'
check "lumitor-settings on PATH" '[ -x "$root/bin/lumitor-settings" ]'
check "lumitor-view on PATH" '[ -x "$root/bin/lumitor-view" ]'
check "the lumitor template off PATH" '[ -x "$root/lib/lumitor/lumitor" ] && [ ! -e "$root/bin/lumitor" ]'
programs=("$root/lib/lumitor/lumitor" "$root"/bin/*)
pages=(lumitor lumitor-settings lumitor-view)
[ "$picshow" = 1 ] && pages+=(picshow picattach)
for page in "${pages[@]}"; do
  check "man page $page, compressed" 'gzip -t "$root/share/man/man1/$page.1.gz" && [ ! -e "$root/share/man/man1/$page.1" ]'
done
check "man page lumitor.db, compressed" 'gzip -t "$root/share/man/man5/lumitor.db.5.gz"'
if [ "$picshow" = 1 ]; then
  for prog in picshow picattach; do
    check "$prog on PATH" '[ -x "$root/bin/$prog" ]'
  done
fi
doc="$root/share/doc/lumitor"
check "the units where systemd finds them" '[ -f "$root/lib/systemd/system/lumitor@.service" ] && [ -f "$root/lib/systemd/system/lumitor@.timer" ]'
check "the copyright file" 'head -n1 "$doc/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$"'
check "the changelog names this version" 'zcat "$doc/changelog.Debian.gz" | head -n1 | grep -q "^lumitor ($version-1) "'

# Every program says the version of project(), and none carries a symbol table or debug data.
for prog in "${programs[@]}"; do
  name=$(basename "$prog")
  check "$name --version" '[ "$("$prog" --version)" = "$name $version" ]'
  check "$name is stripped" '! sections "$prog" | grep -qE "^\.(symtab|debug_)"'
done
# The settings sections (every one whose name begins with the settings section's) and the version.
while read -r section; do
  check "the stripped lumitor keeps $section" 'sections "$root/lib/lumitor/lumitor" | grep -qxF "$section"'
done < <(sections "$build/lumitor" | grep -E '^\.lumitor_(settings|version)')
if [ "$picshow" = 1 ]; then
  # The picture travels behind picshow's ELF image: the stripped one carries the build's picture.
  check "the stripped picshow carries the picture" \
    'cmp -s <(tail -c 64768 "$root/bin/picshow") <(tail -c 64768 "$build/picshow")'
  rc=0
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/picshow") </dev/null >"$work/shown" 2>&1 || rc=$?
  check "the stripped picshow shows it (exit $rc)" '[ "$rc" = 0 ] && grep -q "▀" "$work/shown" && ! grep -q "carries no picture" "$work/shown"'
fi

settings="$root/bin/lumitor-settings"
mkdir "$work/bbs"
# A BBS folder that others may pass through, for the readers of what the run publishes.
chmod 755 "$work"
"$sample" "$work/bbs"
# The board's copy goes to a state folder of this test's own.
export LUMITOR_STATE_DIR="$work/state"
home="$work/state/$(systemd-escape --path "$work/bbs" 2>/dev/null || echo "${work#/}/bbs" | tr / -)"
exe="$home/lumitor"
out=$("$settings" install "$work/bbs" 2>&1) || true
check "a first install: $out" '[ "$out" = "installed lumitor $version for $work/bbs in $home" ]'
check "the installed copy is the template's size" '[ "$(stat -c %s "$root/lib/lumitor/lumitor")" = "$(stat -c %s "$exe")" ]'
check "show names the version first" '[ "$("$settings" show "$exe" 2>&1 | head -n1)" = "Version=$version" ]'
# The stripped copy writes its settings, then its last run date itself: Tuesday 5 March 2024.
check "a setting in the stripped copy" '"$settings" set "$exe" RunDay=Tuesday ScreenOutput=no'
rc=0
at "2024-03-05 10:00:00" "$settings" run "$work/bbs" >"$work/run.log" 2>&1 || rc=$?
check "the weekly run on the run day (exit $rc)" '[ "$rc" = 0 ] && [ -s "$work/bbs/lumitor.asc" ] && [ -s "$work/bbs/lumitor.ans" ]'
check "the bulletin names this version" 'grep -qF "Lumitor v$version  -  Updated on 05-03-2024 10:00:" "$work/bbs/lumitor.asc"'
shown=$("$settings" show "$exe")
check "the stripped copy wrote its last run date" 'grep -qx "LastRunDate=2024-03-05" <<<"$shown" && grep -qx "RunDay=Tuesday" <<<"$shown"'
out=$("$root/bin/lumitor-view" bulletin "$work/bbs/lumitor.asc" 2>&1) || true
check "the installed lumitor-view shows the bulletin" 'grep -q "Total Week Uploads" <<<"$out"'

out=$("$settings" install "$work/bbs/" 2>&1) || true
check "an upgrade: $out" '[ "$out" = "installed lumitor $version for $work/bbs in $home; settings and last run date kept from $version" ]'
check "the upgrade keeps the settings and the last run date" '[ "$("$settings" show "$exe")" = "$shown" ]'

# A newer template installed beside lumitor-settings: show and check say the BBS's copy is older,
# and the next install names both versions. check's own lines and exit code stay as they were.
check_rc=0
"$settings" check "$exe" >"$work/check.before" 2>"$work/check.err" || check_rc=$?
check "check with the same template says nothing of versions" '[ ! -s "$work/check.err" ]'
printf '99.1\0\0\0\0\0\0\0\0\0\0\0\0' >"$work/newer-version"
objcopy --update-section .lumitor_version="$work/newer-version" "$root/lib/lumitor/lumitor" "$work/newer"
mv "$work/newer" "$root/lib/lumitor/lumitor"
"$settings" show "$exe" >"$work/show.out" 2>"$work/show.err"
check "show with a newer template: $(cat "$work/show.err")" \
  '[ "$(cat "$work/show.out")" = "$shown" ] && [ "$(cat "$work/show.err")" = "lumitor-settings: $exe is lumitor $version, older than the installed lumitor 99.1 ($root/lib/lumitor/lumitor); lumitor-settings install $work/bbs upgrades it" ]'
rc=0
"$settings" check "$exe" >"$work/check.out" 2>"$work/check.err" || rc=$?
check "check with a newer template: $(cat "$work/check.err")" \
  '[ "$rc" = "$check_rc" ] && cmp -s "$work/check.out" "$work/check.before" && [ "$(cat "$work/check.err")" = "$(cat "$work/show.err")" ]'
out=$("$settings" install "$work/bbs" 2>&1) || true
check "the upgrade to it: $out" '[ "$out" = "installed lumitor 99.1 for $work/bbs in $home; settings and last run date kept from $version" ]'
check "check is quiet after it" '"$settings" check "$exe" 2>&1 >/dev/null | cmp -s - /dev/null'
check "show is quiet after it" '"$settings" show "$exe" 2>&1 >/dev/null | cmp -s - /dev/null && [ "$("$settings" show "$exe" | head -n1)" = "Version=99.1" ]'

# The versions that show reads and compares, part by part as numbers: a copy and a template of the
# given versions ("-" for no version section, anything else is written as the section's bytes).
set_version() {  # set_version FILE VERSION|-
  if [ "$2" = - ]; then
    objcopy --remove-section .lumitor_version "$1" "$1.new"
  else
    head -c 16 < <(printf '%s' "$2"; head -c 16 /dev/zero) >"$work/version-bytes"
    objcopy --update-section .lumitor_version="$work/version-bytes" "$1" "$1.new"
  fi
  mv "$1.new" "$1"
}
while read -r copy template shown older; do
  cp "$build/lumitor" "$exe"
  cp "$build/lumitor" "$root/lib/lumitor/lumitor"
  set_version "$exe" "$copy"
  set_version "$root/lib/lumitor/lumitor" "$template"
  "$settings" show "$exe" >"$work/show.out" 2>"$work/show.err"
  check "a copy of $copy beside a template of $template shows Version=$shown" \
    '[ "$(head -n1 "$work/show.out")" = "Version=$shown" ]'
  if [ "$older" = yes ]; then
    check "... and is older" 'grep -qF "older than the installed" "$work/show.err"'
  else
    check "... and is not older" '[ ! -s "$work/show.err" ]'
  fi
done <<'CASES'
3.9 3.10 3.9 yes
3.10 3.9 3.10 no
3.0 3 3.0 no
3 3.0.1 3 yes
2.99 3.0 2.99 yes
- 3.0 unknown yes
3.x 3.0 unknown yes
3..0 3.0 unknown yes
.3 3.0 unknown yes
1234567890123456 3.0 unknown yes
3.0 - 3.0 no
- - unknown no
CASES
# A copy that an older install left in the BBS folder, from a build without a version: moved.
mv "$exe" "$work/bbs/lumitor"
out=$("$settings" install "$work/bbs" 2>&1) || true
check "an upgrade from a build without a version: $out" \
  '[ "$out" = "installed lumitor for $work/bbs in $home; settings and last run date kept from a build without a version, moved from $work/bbs/lumitor" ] && [ ! -e "$work/bbs/lumitor" ]'
exit $((fails > 0))
