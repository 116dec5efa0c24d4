# The command line of run_fuzzers.sh and fuzz_campaign.sh (source this file
# after setting fuzz_program to the script's name, as its messages begin).
# A word the script cannot use ends it with exit code 2 and the reason; a
# script never runs fewer targets than it was asked to run.

# Prints the script's usage, the comment block at its top, without "# ".
fuzz_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# -h or --help in any place: the usage, exit code 0.
fuzz_usage_when_asked() {
  local word
  for word in "$@"; do
    case $word in
      -h|--help) fuzz_usage; exit 0 ;;
    esac
  done
}

fuzz_refuse() {
  echo "$fuzz_program: $*" >&2
  exit 2
}

fuzz_refuse_with_usage() {
  echo "$fuzz_program: $*" >&2
  fuzz_usage >&2
  exit 2
}

# fuzz_whole_number VARIABLE WHAT VALUE LEAST: VALUE must be a whole number
# of at least LEAST (written in decimal, at most nine digits); VARIABLE
# (a name this script gives, never a word of the command line) takes it.
fuzz_whole_number() {
  local variable=$1 what=$2 value=$3 least=$4
  if ! [[ $value =~ ^[0-9]{1,9}$ ]] || [ $((10#$value)) -lt "$least" ]; then
    fuzz_refuse "$what takes a whole number from $least up, not \"$value\""
  fi
  printf -v "$variable" '%d' $((10#$value))
}

# fuzz_build_folder DIR: fuzz_build is DIR made absolute (a relative one
# names a folder under the one the command was typed in).
fuzz_build_folder() {
  [ -d "$1" ] || fuzz_refuse "no build folder $1"
  fuzz_build=$(cd -- "$1" && pwd) || fuzz_refuse "no build folder $1"
}

# fuzz_choose_targets BUILD [TARGET...]: fuzz_targets holds the targets
# named, each an executable BUILD/bin/fuzz_*, or without names every one
# the build has; none, or a name that is not one of them, is refused.
fuzz_choose_targets() {
  local build=$1 t f
  shift
  fuzz_targets=()
  if [ $# -eq 0 ]; then
    for f in "$build"/bin/fuzz_*; do [ -f "$f" ] && [ -x "$f" ] && fuzz_targets+=("$(basename "$f")"); done
    [ ${#fuzz_targets[@]} -gt 0 ] || fuzz_refuse "no fuzz targets in $build/bin"
    return 0
  fi
  for t in "$@"; do
    case $t in
      fuzz_ | */*) fuzz_refuse "$t is no fuzz target name" ;;
      fuzz_*) ;;
      *) fuzz_refuse "$t is no fuzz target name (the targets are named fuzz_*)" ;;
    esac
    [ -f "$build/bin/$t" ] && [ -x "$build/bin/$t" ] || fuzz_refuse "no target $t in $build/bin"
    for f in "${fuzz_targets[@]}"; do
      [ "$f" != "$t" ] || fuzz_refuse "$t is named twice"
    done
    fuzz_targets+=("$t")
  done
}
