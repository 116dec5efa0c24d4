#!/bin/bash
# Installs what the build needs, builds everything and runs every test (the
# scenarios of the development menu layout among them, through the runner
# built in that layout, brindlewick-scenario-dev: only the two sources that
# read the layout are compiled a second time for it); then, when clang and
# its fuzzer runtime are installed, builds the fuzz targets and runs each for
# a few seconds (BW_FUZZ_SECONDS, 0 skips them).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} -DBW_BUILD_TESTS=ON -DBW_BUILD_BENCH=ON ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@")

FUZZ_SECONDS=${BW_FUZZ_SECONDS:-3}
if [ "$FUZZ_SECONDS" != 0 ] && command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  FUZZ_DIR=${BUILD_DIR}-fuzz
  cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_COMPILER=clang ${CMAKE_EXTRA:-} >/dev/null
  cmake --build "$FUZZ_DIR" -j"$(nproc)"
  QT_QPA_PLATFORM=offscreen tests/fuzz/run_fuzzers.sh "$(cd "$FUZZ_DIR" && pwd)" "$FUZZ_SECONDS"
else
  echo "test.sh: fuzz targets skipped (clang++ with libFuzzer not found, or BW_FUZZ_SECONDS=0)"
fi
