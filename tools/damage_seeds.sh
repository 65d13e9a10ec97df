#!/usr/bin/env bash
# Runs the seeded damage test on every core: as many seeds as asked, split into one range per core,
# each range on a machine of its own, and prints a table: the kind of damage and where, how many runs,
# how many ended with the checkers clean, how many with a repair that refused with a message, how many
# broke a rule, and the files lost (which must be 0).
#
# Usage: tools/damage_seeds.sh [SEEDS] [FIRST_SEED]     (default 500 seeds from 1)
# Every run's line, and each fault with how it ended, is in $ZOLVE_DAMAGE_LOG (default damage-seeds.log);
# `zolve_damage build/zolve --seed S` does one run again with all its output. ZOLVE_BUILD_DIR names the
# build (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

seeds=${1:-500}
first=${2:-1}
build=${ZOLVE_BUILD_DIR:-build}
log=${ZOLVE_DAMAGE_LOG:-damage-seeds.log}
runner=$build/tests/damage/zolve_damage
zolve=$(realpath "$build/zolve")
[ -x "$runner" ] || { echo "no $runner: build first" >&2; exit 2; }

jobs=$(nproc)
per=$(((seeds + jobs - 1) / jobs))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)

for ((from = first; from < first + seeds; from += per)); do
  runs=$((first + seeds - from < per ? first + seeds - from : per))
  "$runner" "$zolve" --seed "$from" --runs "$runs" --work "$work/w$from" >"$work/range-$from.txt" 2>&1 &
done
wait || true

seconds=$(($(date +%s) - start))
cat "$work"/range-*.txt >"$log"
ran=$(grep -c '^seed [0-9]*: ' "$log" || true)
faults=$(grep -c '^seed [0-9]*: FAULT' "$log" || true)
echo "ran $ran of $seeds seeds from seed $first on $jobs cores in $seconds s: $faults broke a rule"
echo
# The columns of each run's line: seed, verdict | damage | lost N | ...
awk -F' [|] ' '/^seed [0-9]*: / {
    split($1, head, ": "); verdict = head[2]; kind = $2; lost = $3; sub(/^lost /, "", lost)
    runs[kind]++; n[kind, verdict]++; lostn[kind] += lost
  }
  END {
    printf "%-40s %5s %9s %8s %7s %6s\n", "damage", "runs", "repaired", "refused", "faults", "lost"
    for (k in runs) printf "%-40s %5d %9d %8d %7d %6d\n", k, runs[k], n[k, "repaired"], n[k, "refused"], n[k, "FAULT"], lostn[k]
  }' "$log" | { read -r header; echo "$header"; sort; }
if [ "$faults" -gt 0 ]; then
  echo
  echo "the faults, by seed:"
  grep -A1 '^seed [0-9]*: FAULT' "$log" | grep -v '^--$' | sed 's/^/  /'
fi
[ "$ran" -eq "$seeds" ] && [ "$faults" -eq 0 ]
