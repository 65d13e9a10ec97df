#!/usr/bin/env bash
# Installs what is missing, builds, makes ./machine if there is none, installs the system on it if it is
# not installed (also after a first run that was stopped), and boots it.
#
# A machine without the system is shown the main road first (tools/main_road.sh): the system is
# installed with its own installer, a diskette is enrolled into the pool, sample files are moved out
# onto it, and one of them comes back the moment a program opens it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh >&2
zolve="$PWD/${ZOLVE_BUILD_DIR:-build}/zolve"
machine=${ZOLVE_MACHINE:-$PWD/machine}
export ZOLVE_MACHINE=$machine

tools/main_road.sh "$zolve" "$machine"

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
