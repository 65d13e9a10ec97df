#!/usr/bin/env bash
# Runs the seeded sequences of user steps on every core: as many seeds as asked, each sequence on a
# machine of its own, and prints a table of what ran and of each kind of failure with its seeds.
#
# Usage: tools/sequence_seeds.sh [SEEDS] [FIRST_SEED] [STEPS]     (default 200 seeds from 1, 40 steps)
# Each failure's seed, the fewest steps that still fail it and how to run them again are in
# $ZOLVE_SEQUENCE_LOG (default sequence-seeds.log). ZOLVE_BUILD_DIR names the build (default build);
# ZOLVE_SEQUENCE_SHRINK the seconds each failure may take to be cut down (default 300).
set -euo pipefail
cd "$(dirname "$0")/.."

seeds=${1:-200}
first=${2:-1}
steps=${3:-40}
build=${ZOLVE_BUILD_DIR:-build}
log=${ZOLVE_SEQUENCE_LOG:-sequence-seeds.log}
shrink=${ZOLVE_SEQUENCE_SHRINK:-300}
runner=$build/tests/sequence/zolve_sequence
zolve=$(realpath "$build/zolve")
[ -x "$runner" ] || { echo "no $runner: build first" >&2; exit 2; }

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)

# One seed per run of the program, so that every core stays busy to the end.
seq "$first" $((first + seeds - 1)) |
  xargs -P "$jobs" -I{} sh -c \
    '"$0" "$1" --seed {} --steps "$2" --shrink "$4" --work "$3/w{}" > "$3/seed-{}.txt" 2>&1 || true' \
    "$runner" "$zolve" "$steps" "$work" "$shrink"

seconds=$(($(date +%s) - start))
cat "$work"/seed-*.txt > "$log"
passed=$(grep -c '^seed [0-9]*: ok' "$log" || true)
failed=$(grep -c '^FAIL seed' "$log" || true)

echo "ran $seeds seeds of $steps steps from seed $first on $jobs cores in $seconds s: $passed passed, $failed failed"
grep -o 'the most memory, [0-9]* KB' "$log" | sort -t' ' -k4 -n | tail -1 | sed 's/^/peak memory of a program: /' || true
if [ "$failed" -gt 0 ]; then
  echo
  printf '%6s  %-100s %s\n' count "failure (numbers left out) / what the program said" "seeds"
  # Each failure's seed, then its kind: what failed and what the program said, without the numbers.
  awk '/^FAIL seed/ { seed = $3 } /^  kind: / { sub(/^  kind: /, ""); n[$0]++;
                                                 if (n[$0] <= 6) s[$0] = s[$0] " " seed }
       END { for (k in n) printf "%6d  %-100.100s %s\n", n[k], k, s[k] }' "$log" |
    sort -rn
  echo
  echo "the seeds, their fewest failing steps and how to run them again: $log"
fi
[ "$failed" -eq 0 ]
