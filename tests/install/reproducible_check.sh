#!/usr/bin/env bash
# Two builds of the same source give byte-identical packages: each copy of the source lies in a
# folder of another name and depth, its files carry other times, and the builds run one after the
# other under other umasks, time zones and locales, the second one's cpack ten days later by
# libfaketime's clock.
# reproducible_check.sh SOURCE_DIR PICSHOW_BUILT(0|1) FAKETIME_LIB; exit 77 (skipped) without
# dpkg-deb.
set -euo pipefail
src=$1 picshow=$2 faketime=$3
command -v dpkg-deb >/dev/null || { echo "skipped: dpkg-deb is not installed"; exit 77; }
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
picshow_option=OFF
[ "$picshow" = 1 ] && picshow_option=ON

# The source as a clone has it: the files git knows, changed or not, without any build folder.
copy_source() {
  mkdir -p "$1"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 sh -c \
      'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh | tar --null -T - -cf -) | tar -C "$1" -xf -
  else
    tar -C "$src" --exclude=./build --exclude-vcs -cf - . | tar -C "$1" -xf -
  fi
}
# build NAME SOURCE BUILD UMASK TZ LC_ALL [PRELOAD FAKETIME]: configure, build and package.
build() {
  local name=$1 source=$2 out=$3 mask=$4 zone=$5 locale=$6 preload=${7:-} fake=${8:-}
  (
    umask "$mask"
    export TZ=$zone LC_ALL=$locale
    unset SOURCE_DATE_EPOCH
    cmake -S "$source" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITOR_BUILD_TESTS=OFF \
      -DLUMITOR_BUILD_PICSHOW="$picshow_option" >"$work/$name.log" 2>&1
    cmake --build "$out" -j4 >>"$work/$name.log" 2>&1
    mkdir "$out/debs"
    cd "$out"
    if [ -n "$preload" ]; then
      env LD_PRELOAD="$preload" FAKETIME="$fake" cpack -G DEB -B "$out/debs" >>"$work/$name.log" 2>&1
    else
      cpack -G DEB -B "$out/debs" >>"$work/$name.log" 2>&1
    fi
  ) || { echo "FAIL: the $name build"; tail -n 40 "$work/$name.log"; exit 1; }
}

copy_source "$work/one/lumitor"
build first "$work/one/lumitor" "$work/one/build" 022 UTC C
copy_source "$work/second/deeper/folder/src"
find "$work/second/deeper/folder/src" -exec touch -h -d '2001-09-09 01:46:40' {} +
build second "$work/second/deeper/folder/src" "$work/second/out" 002 Pacific/Kiritimati C.UTF-8 \
  "$faketime" "+10d"

fails=0
packages=(lumitor)
[ "$picshow" = 1 ] && packages+=(picshow)
for package in "${packages[@]}"; do
  a=("$work/one/build/debs/${package}_"*.deb) b=("$work/second/out/debs/${package}_"*.deb)
  if [ ! -f "${a[0]}" ] || [ ! -f "${b[0]}" ]; then
    echo "FAIL: no $package package from one of the builds"; fails=1; continue
  fi
  if cmp -s "${a[0]}" "${b[0]}"; then
    echo "ok: $(basename "${a[0]}") is byte-identical from both builds ($(stat -c %s "${a[0]}") bytes)"
    continue
  fi
  echo "FAIL: the two builds' $(basename "${a[0]}") differ"
  fails=1
  # Where they differ: the listings with times, then each file.
  for side in a b; do
    deb=${a[0]}; [ $side = b ] && deb=${b[0]}
    mkdir "$work/$package.$side"
    dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - >"$work/$package.$side.control"
    dpkg-deb --fsys-tarfile "$deb" | tar -tvf - >"$work/$package.$side.list"
    dpkg-deb -R "$deb" "$work/$package.$side/root"
  done
  diff "$work/$package.a.control" "$work/$package.b.control" || true
  diff "$work/$package.a.list" "$work/$package.b.list" || true
  diff -r "$work/$package.a/root" "$work/$package.b/root" || true
done
exit $fails
