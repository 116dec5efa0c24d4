#!/bin/bash
# The commands the README and docs/scenarios.md give, run in a fresh
# temporary folder that goes at the end:
#   run_sh SOURCE_DIR           ./run.sh names the demo only when no state saved for
#                               the next start waits in the program's folder, and a
#                               recording named relative to the folder typed in
#   fuzzers SOURCE_DIR          tests/fuzz/run_fuzzers.sh takes a relative build folder
#   scenario_folder RUNNER      brindlewick-scenario without --program-folder removes
#                               the temporary folder it made, however the run ends
#                               (passed, failed, crashed, ended by SIGTERM)
#   check_start_up PROGRAM      brindlewick --check-start-up asks nothing and leaves
#                               the restart and autorecover files as they are
set -u
what=${1:?case}
arg=${2:?source folder or program}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

case "$what" in
  run_sh)
    # run.sh in a copy of the repository whose installer, build and program
    # stand in for the real ones: the program says where it runs and what it
    # was given.
    repo=$tmp/repo
    mkdir -p "$repo/scripts" "$repo/build/bin" "$tmp/data" "$tmp/tools"
    cp "$arg/run.sh" "$repo/run.sh"
    printf '#!/bin/bash\nexit 0\n' >"$repo/scripts/install-deps.sh"
    printf '#!/bin/bash\nexit 0\n' >"$tmp/tools/cmake"
    cat >"$repo/build/bin/brindlewick" <<'EOF'
