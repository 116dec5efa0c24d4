#!/bin/bash
# Runs every libFuzzer target of a fuzz build for a few seconds each:
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS] [TARGET...]
# SECONDS (default 3) is a whole number of seconds per target; TARGETs
# name targets of BUILD_DIR/bin (fuzz_*), by default every one there.
# A build folder without targets, or a TARGET it does not have, is refused
# (exit code 2); -h or --help prints this text.
# Seeds: see fuzz_seeds.sh. New inputs go to a scratch corpus, never into
# the repository. Exits non-zero when a target finds a crash, a leak,
# undefined behaviour, a time-out or an allocation above the limits. For a
# long run with a corpus kept between runs and a summary per target, see
# fuzz_campaign.sh.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fuzz_seeds.sh"
fuzz_program=run_fuzzers
source "$here/fuzz_command_line.sh"
fuzz_usage_when_asked "$@"
if [ $# -eq 0 ]; then
  fuzz_refuse_with_usage "no build folder given"
fi
# A relative build folder names one under the folder the command was typed
# in: made absolute before the targets run in their scratch folders.
fuzz_build_folder "$1"
build=$fuzz_build
# Each target runs for SECONDS: 0 would be libFuzzer's "no time limit".
seconds=3
[ $# -ge 2 ] && fuzz_whole_number seconds SECONDS "$2" 1
shift 2 2>/dev/null || shift $#
fuzz_choose_targets "$build" "$@"
targets=("${fuzz_targets[@]}")
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  scratch=$(mktemp -d)
  mkdir -p "$scratch/new"
  fuzz_seed_folder "$name" "$scratch/seeds"
  echo "fuzz: $t for ${seconds}s ($(ls "$scratch/seeds" | wc -l) seeds)"
  if ! (cd "$scratch" && "$build/bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -max_len="$fuzz_seed_bytes" -print_final_stats=1 "$scratch/new" "$scratch/seeds" \
        >"$scratch/log" 2>&1); then
    echo "fuzz: $t FAILED"; tail -60 "$scratch/log"; status=1
  else
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|cov:" "$scratch/log" | tail -3
  fi
  rm -rf "$scratch"
done
exit $status
