#!/usr/bin/env bash
# The example systemd units and the crontab line: the daily start that asks `lumitor-settings due`
# first, what each answer of it runs (played with stand-ins for lumitor-settings, lumitor and
# logger), that every line goes to the log and none to a file of the BBS folder, and systemd's own
# check of the units on a copy pointed at a temporary BBS folder, with its sandbox's score.
# units_check.sh SOURCE_DIR; exit 77 (skipped) after the other checks without systemd-analyze.
set -euo pipefail
src=$1/contrib/systemd
crontab=$1/contrib/crontab
service="$src/lumitor@.service" timer="$src/lumitor@.timer"
fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }
grep -q '^SuccessExitStatus' "$service" && fail "the service lets exit statuses pass"
grep -q '^Environment=LUMITOR_DRIVE_C=' "$service" || fail "no LUMITOR_DRIVE_C example"
grep -qx 'WorkingDirectory=%f' "$service" || fail "the service does not work in the instance's folder"
grep -q '^User=' "$service" || fail "the service does not name the folder's owner"
grep -qx 'Environment=LUMITOR=/var/lib/lumitor/%i/lumitor' "$service" || fail "the service runs no copy of the state folder"
grep -qxF 'ExecCondition=lumitor-settings due --catch-up ${LUMITOR}' "$service" || fail "no ExecCondition asking due"
grep -q '^Exec.*\./lumitor' "$service" && fail "the service runs a lumitor of the BBS folder"
grep -qx 'SyslogIdentifier=lumitor' "$service" || fail "the service's lines are not lumitor's in the journal"
grep -q '^TimeoutStartSec=[1-9]' "$service" || fail "a hanging run is never stopped"
grep -qx 'OnCalendar=\*-\*-\* 04:15' "$timer" || fail "the timer does not fire daily"
grep -q '^Persistent=' "$timer" && fail "the timer starts a missed day at boot, when callers may be online"
grep -v '^#' "$crontab" | grep -q 'lumitor\.log\|>>' && fail "the cron line writes a file"
grep -v '^#' "$crontab" | grep -q '| logger -t lumitor$' || fail "the cron line does not log to syslog"
ok "the units' lines"
# The README's scheduling section shows the same lines.
grep -qxF "    $(grep -v '^#' "$crontab")" "$1/README.md" || fail "the README's crontab line is not contrib/crontab's"
grep -qxF "    $(grep '^ExecCondition=' "$service")" "$1/README.md" || fail "the README's ExecCondition is not the unit's"
grep -qF 'lumitor@.service' "$1/README.md" || fail "the README does not name the units"
# The man page's daily job is the same line, in roff's escapes.
grep -qxF "$(grep -v '^#' "$crontab" | sed 's/-/\\-/g')" "$1/man/lumitor.1" || fail "lumitor(1)'s daily job is not contrib/crontab's"
ok "the README's lines"

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/bbs" "$work/state"
instance=$(systemd-escape --path "$work/bbs" 2>/dev/null || echo "${work#/}/bbs" | tr / -)
copy="$work/state/$instance/lumitor"
mkdir "$work/state/$instance"
# Stand-ins: due answers with the code in $work/plain or, with --catch-up, $work/catchup, and says
# which file it was asked about; lumitor notes its arguments; logger keeps what it got. A program
# that the BBS's account planted in the folder notes that it ran.
cat >"$work/bin/lumitor-settings" <<STUB
#!/bin/sh
echo "\$*"
[ -e lumitor.jnl ] || [ -e lumitor.cmt ] && exit 0
case " \$* " in *" --catch-up "*) exit \$(cat "$work/catchup") ;; esac
exit \$(cat "$work/plain")
STUB
# A plain start completes a complete run's journal, as lumitor does; every start undoes the other.
printf '#!/bin/sh\necho "lumitor $*" >>"%s/ran"\necho "lumitor: a line of the run"\nrm -f lumitor.jnl\n[ -n "$*" ] || rm -f lumitor.cmt\n' "$work" >"$copy"
printf '#!/bin/sh\necho planted >>"%s/ran"\n' "$work" >"$work/bbs/lumitor"
printf '#!/bin/sh\n[ "$*" = "-t lumitor" ] || exit 2\ncat >>"%s/logged"\n' "$work" >"$work/bin/logger"
chmod +x "$work/bin/lumitor-settings" "$copy" "$work/bbs/lumitor" "$work/bin/logger"
# A link that the BBS's account planted where the old cron line appended its log.
echo "the sysop's own" >"$work/sysop-file"
ln -s "$work/sysop-file" "$work/bbs/lumitor.log"
# The unit's lines as systemd runs them: %i given, ${LUMITOR} from Environment=, $$ a $.
LUMITOR=$(sed -n 's/^Environment=LUMITOR=//p' "$service" | sed "s|/var/lib/lumitor|$work/state|; s|%i|$instance|")
export LUMITOR
[ "$LUMITOR" = "$copy" ] || fail "the unit's copy is $LUMITOR, not $copy"
condition=$(sed -n 's/^ExecCondition=//p' "$service")
start=$(sed -n 's/^ExecStart=//p' "$service" | sed 's/\$\$/$/g')
cron=$(grep -v '^#' "$crontab" | sed -E 's/^([^ ]+ +){5}//' |
  sed "s|/var/lib/lumitor/srv-bbs|$work/state/$instance|g; s|/srv/bbs|$work/bbs|g")

