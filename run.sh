#!/bin/bash
# Installs what the program needs, builds it and starts it, on the demo
# recording unless another recording is named.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Only the program is built here; the tests and benchmarks stay configured
# for ./test.sh in the same build folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target brindlewick
RECORDING=${1:-}
# The demo recording is written once, by the program itself.
if [ -z "$RECORDING" ] && [ ! -f demo/demo.tsf ]; then
  mkdir -p demo
  build/bin/brindlewick --write-demo demo/demo.tsf
fi
if [ -z "$RECORDING" ] && [ -f demo/demo.tsf ]; then RECORDING=demo/demo.tsf; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run under xvfb-run, or set QT_QPA_PLATFORM=offscreen." >&2
fi
exec build/bin/brindlewick ${RECORDING:+"$RECORDING"}
