#!/usr/bin/env bash
# picshow without a display, on a terminal in tmux: the picture in 24-bit colour half blocks,
# ended by one key (or a signal), and the terminal given back as it was.
# Usage: terminal_e2e.sh PICSHOW PICATTACH PICSHOW_BARE CLOSE_WINDOW
set -euo pipefail
PICSHOW=$(realpath "$1") PICATTACH=$(realpath "$2") BARE=$(realpath "$3")
source "$(dirname "$0")/lib.sh"
unset DISPLAY WAYLAND_DISPLAY

SOCKET=$WORK/tmux.sock
tm() { tmux -S "$SOCKET" "$@"; }
tm -f /dev/null new-session -d -x 100 -y 40 -s picshow "bash --norc --noprofile"
CLEANUPS+=("tmux -S '$SOCKET' kill-server 2>/dev/null")
tm set-option -g default-terminal xterm-256color >/dev/null

make_picture "$WORK/one.ppm" 0
convert "$WORK/one.ppm" -type Palette png8:"$WORK/one.png"
"$PICATTACH" "$WORK/one.png" "$BARE" "$WORK/picshow" >/dev/null

pane() { tm capture-pane -p -t picshow "$@"; }
blocks_shown() { pane | grep -q '▀'; }
file_has() { [ -s "$1" ]; }

# start NAME COMMAND: types, after a marker line, a run of COMMAND by sh, with its exit code and
# the terminal settings before and after written to files. sh, not the pane's interactive bash,
# which would put back the modes of a job that a signal ended.
start() {
  rm -f "$WORK/rc" "$WORK/before" "$WORK/after"
  printf '%s\n' "stty -g > $WORK/before" "$2" "echo \$? > $WORK/rc.tmp" "stty -g > $WORK/after" \
    "mv $WORK/rc.tmp $WORK/rc" >"$WORK/run.sh"
  tm send-keys -t picshow "clear; echo marker-$1; sh $WORK/run.sh" Enter
}

# finished NAME WANTED-RC: the command ended with WANTED-RC and left the terminal as it was.
finished() {
  local name=$1 wanted=$2 fails=$FAILS
  if ! wait_for 60 file_has "$WORK/rc"; then
    fail "$name: did not end"
    return
  fi
  local rc
  rc=$(cat "$WORK/rc")
  [ "$rc" = "$wanted" ] || fail "$name: exit code $rc, not $wanted"
  cmp -s "$WORK/before" "$WORK/after" || fail "$name: terminal settings not restored"
  [ "$(tm display -p -t picshow '#{alternate_on}#{cursor_flag}')" = "01" ] ||
    fail "$name: alternate screen or hidden cursor left behind"
  pane | grep -q "^marker-$name\$" || fail "$name: the screen before it is gone"
  ! blocks_shown || fail "$name: picture left on the screen"
  ((FAILS > fails)) || pass "$name"
}

whole_picture() {
  [ "$(pane | grep -c '▀')" = 37 ] &&
    [ "$(pane | grep '▀' | sed 's/[^▀]//g' | awk '{ print length($0) / 3 }' | sort -u | tr '\n' ' ')" = "99 " ]
}

# shown NAME: the picture is on the pane, centred, in its colours.
shown() {
  local name=$1
  if ! wait_for 60 blocks_shown; then
    fail "$name: no half blocks"
    return
  fi
  # The picture is drawn row after row: wait until it is whole (long only for a busy machine).
  wait_for 60 whole_picture || true
  # 100x40 cells: 74 pixel rows in 37 cell rows of 99 columns, from column 0, row 1 down.
  local rows widths
  rows=$(pane | grep -c '▀' || true)
  widths=$(pane | grep '▀' | sed 's/[^▀]//g' | awk '{ print length($0) / 3 }' | sort -u | tr '\n' ' ')
  [ "$rows" = 37 ] || fail "$name: $rows rows of half blocks, not 37"
  [ "$widths" = "99 " ] || fail "$name: rows of $widths cells, not 99"
  [ "$(pane | sed -n 2p | cut -b1-3)" = "▀" ] || fail "$name: picture not placed at row 2"
  # The top-left cell shows source pixels (1,1) over (1,4): indexes 8 and 29.
  local first
  first=$(pane -e | grep -m1 '▀' | LC_ALL=C grep -o $'^[^\xe2]*' | head -n1)
  local fg bg
  fg=$(picture_colour 8 0 | tr , ';') bg=$(picture_colour 29 0 | tr , ';')
  [[ $first == *"38;2;$fg"* && $first == *"48;2;$bg"* ]] ||
    fail "$name: top-left cell is $(printf %q "$first"), wanted 38;2;$fg and 48;2;$bg"
}

