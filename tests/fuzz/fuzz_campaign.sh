#!/bin/bash
# A long fuzzing campaign over the libFuzzer targets of a fuzz build (see
# test.sh for the build), with a corpus per target kept between campaigns
# and a summary per target at the end:
#
#   tests/fuzz/fuzz_campaign.sh BUILD_DIR [options] [TARGET...]
#     --runs N        executions per target (default 1000000)
#     --seconds S     stop a target after S seconds instead (0: no time limit)
#     --jobs J        targets run side by side (default 2)
#     --workers W     processes per target sharing its corpus (default 1): the
#                     runs are split between them and their figures summed
#     --out DIR       campaign folder (default BUILD_DIR/fuzz-campaign)
#     --rss-mb M      resident memory a target may reach (default 2048)
#     --malloc-mb M   largest single allocation (default 512)
#
# Without TARGETs every bin/fuzz_* of the build runs. A build folder without
# targets, a TARGET it does not have, an option without its value (none, an
# empty word or another option), a number that is not a whole one or a DIR
# that cannot be made, entered or written in (a file of that name, a path
# through a file) is refused (exit code 2) before anything runs; -h or
# --help prints this text. For each target, DIR holds
# TARGET/corpus (the inputs that found new coverage; the next campaign
# starts from them and the seeds of fuzz_seeds.sh), TARGET/artifacts (the
# input of each crash, leak, time-out or over-limit allocation, named
# crash-*, leak-*, timeout-*, oom-*; the findings counted are the ones of
# this campaign), TARGET/log and TARGET/summary.
# The table at the end gives per target the executions, executions per
# second, the coverage (edges "cov" and features "ft" that libFuzzer counts),
# the corpus size, the peak resident memory and the findings. Exits non-zero
# when any target found something or did not run to its end. A developer
# starts it and comes back later; to follow it: tail -f DIR/*/log.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A campaign runs many inputs a second: the sanitizer records no allocation
# stacks (a finding is re-run with them: BUILD/bin/TARGET ARTIFACT).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=0}
# Each process is one core's worth of fuzzing: its parallel loops run on
# one thread (processes of a thread per core each would spend their time
# waiting for one another). An OMP_NUM_THREADS given by the caller stands.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
source "$here/fuzz_seeds.sh"

fuzz_program=fuzz_campaign
source "$here/fuzz_command_line.sh"
fuzz_usage_when_asked "$@"
runs=1000000
seconds=0
jobs=2
workers=1
out=
rss_mb=2048
malloc_mb=512
build=
names=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs|--seconds|--jobs|--workers|--out|--rss-mb|--malloc-mb)
      # The next word is the value, unless there is none, it is empty or it
      # is one of these options itself.
      case ${2-} in
        ""|--runs|--seconds|--jobs|--workers|--out|--rss-mb|--malloc-mb) fuzz_refuse "$1 needs a value" ;;
      esac
      case $1 in
        --runs) fuzz_whole_number runs --runs "$2" 1 ;;
        --seconds) fuzz_whole_number seconds --seconds "$2" 0 ;;
        --jobs) fuzz_whole_number jobs --jobs "$2" 1 ;;
        --workers) fuzz_whole_number workers --workers "$2" 1 ;;
        --out) out=$2 ;;
        --rss-mb) fuzz_whole_number rss_mb --rss-mb "$2" 1 ;;
        --malloc-mb) fuzz_whole_number malloc_mb --malloc-mb "$2" 1 ;;
      esac
      shift 2 ;;
    -*) fuzz_refuse "unknown option $1" ;;
    *)
      # The first word that is no option is the build folder, the others
      # name targets.
      if [ -z "$build" ]; then
        fuzz_build_folder "$1"
        build=$fuzz_build
      else
        names+=("$1")
      fi
      shift ;;
  esac
done
if [ -z "$build" ]; then
  fuzz_refuse_with_usage "no build folder given"
fi
# Every target named is checked before the first one starts: a campaign
# runs all of them or none.
fuzz_choose_targets "$build" "${names[@]}"
targets=("${fuzz_targets[@]}")
[ -n "$out" ] || out=$build/fuzz-campaign
# The campaign folder is made and entered before any target runs: what is
# in the way refuses the campaign, naming the reason.
if [ -e "$out" ] && [ ! -d "$out" ]; then
  fuzz_refuse "cannot make the campaign folder $out: a file of that name is there"
