#!/usr/bin/env bash
# The disaster, told through the `zolve` command as a person would live it: files are backed up and
# moved out on two drives, a recovery diskette is made, both hard disks are lost, the machine boots
# from the diskette, FDISK, FORMAT and SYS make the disks anew, and after the next boot the second
# stage brings every backed-up file back byte for byte; ~RESTORE /CY brings the moved-out ones.
#
# Then, on the running system: a recovery from a set of several diskettes, twice, with the wrong volume
# offered on the way; and sets that are wrong, damaged, made from damaged databases or by another
# installation, and a recovery that cannot put its files in place, each of which leaves the live
# system as it was.
#
# Usage: disaster.sh ZOLVE_BINARY
set -euo pipefail

zolve=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
machine=$work/machine
ddisk=$work/ddisk
log=$work/log
export ZOLVE_MACHINE=$machine

fail() {
  echo "FAILED: $*" >&2
  echo "---- the last output:" >&2
  tail -n 40 "$log" >&2 || true
  exit 1
}
step() { printf '== %s\n' "$*"; }
z() { "$zolve" "$@" >>"$log" 2>&1; }
expect_in_log() { grep -qF -- "$1" "$log" || fail "expected \"$1\""; }
fresh_log() { : >"$log"; }

# Runs zolve with its output read line by line: `answer LINE` may change the diskette and gives the
# keys to type after that line. Keys that are typed ahead wait until a program reads them.
talk() {
  local first_keys=$1
  shift
  coproc ZOLVE { "$zolve" "$@" 2>&1; }
  local pid=$ZOLVE_PID line to from
  # Copies of the coprocess's pipes: bash closes its own once the process has ended, and the lines it
  # wrote last would go with them.
  exec {to}>&"${ZOLVE[1]}" {from}<&"${ZOLVE[0]}"
  printf '%b' "$first_keys" >&"$to"
  while IFS= read -r line <&"$from"; do
    printf '%s\n' "$line" >>"$log"
    answer "$line" >&"$to"
  done
  exec {to}>&- {from}<&-
  wait "$pid" || return $?
}

# A diskette image with only `free` bytes left: the rest is taken by a file of its own. Copies of one
# image, they share its serial number, so that only what ~SYS wrote on them tells them apart.
small_diskette() {
  local image=$1 free=$2
  cp "$machine/shelf/blank10.img" "$image"
  local total=1457664
  head -c $((total - free)) /dev/zero >"$work/filler"
  mcopy -i "$image" "$work/filler" ::/FILLER.BIN
}

same_files() {  # same_files EXPECTED_DIR ACTUAL_DIR
  diff -r "$1" "$2" >/dev/null || fail "$2 differs from what was backed up"
}

step "A machine with C: and D:, ~ZOLVE installed, files on both drives"
mkdir "$ddisk"
z new --disk "D=$ddisk"
mkdir -p "$machine/C/DOCS" "$machine/C/NOTES" "$ddisk/WORK/OLD" "$machine/C/EMPTY" "$ddisk/WORK/OLD/NONE"
for i in 1 2 3; do
  head -c 30000 /dev/urandom | base64 >"$machine/C/DOCS/LETTER$i.TXT"
  head -c 20000 /dev/urandom >"$ddisk/WORK/DATA$i.BIN"
