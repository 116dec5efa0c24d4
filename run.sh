#!/bin/bash
# Installs what the program needs, builds it and starts it from this folder,
# where it keeps its settings and state files. A recording named is taken
# relative to the folder the command was typed in. Without one, the program
# is given the demo recording, unless a state saved at the last exit
# (bw_restart.sav) waits here: then it offers to resume that state.
set -euo pipefail
RECORDING=${1:-}
if [ -n "$RECORDING" ] && [ "${RECORDING#/}" = "$RECORDING" ]; then RECORDING="$PWD/$RECORDING"; fi
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Only the program is built here; the tests and benchmarks stay configured
# for ./test.sh in the same build folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target brindlewick
# The demo recording is written once, by the program itself.
if [ -z "$RECORDING" ] && [ ! -f demo/demo.tsf ]; then
  mkdir -p demo
  build/bin/brindlewick --write-demo demo/demo.tsf
fi
# A recording named on the command line is opened without the offer of a
# saved state: the demo is named only when there is none to offer.
if [ -z "$RECORDING" ] && [ -f demo/demo.tsf ] && [ ! -e bw_restart.sav ]; then RECORDING=demo/demo.tsf; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run under xvfb-run, or set QT_QPA_PLATFORM=offscreen." >&2
fi
exec build/bin/brindlewick ${RECORDING:+"$RECORDING"}
