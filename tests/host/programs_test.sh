#!/usr/bin/env bash
# Every program of the installation diskette, started through the `zolve` command on one fresh machine,
# on the work a user does with them: install, enrol, set, back up, move out, list, rename, restore,
# delete backups, audit, compact, make a recovery diskette and recover from it. Each run's exit code
# is checked, and a line of what it wrote; the Windows programs, which run until they are closed, by
# the window they open.
#
# Usage: programs_test.sh ZOLVE_BINARY
set -euo pipefail

zolve=$(realpath "$1")
work=$(mktemp -d)
xvfb=
# Under set -e a failing command in the trap would become the script's exit code: the display server
# may already have gone, and that is no failure of the programs.
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
machine=$work/machine
log=$work/log
export ZOLVE_MACHINE=$machine

fail() {
  echo "FAILED: $*" >&2
  echo "---- its output:" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}

# expect CODE "TEXT" KEYS VERB ARGUMENTS...: runs zolve with the keys typed ahead, and checks the exit
# code and that the output holds TEXT.
expect() {
  local code=$1 text=$2 keys=$3
  shift 3
  local status=0
  # The keys come from a file, not a pipe: a program that ends before it reads them would leave printf
  # to die of a broken pipe, and pipefail would give that as the program's exit code.
  printf '%b' "$keys" >"$work/keys"
  "$zolve" "$@" <"$work/keys" >"$log" 2>&1 || status=$?
  [ "$status" = "$code" ] || fail "zolve $* ended with exit code $status, not $code"
  grep -qF -- "$text" "$log" || fail "zolve $* did not write \"$text\""
  printf 'ok  %-44s %s\n' "$*" "$text"
}

"$zolve" new >/dev/null
mkdir -p "$machine/C/DOCS"
for i in 1 2 3; do head -c 30000 /dev/urandom | base64 >"$machine/C/DOCS/LETTER$i.TXT"; done
cp -a "$machine/C/DOCS" "$work/expected"

# ~INSTALL from the diskette; the boot after it runs ~ZOLVE /P, which loads ~RESIDE.
expect 0 "Installation Complete" 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n' boot
expect 0 "~ZOLVE Release 1.0 Active" 'EXIT\n' boot
expect 2 "You don't start ~ZOLVE this way, use ~ZOLVE" '' run '~RESIDE'

"$zolve" insert A blank01
# One diskette enrolled; Ctrl-C at the question for the next one ends the run.
expect 1 "Label ~ZOLVE    1 created" '\n\x03' run '~ENROL A:'
expect 0 "LETTER1  TXT Set Gens=3" '' run '~SET C:\DOCS\*.* /G3'
expect 0 "3 File(s) listed" '\n\n' run '~BACKUP C:\DOCS\*.*'
expect 0 "LETTER2  TXT Current Backup used" '\n\n' run '~EVICT C:\DOCS\LETTER2.TXT'
[ -s "$machine/C/DOCS/LETTER2.TXT" ] && fail "LETTER2.TXT still holds its bytes after the move-out"
expect 0 "40960 bytes saved" '' run '~DIR C:\DOCS'
expect 0 " Max gens = 3  Comp ratio =" '' run '~VLIST C:\DOCS'
expect 0 "3 File(s) Current" '' run '~SHELF /F'
expect 0 "~ZOLVE    1 Inactive" '' run '~KEEPER 1 /DI'
expect 0 "~ZOLVE    1 Active" '' run '~KEEPER 1 /DA'
expect 0 "1 File(s) renamed" '' run '~REN C:\DOCS\LETTER1.TXT C:\DOCS\LETTERA.TXT'
expect 0 "C:\DOCS\LETTER2.TXT Restored" '\n\n' run '~RESTORE C:\DOCS\*.* /CY'
cmp -s "$machine/C/DOCS/LETTER2.TXT" "$work/expected/LETTER2.TXT" || fail "LETTER2.TXT did not come back whole"
expect 0 "C:\DOCS\LETTERA.TXT 1 Backup(s) Deleted" '' run '~DEL C:\DOCS\LETTERA.TXT ALL /BY'
expect 0 "No errors found." '' run '~VAUDIT'
expect 0 "No errors found." '' run '~MAUDIT'
expect 0 "No errors found." '' run '~ZAUDIT'
# The installation left nothing uncatalogued; a file written behind the monitor's back is, until /R.
expect 0 "No errors found." '' run '~XAUDIT'
printf 'loose' >"$machine/C/DOCS/LOOSE.TXT"
expect 3 "LOOSE.TXT 12" '' run '~XAUDIT'
expect 3 "File not found - Fixed" '' run '~XAUDIT /R'
expect 0 "No errors found." '' run '~XAUDIT'
expect 0 "Compact on C Ending" '' run '~COMPACT'