done
for i in $(seq 1 400); do echo "note $i" >"$machine/C/NOTES/N$i.TXT"; done
head -c 5000 /dev/urandom >"$ddisk/WORK/OLD/ARCHIVE.DAT"
cp -a "$machine/C/DOCS" "$work/docs.expected"
cp -a "$ddisk/WORK" "$work/work.expected"
"$zolve" boot < <(printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n') >>"$log" 2>&1
expect_in_log "Installation Complete"

step "Backed up on C:, moved out on D: and one file of C:"
z insert A blank01
"$zolve" run '~ENROL A:' < <(printf '\n') >>"$log" 2>&1 || true
expect_in_log "Label ~ZOLVE    1 created"
"$zolve" run '~BACKUP C:\DOCS\*.*' < <(printf '\n\n') >>"$log" 2>&1 || fail "~BACKUP C:"
"$zolve" run '~EVICT D:\WORK\*.* /S' < <(printf '\n\n') >>"$log" 2>&1 || fail "~EVICT D:"
"$zolve" run '~EVICT C:\DOCS\LETTER3.TXT' < <(printf '\n\n') >>"$log" 2>&1 || fail "~EVICT C:"
[ ! -s "$machine/C/DOCS/LETTER3.TXT" ] && [ ! -s "$ddisk/WORK/DATA1.BIN" ] || fail "nothing was moved out"

step "~SYS A: writes the recovery diskette"
z insert A blank02
fresh_log
"$zolve" run '~SYS A:' < <(printf '\n') >>"$log" 2>&1 || fail "~SYS A:"
expect_in_log "~SYS Complete"
cp "$machine/shelf/blank02.img" "$work/rescue.img"

step "Both hard disks are lost"
rm -rf "$machine/C" "$ddisk"

step "Booted from the diskette: FDISK, FORMAT C: and D:, SYS, and the databases come back"
fresh_log
# FDISK; FORMAT C: and its own question; FORMAT D: and its own question; SYS; then the reboot request.
"$zolve" boot --from A < <(printf 'Y\nY\nY\nY\nY\nY\n') >>"$log" 2>&1 || true
for text in "Drive C: partitioned" "Drive D: partitioned" "Format complete" "System transferred" \
  "and Reboot your computer to begin part 2 of the recovery process"; do
  expect_in_log "$text"
done
[ -f "$machine/C/COMMAND.COM" ] && [ -f "$machine/C/~ZOLVE/~DISKS.CTL" ] && [ -f "$ddisk/~ZOLVE.IDX" ] ||
  fail "the system is not back on the hard disks"

step "The second boot: the monitor starts, ~RESTORE brings back every backed-up file; at its prompt ~RESTORE /CY brings C:'s moved-out files"
z insert A blank01
fresh_log
"$zolve" boot < <(printf '\n\n\n\n~RESTORE C:\\*.* /S/CY\n\n\nEXIT\n') >>"$log" 2>&1 || fail "the second boot"
expect_in_log "~ZOLVE Release 1.0 Active"
grep -qF "Bad command or file name" "$log" && fail "the second boot's prompt does not find ~RESTORE"
expect_in_log "C:\DOCS\LETTER3.TXT Restored"
for i in 1 2; do
  cmp -s "$machine/C/DOCS/LETTER$i.TXT" "$work/docs.expected/LETTER$i.TXT" || fail "LETTER$i.TXT is not back"
done
cmp -s "$machine/C/AUTOEXEC.BAT" "$work/rescue.img" && fail "AUTOEXEC.BAT was not put back"

step "~RESTORE /CY brings the moved-out files of D:"
"$zolve" run '~RESTORE D:\*.* /S/CY' < <(printf '\n\n') >>"$log" 2>&1 || fail "~RESTORE D: /CY"
same_files "$work/docs.expected" "$machine/C/DOCS"
same_files "$work/work.expected" "$ddisk/WORK"
"$zolve" run 'EXIT' >/dev/null 2>&1 || fail "the recovered machine does not boot"
# The directories that held no file are there again, as the catalogue names them.
for directory in "$machine/C/EMPTY" "$machine/C/WINDOWS" "$machine/C/DOS" "$ddisk/WORK/OLD/NONE"; do
  [ -d "$directory" ] || fail "$directory was not made again"
done

step "The utilities that were not backed up come from the installation diskette again"
z insert A install
"$zolve" run 'COPY A:\~*.EXE C:\~ZOLVE' < <(printf '\n') >>"$log" 2>&1 || fail "copying the utilities"
for program in ZBROWSE.EXE '~ZBROWSE.HLP'; do
  "$zolve" run "COPY A:\\$program C:\\~ZOLVE" >>"$log" 2>&1 || fail "copying $program"
done
fresh_log
"$zolve" run '~ZAUDIT' >>"$log" 2>&1 || true
grep -qF "Dos Directory not found" "$log" && fail "~ZAUDIT misses a directory after the recovery"
# and DOS's own programs from the recovery diskette, which carries them, into C:\DOS, which the
# recovery made again
z insert A "$work/rescue.img"
for program in SYS.COM FDISK.EXE FORMAT.COM; do
  "$zolve" run "COPY A:\\$program C:\\DOS" >>"$log" 2>&1 || fail "copying $program"
done
# As the README tells it, one repair then forgets what no diskette holds, and every checker is clean.
"$zolve" run '~ZAUDIT /R' >>"$log" 2>&1 || true
for checker in ZAUDIT VAUDIT MAUDIT XAUDIT; do
  fresh_log
  "$zolve" run "~$checker" >>"$log" 2>&1 || fail "~$checker is not clean after the recovery"
  expect_in_log "No errors found."
done

# Recovers from the diskette in A: and then lists C:\DOCS in the same session, so that a monitor left
# disabled would show: ~DIR refuses then.
printf 'A:\\~RECOVER\r\nIF ERRORLEVEL 1 ECHO The recovery was refused\r\n~DIR C:\\DOCS\r\n' >"$machine/C/CHECK.BAT"
recover_and_list() {
  fresh_log
  "$zolve" run 'CHECK' < <(printf 'Y\n') >>"$log" 2>&1 || true
  expect_in_log "The recovery was refused"
  expect_in_log "LETTER1  TXT"
  grep -qF "~ZOLVE is disabled" "$log" && fail "the monitor was left disabled"
  return 0
}

step "A wrong diskette: a clear error, and the live system goes on"
cp "$work/rescue.img" "$work/wrong.img"
mdel -i "$work/wrong.img" ::/~SYS.CTL
z insert A "$work/wrong.img"
recover_and_list
expect_in_log "Error 2 Opening A:\\~SYS.CTL"

step "A damaged diskette: the stream does not come out whole, nothing live is replaced"
cp "$work/rescue.img" "$work/damaged.img"
mcopy -o -i "$work/damaged.img" "$work/docs.expected/LETTER1.TXT" ::/~ZOLVED.DAT
# The live catalogue is the same file afterwards, not one put in its place (its bytes change with the
# access stamps of the recovery's own reads, so they are not what tells).
live_file=$(stat -c %i "$machine/C/~ZOLVE.DAT")
z insert A "$work/damaged.img"
recover_and_list
expect_in_log "The recovered ~ZOLVE Database on D is damaged"
expect_in_log "~ZOLVE has been enabled"
[ "$(stat -c %i "$machine/C/~ZOLVE.DAT")" = "$live_file" ] || fail "the live catalogue was replaced"
[ -e "$machine/C/~ZOLVE.DTS" ] && fail "the live catalogue was set aside"
ls "$machine/C" | grep -qF "~ZOLV$" && fail "a decoded file was left behind"

# What a refused recovery must leave: the live files themselves, not copies put in their places,
# nothing set aside and none of the files the run made.
live_files="C/~ZOLVE.DAT C/~ZOLVE.IDX C/~ZOLVE/~DISKS.CTL C/~ZOLVE/~BACKUPS.CTL C/~ZOLVE/~ZOLVE.EXE C/~ZOLVE/~ZOLVE.PRM"
note_live() { for f in $live_files; do stat -c %i "$machine/$f"; done >"$work/live"; }
live_untouched() {
  for f in $live_files; do stat -c %i "$machine/$f"; done | cmp -s - "$work/live" || fail "a live file was replaced"
  ls "$machine/C" "$machine/C/~ZOLVE" "$ddisk" | grep -E '[$%]' && fail "the run left files behind"
  [ -n "${1:-}" ] && ls "$machine/C" "$machine/C/~ZOLVE" "$ddisk" | grep -E '\.(DTS|IDS|CTS)$' &&
    fail "the run set live files aside"
  return 0
}

step "Sets made from damaged databases: refused before anything is set aside"
# ~SYS refuses to make a set from damaged control files; a catalogue it copies as it is, and the set made
# with one damaged, which is then put right on the hard disk, is refused by the recovery.
backups=$machine/C/~ZOLVE/~BACKUPS.CTL
cp "$backups" "$work/backups.ctl"
truncate -s $(($(stat -c %s "$backups") - 39)) "$backups" # the last record cut off
z insert A blank03
"$zolve" run '~SYS A:' < <(printf '\n') >>"$log" 2>&1 && fail "~SYS made a set from a damaged ~BACKUPS.CTL"
expect_in_log "~BACKUPS.CTL is damaged: it holds"
cat "$work/backups.ctl" >"$backups"

data1=$(grep -obUaF 'DATA1   BIN' "$ddisk/~ZOLVE.DAT" | head -n 1 | cut -d: -f1)
cp "$ddisk/~ZOLVE.DAT" "$work/d.dat"
# DATA1.BIN's BACKPTR names record 65536
printf '\x00\x00\x01\x00' | dd of="$ddisk/~ZOLVE.DAT" bs=1 seek=$((data1 + 42)) conv=notrunc status=none
z insert A blank04
"$zolve" run '~SYS A:' < <(printf '\n') >>"$log" 2>&1 || fail "~SYS with a damaged catalogue"
cat "$work/d.dat" >"$ddisk/~ZOLVE.DAT"
note_live
recover_and_list
expect_in_log "its backup chain runs to record 65536"
live_untouched nothing-set-aside

step "A set made by another installation: refused, naming both"
other=$work/other
"$zolve" -m "$other" new >>"$log" 2>&1
"$zolve" -m "$other" boot < <(printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n') >>"$log" 2>&1
"$zolve" -m "$other" insert A blank01
"$zolve" -m "$other" run '~ENROL A:' < <(printf '\n') >>"$log" 2>&1 || true
"$zolve" -m "$other" insert A blank02
"$zolve" -m "$other" run '~SYS A:' < <(printf '\n') >>"$log" 2>&1 || fail "~SYS on the other machine"
z insert A "$other/shelf/blank02.img"
note_live
recover_and_list
expect_in_log "This recovery set was made by another ~ZOLVE installation"
expect_in_log "drives C,D, built 95/12/12"
expect_in_log ", drives C, built 95/12/12"
live_untouched nothing-set-aside

step "A recovery that cannot put its files in place puts every live file back"
# The last rename, of the parameter file aside, finds a directory in its way.
mkdir "$machine/C/~ZOLVE/~ZOLV%.PRM"
z insert A "$work/rescue.img"
note_live
recover_and_list
expect_in_log "Renaming C:\~ZOLVE\~ZOLVE.PRM to C:\~ZOLVE\~ZOLV%.PRM"
expect_in_log "~ZOLVE has been enabled"
rmdir "$machine/C/~ZOLVE/~ZOLV%.PRM"
live_untouched nothing-set-aside

step "A set of several volumes, made and recovered on the running system"
# The plain files of the first volume take what they took on the one-volume set; every volume then
# has room for a control file and one block of a stream, so the catalogue of C: runs over several.
plain=0
while read -r name ext size _; do
  case "$name.$ext" in ~ZOLVE?.IDX | ~ZOLVE?.DAT | ~DISKSC.CTL | ~BACKUPC.CTL) continue ;; esac
  plain=$((plain + (size + 511) / 512 * 512))
done < <(mdir -i "$work/rescue.img" ::/ | grep -E '^[^ ]+ +[A-Z~]{3} +[0-9]+ ')
small_diskette "$work/vol1.img" $((plain + 1024 + 512))
for v in 2 3 4 5 6; do small_diskette "$work/vol$v.img" $((1024 + 1024)); done
z insert A "$work/vol1.img"
fresh_log
# At the first "Disk full" the full diskette stays in the drive: ~SYS must ask again, not write the
# next volume over it.
next=2
left_in=no
answer() {
  case "$1" in
    "and press any key to continue . . .")
      if [ "$left_in" = no ]; then
        left_in=yes
      else
        "$zolve" insert A "$work/vol$next.img"
        next=$((next + 1))
        [ "$next" -le 12 ] || fail "~SYS asks for diskette after diskette"
      fi
      printf '\n'
      ;;
  esac
}
talk '\n' run '~SYS A:' || fail "~SYS over several volumes"
expect_in_log "This diskette is already VOLUME 1 of the set"
expect_in_log "~SYS Complete"
last=$((next - 1))
[ "$last" -ge 3 ] || fail "the set took only $last volumes"
expect_in_log "Label disk as VOLUME $last"