#!/bin/bash
if [ "${1:-}" = "--write-demo" ]; then mkdir -p "$(dirname "$2")" && echo demo >"$2"; exit 0; fi
echo "folder=$PWD"
echo "arguments=$#:${1:-}"
EOF
    chmod +x "$repo/run.sh" "$repo/scripts/install-deps.sh" "$tmp/tools/cmake" "$repo/build/bin/brindlewick"
    export PATH="$tmp/tools:$PATH" QT_QPA_PLATFORM=offscreen
    # typed-in folder | restart file | arguments | the program's arguments
    check() {
      local from=$1 restart=$2 expected=$3
      shift 3
      rm -f "$repo/bw_restart.sav"
      [ "$restart" = yes ] && echo state >"$repo/bw_restart.sav"
      local out
      out=$(cd "$from" && "$@" 2>/dev/null) || fail "$* in $from: exit code $?"
      grep -qx "folder=$repo" <<<"$out" || fail "$* in $from: the program did not start in $repo: $out"
      grep -qxF "arguments=$expected" <<<"$out" || fail "$* in $from (restart file: $restart): $out, not arguments=$expected"
    }
    check "$tmp/data" no "1:demo/demo.tsf" "$repo/run.sh"
    check "$tmp/data" yes "0:" "$repo/run.sh"
    check "$repo" yes "0:" ./run.sh
    check "$tmp/data" no "1:$tmp/data/mine.tsf" ../repo/run.sh mine.tsf
    check "$tmp/data" yes "1:$tmp/data/sub/mine.tsf" "$repo/run.sh" sub/mine.tsf
    check "$tmp/data" no "1:/elsewhere/mine.tsf" "$repo/run.sh" /elsewhere/mine.tsf
    check "$repo" no "1:$repo/demo/demo.tsf" ./run.sh demo/demo.tsf
    ;;
  fuzzers)
    # A stand-in fuzz target in build folder b, named relative to the
    # folder the command is typed in.
    mkdir -p "$tmp/b/bin"
    printf '#!/bin/bash\necho "stat::number_of_executed_units: 1"\n' >"$tmp/b/bin/fuzz_probe"
    chmod +x "$tmp/b/bin/fuzz_probe"
    out=$(cd "$tmp" && "$arg/tests/fuzz/run_fuzzers.sh" b 1 fuzz_probe 2>&1) || fail "run_fuzzers.sh b: $out"
    grep -q "stat::number_of_executed_units: 1" <<<"$out" || fail "the target did not run: $out"
    ;;
  scenario_folder)
    # A script that passes, one that fails and one that crashes: none
    # leaves its program folder behind.
    mkdir -p "$tmp/temporary"
    printf 'expect-log "This is Brindlewick"\n' >"$tmp/passes.scn"
    printf 'expect-log "a line never written"\n' >"$tmp/fails.scn"
    printf 'expect-log "This is Brindlewick"\ncrash\n' >"$tmp/crashes.scn"
    for s in passes:0 fails:1 crashes:0; do
      name=${s%%:*}
      TMPDIR="$tmp/temporary" QT_QPA_PLATFORM=offscreen "$arg" "$tmp/$name.scn" --out "$tmp" >"$tmp/$name.log" 2>&1
      code=$?
      [ "$code" = "${s#*:}" ] || fail "$name.scn ended with code $code: $(tail -5 "$tmp/$name.log")"
      left=$(cd "$tmp/temporary" && ls -d bw_scenario_* 2>/dev/null)
      [ -z "$left" ] || fail "$name.scn left $left behind in the temporary folder"
    done
    # A run ended by SIGTERM while its script waits, as a timeout ends it:
    # the signal sent to the runner alone, and to the runner's whole process
    # group (what timeout does). The runner ends as by that signal (143)
    # and leaves no folder behind.
    printf 'expect-log "This is Brindlewick"\nsleep 600000\n' >"$tmp/waits.scn"
    for target in runner group; do
      TMPDIR="$tmp/temporary" QT_QPA_PLATFORM=offscreen setsid "$arg" "$tmp/waits.scn" --out "$tmp" \
        >"$tmp/waits_$target.log" 2>&1 &
      pid=$!
      for _ in $(seq 1200); do
        grep -q "RUNLOG: .*This is Brindlewick" "$tmp/waits_$target.log" && break
        sleep 0.1
      done
      grep -q "RUNLOG: .*This is Brindlewick" "$tmp/waits_$target.log" || { kill -KILL -- "-$pid"; fail "the waiting script did not start: $(tail -5 "$tmp/waits_$target.log")"; }
      made=$(cd "$tmp/temporary" && ls -d bw_scenario_* 2>/dev/null)
      [ -n "$made" ] || { kill -KILL -- "-$pid"; fail "the runner made no folder in the temporary folder"; }
      if [ "$target" = runner ]; then kill -TERM "$pid"; else kill -TERM -- "-$pid"; fi
      wait "$pid"
      code=$?
      [ "$code" = 143 ] || fail "SIGTERM to the $target: the runner ended with code $code: $(tail -5 "$tmp/waits_$target.log")"
      left=$(cd "$tmp/temporary" && ls -d bw_scenario_* 2>/dev/null)
      [ -z "$left" ] || fail "SIGTERM to the $target left $left behind in the temporary folder"
    done
    ;;
  check_start_up)
    # A folder holding the state saved at an earlier exit and that of a run
    # that did not end normally.
    mkdir -p "$tmp/program" "$tmp/kept"
    printf 'state saved for next time' >"$tmp/program/bw_restart.sav"
    printf 'state of a crashed run' >"$tmp/program/bw_autorecover.sav"
    cp "$tmp/program/"*.sav "$tmp/kept/"
    out=$(cd "$tmp/program" && QT_QPA_PLATFORM=offscreen timeout 200 "$arg" --check-start-up 2>&1)
    code=$?
    [ "$code" = 0 ] || fail "exit code $code: $out"
    grep -q "start-up check: all [0-9]* hook table members" <<<"$out" || fail "$out"
    for f in bw_restart.sav bw_autorecover.sav; do
      cmp -s "$tmp/kept/$f" "$tmp/program/$f" || fail "$f was not left as it was"
    done
    ;;
  *)
    fail "unknown case $what"
    ;;
esac
echo "passed: $what"
