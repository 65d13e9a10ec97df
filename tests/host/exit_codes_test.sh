#!/usr/bin/env bash
# The exit codes that docs/programs.md gives, held against what the programs really end with. Each case
# runs one command line through the real `zolve` that must end with a code, and then looks in the
# program's section of the document for a clause (up to a semicolon, a full stop or a table cell) that
# names the code and says why. A code the section lists only among the shared ones ("5, 8, 9", "the
# shared ones") is looked for in the table of shared codes.
#
# Usage: exit_codes_test.sh ZOLVE_BINARY PROGRAMS_MD
set -euo pipefail

zolve=$(realpath "$1")
doc=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
machine=$work/machine
fresh=$work/fresh
log=$work/log
export ZOLVE_MACHINE=$machine

fail() {
  echo "FAILED: $*" >&2
  echo "---- its output:" >&2
  tail -n 20 "$log" >&2 || true
  exit 1
}

# The clauses of the section whose heading names the program in backquotes, one a line.
clauses() {
  awk -v heading="\`$1\`" '/^## /{on = index($0, heading) > 0; next} on' "$doc" | tr '\n' ' ' |
    sed 's/; /\n/g; s/\. /.\n/g; s/|/\n/g'
}
names_code() { grep -Eq "(^|[^0-9])$1([^0-9]|\$)"; }

# documented PROGRAM CODE MEANING: the section names the code with that meaning, or names it as a shared
# code and the table of shared codes gives that meaning.
documented() {
  local program=$1 code=$2 meaning=$3 clause
  while IFS= read -r clause; do
    if grep -qF -- "$meaning" <<<"$clause" && names_code "$code" <<<"$clause"; then return 0; fi
  done < <(clauses "$program")
  while IFS= read -r clause; do
    local bare
    bare=$(sed 's/([^)]*)//g' <<<"$clause")
    names_code "$code" <<<"$clause" || continue
    if grep -qF "the shared ones" <<<"$clause" || grep -Eq '^ *([0-9]+ *,? *)+\.? *$' <<<"$bare"; then
      grep -E "^\| $code \|" "$doc" | grep -qF -- "$meaning" && return 0
    fi
  done < <(clauses "$program")
  return 1
}

# ends CODE PROGRAM MEANING KEYS ZOLVE_ARGUMENTS...: the command ends with the code, and the document
# gives the program that code with that meaning.
ends() {
  local code=$1 program=$2 meaning=$3 keys=$4
  shift 4
  local status=0
  printf '%b' "$keys" >"$work/keys"
  "$zolve" "$@" <"$work/keys" >"$log" 2>&1 || status=$?
  [ "$status" = "$code" ] || fail "zolve $* ended with exit code $status, not $code"
  documented "$program" "$code" "$meaning" ||
    fail "docs/programs.md does not give $program exit code $code for \"$meaning\" (zolve $*)"
  printf 'ok  %-3s %-42s %s\n' "$code" "$*" "$meaning"
}

# in_windows CODE PROGRAM MEANING COMMAND: the same for a command typed in the DOS box of Windows, which
# runs offscreen; its code is read with IF ERRORLEVEL. Skipped where this build has no Windows.
in_windows() {
  local code=$1 program=$2 meaning=$3 command=$4
  printf 'WIN\n%s\nIF ERRORLEVEL %s IF NOT ERRORLEVEL %s ECHO The code is %s\nEXIT\nEXIT\n' \
    "$command" "$code" $((code + 1)) "$code" >"$work/keys"
  QT_QPA_PLATFORM=offscreen "$zolve" boot <"$work/keys" >"$log" 2>&1 || true
  # Under Windows the first EXIT leaves the DOS box and the second the machine; without it, one is enough.
  if [ "$(grep -cxF 'C:\>EXIT' "$log")" != 2 ]; then
    echo "skipped: $command under Windows, which does not start here"
    return 0
  fi
  grep -qxF "The code is $code" "$log" || fail "$command under Windows did not end with exit code $code"
  documented "$program" "$code" "$meaning" ||
    fail "docs/programs.md does not give $program exit code $code for \"$meaning\" (under Windows)"
  printf 'ok  %-3s %-42s %s\n' "$code" "WIN, then $command" "$meaning"
}

# A machine where nothing is installed: the programs on the installation diskette find no monitor.
"$zolve" -m "$fresh" new >/dev/null
ends 8 "~DIR" "not active" '' -m "$fresh" run 'A:\~DIR C:\'
ends 8 "~SET" "not active" '' -m "$fresh" run 'A:\~SET C:\*.* /AY'
ends 1 "~INSTALL" "that \`/F\` could not open" '' -m "$fresh" run 'A:\~INSTALL /F'
ends 0 "~INSTALL" "for the usage" '' -m "$fresh" run 'A:\~INSTALL /?'
ends 9 "~INSTALL" "Invalid" '' -m "$fresh" run 'A:\~INSTALL /X'
ends 125 "zolve" "no machine" '' -m "$work/none" run 'DIR'

# The machine the rest is told to: installed, one diskette enrolled, three letters backed up.
"$zolve" new >/dev/null
mkdir -p "$machine/C/DOCS"
for i in 1 2 3; do head -c 30000 /dev/urandom | base64 >"$machine/C/DOCS/LETTER$i.TXT"; done
printf 'A:\\~INSTALL\ny\n\ny\ny\nEXIT\n' | "$zolve" boot >"$log" 2>&1 || fail "the installation"
grep -qF "Installation Complete" "$log" || fail "the installation"
"$zolve" insert A blank01 >/dev/null 2>&1 || fail "putting blank01 in A:"

