# Seeds of a libFuzzer target, shared by run_fuzzers.sh and fuzz_campaign.sh
# (source this file). fuzz_seed_folder NAME DEST fills DEST with the seeds of
# target fuzz_NAME:
#   - the small fixtures kept in the repository, tests/fuzz/corpus/NAME/;
#   - the files that tests/fuzz/NAME.seeds names, as globs under the shared
#     test recordings (BW_SHARED_DIR/data/formats), when they are present.
# A seed longer than fuzz_seed_bytes (BW_FUZZ_SEED_BYTES, 64 kB) is cut to
# that length: its headers and first records are what a mutation works on,
# a reader must take a file cut short anyway, and a long input only makes
# every execution slower. fuzz_seed_bytes is also the longest input the
# fuzzer makes (-max_len).
fuzz_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fuzz_shared=${BW_SHARED_DIR:-$fuzz_here/../../../shared}/data/formats
fuzz_seed_bytes=${BW_FUZZ_SEED_BYTES:-65536}

fuzz_seed_folder() {
  local name=$1 dest=$2 pattern s
  mkdir -p "$dest"
  local sources=()
  if [ -d "$fuzz_here/corpus/$name" ]; then
    for s in "$fuzz_here/corpus/$name"/*; do [ -f "$s" ] && sources+=("$s"); done
  fi
  if [ -f "$fuzz_here/$name.seeds" ] && [ -d "$fuzz_shared" ]; then
    while read -r pattern; do
      [ -z "$pattern" ] && continue
      for s in $fuzz_shared/$pattern; do [ -f "$s" ] && sources+=("$s"); done
    done < "$fuzz_here/$name.seeds"
  fi
  local i=0
  for s in "${sources[@]}"; do
    i=$((i + 1))
    head -c "$fuzz_seed_bytes" "$s" > "$dest/$i-$(basename "$s")"
  done
}

# The address sanitizer keeps freed memory out of use for a while to catch
# late uses of it (256 MB by default): every allocation of a target then
# takes fresh pages, and faulting them in costs more than the input's own
# work. 32 MB still holds the blocks of many inputs. Set ASAN_OPTIONS to
# choose otherwise.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
