#!/usr/bin/env bash
# Makes the machine ready for a first look: makes it when there is none, installs the system with its
# own installer when it is not installed, and then shows the main road: a diskette is enrolled into the
# pool, sample files are moved out onto it, and one of them comes back the moment a program opens it.
# A machine where the system is installed is left as it is.
#
# It decides on whether the system is installed, not on whether the folder exists: a first run stopped
# in the middle of the installer leaves a machine without it, and the next run installs it.
#
# Usage: main_road.sh ZOLVE_BINARY MACHINE
set -euo pipefail
zolve=$1
machine=$2
export ZOLVE_MACHINE=$machine

say() { printf '\n== %s\n' "$*"; }

# The installer's last step puts the activator into AUTOEXEC.BAT.
installed() {
  [ -f "$machine/C/~ZOLVE/~ZOLVE.PRM" ] && grep -qiF '\~ZOLVE /P' "$machine/C/AUTOEXEC.BAT" 2>/dev/null
}

# The files of an installation: the installer would ask whether to delete them, with every file that
# is Zolved-Out. That is for the user to answer, at the prompt.
left_by_an_installation() {
  local file
  for file in C/~ZOLVE/~ZOLVE.PRM C/~ZOLVE/~BACKUPS.CTL C/~ZOLVE/~DISKS.CTL C/~ZOLVE.DAT C/~ZOLVE.IDX; do
    [ -f "$machine/$file" ] || return 1
  done
}

if installed; then
  say "~ZOLVE is installed on the machine at $machine: booting it"
  exit 0
fi
if [ -f "$machine/machine.ini" ] && left_by_an_installation; then
  say "The machine at $machine holds ~ZOLVE's files, but AUTOEXEC.BAT does not start it: booting it;"
  echo "   A:\\~INSTALL at the prompt installs it again, and asks before it deletes anything."
  exit 0
fi

if [ -f "$machine/machine.ini" ]; then
  say "~ZOLVE is not installed on the machine at $machine (its first run was stopped): installing it now"
else
  say "Making a new machine at $machine"
  "$zolve" new
fi

samples=$machine/C/SAMPLES
mkdir -p "$samples"
for n in 1 2 3; do
  [ -f "$samples/LETTER$n.TXT" ] && continue
  # DOS text: each line ends in CR LF.
  for line in $(seq 1 800); do printf 'Sample letter %s, line %s: the quick brown fox jumps over the lazy dog.\r\n' "$n" "$line"; done \
    > "$samples/LETTER$n.TXT"
done
[ -f "$samples/NOISE.DAT" ] || head -c 60000 /dev/urandom > "$samples/NOISE.DAT"
expected=$(mktemp)
trap 'rm -f "$expected"' EXIT
cp "$samples/LETTER1.TXT" "$expected"

say "Installing ~ZOLVE from the diskette in A: (A:\\~INSTALL)"
"$zolve" insert A install >/dev/null
"$zolve" boot < <(printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n') | tail -n 8
installed || { echo "The installation did not complete; run A:\\~INSTALL at the prompt." >&2; exit 1; }

say "Enrolling a blank diskette into the pool (~ENROL A:)"
"$zolve" insert A blank01
"$zolve" run '~ENROL A:' < <(printf '\n') || true

say "Moving the samples out (~EVICT C:\\SAMPLES\\*.*)"
before=$(du -sb "$samples" | cut -f1)
"$zolve" run '~EVICT C:\SAMPLES\*.*' < <(printf '\n\n')
after=$(du -sb "$samples" | cut -f1)
echo "C:\\SAMPLES took $before bytes on the Linux disk; now it takes $after."

say "Opening LETTER1.TXT brings it back (the popup asks for the diskette; Enter answers it)"
"$zolve" run 'TYPE C:\SAMPLES\LETTER1.TXT' < <(printf '\n') 2>&1 | tail -n 3
if cmp -s "$machine/C/SAMPLES/LETTER1.TXT" "$expected"; then
  echo "LETTER1.TXT is back, byte for byte."
else
  echo "LETTER1.TXT did not come back as it was." >&2
  exit 1
fi
