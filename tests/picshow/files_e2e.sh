#!/usr/bin/env bash
# The files around picshow: what picattach takes and refuses, and how the viewer finds (or
# does not find) its own executable. No display is needed.
# Usage: files_e2e.sh PICSHOW PICATTACH PICSHOW_BARE CLOSE_WINDOW
set -euo pipefail
PICSHOW=$(realpath "$1") PICATTACH=$(realpath "$2") BARE=$(realpath "$3")
source "$(dirname "$0")/lib.sh"
unset DISPLAY WAYLAND_DISPLAY

make_picture "$WORK/one.ppm" 0
convert "$WORK/one.ppm" -type Palette png8:"$WORK/one.png"
convert -size 640x480 xc:red png8:"$WORK/big.png"
convert -size 320x201 xc:red png8:"$WORK/tall.png"
echo "not a picture" >"$WORK/words.png"
echo "#!/bin/sh" >"$WORK/script"
bare_size=$(stat -c %s "$BARE")

# refused NAME WANTED-TEXT ARGS...: picattach ends with 1, says WANTED-TEXT on stderr and
# writes no output (nor leaves a half-written file behind).
refused() {
  local name=$1 wanted=$2
  shift 2
  mkdir -p "$WORK/out"
  local rc=0
  "$PICATTACH" "$@" "$WORK/out/result" >"$WORK/stdout" 2>"$WORK/stderr" || rc=$?
  if [ "$rc" = 1 ] && grep -q -- "$wanted" "$WORK/stderr" && [ -z "$(ls -A "$WORK/out")" ] && [ ! -s "$WORK/stdout" ]; then
    pass "refused: $name"
  else
    fail "refused: $name: rc $rc, said '$(cat "$WORK/stderr")', left '$(ls -A "$WORK/out")'"
  fi
}
refused "picture too big" "640x480" "$WORK/big.png" "$BARE"
refused "picture one row too tall" "320x201" "$WORK/tall.png" "$BARE"
refused "no picture" "cannot read the picture" "$WORK/words.png" "$BARE"
refused "missing picture" "cannot read the picture" "$WORK/nothere.png" "$BARE"
refused "the attach tool is no picshow" "not a picshow executable" "$WORK/one.png" "$PICATTACH"
refused "a script is no picshow" "not a picshow executable" "$WORK/one.png" "$WORK/script"
refused "missing picshow" "No such file" "$WORK/one.png" "$WORK/nothere"
head -c $((bare_size - 10)) "$BARE" >"$WORK/damaged"
refused "picshow cut into its program" "not a picshow executable" "$WORK/one.png" "$WORK/damaged"
# A FIFO is refused at once, never read until a writer comes; a sparse 64 GiB file before a byte
# of it is reserved.
mkfifo "$WORK/fifo"
truncate -s 64G "$WORK/sparse"
refused "a FIFO as the picture" "not a regular file" "$WORK/fifo" "$BARE"
refused "a FIFO as picshow" "not a regular file" "$WORK/one.png" "$WORK/fifo"
refused "a sparse 64 GiB picshow" "too large: 68719476736 bytes" "$WORK/one.png" "$WORK/sparse"
refused "a sparse 64 GiB picture" "too large: 68719476736 bytes" "$WORK/sparse" "$BARE"

rc=0
"$PICATTACH" >/dev/null 2>"$WORK/stderr" || rc=$?
[ "$rc" = 2 ] && grep -q "usage: picattach IMAGE PICSHOW \[OUTPUT\]" "$WORK/stderr" && pass "usage" ||
  fail "usage: rc $rc"

# In place, while a copy of the same file is running: the running one is left alone.
cp "$BARE" "$WORK/inplace"
chmod 0750 "$WORK/inplace"
mkfifo "$WORK/nokeys"
exec 7<>"$WORK/nokeys"  # an input that stays open and never delivers a key
"$WORK/inplace" <"$WORK/nokeys" >/dev/null 2>&1 &
viewer=$!
sleep 0.3
rc=0
"$PICATTACH" "$WORK/one.png" "$WORK/inplace" >/dev/null 2>"$WORK/stderr" || rc=$?
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true
exec 7>&-
if [ "$rc" = 0 ] && [ "$(stat -c %s "$WORK/inplace")" = $((bare_size + 64768)) ] &&
  [ "$(stat -c %a "$WORK/inplace")" = 750 ] && [ -z "$(ls "$WORK" | grep 'inplace\.')" ]; then
  pass "attached in place while running"
else
  fail "attached in place: rc $rc ($(cat "$WORK/stderr")), size $(stat -c %s "$WORK/inplace"), mode $(stat -c %a "$WORK/inplace")"
fi
cmp -s <(tail -c 64768 "$WORK/inplace") <(tail -c 64768 "$PICSHOW") && fail "in place: still the old picture"

