#!/usr/bin/env bash
# `IgnoreProgram GREP` in ~ZOLVE.PRM, tried through the mount: `grep -r` over a folder of moved-out
# files asks for no diskette and reads the stubs as they are, while `cat` of one of them still brings
# it back whole. Exit code 77 (skipped) where there is no /dev/fuse.
#
# Usage: ignore_program_test.sh ZOLVE_BINARY
set -euo pipefail

zolve=$(realpath "$1")
if [ ! -e /dev/fuse ]; then
  echo "skipped: no /dev/fuse on this machine, so the mount is not tried"
  exit 77
fi
work=$(mktemp -d)
machine_pid=
stop() {
  if [ -n "$machine_pid" ]; then
    echo EXIT >&3 || true
    exec 3>&-
    wait "$machine_pid" || true
    machine_pid=
  fi
  if grep -qF "$work/place" /proc/mounts; then umount -l "$work/place"; fi
}
trap 'stop; rm -rf "$work"' EXIT
cd "$work"
export ZOLVE_MACHINE=$work/machine

fail() {
  echo "FAILED: $*" >&2
  tail -n 20 console.txt >&2 || true
  exit 1
}

"$zolve" new >/dev/null
mkdir machine/C/S orig
for n in 1 2 3 4; do head -c $((20000 + n * 1000)) /dev/urandom | base64 >"orig/F$n.TXT"; done
cp orig/* machine/C/S/
"$zolve" boot < <(printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n') >install.txt 2>&1 || fail "the installation"
"$zolve" insert A blank01
"$zolve" run '~ENROL A:' < <(printf '\n') >enrol.txt 2>&1 || true
"$zolve" run '~EVICT C:\S\*.*' < <(printf '\n\n') >evict.txt 2>&1 || fail "the move-out"
[ -s machine/C/S/F1.TXT ] && fail "F1.TXT was not moved out"
sed -i 's/^\* IgnoreProgram  GREP/IgnoreProgram  GREP/' machine/C/~ZOLVE/~ZOLVE.PRM
grep -q '^IgnoreProgram  GREP' machine/C/~ZOLVE/~ZOLVE.PRM || fail "no IgnoreProgram GREP line to switch on"

mkfifo keys
"$zolve" boot --mount place <keys >console.txt 2>&1 &
machine_pid=$!
exec 3>keys
for _ in $(seq 1 100); do [ -e place/C/AUTOEXEC.BAT ] && break; sleep 0.05; done
[ -e place/C/AUTOEXEC.BAT ] || fail "the mount did not come up"

# No key is typed: a diskette asked for would leave grep waiting until it is killed (a call that waits
# on the mount ends only for SIGKILL).
status=0
timeout -s KILL 30 grep -r -l . place/C >grep.txt || status=$?
[ "$status" = 0 ] || fail "grep -r ended with $status"
grep -qF AUTOEXEC.BAT grep.txt || fail "grep -r did not read the files that are present"
grep -qF place/C/S/ grep.txt && fail "grep -r read a moved-out file's data"
grep -qF "Please Mount" console.txt && fail "grep -r asked for a diskette"
[ -s machine/C/S/F1.TXT ] && fail "grep -r brought F1.TXT back"

# cat is not ignored: it waits for the popup, which Enter answers, and reads the whole file.
(while :; do printf '\n' >&3; sleep 0.05; done) &
feeder=$!
timeout -s KILL 30 cat place/C/S/F1.TXT >cat.txt || status=$?
kill "$feeder"
wait "$feeder" 2>/dev/null || true
[ "$status" = 0 ] || fail "cat ended with $status"
grep -qF "Please Mount" console.txt || fail "cat did not ask for the diskette"
cmp -s cat.txt orig/F1.TXT || fail "cat did not read F1.TXT whole"
cmp -s machine/C/S/F1.TXT orig/F1.TXT || fail "F1.TXT is not back on the disk"
echo "IgnoreProgram GREP: grep -r asked for nothing, cat brought the file back"
