#!/usr/bin/env bash
# The example systemd units and the crontab line: the daily start that asks `lumitor-settings due`
# first, what each answer of it runs (played with stand-ins for lumitor-settings and lumitor), and
# systemd's own check of the units on a copy pointed at a temporary BBS folder.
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
grep -qx 'ExecCondition=lumitor-settings due --catch-up ./lumitor' "$service" || fail "no ExecCondition asking due"
grep -qx 'OnCalendar=\*-\*-\* 04:15' "$timer" || fail "the timer does not fire daily"
grep -qx 'Persistent=true' "$timer" || fail "the timer does not catch up a missed day"
ok "the units' lines"
# The README's scheduling section shows the same lines.
grep -qxF "    $(grep -v '^#' "$crontab")" "$1/README.md" || fail "the README's crontab line is not contrib/crontab's"
grep -qxF "    $(grep '^ExecCondition=' "$service")" "$1/README.md" || fail "the README's ExecCondition is not the unit's"
grep -qF 'lumitor@.service' "$1/README.md" || fail "the README does not name the units"
# The man page's daily job is the same line, in roff's escapes.
grep -qxF "$(grep -v '^#' "$crontab" | sed 's/-/\\-/g')" "$1/man/lumitor.1" || fail "lumitor(1)'s daily job is not contrib/crontab's"
ok "the README's lines"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/bbs"
# Stand-ins: due answers with the code in $work/plain or, with --catch-up, $work/catchup; lumitor
# notes its arguments.
cat >"$work/bin/lumitor-settings" <<STUB
#!/bin/sh
[ -e lumitor.jnl ] || [ -e lumitor.cmt ] && exit 0
case " \$* " in *" --catch-up "*) exit \$(cat "$work/catchup") ;; esac
exit \$(cat "$work/plain")
STUB
# A plain start completes a complete run's journal, as lumitor does; every start undoes the other.
printf '#!/bin/sh\necho "lumitor $*" >>"%s/ran"\nrm -f lumitor.jnl\n[ -n "$*" ] || rm -f lumitor.cmt\n' "$work" >"$work/bbs/lumitor"
chmod +x "$work/bin/lumitor-settings" "$work/bbs/lumitor"
condition=$(sed -n 's/^ExecCondition=//p' "$service")
start=$(sed -n 's/^ExecStart=//p' "$service" | sed 's/\$\$/$/g')
cron=$(grep -v '^#' "$crontab" | sed -E 's/^([^ ]+ +){5}//; s|/srv/bbs|'"$work/bbs"'|g')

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
for line in "0 0|lumitor " "1 0|lumitor /F" "1 1|" "255 255|"; do
  codes=${line%%|*} wanted=${line#*|}
  echo "${codes% *}" >"$work/plain"
  echo "${codes#* }" >"$work/catchup"
  for how in unit cron; do
    rm -f "$work/ran"
    result=$(PATH="$work/bin:$PATH"; if [ $how = unit ]; then as_unit; else as_cron; fi)
    ran=$(cat "$work/ran" 2>/dev/null || true)
    [ "$ran" = "$wanted" ] || fail "$how with due answering $codes ran '$ran', not '$wanted'"
    if [ $how = unit ]; then
      case $codes in
        "255 255") [ "$result" = failed ] || fail "an unreadable lumitor is a $result unit, not a failed one" ;;
        "1 1") [ "$result" = skipped ] || fail "a day without a due week is a $result unit, not a skipped one" ;;
        *) [ "$result" = done ] || fail "a due week is a $result unit" ;;
      esac
    fi
  done
done
ok "due's answers run the week, a forced run for a late week, or nothing"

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
instance=$(systemd-escape --path "$work/bbs")
sed "s|^User=.*|User=$(id -un)|; s|lumitor-settings|$work/bin/lumitor-settings|g" "$service" >"$work/lumitor@.service"
cp "$timer" "$work/lumitor@.timer"
out=$(systemd-analyze verify --man=no "$work/lumitor@$instance.service" "$work/lumitor@$instance.timer" 2>&1) ||
  fail "$out"
[ -z "$out" ] || fail "systemd-analyze warns: $out"
ok "systemd-analyze verify"