for round in 1 2; do
  z insert A "$work/vol1.img"
  if [ "$round" = 2 ]; then  # the live catalogue now differs from the one the first round set aside
    z insert A blank01
    "$zolve" run '~EVICT C:\DOCS\LETTER2.TXT' < <(printf '\n\n') >>"$log" 2>&1 || fail "~EVICT between the rounds"
    z insert A "$work/vol1.img"
  fi
  fresh_log
  # The first time volume 2 is asked for, the first round leaves volume 1 in the drive and the second
  # offers volume 3: each is refused, and the right one is asked for again.
  wrong=$([ "$round" = 1 ] && echo 1 || echo 3)
  answer() {
    case "$1" in
      "Mount volume "*)
        local v=${1#Mount volume }
        v=${v%% *}
        if [ -n "$wrong" ]; then
          "$zolve" insert A "$work/vol$wrong.img"
          wrong=
        else
          "$zolve" insert A "$work/vol$v.img"
        fi
        ;;
      "Press any key to continue . . .") printf '\n' ;;
    esac
  }
  talk 'Y\n' run 'A:\~RECOVER' || fail "~RECOVER from the set of $last volumes (round $round)"
  if [ "$round" = 1 ]; then
    expect_in_log "This diskette is volume 1 of the recovery set, already read"
  else
    expect_in_log "This diskette is not volume 2 of the recovery set"
  fi
  expect_in_log "Mount volume $last on A:"
  expect_in_log "~ZOLVE has been enabled"
  for aside in "C/~ZOLVE.DTS" "C/~ZOLVE.IDS" "C/~ZOLVE/BACKUPS.CTS" "C/~ZOLVE/DISKS.CTS"; do
    [ -f "$machine/$aside" ] || fail "round $round: $aside was not set aside"
  done
  [ -f "$ddisk/~ZOLVE.DTS" ] || fail "round $round: D:'s catalogue was not set aside"
  # The second round sets aside what the first put in place, over what the first set aside. The
  # catalogue set aside is the live one, give or take the access stamps of the recovery's own reads,
  # so it is told from the first round's by the move-out made between the rounds.
  if [ "$round" = 1 ]; then
    cp "$machine/C/~ZOLVE.DTS" "$work/first-aside.dat"
  elif cmp -s "$machine/C/~ZOLVE.DTS" "$work/first-aside.dat"; then
    fail "round $round set aside an older catalogue"
  fi
