#!/usr/bin/env bash
# Installs what is missing, builds, makes ./machine if there is none, and boots it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh >&2
zolve="${ZOLVE_BUILD_DIR:-build}/zolve"
[ -d machine ] || "$zolve" new
exec "$zolve" boot "$@"
