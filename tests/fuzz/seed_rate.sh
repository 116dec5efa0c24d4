#!/bin/bash
# Executions per second of libFuzzer targets on their seed corpus, as fixed
# work: every seed (fuzz_seeds.sh, cut to BW_FUZZ_SEED_BYTES) is run over
# and over, without mutation, for about SECONDS per target, one process on
# one core. Unlike the rate a fuzzing run prints, which follows whatever
# inputs the fuzzer happens to find, this figure is the same from one run
# to the next on a quiet machine.
#
#   tests/fuzz/seed_rate.sh BUILD_DIR [--seconds S] [--cpu N] [TARGET...]
#
# Without TARGETs every bin/fuzz_* of the build is measured. Prints per
# target the seeds, the executions, the seconds and the executions per
# second (the process's start-up left out).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=0}
source "$here/fuzz_seeds.sh"

build=${1:?build folder}
shift
build=$(cd "$build" && pwd)
seconds=10
cpu=""
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/bin/fuzz_*; do targets+=("$(basename "$t")"); done
fi
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-24s %6s %10s %8s %10s\n' target seeds executions seconds exec/s
for t in "${targets[@]}"; do
  t=${t#fuzz_}
  bin=$build/bin/fuzz_$t
  [ -x "$bin" ] || { echo "no target $bin" >&2; continue; }
  seeds=$work/$t
  fuzz_seed_folder "$t" "$seeds"
  files=("$seeds"/*)
  n=${#files[@]}
  [ "$n" -gt 0 ] && [ -f "${files[0]}" ] || { printf '%-24s %6s\n' "$t" 0; continue; }
  # One pass to see how long a pass takes, then as many passes as fill the
  # time: given files, a target runs each of them -runs times in a row and
  # prints the milliseconds they took together.
  "${pin[@]}" "$bin" -runs=1 "${files[@]}" > "$work/log" 2>&1 ||
    { echo "$t failed on its seeds:" >&2; cat "$work/log" >&2; continue; }
  one=$(awk '/^Executed .* in [0-9]+ ms$/ { ms += $(NF - 1) } END { print ms + 1 }' "$work/log")
  passes=$(( seconds * 1000 / one ))
  [ "$passes" -lt 1 ] && passes=1
  "${pin[@]}" "$bin" -runs=$passes "${files[@]}" > "$work/log" 2>&1 ||
    { echo "$t failed on its seeds:" >&2; cat "$work/log" >&2; continue; }
  ms=$(awk '/^Executed .* in [0-9]+ ms$/ { ms += $(NF - 1) } END { print ms }' "$work/log")
  runs=$((passes * n))
  printf '%-24s %6d %10d %8.2f %10.0f\n' "$t" "$n" "$runs" "$(echo "$ms / 1000" | bc -l)" \
    "$(echo "$runs * 1000 / ($ms + 0.5)" | bc -l)"
done
