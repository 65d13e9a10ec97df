#!/usr/bin/env bash
# The disaster, told through the `zolve` command as a person would live it: files are backed up and
# moved out on two drives, a recovery diskette is made, both hard disks are lost, the machine boots
# from the diskette, FDISK, FORMAT and SYS make the disks anew, and after the next boot the second
# stage brings every backed-up file back byte for byte; ~RESTORE /CY brings the moved-out ones.
#
# Then, on the running system: a recovery from a set of several diskettes, twice, and a wrong and a
# damaged diskette, each of which leaves the live system working.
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

# A diskette image with only `free` bytes left: the rest is taken by a file of its own.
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
mkdir -p "$machine/C/DOCS" "$machine/C/NOTES" "$ddisk/WORK/OLD"
for i in 1 2 3; do
  head -c 30000 /dev/urandom | base64 >"$machine/C/DOCS/LETTER$i.TXT"
  head -c 20000 /dev/urandom >"$ddisk/WORK/DATA$i.BIN"
done
for i in $(seq 1 400); do echo "note $i" >"$machine/C/NOTES/N$i.TXT"; done
head -c 5000 /dev/urandom >"$ddisk/WORK/OLD/ARCHIVE.DAT"
cp -a "$machine/C/DOCS" "$work/docs.expected"
cp -a "$ddisk/WORK" "$work/work.expected"
printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n' | "$zolve" boot >>"$log" 2>&1
expect_in_log "Installation Complete"

step "Backed up on C:, moved out on D: and one file of C:"
z insert A blank01
printf '\n' | "$zolve" run '~ENROL A:' >>"$log" 2>&1 || true
expect_in_log "Label ~ZOLVE    1 created"
printf '\n\n' | "$zolve" run '~BACKUP C:\DOCS\*.*' >>"$log" 2>&1 || fail "~BACKUP C:"
printf '\n\n' | "$zolve" run '~EVICT D:\WORK\*.* /S' >>"$log" 2>&1 || fail "~EVICT D:"
printf '\n\n' | "$zolve" run '~EVICT C:\DOCS\LETTER3.TXT' >>"$log" 2>&1 || fail "~EVICT C:"
[ ! -s "$machine/C/DOCS/LETTER3.TXT" ] && [ ! -s "$ddisk/WORK/DATA1.BIN" ] || fail "nothing was moved out"

step "~SYS A: writes the recovery diskette"
z insert A blank02
fresh_log
printf '\n' | "$zolve" run '~SYS A:' >>"$log" 2>&1 || fail "~SYS A:"
expect_in_log "~SYS Complete"
cp "$machine/shelf/blank02.img" "$work/rescue.img"

step "Both hard disks are lost"
rm -rf "$machine/C" "$ddisk"

step "Booted from the diskette: FDISK, FORMAT C: and D:, SYS, and the databases come back"
fresh_log
# FDISK; FORMAT C: and its own question; FORMAT D: and its own question; SYS; then the reboot request.
printf 'Y\nY\nY\nY\nY\nY\n' | "$zolve" boot --from A >>"$log" 2>&1 || true
for text in "Drive C: partitioned" "Drive D: partitioned" "Format complete" "System transferred" \
  "and Reboot your computer to begin part 2 of the recovery process"; do
  expect_in_log "$text"
done
[ -f "$machine/C/COMMAND.COM" ] && [ -f "$machine/C/~ZOLVE/~DISKS.CTL" ] && [ -f "$ddisk/~ZOLVE.IDX" ] ||
  fail "the system is not back on the hard disks"

step "The second boot: the monitor starts and ~RESTORE brings back every backed-up file"
z insert A blank01
fresh_log
printf '\n\n\n\nEXIT\n' | "$zolve" boot >>"$log" 2>&1 || fail "the second boot"
expect_in_log "~ZOLVE Release 1.0 Active"
for i in 1 2; do
  cmp -s "$machine/C/DOCS/LETTER$i.TXT" "$work/docs.expected/LETTER$i.TXT" || fail "LETTER$i.TXT is not back"
done
cmp -s "$machine/C/AUTOEXEC.BAT" "$work/rescue.img" && fail "AUTOEXEC.BAT was not put back"

step "~RESTORE /CY brings the moved-out files"
printf '\n\n' | "$zolve" run '~RESTORE C:\*.* /S/CY' >>"$log" 2>&1 || fail "~RESTORE C: /CY"
printf '\n\n' | "$zolve" run '~RESTORE D:\*.* /S/CY' >>"$log" 2>&1 || fail "~RESTORE D: /CY"
same_files "$work/docs.expected" "$machine/C/DOCS"
same_files "$work/work.expected" "$ddisk/WORK"
"$zolve" run 'EXIT' >/dev/null 2>&1 || fail "the recovered machine does not boot"

