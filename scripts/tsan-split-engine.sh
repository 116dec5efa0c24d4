#!/bin/bash
# Builds the principal-component and split-engine tests with the thread
# sanitizer (clang with its OpenMP runtime; the Archer tool tells the
# sanitizer what OpenMP synchronises) and runs them. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_SANITIZE_THREAD=ON \
  -DBW_BUILD_BENCH=OFF ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-4}" --target test_clustering test_templates
archer=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | head -1)
if [ -z "$archer" ]; then echo "libarcher.so not found (package libomp-dev)"; exit 2; fi
export OMP_TOOL_LIBRARIES=$archer
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1 exitcode=66"
export QT_QPA_PLATFORM=offscreen
"$BUILD_DIR"/bin/test_clustering
"$BUILD_DIR"/bin/test_templates
