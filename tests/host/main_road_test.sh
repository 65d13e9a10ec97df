#!/usr/bin/env bash
# The first look that run.sh gives, after a first run that was stopped in the middle of the installer:
# the next run installs the system and shows the main road, and the run after it only boots.
#
# Usage: main_road_test.sh ZOLVE_BINARY
set -euo pipefail

zolve=$(realpath "$1")
road=$(dirname "$(realpath "$0")")/../../tools/main_road.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
machine=$work/machine

fail() {
  echo "FAILED: $*" >&2
  cat "$work/said" >&2 || true
  exit 1
}

"$zolve" -m "$machine" new >/dev/null
# The input ends at the installer's AUTOEXEC.BAT question: from there every key is Ctrl-C.
"$zolve" -m "$machine" boot < <(printf 'A:\\~INSTALL\ny\n\n') >/dev/null 2>&1 || true
[ -f "$machine/C/~ZOLVE/~ZOLVE.PRM" ] && fail "the stopped installer wrote its parameter file"

"$road" "$zolve" "$machine" </dev/null >"$work/said" 2>&1 || fail "the main road ended with $?"
grep -q "is not installed on the machine at $machine (its first run was stopped): installing it now" "$work/said" ||
  fail "the run did not say that it installs"
grep -q "Installation Complete" "$work/said" || fail "the installer did not complete"
grep -q "LETTER1.TXT is back, byte for byte." "$work/said" || fail "the main road did not reach its end"
echo "ok  a stopped first run is installed by the next"

"$road" "$zolve" "$machine" </dev/null >"$work/said" 2>&1 || fail "the second run ended with $?"
grep -q "is installed on the machine at $machine: booting it" "$work/said" || fail "the second run did not say so"
grep -q "Installing" "$work/said" && fail "the second run installed again"
echo "ok  an installed machine is only booted"
