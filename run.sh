#!/usr/bin/env bash
# Installs what is missing, builds, makes ./machine if there is none, and boots it.
#
# A new machine is shown the main road first: the system is installed with its own installer, a
# diskette is enrolled into the pool, sample files are moved out onto it, and one of them comes back
# the moment a program opens it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh >&2
zolve="$PWD/${ZOLVE_BUILD_DIR:-build}/zolve"
machine=${ZOLVE_MACHINE:-$PWD/machine}
export ZOLVE_MACHINE=$machine

say() { printf '\n== %s\n' "$*"; }

show_main_road() {
  "$zolve" new
  samples=$machine/C/SAMPLES
  mkdir -p "$samples"
  for n in 1 2 3; do
    # DOS text: each line ends in CR LF.
    for line in $(seq 1 800); do printf 'Sample letter %s, line %s: the quick brown fox jumps over the lazy dog.\r\n' "$n" "$line"; done \
      > "$samples/LETTER$n.TXT"
  done
  head -c 60000 /dev/urandom > "$samples/NOISE.DAT"
  cp "$samples/LETTER1.TXT" "$machine/.letter1.expected"

  say "Installing ~ZOLVE from the diskette in A: (A:\\~INSTALL)"
  printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n' | "$zolve" boot | tail -n 8

  say "Enrolling a blank diskette into the pool (~ENROL A:)"
  "$zolve" insert A blank01
  printf '\n' | "$zolve" run '~ENROL A:' || true

  say "Moving the samples out (~EVICT C:\\SAMPLES\\*.*)"
  before=$(du -sb "$samples" | cut -f1)
  printf '\n\n' | "$zolve" run '~EVICT C:\SAMPLES\*.*'
  after=$(du -sb "$samples" | cut -f1)
  echo "C:\\SAMPLES took $before bytes on the Linux disk; now it takes $after."

  say "Opening LETTER1.TXT brings it back (the popup asks for the diskette; Enter answers it)"
  printf '\n' | "$zolve" run 'TYPE C:\SAMPLES\LETTER1.TXT' 2>&1 | tail -n 3
  if cmp -s "$machine/C/SAMPLES/LETTER1.TXT" "$machine/.letter1.expected"; then
    echo "LETTER1.TXT is back, byte for byte."
  else
    echo "LETTER1.TXT did not come back as it was." >&2
    exit 1
  fi
  rm -f "$machine/.letter1.expected"
}

[ -d "$machine" ] || show_main_road

if [ -t 0 ] && [ -t 1 ]; then
  cat <<'TEXT'

== The machine is yours. Things to try at the prompt:
   ~DIR C:\SAMPLES /S          what the catalogue knows of each file
   TYPE C:\SAMPLES\LETTER2.TXT  brings another file back
   ~SHELF                      the pool's diskettes
   EXIT                        leaves the machine (F2 changes the diskette at any prompt)
TEXT
  exec "$zolve" boot "$@"
fi
exit 0
