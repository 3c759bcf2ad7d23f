#!/usr/bin/env bash
# lumitor /C and /W in a tmux session on a sample BBS: the captured screen, the keys, the saved
# settings, and the terminal as it is left after q, after Ctrl-C, a stop and fg, and the signals
# that end it.
set -euo pipefail
LUMITOR=$1
SAMPLE=$2
work=$(mktemp -d)
sock=$work/tmux.sock
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$SAMPLE" "$work/bbs" >/dev/null
cp "$LUMITOR" "$work/bbs/lumitor"
cd "$work/bbs"

T() { tmux -S "$sock" "$@"; }
fail() {
  echo "FAIL: $*"
  T capture-pane -p -t t | sed 's/^/  | /'
  exit 1
}
screen() { T capture-pane -p -t t; }
row() { screen | sed -n "${1}p" | sed 's/ *$//'; }
# The waits are long only for a failure: a busy machine (a sanitizer build, parallel tests) may take
# seconds to draw what a quiet one draws at once.
wait_for() {
  for _ in $(seq 1 600); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}
expect_row() {
  local n=$1 want=$2 got
  for _ in $(seq 1 600); do
    got=$(row "$n")
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "row $n is '$got', expected '$want'"
}
flag() { T display -p -t t "#{$1}"; }
help_row() { printf '%-52s%s' "$1" "$2"; }
H1="■ S   = Save configuration"
H2="■ ESC = Quit without save"
H3="■ Q   = Quit without save"
prompt_back() {
  for _ in $(seq 1 600); do
    [ "$(flag alternate_on)" = 0 ] && screen | grep -q '^READY\$ *$' && return 0
    sleep 0.1
  done
  fail "no prompt after the program"
}
terminal_restored() {
  prompt_back
  [ "$(flag cursor_flag)" = 1 ] || fail "cursor left hidden"
  [ "$(flag wrap_flag)" = 1 ] || fail "autowrap left off"
  T send-keys -t t "clear; stty -g > after.stty; cmp -s before.stty after.stty && echo MODES-SAME" Enter
  wait_for MODES-SAME
  T send-keys -t t "clear" Enter
}

T -f /dev/null new-session -d -x 80 -y 25 -s t "env -u COLORTERM PS1='READY\$ ' bash --norc --noprofile"
T send-keys -t t "stty -g > before.stty; cp lumitor lumitor.orig; clear" Enter
sleep 0.3

# ---- /C: the four numbering cases.
T send-keys -t t "./lumitor /C" Enter
wait_for "L. Show      : Both"
[ "$(flag alternate_on)" = 1 ] || fail "not on the alternate screen"
expect_row 2 "$(help_row "1. Make messasge : Yes" "$H2")"
expect_row 3 "$(help_row "2. Conference    : 2" "$H3")"
expect_row 9 "8. Make Files    : Yes"
expect_row 11 "0. Make Ascii    : Yes"
expect_row 12 "A. Write Week Megs UL/DL : Yes"
expect_row 14 "L. Show      : Both Uploaders & Downloaders"
T send-keys -t t 8
expect_row 9 "8. Make Files    : No"
expect_row 10 "B. Give Reward   : No"
T send-keys -t t 1
expect_row 2 "$(help_row "1. Make messasge : No" "$H2")"
expect_row 3 "$(help_row "2. Make Files    : No" "$H3")"
expect_row 4 "B. Give Reward   : No"
T send-keys -t t 2
expect_row 4 "3. Make Ansi     : Yes"
expect_row 6 "5. Write Week Megs UL/DL : Yes"
T send-keys -t t 5
expect_row 6 "5. Write Week Megs UL/DL : No"
T send-keys -t t 1 A
expect_row 12 "A. Write Week Megs UL/DL : Yes"

# ---- The reward and winner lines, and their edits.
T send-keys -t t B F
expect_row 21 "J. Subject       : The Winner!"
expect_row 22 "K. Private       : No"
expect_row 23 "L. Show      : Both Uploaders & Downloaders"
T send-keys -t t E BSpace BSpace BSpace BSpace BSpace BSpace G L 5 '*' 3 - Enter
expect_row 16 "E. How much      : GL5*3"
T send-keys -t t j BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace W o w 9 Enter
expect_row 21 "J. Subject       : Wow"
# ESC alone is told from a key's sequence by a pause: the next key goes only once the edit shows
# and ESC has given the old value back.
T send-keys -t t G BSpace 7
expect_row 18 "G. Conference    : 7"
T send-keys -t t Escape
expect_row 18 "G. Conference    : 2"
T send-keys -t t D C L W
expect_row 15 "D. From/To       : FREE"
expect_row 14 "C. Give or Take  : GIVE"
expect_row 23 "L. Show      : 10 Uploaders"
expect_row 1 "$(help_row "W. Run day       : TUESDAY" "$H1")"
T send-keys -t t Up Delete
sleep 0.3
[ "$(flag alternate_on)" = 1 ] || fail "a cursor key left the screen"
T send-keys -t t S q
terminal_restored