step "The utilities that were not backed up come from the installation diskette again"
z insert A install
printf '\n' | "$zolve" run 'COPY A:\~*.EXE C:\~ZOLVE' >>"$log" 2>&1 || fail "copying the utilities"
# and DOS's own programs from the recovery diskette, which carries them
z insert A "$work/rescue.img"
"$zolve" run 'MD C:\DOS' >>"$log" 2>&1 || fail "MD C:\DOS"
for program in SYS.COM FDISK.EXE FORMAT.COM; do
  "$zolve" run "COPY A:\\$program C:\\DOS" >>"$log" 2>&1 || fail "copying $program"
done

# Recovers from the diskette in A: and then lists C:\DOCS in the same session, so that a monitor left
# disabled would show: ~DIR refuses then.
printf 'A:\\~RECOVER\r\nIF ERRORLEVEL 1 ECHO The recovery was refused\r\n~DIR C:\\DOCS\r\n' >"$machine/C/CHECK.BAT"
recover_and_list() {
  fresh_log
  printf 'Y\n' | "$zolve" run 'CHECK' >>"$log" 2>&1 || true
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
next=2
answer() {
  case "$1" in
    "and press any key to continue . . .")
      "$zolve" insert A "$work/vol$next.img"
      next=$((next + 1))
      printf '\n'
      ;;
  esac
}
talk '\n' run '~SYS A:' || fail "~SYS over several volumes"
expect_in_log "~SYS Complete"
last=$((next - 1))
[ "$last" -ge 3 ] || fail "the set took only $last volumes"
expect_in_log "Label disk as VOLUME $last"

for round in 1 2; do
  z insert A "$work/vol1.img"
  if [ "$round" = 2 ]; then  # the live catalogue now differs from the one the first round set aside
    z insert A blank01
    printf '\n\n' | "$zolve" run '~EVICT C:\DOCS\LETTER2.TXT' >>"$log" 2>&1 || fail "~EVICT between the rounds"
    z insert A "$work/vol1.img"
  fi
  fresh_log
  answer() {
    case "$1" in
      "Mount volume "*)
        local v=${1#Mount volume }
        "$zolve" insert A "$work/vol${v%% *}.img"
        ;;
      "Press any key to continue . . .") printf '\n' ;;
    esac
  }
  talk 'Y\n' run 'A:\~RECOVER' || fail "~RECOVER from the set of $last volumes (round $round)"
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
fresh_log
"$zolve" run '~DIR C:\DOCS' >>"$log" 2>&1 || fail "~DIR after recovering the set"
expect_in_log "LETTER1"
printf '\n\n' | "$zolve" run '~EVICT C:\DOCS\LETTER1.TXT' >>"$log" 2>&1 || fail "~EVICT after the recovery"
z insert A blank01
printf '\n' | "$zolve" run 'TYPE C:\DOCS\LETTER1.TXT' >/dev/null 2>&1 || true
cmp -s "$machine/C/DOCS/LETTER1.TXT" "$work/docs.expected/LETTER1.TXT" || fail "LETTER1.TXT did not come back"

step "FORMAT leaves a folder of somebody else's that holds files, and gives a diskette a new serial"
fresh_log
status=0
printf 'Y\n' | "$zolve" run 'FORMAT D:' >>"$log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "FORMAT D: ended with $status"
expect_in_log "it was not formatted"
same_files "$work/work.expected" "$ddisk/WORK"
z insert A "$work/vol6.img"
serial_before=$(mdir -i "$work/vol6.img" ::/ | grep 'Serial Number')
printf 'Y\n' | "$zolve" run 'FORMAT A:' >>"$log" 2>&1 || fail "FORMAT A:"
expect_in_log "Volume Serial Number is"
[ "$(mdir -i "$work/vol6.img" ::/ | grep 'Serial Number')" != "$serial_before" ] || fail "the serial stayed"
mdir -i "$work/vol6.img" ::/ | grep -q FILLER && fail "the formatted diskette still holds files"

step "The second stage keeps the length of the AUTOEXEC.BAT it replaces"
rems=$(mtype -i "$work/rescue.img" ::/AUTOEXEC.~~T | grep -c '^REM')
[ "$rems" = $(($(stat -c %s "$machine/C/AUTOEXEC.BAT") / 5)) ] || fail "AUTOEXEC.~~T has $rems REM lines"
mtype -i "$work/rescue.img" ::/AUTOEXEC.~~T | grep -q 'C:\\~ZOLVE\\~RESTORE D:\\\*\.\* /S/DN/RN/CN' ||
  fail "the second stage does not restore D:"

echo "disaster recovery: all steps passed"
