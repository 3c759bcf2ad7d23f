#!/usr/bin/env bash
# picshow in a window on a private Xvfb: the screenshot must be the attached picture, pixel
# for pixel at the window's scale, and a key or closing the window must end it with 0.
# Usage: window_e2e.sh PICSHOW PICATTACH PICSHOW_BARE CLOSE_WINDOW BLOCK_PPM LATE_WAKEUP
set -euo pipefail
PICSHOW=$(realpath "$1") PICATTACH=$(realpath "$2") BARE=$(realpath "$3") CLOSE=$(realpath "$4")
BLOCK_PPM=$(realpath "$5") LATE_WAKEUP=$(realpath "$6")
source "$(dirname "$0")/lib.sh"
# SDL and the X libraries keep some memory to the end of the program; that is theirs.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

start_xvfb
SCALE=3  # 1024x768 holds 320x240 three times
W=$((320 * SCALE)) H=$((240 * SCALE))

# The window of the picshow with process id $1 (SDL names its process on the window).
window_id() { xdotool search --onlyvisible --pid "$1" --name '^picshow$' 2>/dev/null | head -n1 | grep .; }

# expect IMAGE FILE: the picture that IMAGE gives at the window's size.
expect() { convert "$1" -sample "${W}x${H}!" "$2"; }

# view NAME EXPECTED HOW FUZZ COMMAND...: runs COMMAND (from $RUNDIR), waits for its window,
# compares it with EXPECTED (differing pixels allowed by FUZZ, a colour distance like 4%),
# ends it by HOW (key, xtest, close or sent-key) and wants exit code 0.
RUNDIR=$WORK
view() {
  local name=$1 expected=$2 how=$3 fuzz=$4
  shift 4
  (cd "$RUNDIR" && exec "$@") >"$WORK/out" 2>&1 &
  local pid=$!
  if ! wait_for 60 window_id "$pid"; then
    local state=ended
    kill -0 "$pid" 2>/dev/null && state=running
    fail "$name: no window (picshow $state; wrote $(head -c 2000 "$WORK/out" | grep -av '▀' | cat -v))"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  # A window that was just found can drop out of a search for a moment while it is mapped.
  local id=""
  wait_for 60 window_id "$pid" && id=$(window_id "$pid") || true
  if [ -z "$id" ]; then
    fail "$name: the window went away"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  local geometry
  geometry=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p') || true
  [ "$geometry" = "${W}x${H}" ] || fail "$name: window is $geometry, not ${W}x${H}"
  local diff=x limit=$(($(date +%s) + 60))
  while (($(date +%s) < limit)); do
    if timeout 5 import -window "$id" "$WORK/shot.png" 2>/dev/null; then
      diff=$(compare -metric AE -fuzz "$fuzz" "$expected" "$WORK/shot.png" null: 2>&1 || true)
      [ "$diff" = 0 ] && break
    fi
    sleep 0.2
  done
  [ "$diff" = 0 ] || { fail "$name: $diff pixels differ"; cp "$WORK/shot.png" "/tmp/picshow-$name.png" || true; }
  case $how in
    key) xdotool key --window "$id" Escape 2>/dev/null || true ;;
    xtest) xdotool mousemove $((W / 2)) $((H / 2)) key F5 2>/dev/null || true ;;
    close) "$CLOSE" "$id" ;;
    sent-key) "$CLOSE" --key "$id" ;;
  esac
  wait_exit "$pid" 60
  [ "$RC" = 0 ] || fail "$name: exit code $RC"
  [ ! -s "$WORK/out" ] || fail "$name: wrote $(head -c 200 "$WORK/out")"
  [ "$diff" = 0 ] && [ "$RC" = 0 ] && pass "$name"
  return 0
}

make_picture "$WORK/one.ppm" 0
make_picture "$WORK/two.ppm" 77
expect "$WORK/one.ppm" "$WORK/one-shown.png"
expect "$WORK/two.ppm" "$WORK/two-shown.png"