fi
if ! why=$(mkdir -p -- "$out" 2>&1); then
  fuzz_refuse "cannot make the campaign folder $out: ${why##*: }"
fi
if ! entered=$(cd -- "$out" 2>&1 && pwd) || [ -z "$entered" ]; then
  fuzz_refuse "cannot enter the campaign folder $out: ${entered##*: }"
fi
[ -w "$entered" ] || fuzz_refuse "cannot write in the campaign folder $out"
out=$entered

# One target: fuzzes, then writes TARGET/summary as one line of fields.
run_target() {
  local t=$1 name=${1#fuzz_}
  local dir=$out/$t
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -rf "$dir/seeds" "$dir/summary"
  touch "$dir/.started"
  fuzz_seed_folder "$name" "$dir/seeds"
  local limit=(-runs="$(( (runs + workers - 1) / workers ))")
  [ "$seconds" != 0 ] && limit+=(-max_total_time="$seconds")
  local start=$SECONDS
  rm -f "$dir"/fuzz-*.log "$dir/log"
  if [ "$workers" -gt 1 ]; then
    # libFuzzer's jobs: each worker writes fuzz-N.log and takes up the
    # inputs the others add to the shared corpus.
    (cd "$dir" && "$build/bin/$t" "${limit[@]}" -jobs="$workers" -workers="$workers" -timeout=20 \
       -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" -max_len="$fuzz_seed_bytes" -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$dir/seeds" >"$dir/log" 2>&1)
  else
    (cd "$dir" && "$build/bin/$t" "${limit[@]}" -timeout=20 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" \
       -max_len="$fuzz_seed_bytes" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
       "$dir/corpus" "$dir/seeds" >"$dir/log" 2>&1)
  fi
  local rc=$?
  local elapsed=$((SECONDS - start))
  local logs=("$dir/log") execs rate rss cov ft corpus found
  [ "$workers" -gt 1 ] && logs=("$dir"/fuzz-*.log)
  # Executions and rates add up over the workers; memory and coverage are
  # the largest any worker reached.
  execs=$(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {if (NR) print s}')
  rate=$(cat "${logs[@]}" | sed -n 's/^stat::average_exec_per_sec: *//p' | awk '{s += $1} END {if (NR) print s}')
  rss=$(cat "${logs[@]}" | sed -n 's/^stat::peak_rss_mb: *//p' | sort -n | tail -1)
  cov=$(cat "${logs[@]}" | grep -o 'cov: [0-9]*' | cut -d' ' -f2 | sort -n | tail -1)
  ft=$(cat "${logs[@]}" | grep -o 'ft: [0-9]*' | cut -d' ' -f2 | sort -n | tail -1)
  corpus=$(find "$dir/corpus" -type f | wc -l)
  found=$(find "$dir/artifacts" -type f -newer "$dir/.started" | wc -l)
  echo "$t ${execs:--} ${rate:--} ${cov:--} ${ft:--} $corpus ${rss:--} $found $rc ${elapsed}" >"$dir/summary"
}

echo "fuzz campaign: ${#targets[@]} targets, $runs runs$([ "$seconds" != 0 ] && echo " or ${seconds}s") each," \
     "$jobs at a time, $workers process(es) each, in $out"
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "fuzz campaign: $t started $(date +%H:%M:%S)"
  run_target "$t" &
  running=$((running + 1))
done
wait

status=0
printf '\n%-26s %12s %8s %7s %8s %7s %8s %9s %8s\n' target executions exec/s cov ft corpus rss_mb findings seconds
for t in "${targets[@]}"; do
  if [ ! -f "$out/$t/summary" ]; then
    status=1
    echo "  $t: did not run to its end (no summary); see $out/$t/log"
    continue
  fi
  read -r name execs rate cov ft corpus rss found rc elapsed <"$out/$t/summary"
  printf '%-26s %12s %8s %7s %8s %7s %8s %9s %8s\n' "$name" "$execs" "$rate" "$cov" "$ft" "$corpus" "$rss" "$found" \
         "$elapsed"
  if [ "$found" != 0 ] || [ "$rc" != 0 ]; then
    status=1
    echo "  $name: exit code $rc; findings in $out/$t/artifacts; see $out/$t/log"
  fi
done
exit $status
