#!/usr/bin/env bash
# Shared by test.sh and run.sh: installs the Debian packages the build needs, then builds.
set -euo pipefail

packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libcli11-dev libfuse3-dev fuse3
          mtools dosfstools strace clang-format python3 gzip diffutils dar
          qt6-base-dev xvfb xauth x11-utils poppler-utils fonts-dejavu-core)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_dir=${ZOLVE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${ZOLVE_BUILD_TYPE:-Release}" ${ZOLVE_CMAKE_FLAGS:-} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