# as_unit: the condition, and the service's command only when it answers 0, as systemd does; the
# unit's result is "skipped", "failed" or "done".
as_unit() (
  cd "$work/bbs"
  rc=0
  eval "$condition" >/dev/null || rc=$?
  if [ "$rc" = 255 ]; then echo failed; return; fi
  if [ "$rc" != 0 ]; then echo skipped; return; fi
  rc=0
  eval "$start" >/dev/null || rc=$?
  [ "$rc" = 0 ] && echo done || echo failed
)
as_cron() (eval "$cron" || true; echo done)

# plain-due catch-up-due: what runs.
listing=$(ls -la "$work/bbs")
for line in "0 0|lumitor " "1 0|lumitor /F" "1 1|" "255 255|"; do
  codes=${line%%|*} wanted=${line#*|}
  echo "${codes% *}" >"$work/plain"
  echo "${codes#* }" >"$work/catchup"
  for how in unit cron; do
    rm -f "$work/ran" "$work/logged"
    result=$(PATH="$work/bin:$PATH"; if [ $how = unit ]; then as_unit; else as_cron; fi)
    ran=$(cat "$work/ran" 2>/dev/null || true)
    [ "$ran" = "$wanted" ] || fail "$how with due answering $codes ran '$ran', not '$wanted'"
    if [ $how = unit ]; then
      case $codes in
        "255 255") [ "$result" = failed ] || fail "an unreadable lumitor is a $result unit, not a failed one" ;;
        "1 1") [ "$result" = skipped ] || fail "a day without a due week is a $result unit, not a skipped one" ;;
        *) [ "$result" = done ] || fail "a due week is a $result unit" ;;
      esac
    else
      grep -qxF "due --catch-up $copy" "$work/logged" || fail "cron did not log due's line, or asked of another file"
      [ -z "$wanted" ] || grep -qx "lumitor: a line of the run" "$work/logged" || fail "cron did not log the run's line"
    fi
    [ "$(ls -la "$work/bbs")" = "$listing" ] && [ "$(cat "$work/sysop-file")" = "the sysop's own" ] ||
      fail "$how with due answering $codes wrote into the BBS folder or through its link"
  done
done
ok "due's answers run the board's copy for the week, a forced run for a late week, or nothing; the lines go to the log"

# A journal that waits, and the codes of due once it is gone: what runs. An undone run's week is
# published by a forced run; a complete one is completed by a plain start, and the week after it
# runs only when it is due.
for line in "lumitor.jnl 1 1|lumitor /F" "lumitor.cmt 1 1|lumitor " "lumitor.cmt 1 0|lumitor ,lumitor /F" \
  "lumitor.cmt 0 0|lumitor ,lumitor "; do
  setup=${line%%|*} wanted=${line#*|}
  set -- $setup
  echo "$2" >"$work/plain"
  echo "$3" >"$work/catchup"
  for how in unit cron; do
    rm -f "$work/ran"
    touch "$work/bbs/$1"
    result=$(PATH="$work/bin:$PATH"; if [ $how = unit ]; then as_unit; else as_cron; fi)
    ran=$(paste -sd, "$work/ran" 2>/dev/null || true)
    [ "$ran" = "$wanted" ] || fail "$how with $1 and due answering $2 $3 ran '$ran', not '$wanted'"
    [ $how = cron ] || [ "$result" = done ] || fail "$how with $1 is a $result unit"
    [ ! -e "$work/bbs/$1" ] || fail "$how left $1"
  done
done
ok "a waiting journal is undone and its week published, or completed"

command -v systemd-analyze >/dev/null || { echo "no systemd-analyze"; exit 77; }
sed "s|^User=.*|User=$(id -un)|; s|lumitor-settings|$work/bin/lumitor-settings|g" "$service" >"$work/lumitor@.service"
cp "$timer" "$work/lumitor@.timer"
out=$(systemd-analyze verify --man=no "$work/lumitor@$instance.service" "$work/lumitor@$instance.timer" 2>&1) ||
  fail "$out"
[ -z "$out" ] || fail "systemd-analyze warns: $out"
ok "systemd-analyze verify"
# The sandbox, scored for the sysop's unit and for one that runs as root.
for user in sysop root; do
  sed "s|^User=.*|User=$user|" "$service" >"$work/lumitor@.service"
  out=$(systemd-analyze security --offline=true --no-pager "$work/lumitor@$instance.service" 2>&1) || true
  score=$(sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<<"$out")
  [ -n "$score" ] || fail "no score from systemd-analyze security: $out"
  awk -v s="$score" 'BEGIN { exit !(s <= 4.0) }' || fail "the unit as $user scores $score, above 4.0"
  ok "systemd-analyze security scores the unit as $user $score"
done