# Every kind of picture file with a palette shows exactly.
for kind in png8:png gif:gif bmp3:bmp pcx:pcx; do
  format=${kind%%:*} ext=${kind##*:}
  convert "$WORK/one.ppm" -type Palette "$format:$WORK/one.$ext"
  "$PICATTACH" "$WORK/one.$ext" "$BARE" "$WORK/picshow" >/dev/null
  view "$ext picture" "$WORK/one-shown.png" key 0 "$WORK/picshow"
done

# A true-colour picture is reduced to 256 colours; 256 distinct ones are kept near enough.
convert "$WORK/two.ppm" png24:"$WORK/two24.png"
"$PICATTACH" "$WORK/two24.png" "$BARE" "$WORK/true" >/dev/null
view "true-colour picture" "$WORK/two-shown.png" key 4% "$WORK/true"

# The build's own picshow carries a picture of its own.
default_bmp=$(dirname "$BARE")/default_picture.bmp
expect "$default_bmp" "$WORK/default.png"
view "picture of the build" "$WORK/default.png" xtest 0 "$PICSHOW"

# A copy under another name elsewhere, started by path, through PATH, with arguments.
mkdir -p "$WORK/elsewhere/deeper"
"$PICATTACH" "$WORK/one.png" "$PICSHOW" "$WORK/elsewhere/show-it" >/dev/null
view "copy started by its path" "$WORK/one-shown.png" key 0 "$WORK/elsewhere/show-it"
RUNDIR=$WORK/elsewhere/deeper
view "copy started by a relative path" "$WORK/one-shown.png" key 0 ../show-it
view "copy found on PATH" "$WORK/one-shown.png" key 0 env PATH="$WORK/elsewhere:$PATH" show-it
view "arguments change nothing" "$WORK/one-shown.png" key 0 ../show-it /C -x "$WORK/two.ppm"
RUNDIR=$WORK

# Closing the window ends it as a key does.
view "window closed" "$WORK/one-shown.png" close 0 "$WORK/elsewhere/show-it"

# SDL's wake-up message to the window can reach the X server only after the window is gone: the
# preloaded library makes it always so. A key or the close still ends picshow with 0 and no word.
for how in close sent-key; do
  rm -f "$WORK/late.log"
  view "late wake-up after $how" "$WORK/one-shown.png" "$how" 0 \
    env LD_PRELOAD="$LATE_WAKEUP" LATE_WAKEUP_LOG="$WORK/late.log" "$WORK/elsewhere/show-it"
  grep -qs "wake-up held back" "$WORK/late.log" || fail "late wake-up after $how: none was held back"
done

# Attaching again replaces the block; so does writing another block over the last 64,768 bytes.
size=$(stat -c %s "$WORK/elsewhere/show-it")
convert "$WORK/two.ppm" -type Palette gif:"$WORK/two.gif"
"$PICATTACH" "$WORK/two.gif" "$WORK/elsewhere/show-it" >/dev/null
[ "$(stat -c %s "$WORK/elsewhere/show-it")" = "$size" ] || fail "attaching again changed the size"
view "block replaced by attaching" "$WORK/two-shown.png" key 0 "$WORK/elsewhere/show-it"
head -c $((size - 64768)) "$WORK/picshow" >"$WORK/spliced"
tail -c 64768 "$WORK/elsewhere/show-it" >>"$WORK/spliced"
chmod +x "$WORK/spliced"
view "block replaced by hand" "$WORK/two-shown.png" key 0 "$WORK/spliced"

# The block is always the file's last 64,768 bytes: when it was cut short, the program's last
# bytes stand in front of what is left of it; a file shorter than a block is shown from its start.
shows_its_tail() {
  "$BLOCK_PPM" "$1" >"$WORK/tail.ppm"
  convert "$WORK/tail.ppm" -sample "${W}x${H}!" "$WORK/tail-shown.png"
  view "$2" "$WORK/tail-shown.png" key 0 "$1"
}
cp "$WORK/picshow" "$WORK/cut"
truncate -s -1000 "$WORK/cut"
shows_its_tail "$WORK/cut" "block cut short in the pixels"
truncate -s $((size - 64768 + 300)) "$WORK/cut"
shows_its_tail "$WORK/cut" "block cut short in the palette"
# With nothing behind its ELF image the viewer opens no window: it says so and ends with 1.
rc=0
(cd "$RUNDIR" && exec "$BARE") </dev/null >"$WORK/out" 2>&1 || rc=$?
if [ "$rc" = 1 ] && [ "$(cat "$WORK/out")" = "picshow carries no picture (was it stripped?)" ]; then
  pass "no picture attached"
else
  fail "no picture attached: rc $rc, wrote $(head -c 200 "$WORK/out" | cat -v)"
fi

finish
