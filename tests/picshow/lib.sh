# Shared by the end-to-end tests of picshow: test pictures, waiting with a time limit, a
# private Xvfb. Source it after `set -euo pipefail`.

WORK=$(mktemp -d)
CLEANUPS=()
cleanup() {
  local c
  for c in "${CLEANUPS[@]}"; do eval "$c" || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
set -E
trap 'echo "stopped by a failed command at line $LINENO: $BASH_COMMAND" >&2' ERR

FAILS=0
fail() {
  echo "FAIL: $*" >&2
  FAILS=$((FAILS + 1))
}
pass() { echo "ok: $*"; }
finish() {
  if ((FAILS)); then
    echo "$FAILS check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# A 6-bit DAC value as the screen shows it.
widen() { echo $((($1 << 2) | ($1 >> 4))); }

# make_picture FILE.ppm SEED: 320x200, 256 colours that a 6-bit palette holds exactly,
# every pixel differing from its neighbours, so any misplaced row or column shows.
make_picture() {
  awk -v seed="$2" 'function E(v) { return v * 4 + int(v / 16) }
    BEGIN {
      for (i = 0; i < 256; i++) {
        j = (i + seed) % 256
        col[i] = E(j % 64) " " E(int(j / 64) * 21) " " E(63 - (j * 5 + seed) % 64)
      }
      print "P3"; print "320 200"; print "255"
      for (y = 0; y < 200; y++) {
        line = ""
        for (x = 0; x < 320; x++) line = line col[(x + 7 * y + seed) % 256] " "
        print line
      }
    }' >"$1"
}

# Colour of palette index i of a picture made by make_picture, as "r,g,b".
picture_colour() {
  local i=$1 seed=$2 j
  j=$(((i + seed) % 256))
  echo "$(widen $((j % 64))),$(widen $((j / 64 * 21))),$(widen $((63 - (j * 5 + seed) % 64)))"
}

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds, false after SECONDS.
wait_for() {
  local limit=$(($(date +%s%N) + $1 * 1000000000))
  shift
  while ! "$@" >/dev/null 2>&1; do
    (($(date +%s%N) < limit)) || return 1
    sleep 0.1
  done
}

# wait_exit PID SECONDS: sets RC to the exit code of background job PID, or to 124 after
# killing it when it outlives SECONDS.
wait_exit() {
  local pid=$1 limit=$(($(date +%s%N) + $2 * 1000000000))
  while kill -0 "$pid" 2>/dev/null; do
    if (($(date +%s%N) >= limit)); then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      RC=124
      return
    fi
    sleep 0.05
  done
  RC=0
  wait "$pid" || RC=$?
}

# start_xvfb: a private X server on a display number nobody else uses; sets DISPLAY.
start_xvfb() {
  local numfile="$WORK/display"
  : >"$numfile"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" 2>"$WORK/xvfb.log" &
  local pid=$!
  CLEANUPS+=("kill $pid; wait $pid 2>/dev/null")
  if ! wait_for 60 test -s "$numfile"; then
    echo "Xvfb did not start:" >&2
    cat "$WORK/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$numfile")"
  unset WAYLAND_DISPLAY
  wait_for 60 xdpyinfo || { echo "Xvfb does not answer" >&2; exit 1; }
}