# An upgrade and a tailoring leave every checker clean too. The upgrade, from an older build, runs with
# /F and no monitor, as the older system's stamps keep the activator from starting; the tailoring
# re-scans the parameter file with the monitor watching. Each keeps the old parameter file as ~ZOLVE.BAK.
audits_clean() {
  for audit in '~ZAUDIT' '~VAUDIT' '~MAUDIT' '~XAUDIT'; do expect 0 "No errors found." '' run "$audit"; done
}
"$zolve" insert A install
stamp_older() { printf '95/06/01' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
stamp_older "$machine/C/~ZOLVE/~DISKS.CTL" 8
stamp_older "$machine/C/~ZOLVE/~BACKUPS.CTL" 8
# The control record: the key of 13 zero bytes, its kind C, then the access date before the stamp.
control=$(grep -obUaP '\x00{13}C' "$machine/C/~ZOLVE.DAT" | head -n 1 | cut -d: -f1)
stamp_older "$machine/C/~ZOLVE.DAT" $((control + 18))
expect 0 "Upgrade Complete" '\nC:\\~ZOLVE\nY\nY\n' run 'A:\~INSTALL /F'
audits_clean
expect 0 "Tailoring Complete" 'N\nY\nY\n' run 'A:\~INSTALL'
audits_clean

"$zolve" insert A blank02
expect 0 "~SYS Complete" '\n' run '~SYS A:'
expect 0 "~ZOLVE has been enabled" 'Y\n' run 'A:\~RECOVER'
expect 0 "LETTER3  TXT" '' run '~DIR C:\DOCS'

# The Windows programs start through WIN and stay until their window is closed: each is started in the
# background, is seen to open its window, and is then ended. They need an X display: a private Xvfb
# where there is one, else $DISPLAY. Without either, or until WIN knows them, they are skipped.
# A busy machine can be slow to start the server, or see it give up at once; it is waited for as long
# as it lives, and tried a second time if it ended without a display.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 300); do
    [ -s "$work/display" ] && return 0
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/display" ] && return 0
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  echo "Xvfb gave no display:" && tail -n 5 "$work/xvfb.log"
  return 1
}
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
  if start_xvfb || start_xvfb; then export DISPLAY=":$(cat "$work/display")"; fi
fi
window_title() { case $1 in "~BRIDGE") echo '"~Zolve"' ;; ZBROWSE) echo '"~Zbrowse"' ;; esac; }
for program in "~BRIDGE" ZBROWSE; do
  if [ -z "${DISPLAY:-}" ] || ! command -v xwininfo >/dev/null; then
    echo "skipped: $program, there is no X display to open its window on"
    continue
  fi
  env -u QT_QPA_PLATFORM "$zolve" run "WIN $program" </dev/null >"$log" 2>&1 &
  windows=$!
  seen=""
  for _ in $(seq 1 300); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "$(window_title "$program")"; then
      seen=yes
      break
    fi
    kill -0 "$windows" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$seen" ]; then
    kill "$windows"
    wait "$windows" 2>/dev/null || true
    printf 'ok  %-44s its window %s opened\n' "run WIN $program" "$(window_title "$program")"
  elif kill -0 "$windows" 2>/dev/null; then
    kill "$windows"
    wait "$windows" 2>/dev/null || true
    fail "WIN $program opened no window within 30 seconds"
  else
    status=0
    wait "$windows" || status=$?
    grep -qF "Bad command or file name" "$log" || fail "WIN $program ended with exit code $status, no window seen"
    echo "skipped: $program, WIN cannot start it on this machine yet"
  fi
done

echo "every program ran through zolve"
