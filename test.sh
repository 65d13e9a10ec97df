#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
ctest --test-dir "${ZOLVE_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