start "key" "$WORK/picshow"
shown "key"
tm send-keys -t picshow x
finished "key" 0

# A function key sends several bytes: the first ends the viewer, the rest is dropped.
start "function-key" "$WORK/picshow ignored arguments"
shown "function-key"
tm send-keys -t picshow F5
finished "function-key" 0
pane | grep -q '15~' && fail "function-key: the rest of the key reached the shell"

# Ctrl-C is a key like any other while the picture is up.
start "ctrl-c" "$WORK/picshow"
shown "ctrl-c"
tm send-keys -t picshow C-c
finished "ctrl-c" 0

# A signal ends it with the terminal given back.
start "sigterm" "sh -c 'echo \$\$ > $WORK/pid; exec $WORK/picshow'"
shown "sigterm"
kill -TERM "$(cat "$WORK/pid")"
finished "sigterm" 143

# Every signal whose default action ends the process gives the terminal back first, and still
# ends picshow with the signal's own exit status.
for sig in HUP USR1 USR2 ALRM XCPU VTALRM RTMIN+1; do
  start "sig$sig" "sh -c 'echo \$\$ > $WORK/pid; exec $WORK/picshow'"
  shown "sig$sig"
  kill -s "$sig" "$(cat "$WORK/pid")"
  finished "sig$sig" $((128 + $(kill -l "$sig")))
done

# A stop from another process gives the shell its terminal back; the continue takes it again and
# draws the picture anew.
start "stop" "sh -c 'echo \$\$ > $WORK/pid; exec $WORK/picshow'"
shown "stop"
kill -TSTP "$(cat "$WORK/pid")"
stopped_and_restored() {
  [ "$(tm display -p -t picshow '#{alternate_on}#{cursor_flag}')" = "01" ] &&
    [ "$(stty -F "$(tm display -p -t picshow '#{pane_tty}')" -g)" = "$(cat "$WORK/before")" ]
}
if wait_for 60 stopped_and_restored; then pass "stop: terminal given back"; else fail "stop: terminal kept"; fi
kill -CONT "$(cat "$WORK/pid")"
shown "stop"
tm send-keys -t picshow x
finished "stop" 0

# A reader of its output that goes away: the picture is larger than the pipe holds, so the write
# meets the closed pipe while the keyboard is raw.
start "sigpipe" "{ $WORK/picshow; echo \$? > $WORK/picshow.rc; } | head -c1 > /dev/null; (exit \$(cat $WORK/picshow.rc))"
finished "sigpipe" 141

# A display that does not answer: SDL would fall back on its invisible offscreen driver.
start "dead-display" "DISPLAY=:97531 ASAN_OPTIONS=detect_leaks=0 $WORK/picshow"
shown "dead-display"
tm send-keys -t picshow q
finished "dead-display" 0

# A resized terminal gets the picture drawn again at its new size.
start "resize" "$WORK/picshow"
shown "resize"
tm resize-window -t picshow -x 80 -y 24
if wait_for 60 bash -c "[ \"\$(tmux -S '$SOCKET' capture-pane -p -t picshow | grep -c '▀')\" = 24 ]"; then
  pass "resize: drawn again in 24 rows"
else
  fail "resize: not drawn again"
fi
tm send-keys -t picshow x
finished "resize" 0
tm resize-window -t picshow -x 100 -y 40

finish
