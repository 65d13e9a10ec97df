#!/usr/bin/env bash
# A process killed in the middle of writing a diskette's file allocation table, at every write of the
# table in turn and at the write after it: a copy of a large file onto the diskette and the delete of
# another. Whatever the kill left (copies of the table that differ, a chain longer than its file, clusters
# that no file owns), the next mount of the diskette settles it before anything else is written, and
# fsck.fat then finds the diskette clean; a diskette the kill left clean is not written by its mount. The
# kill is strace's, at the n-th pwrite of the process.
#
# Usage: fat_kill_test.sh ZOLVE_BINARY
set -euo pipefail
command -v strace >/dev/null && command -v fsck.fat >/dev/null || { echo "no strace or fsck.fat: skipped"; exit 77; }

# A sanitized build runs here too, and its leak checker cannot work under strace's ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
zolve=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
z() { "$zolve" -m m "$@"; }

z new >/dev/null
head -c 300000 /dev/urandom >m/C/BIG.DAT
head -c 20000 /dev/urandom >m/C/OLD.DAT
printf 'COPY C:\\BIG.DAT A:\\BIG.DAT\r\nDEL A:\\OLD.DAT\r\n' >m/C/SWEEP.BAT
z insert A blank02 2>/dev/null
z run 'COPY C:\OLD.DAT A:\OLD.DAT' >/dev/null
cp m/shelf/blank02.img clean.img

# The writes that land in a copy of the table: after the boot sector, before the root directory.
read -r fat_start root_start < <(python3 - clean.img <<'PY'
import struct, sys
boot = open(sys.argv[1], 'rb').read(512)
sector, reserved, fats, entries, fat_sectors = struct.unpack_from('<H', boot, 11)[0], struct.unpack_from('<H', boot, 14)[0], boot[16], struct.unpack_from('<H', boot, 17)[0], struct.unpack_from('<H', boot, 22)[0]
print(reserved * sector, (reserved + fats * fat_sectors) * sector)
PY
)
strace -f -o trace.txt -e trace=pwrite64 "$zolve" -m m run 'SWEEP' >/dev/null
mapfile -t table_writes < <(grep -n 'pwrite64(' trace.txt | sed -E 's/^([0-9]+):.*, ([0-9]+)\) += .*/\1 \2/' |
  awk -v a="$fat_start" -v b="$root_start" '$2 >= a && $2 < b {print $1}')
((${#table_writes[@]} > 4)) || { echo "FAILED: only ${#table_writes[@]} writes of the table were seen"; exit 1; }

# Killed at a write of the table, the copies differ; killed at the write after it, the table names
# clusters that the file's slot does not yet account for.
mapfile -t kills < <(for n in "${table_writes[@]}"; do echo "$n"; echo $((n + 1)); done | sort -nu)

differed=0
unclean=0
for n in "${kills[@]}"; do
  cp clean.img m/shelf/blank02.img
  (strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when="$n" \
    "$zolve" -m m run 'SWEEP' >/dev/null 2>&1) 2>/dev/null || true
  clean_before=yes
  fsck.fat -n m/shelf/blank02.img >before.txt 2>&1 || clean_before=no
  grep -qiE "differ|reclaim|truncat|lost" before.txt && clean_before=no
  cp m/shelf/blank02.img killed.img
  z run 'DIR A:' >/dev/null
  if [ "$clean_before" = yes ]; then
    cmp -s killed.img m/shelf/blank02.img || { echo "FAILED: the mount changed a clean disk (write $n)"; exit 1; }
    continue
  fi
  unclean=$((unclean + 1))
  grep -q "FATs differ" before.txt && differed=$((differed + 1))
  if ! fsck.fat -n m/shelf/blank02.img >after.txt 2>&1 || grep -qiE "differ|reclaim|truncat|lost" after.txt; then
    echo "FAILED: killed at write $n of the run, the diskette stays unclean after its next mount:"
    cat before.txt after.txt
    exit 1
  fi
done
((differed > 0)) || { echo "FAILED: no kill left the two tables differing; the sweep missed the write"; exit 1; }
((unclean > differed)) || { echo "FAILED: no kill left a chain or clusters the files do not account for"; exit 1; }
echo "ok  ${#kills[@]} kills at a write of the table or the one after: $unclean left the diskette unclean"
echo "    ($differed with its copies differing), and the next mount settled each"
