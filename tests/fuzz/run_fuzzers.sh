#!/bin/bash
# Runs every libFuzzer target of a fuzz build for a few seconds each:
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS] [TARGET...]
# Seeds: tests/fuzz/corpus/<target>/ (small fixtures kept in the repository)
# and the files that <target>.seeds names, as globs under the shared test
# recordings (../shared/data/formats), when they are present. New inputs go
# to a scratch corpus, never into the repository. Exits non-zero when a
# target finds a crash, a leak, undefined behaviour or a time-out.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
seconds=${2:-3}
shift 2 2>/dev/null || shift $#
shared=${BW_SHARED_DIR:-$here/../../../shared}/data/formats
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/bin/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  scratch=$(mktemp -d)
  seeds=()
  [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
  if [ -f "$here/$name.seeds" ] && [ -d "$shared" ]; then
    seeddir=$(mktemp -d)
    while read -r pattern; do
      [ -z "$pattern" ] && continue
      for s in $shared/$pattern; do
        # Seeds above 4 MB only slow the run down.
        [ -f "$s" ] && [ "$(stat -c %s "$s")" -le 4194304 ] && cp "$s" "$seeddir/"
      done
    done < "$here/$name.seeds"
    seeds+=("$seeddir")
  fi
  echo "fuzz: $t for ${seconds}s (seeds: ${seeds[*]:-none})"
  if ! (cd "$scratch" && "$build/bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
        -max_len=4194304 -print_final_stats=1 "$scratch" "${seeds[@]}" >"$scratch/log" 2>&1); then
    echo "fuzz: $t FAILED"; tail -60 "$scratch/log"; status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$scratch/log" | tail -2
  fi
  rm -rf "$scratch" ${seeddir:-}
  unset seeddir
done
exit $status