done
step "A recovery stopped at the prompt for a volume leaves none of the files it made"
z insert A "$work/vol1.img"
note_live
recover_and_list
expect_in_log "Mount volume 2 on A:"
live_untouched

fresh_log
"$zolve" run '~DIR C:\DOCS' >>"$log" 2>&1 || fail "~DIR after recovering the set"
expect_in_log "LETTER1"
"$zolve" run '~EVICT C:\DOCS\LETTER1.TXT' < <(printf '\n\n') >>"$log" 2>&1 || fail "~EVICT after the recovery"
z insert A blank01
"$zolve" run 'TYPE C:\DOCS\LETTER1.TXT' < <(printf '\n') >/dev/null 2>&1 || true
cmp -s "$machine/C/DOCS/LETTER1.TXT" "$work/docs.expected/LETTER1.TXT" || fail "LETTER1.TXT did not come back"

step "FORMAT leaves a folder of somebody else's that holds files, and gives a diskette a new serial"
fresh_log
status=0
"$zolve" run 'FORMAT D:' < <(printf 'Y\n') >>"$log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "FORMAT D: ended with $status"
expect_in_log "it was not formatted"
same_files "$work/work.expected" "$ddisk/WORK"
z insert A "$work/vol6.img"
serial_before=$(mdir -i "$work/vol6.img" ::/ | grep 'Serial Number')
"$zolve" run 'FORMAT A:' < <(printf 'Y\n') >>"$log" 2>&1 || fail "FORMAT A:"
expect_in_log "Volume Serial Number is"
[ "$(mdir -i "$work/vol6.img" ::/ | grep 'Serial Number')" != "$serial_before" ] || fail "the serial stayed"
mdir -i "$work/vol6.img" ::/ | grep -q FILLER && fail "the formatted diskette still holds files"

step "The second stage keeps the length of the AUTOEXEC.BAT it replaces"
rems=$(mtype -i "$work/rescue.img" ::/AUTOEXEC.~~T | grep -c '^REM')
[ "$rems" = $(($(stat -c %s "$machine/C/AUTOEXEC.BAT") / 5)) ] || fail "AUTOEXEC.~~T has $rems REM lines"
mtype -i "$work/rescue.img" ::/AUTOEXEC.~~T | grep -q 'C:\\~ZOLVE\\~RESTORE D:\\\*\.\* /S/DN/RN/CN' ||
  fail "the second stage does not restore D:"

echo "disaster recovery: all steps passed"
