#!/usr/bin/env bash
# A board with the sysop's account, the BBS's own account (the DOS emulator's) and a stranger, in
# the four layouts of a real board, through the real binaries and the example units' and crontab's
# own command lines:
#   A  the folder is the sysop's, shared with the BBS's account through its group; the sysop runs it
#   B  the folder is the BBS account's; root runs it
#   C  the folder is the BBS account's, shared with the sysop through its group; the sysop runs it
#   S  the folder is world-writable; root runs it
# The attacker (the BBS's account, a stranger in S) plants a program where the board's lumitor used
# to lie, a link where the old cron line kept its log, and tries the board's copy itself. Nothing of
# theirs runs, nothing outside the board is written, and the week is published.
# board_accounts_check.sh BUILD_DIR SOURCE_DIR FAKETIME_LIB; exit 77 (skipped) when not root.
set -euo pipefail
build=$1 source=$2 faketime=$3
[ "$(id -u)" = 0 ] || { echo "needs root to run as the board's accounts"; exit 77; }
command -v setpriv >/dev/null || { echo "no setpriv"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fails=0
# libfaketime keeps two files in /dev/shm per process id, and a killed run never removes its own: a
# run of another account whose id meets one of root's then fails to start. Those of gone processes
# go before the runs and after them.
forget_gone_faketimes() {
  local f pid
  for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    pid=${f##*_}
    [[ -e $f && $pid =~ ^[0-9]+$ ]] && ! kill -0 "$pid" 2>/dev/null && rm -f "$f"
  done
  return 0
}
forget_gone_faketimes
trap 'rm -rf "$work"; forget_gone_faketimes' EXIT
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }
sysop=2001 bbs=2002 stranger=2003 shared=2100
# as UID COMMAND...: runs it as that account (root: as it is), with the shared group for the sysop
# and the BBS's account, at the clock in $when.
as() {
  local uid=$1; shift
  local clock=(env LD_PRELOAD="$faketime" FAKETIME="@$when" LUMITOR_STATE_DIR="$state" PATH="$work/bin:$PATH")
  if [ "$uid" = 0 ]; then "${clock[@]}" "$@"; return; fi
  local groups=$shared
  [ "$uid" = "$stranger" ] && groups=$uid
  setpriv --reuid="$uid" --regid="$uid" --groups="$groups" -- "${clock[@]}" "$@"
}
# A logger that keeps what it gets, for the cron line; anyone may append to its file.
mkdir "$work/bin"
printf '#!/bin/sh\n[ "$*" = "-t lumitor" ] || exit 2\ncat >>"%s/logged"\n' "$work" >"$work/bin/logger"
chmod 755 "$work/bin/logger"
ln -s "$build/lumitor-settings" "$work/bin/lumitor-settings"
: >"$work/logged"
chmod 666 "$work/logged"
service="$source/contrib/systemd/lumitor@.service"
condition=$(sed -n 's/^ExecCondition=//p' "$service")
start=$(sed -n 's/^ExecStart=//p' "$service" | sed 's/\$\$/$/g')

while read -r layout owner mode runner attacker; do
  dir="$work/$layout"
  board="$dir/bbs" state="$dir/state"
  mkdir -p "$board" "$state"
  chmod 755 "$dir" "$state"
  "$build/make_sample_bbs" "$board" >/dev/null
  chown -R "$owner:$shared" "$board"
  chmod -R g+w "$board"
  chmod "$mode" "$board"
  name=$(systemd-escape --path "$board")
  copy="$state/$name/lumitor"
  when="2024-03-05 10:00:00"
  # Root makes the sysop's state folder once, as install says; root's own install makes its own.
  [ "$runner" = 0 ] || install -d -o "$runner" -m 0755 "$state/$name"
  out=$(as "$runner" "$build/lumitor-settings" install "$board" "$build/lumitor" 2>&1) || true
  check "$layout: the install ($out)" '[[ "$out" == "installed lumitor "*" for $board in $state/$name" ]]'
  as "$runner" "$build/lumitor-settings" set "$copy" RunDay=Tuesday ScreenOutput=no
  check "$layout: the copy is the runner's alone" '[ "$(stat -c %u:%a "$copy")" = "$runner:755" ] && [ "$(stat -c %u:%a "$state/$name")" = "$runner:755" ]'

  # The attacker's program where the board's lumitor used to lie, and a link where the old cron
  # line appended its log, at a file of the runner's.
  printf '#!/bin/sh\ntouch "%s/pwned"\n' "$dir" >"$dir/planted"
  chmod 755 "$dir/planted"
  as "$attacker" cp "$dir/planted" "$board/lumitor"
  echo "the runner's own" >"$dir/runner-file"
  chown "$runner" "$dir/runner-file"
  as "$attacker" ln -s "$dir/runner-file" "$board/lumitor.log"
  # The board's copy itself is out of the attacker's reach.
  as "$attacker" sh -c "cp '$dir/planted' '$copy' || echo x >>'$copy' || mv '$dir/planted' '$state/$name/x'" 2>/dev/null &&
    check "$layout: the attacker cannot change the board's copy" false

  # The unit's own lines on the run day, as the runner, in the board's folder.
  rc=0
  (cd "$board" && export LUMITOR="$copy" && as "$runner" sh -c "$condition && $start") >"$dir/unit.log" 2>&1 || rc=$?
  check "$layout: the unit runs the board's copy (exit $rc)" '[ "$rc" = 0 ] && grep -q "^lumitor: week of 2024-03-05 published" "$dir/unit.log"'
  check "$layout: the unit's copy wrote its run date" 'as "$runner" "$build/lumitor-settings" show "$copy" | grep -qx LastRunDate=2024-03-05'

  # The crontab's line a week later, as the runner, with its paths made this board's.
  when="2024-03-12 04:15:00"
  cron=$(grep -v '^#' "$source/contrib/crontab" | sed -E 's/^([^ ]+ +){5}//' |
    sed "s|/var/lib/lumitor/srv-bbs|$state/$name|g; s|/srv/bbs|$board|g")
  : >"$work/logged"
  as "$runner" sh -c "$cron" >"$dir/cron.out" 2>&1 || true
  check "$layout: cron logs the week to syslog" 'grep -q "^lumitor: week of 2024-03-12 published" "$work/logged" && [ ! -s "$dir/cron.out" ]'

  check "$layout: nothing of the attacker's ran" '[ ! -e "$dir/pwned" ] && [ "$(cat "$dir/runner-file")" = "the runner'"'"'s own" ]'

  # The old layout: a copy in the board's folder, which the attacker could replace or rewrite, is
  # refused by due (a failed unit) and by lumitor itself, before anything is written.
  cp "$build/lumitor" "$board/lumitor"
  chown "$runner" "$board/lumitor"
  rc=0
  out=$(cd "$board" && as "$runner" "$build/lumitor-settings" due ./lumitor 2>&1) || rc=$?
  check "$layout: due refuses a copy in the folder (exit $rc)" '[ "$rc" = 255 ] && [[ "$out" == "lumitor-settings: Refused to run $board/lumitor: "*"so that another account could change it"* ]]'
  users=$(md5sum <"$board/users.dat")
  rc=0
  out=$(cd "$board" && as "$runner" ./lumitor /F 2>&1) || rc=$?
  check "$layout: lumitor refuses to run from the folder (exit $rc)" '[ "$rc" = 1 ] && [[ "$out" == "Refused to run $board/lumitor: "* ]] && [ "$(md5sum <"$board/users.dat")" = "$users" ]'
  # Nor does the board's copy run in another board's folder.
  rc=0
  out=$(cd "$dir" && as "$runner" "$copy" /F 2>&1) || rc=$?
  check "$layout: the copy refuses another folder (exit $rc)" '[ "$rc" = 1 ] && [[ "$out" == *"it is the lumitor of the board in $board, not of $dir;"* ]]'
done <<LAYOUTS
A $sysop 2775 $sysop $bbs
B $bbs 0755 0 $bbs
C $bbs 2775 $sysop $bbs
S $sysop 0777 0 $stranger
LAYOUTS
exit $((fails > 0))