ends 127 "zolve" "127 for an unknown command" '' run 'NOSUCH'
ends 0 "~ZOLVE" "\`/?\`" '' run '~ZOLVE /?'
ends 1 "~ZOLVE" "already active" '' run '~ZOLVE'
ends 2 "~RESIDE" "You don't start ~ZOLVE this way" '' run '~RESIDE'

ends 1 "~ENROL" "Ctrl-C at the insert prompt" '\n\x03' run '~ENROL A:'
ends 1 "~ENROL" "a monitored drive named" '' run '~ENROL C:'
ends 0 "~ENROL" "for the usage only" '' run '~ENROL /?'
ends 9 "~ENROL" "Invalid Parameter" '' run '~ENROL A: /X'
ends 0 "~KEEPER" "normal end" '' run '~KEEPER 1 /DA'
ends 9 "~KEEPER" "Invalid Parameter" '' run '~KEEPER 1 /Q'

ends 0 "~SET" "normal end" '' run '~SET C:\DOCS\*.* /G3'
ends 1 "~SET" "Path not Found" '' run '~SET C:\NOPE\*.* /G3'
ends 1 "~SET" "Not monitored" '' run '~SET A:\*.* /G3'
ends 0 "~BACKUP" "normal end" '\n\n' run '~BACKUP C:\DOCS\*.*'
ends 0 "~BACKUP" "legend" '' run '~BACKUP /L'
ends 9 "~EVICT" "Invalid Parameter" '' run '~EVICT C:\DOCS\*.* /T12X'
ends 0 "~EVICT" "normal end" '\n\n' run '~EVICT C:\DOCS\LETTER2.TXT'

ends 0 "~DIR" "also when nothing matched" '' run '~DIR C:\DOCS\NONE.*'
ends 1 "~DIR" "Path not Found" '' run '~DIR C:\NOPE\'
ends 9 "~DIR" "Invalid Parameter" '' run '~DIR C:\ /Z'
ends 1 "~VLIST" "\"File not found\" when no file was listed" '' run '~VLIST C:\DOCS\NONE.*'
ends 0 "~SHELF" "normal end" '' run '~SHELF /F'

# A diskette that is not given: that file is skipped and the run ends 1.
"$zolve" eject A >/dev/null 2>&1 || fail "ejecting A:"
ends 1 "~RESTORE" "any file could not be brought back" '' run '~RESTORE C:\DOCS\LETTER2.TXT'
"$zolve" insert A blank01 >/dev/null 2>&1 || fail "putting blank01 in A:"
ends 0 "~RESTORE" "normal end" '\n\n' run '~RESTORE C:\DOCS\*.* /CY'
ends 9 "~RESTORE" "Wildcards not permitted in path name" '' run '~RESTORE C:\D*\X.TXT'

ends 0 "~REN" "at least one entry was renamed" '' run '~REN C:\DOCS\LETTER1.TXT LETTERA.TXT'
ends 1 "~REN" "\"File not Found\"" '' run '~REN C:\DOCS\NONE.TXT OTHER.TXT'
ends 1 "~REN" "Generic old name implies generic new name" '' run '~REN C:\DOCS\*.TXT ONE.TXT'
ends 1 "~DEL" "\"No pending records exist\"" '' run '~DEL C:\DOCS\*.* /N'
ends 0 "~DEL" "normal end" '' run '~DEL C:\DOCS\LETTERA.TXT ALL /BY'

ends 0 "~ZAUDIT" "\"No errors found.\"" '' run '~ZAUDIT'
ends 0 "~VAUDIT" "\"No errors found.\"" '' run '~VAUDIT'
# A pool disk record with a flag bit that means nothing: an error, which ~MAUDIT reports as 2.
printf '\x01' | dd of="$machine/C/~ZOLVE/~DISKS.CTL" bs=1 seek=57 conv=notrunc status=none
ends 2 "~MAUDIT" "2 warning, error or fatal" '' run '~MAUDIT'
ends 2 "~MAUDIT" "2 warning, error or fatal" '' run '~MAUDIT /R'
ends 0 "~MAUDIT" "\"No errors found.\"" '' run '~MAUDIT'
printf 'loose' >"$machine/C/DOCS/LOOSE.TXT"
ends 3 "~XAUDIT" "3 when a file or a directory was not found" '' run '~XAUDIT'
ends 3 "~XAUDIT" "3 when a file or a directory was not found" '' run '~XAUDIT /R'
ends 0 "~XAUDIT" "\"No errors found.\"" '' run '~XAUDIT'
ends 0 "~COMPACT" "normal end" '' run '~COMPACT'
ends 9 "~COMPACT" "9" '' run '~COMPACT /Q'
in_windows 1 "~COMPACT" "This utility cannot be run under Windows" '~COMPACT'

"$zolve" insert A blank02 >/dev/null 2>&1 || fail "putting blank02 in A:"
ends 0 "~SYS" "after \"~SYS Complete\"" '\n' run '~SYS A:'
ends 1 "~RECOVER" "for the answer N" 'N\n' run 'A:\~RECOVER'
ends 0 "~RECOVER" "at a normal end" 'Y\n' run 'A:\~RECOVER'

ends 1 "ZBROWSE" "This program requires Microsoft Windows." '' run 'ZBROWSE'
(
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  ends 1 "WIN" "Without a display" '' run 'WIN'
)

echo "every exit code tried is the one docs/programs.md gives"