# Through a link, the file it points at gets the picture and the link stays a link.
ln -s inplace "$WORK/link"
"$PICATTACH" "$WORK/one.png" "$WORK/link" >/dev/null
[ -L "$WORK/link" ] && [ "$(stat -c %s "$WORK/inplace")" = $((bare_size + 64768)) ] && pass "attached through a link" ||
  fail "attached through a link: the link was replaced"
# A link that another user planted as OUTPUT is refused, and the file it leads to stays.
if [ "$(id -u)" = 0 ]; then
  cp "$BARE" "$WORK/victim"
  ln -s victim "$WORK/planted"
  chown -h nobody "$WORK/planted"
  rc=0
  "$PICATTACH" "$WORK/one.png" "$BARE" "$WORK/planted" >/dev/null 2>"$WORK/stderr" || rc=$?
  [ "$rc" = 1 ] && grep -q "a symbolic link of another user" "$WORK/stderr" && cmp -s "$WORK/victim" "$BARE" &&
    [ -L "$WORK/planted" ] && pass "a planted link as OUTPUT is refused" ||
    fail "a planted link as OUTPUT: rc $rc ($(cat "$WORK/stderr"))"
else
  echo "skip: a planted link of another user needs root"
fi

# The viewer's own file.
# viewer NAME WANTED-RC WANTED-OUTPUT-FILE ARGV0 [FILE]: runs picshow as ARGV0 (the file it
# is started from is FILE, picshow by default) with no key to read.
viewer() {
  local name=$1 wanted_rc=$2 wanted=$3 argv0=$4 file=${5:-$PICSHOW}
  local rc=0
  (cd "$WORK" && exec -a "$argv0" "$file") </dev/null >"$WORK/shown" 2>"$WORK/stderr" || rc=$?
  if [ "$rc" = "$wanted_rc" ] && cmp -s "$wanted" "$WORK/shown" && [ ! -s "$WORK/stderr" ]; then
    pass "viewer: $name"
  else
    fail "viewer: $name: rc $rc, wrote $(head -c 80 "$WORK/shown" | od -c | head -n2)"
  fi
}
printf "Can't find PICture file.\n" >"$WORK/cant"
printf "picshow carries no picture (was it stripped?)\n" >"$WORK/none"
# The viewer opens the file it runs from, whatever name it was started by: it draws its picture.
enter=$'\033[?1049h\033[?25l\033[0m\033[2J' leave=$'\033[0m\033[?25h\033[?1049l'
shows_picture() {
  local name=$1 argv0=$2
  local rc=0
  (cd "$WORK" && exec -a "$argv0" "$PICSHOW") </dev/null >"$WORK/shown" 2>"$WORK/stderr" || rc=$?
  if [ "$rc" = 0 ] && [ "$(head -c ${#enter} "$WORK/shown")" = "$enter" ] &&
    [ "$(tail -c ${#leave} "$WORK/shown")" = "$leave" ] && grep -q '▀' "$WORK/shown" && [ ! -s "$WORK/stderr" ]; then
    pass "viewer: $name"
  else
    fail "viewer: $name: rc $rc, wrote $(head -c 80 "$WORK/shown" | od -c | head -n2)"
  fi
}
shows_picture "started by the name of a missing file" "$WORK/nothere/picshow"
shows_picture "started by a bare name not on PATH" "picshow-not-installed-anywhere"
mkdir -p "$WORK/a-folder"
shows_picture "started by the name of a folder" "$WORK/a-folder"
# Nothing behind the ELF image: a stripped viewer, and the viewer as linked.
strip -o "$WORK/stripped" "$PICSHOW"
viewer "stripped: no picture" 1 "$WORK/none" "stripped" "$WORK/stripped"
viewer "never given a picture" 1 "$WORK/none" "bare" "$BARE"
# Unreadable: as root every file reads, so the check runs as nobody.
mkdir -m 0755 "$WORK/open"
cp "$PICSHOW" "$WORK/open/locked"
chmod 0111 "$WORK/open/locked"
chmod 0755 "$WORK"
rc=0
if [ "$(id -u)" = 0 ]; then
  setpriv --reuid=65534 --regid=65534 --clear-groups "$WORK/open/locked" </dev/null >"$WORK/shown" 2>"$WORK/stderr" || rc=$?
else
  "$WORK/open/locked" </dev/null >"$WORK/shown" 2>"$WORK/stderr" || rc=$?
fi
[ "$rc" = 1 ] && cmp -s "$WORK/cant" "$WORK/shown" && pass "viewer: unreadable executable" ||
  fail "viewer: unreadable executable: rc $rc, $(cat "$WORK/shown" "$WORK/stderr")"
chmod 0700 "$WORK"

finish
