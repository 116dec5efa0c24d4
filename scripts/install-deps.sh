#!/bin/bash
# Installs the Debian packages the build needs, once; quiet when all are there.
set -euo pipefail
PKGS="g++ clang libclang-rt-14-dev libomp-dev cmake make pkg-config qt6-base-dev libgl-dev libxkbcommon-dev libhdf5-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth python3-pandas"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  echo "Installing:$missing" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
fi
