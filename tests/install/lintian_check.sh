#!/usr/bin/env bash
# The Debian package that "cpack -G DEB" makes of the build passes lintian without an error, and
# its stripped programs keep what they carry in their files.
# lintian_check.sh BUILD_DIR; exit 77 (skipped) where lintian or dpkg-deb is not installed.
set -euo pipefail
build=$1
for tool in lintian dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (apt-get install lintian)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package goes to a folder of its own, so that the build folder keeps no package of the test.
(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no package"; cat "$work/cpack.log"; exit 1; }
rc=0
lintian --no-cfg "${debs[@]}" >"$work/lintian.log" 2>&1 || rc=$?
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  echo "FAIL: lintian finds errors in $(basename "${debs[0]}")"
  exit 1
fi
# lintian exits 1 for errors only by default; any other failure of its own is a failure here too.
if [ "$rc" != 0 ] && [ "$rc" != 1 ]; then
  echo "FAIL: lintian ended with exit code $rc"
  exit 1
fi
echo "ok: lintian finds no error in $(basename "${debs[0]}")"

# What the package's stripping must keep: lumitor's settings and version sections, and the picture
# behind picshow's ELF image.
dpkg-deb -x "${debs[0]}" "$work/root"
fails=0
for section in .lumitor_settings .lumitor_version; do
  if readelf -SW "$work/root/usr/lib/lumitor/lumitor" | grep -qF " $section "; then
    echo "ok: the packaged lumitor keeps $section"
  else
    echo "FAIL: the packaged lumitor lost $section"
    fails=1
  fi
done
if [ -f "$build/picshow" ]; then
  if cmp -s <(tail -c 64768 "$work/root/usr/bin/picshow") <(tail -c 64768 "$build/picshow"); then
    echo "ok: the packaged picshow carries the picture"
  else
    echo "FAIL: the packaged picshow lost its picture"
    fails=1
  fi
fi
exit $fails
