#!/usr/bin/env bash
# The two Debian packages that "cpack -G DEB" makes of the build: lumitor, which a headless server
# takes without SDL or X, and picshow. lintian prints nothing about either, each package holds its
# own programs, the units lie where systemd finds them, and the stripped programs keep what they
# carry in their files.
# lintian_check.sh BUILD_DIR PICSHOW_BUILT(0|1); exit 77 (skipped) where lintian or dpkg-deb is not
# installed.
set -euo pipefail
build=$1 picshow=$2
for tool in lintian dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (apt-get install lintian)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
# The packages go to a folder of their own, so that the build folder keeps no package of the test.
(cd "$build" && cpack -G DEB -B "$work/debs") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
packages=(lumitor)
[ "$picshow" = 1 ] && packages+=(picshow)
declare -A deb
for package in "${packages[@]}"; do
  found=("$work/debs/${package}_"*.deb)
  [ -f "${found[0]}" ] || { echo "FAIL: cpack made no $package package"; cat "$work/cpack.log"; exit 1; }
  deb[$package]=${found[0]}
  dpkg-deb -x "${found[0]}" "$work/$package"
  dpkg-deb -c "${found[0]}" | awk '{print $6}' | sed -n 's|^\./||; /[^/]$/p' | sort >"$work/$package.files"
done
check "cpack made no other package" '[ "$(ls "$work/debs"/*.deb | wc -l)" = "${#packages[@]}" ]'

# lintian as a sysop runs it, not as root, which it warns about: anything it prints, an error, a
# warning or a word of its own, fails.
run_lintian=(lintian --no-cfg)
if [ "$(id -u)" = 0 ]; then
  mkdir -m 777 "$work/home"
  run_lintian=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/home" "${run_lintian[@]}")
fi
rc=0
"${run_lintian[@]}" "${deb[@]}" >"$work/lintian.log" 2>&1 || rc=$?
cat "$work/lintian.log"
check "lintian prints nothing about ${packages[*]} (exit $rc)" '[ "$rc" = 0 ] && [ ! -s "$work/lintian.log" ]'

# What each package holds, and what lumitor's needs.
check "lumitor holds its programs" 'grep -qx usr/lib/lumitor/lumitor "$work/lumitor.files" &&
  grep -qx usr/bin/lumitor-settings "$work/lumitor.files" && grep -qx usr/bin/lumitor-view "$work/lumitor.files"'
for page in man1/lumitor.1 man1/lumitor-settings.1 man1/lumitor-view.1 man5/lumitor.db.5; do
  check "lumitor holds $page" 'grep -qx "usr/share/man/$page.gz" "$work/lumitor.files"'
done
for unit in lumitor@.service lumitor@.timer; do
  check "lumitor holds $unit where systemd finds it" 'grep -qx "usr/lib/systemd/system/$unit" "$work/lumitor.files"'
done
depends=$(dpkg-deb -f "${deb[lumitor]}" Depends)
echo "lumitor depends on: $depends"
check "lumitor needs no SDL, X, Wayland or libimagequant" \
  '! grep -qiE "sdl|libx|x11|xcb|wayland|imagequant" <<<"$depends"'
check "lumitor holds no picshow program" '! grep -qE "usr/bin/pic|man1/pic" "$work/lumitor.files"'
if [ "$picshow" = 1 ]; then
  check "picshow holds picshow, picattach and their pages, nothing of lumitor's" \
    '[ "$(grep -E "^usr/(bin|share/man)/" "$work/picshow.files" | tr "\n" " ")" = "usr/bin/picattach usr/bin/picshow usr/share/man/man1/picattach.1.gz usr/share/man/man1/picshow.1.gz " ]'
  check "picshow needs SDL2" 'dpkg-deb -f "${deb[picshow]}" Depends | grep -q libsdl2-2.0-0'
fi

# What the packages' stripping must keep: lumitor's settings and version sections, and the picture
# behind picshow's ELF image.
for section in .lumitor_settings .lumitor_version; do
  check "the packaged lumitor keeps $section" 'readelf -SW "$work/lumitor/usr/lib/lumitor/lumitor" | grep -qF " $section "'
done
if [ "$picshow" = 1 ]; then
  check "the packaged picshow carries the picture" \
    'cmp -s <(tail -c 64768 "$work/picshow/usr/bin/picshow") <(tail -c 64768 "$build/picshow")'
fi
exit $((fails > 0))