# ---- The saved values come back at the next start; Q without S changes nothing.
cp lumitor lumitor.saved
T send-keys -t t "./lumitor /c" Enter
wait_for "L. Show      : 10 Uploaders"
expect_row 16 "E. How much      : GL5*3"
expect_row 21 "J. Subject       : Wow"
T send-keys -t t 1 B W Q
terminal_restored
cmp -s lumitor lumitor.saved || fail "Q without S changed the executable"
cmp -s lumitor lumitor.orig && fail "S did not change the executable"

# ---- F7 K Q Z.
T send-keys -t t "./lumitor /C" Enter
wait_for "L. Show"
T send-keys -t t F7 k q z
wait_for "You have now DISABLED almost every output to the screen."
expect_row 11 "Press any key to continue or other key to quit."
T send-keys -t t x S Escape
terminal_restored
T send-keys -t t "./lumitor /? | head -3 > help.txt.new; mv help.txt.new help.txt; clear" Enter
for _ in $(seq 1 600); do [ -f help.txt ] && break; sleep 0.1; done
[ "$(head -2 help.txt | tail -1)" = "Syntax : Lumitor.exe [options]" ] || fail "credits still shown: $(cat help.txt)"

# ---- SIGTERM.
T send-keys -t t "sh -c 'echo \$\$ > pid; exec ./lumitor /C'" Enter
wait_for "L. Show"
kill -TERM "$(cat pid)"
terminal_restored

# under_sh NAME COMMAND: runs COMMAND by sh, not by the pane's interactive bash, which would put
# back the modes of a job that a signal ended; the modes before and after go to files. sh's own
# trap lets it live on past a Ctrl-C, which reaches the whole foreground group.
under_sh() {
  rm -f sh.before sh.after
  printf '%s\n' "trap : INT" "stty -g > sh.before" "$2" "stty -g > sh.after" "echo SH-DONE-$1" >run.sh
  T send-keys -t t "clear; sh run.sh" Enter
}
sh_done() {
  wait_for "SH-DONE-$1"
  cmp -s sh.before sh.after || fail "$1: terminal modes not restored"
  [ "$(flag alternate_on)" = 0 ] || fail "$1: alternate screen left on"
  [ "$(flag cursor_flag)" = 1 ] || fail "$1: cursor left hidden"
  [ "$(flag wrap_flag)" = 1 ] || fail "$1: autowrap left off"
  T send-keys -t t "clear" Enter
}

# ---- Ctrl-C, and the signals that end it, each seen by a shell that keeps no modes of its own.
under_sh ctrl-c "./lumitor /C"
wait_for "L. Show"
T send-keys -t t C-c
sh_done ctrl-c
for sig in HUP TERM QUIT USR1 PIPE; do
  under_sh "sig$sig" "sh -c 'echo \$\$ > pid; exec ./lumitor /C'"
  wait_for "L. Show"
  kill -s "$sig" "$(cat pid)"
  sh_done "sig$sig"
done

# ---- Ctrl-Z gives the terminal to the shell; fg takes it again and draws the whole menu.
T send-keys -t t "./lumitor /C" Enter
wait_for "L. Show"
T send-keys -t t C-z
prompt_back
[ "$(flag cursor_flag)" = 1 ] || fail "stopped: cursor left hidden"
T send-keys -t t "clear; fg" Enter
wait_for "L. Show"
T send-keys -t t 6
expect_row 7 "6. Private       : Yes"
T send-keys -t t q
terminal_restored

# ---- /W: forward, backward, edits and save; eleven nines give 0.
T send-keys -t t "./lumitor /W" Enter
wait_for "User number     : 1"
T send-keys -t t +
expect_row 1 "User number     : 2"
T send-keys -t t -
expect_row 1 "User number     : 1"
T send-keys -t t - +
expect_row 1 "User number     : 2"
T send-keys -t t 2
for _ in $(seq 1 12); do T send-keys -t t BSpace; done
T send-keys -t t 5 0 0 0 0 0 0 Enter
expect_row 3 "2. WeekUpload   : 5000000"
T send-keys -t t 3
for _ in $(seq 1 12); do T send-keys -t t BSpace; done
T send-keys -t t 9 9 9 9 9 9 9 9 9 9 9 Enter
expect_row 4 "3. WeekDownload : 0"
T send-keys -t t S q
terminal_restored
T send-keys -t t "./lumitor /W" Enter
wait_for "User number     : 1"
T send-keys -t t +
expect_row 3 "2. WeekUpload   : 5000000"
expect_row 4 "3. WeekDownload : 0"
T send-keys -t t Escape
terminal_restored
echo "screens in tmux: ok"
