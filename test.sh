#!/bin/bash
# Installs what the build needs, builds everything and runs every test; then
# builds the scenario runner in the development menu layout and runs its
# scenarios; then, when clang and its fuzzer runtime are installed, builds the fuzz targets
# and runs each for a few seconds (BW_FUZZ_SECONDS, 0 skips them).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} -DBW_BUILD_TESTS=ON -DBW_BUILD_BENCH=ON ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@")

# The development menu layout: a second, small build of the scenario runner
# alone (the compiler cache serves the sources it shares with the first
# build), which runs the scenarios written for that layout,
# tests/scenarios/*_dev.scn (and paired *_dev.run1.scn ...).
DEV_DIR=${BUILD_DIR}-dev
cmake -S . -B "$DEV_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} -DBW_DEVELOPMENT_MENUS=ON -DBW_BUILD_TESTS=OFF \
      -DBW_BUILD_BENCH=OFF ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$DEV_DIR" -j"$(nproc)" --target brindlewick-scenario
dev_failed=0
shopt -s nullglob
for scn in tests/scenarios/*_dev.scn tests/scenarios/*_dev.run1.scn; do
  if QT_QPA_PLATFORM=offscreen tests/scenarios/run_scenario.sh "$DEV_DIR/bin/brindlewick-scenario" "$scn" \
       >"$DEV_DIR/$(basename "$scn" .scn).log" 2>&1; then
    echo "development layout: $(basename "$scn") passed"
  else
    echo "development layout: $(basename "$scn") FAILED (log: $DEV_DIR/$(basename "$scn" .scn).log)"
    tail -20 "$DEV_DIR/$(basename "$scn" .scn).log"
    dev_failed=1
  fi
done
shopt -u nullglob
if [ "$dev_failed" != 0 ]; then echo "test.sh: development-layout scenarios FAILED"; exit 1; fi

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
