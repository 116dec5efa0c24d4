#!/bin/bash
# The commands the README and docs/scenarios.md give, run in a fresh
# temporary folder that goes at the end:
#   run_sh SOURCE_DIR           ./run.sh names the demo only when no state saved for
#                               the next start waits in the program's folder, and a
#                               recording named relative to the folder typed in
#   fuzzers SOURCE_DIR          tests/fuzz/run_fuzzers.sh takes a relative build folder
#   fuzz_command_lines SOURCE_DIR
#                               run_fuzzers.sh and fuzz_campaign.sh print their usage
#                               for --help and refuse, before running anything, what
#                               would run fewer targets than asked or none, and a
#                               campaign folder that cannot be made
#   scenario_command_line RUNNER
#                               brindlewick-scenario prints its usage for --help and
#                               refuses an unknown option or one without its value, a
#                               folder as SCRIPT and a file as a folder; a step given a
#                               folder for a file, or a path through a file, fails
#   scenario_question_in_step RUNNER
#                               a set or type step whose callback asks a question ends
#                               with the question waiting, for the next step to answer
#   scenario_folder RUNNER      brindlewick-scenario without --program-folder removes
#                               the temporary folder it made, however the run ends
#                               (passed, failed, crashed, ended by SIGTERM)
#   check_start_up PROGRAM      brindlewick --check-start-up asks nothing and leaves
#                               the restart and autorecover files as they are
set -u
what=${1:?case}
arg=${2:?source folder or program}
tmp=$(mktemp -d)
# A path outside $tmp that a run under test might make (set once it is
# known to be absent): it goes at the end too.
stray=
trap 'rm -rf "$tmp"; [ -z "$stray" ] || rm -rf -- "$stray"' EXIT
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
  fuzz_command_lines)
    # Build folder b with one stand-in target, which leaves a mark when it
    # runs, and one without targets; "nothere" does not exist.
    mkdir -p "$tmp/b/bin" "$tmp/empty/bin"
    {
      echo '#!/bin/bash'
      printf 'touch %q\n' "$tmp/ran"
      echo 'echo "stat::number_of_executed_units: 7"'
      echo 'echo "#2 INITED cov: 5 ft: 6 corp: 1/1b"'
    } >"$tmp/b/bin/fuzz_probe"
    chmod +x "$tmp/b/bin/fuzz_probe"
    run=$arg/tests/fuzz/run_fuzzers.sh
    campaign=$arg/tests/fuzz/fuzz_campaign.sh
    run_usage="tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS] [TARGET...]"
    campaign_usage="tests/fuzz/fuzz_campaign.sh BUILD_DIR [options] [TARGET...]"
    # exit code | whether the target runs | text the output holds |
    # command, typed in $tmp
    check() {
      local code=$1 runs=$2 text=$3
      shift 3
      rm -f "$tmp/ran"
      local out got ran
      out=$(cd "$tmp" && "$@" 2>&1)
      got=$?
      local what="${*//$arg\//}"
      [ "$got" = "$code" ] || fail "$what: exit code $got, not $code: $out"
      grep -qF -- "$text" <<<"$out" || fail "$what: the output lacks \"$text\": $out"
      if [ -e "$tmp/ran" ]; then ran=runs; else ran=no; fi
      [ "$ran" = "$runs" ] || fail "$what: the target $([ "$ran" = no ] && echo "did not run" || echo "ran"): $out"
    }
    check 0 no "$run_usage" "$run" --help
    check 0 no "$run_usage" "$run" b -h
    check 0 no "$run_usage" "$run" b 1 fuzz_probe --help
    check 2 no "run_fuzzers: no build folder given" "$run"
    check 2 no "run_fuzzers: no build folder nothere" "$run" nothere
    check 2 no "run_fuzzers: no fuzz targets in $tmp/empty/bin" "$run" empty
    check 2 no 'run_fuzzers: SECONDS takes a whole number from 1 up, not "1.5"' "$run" b 1.5
    check 2 no 'run_fuzzers: SECONDS takes a whole number from 1 up, not "0"' "$run" b 0
    check 2 no 'run_fuzzers: SECONDS takes a whole number from 1 up, not "fuzz_probe"' "$run" b fuzz_probe
    check 2 no "run_fuzzers: no target fuzz_nope in $tmp/b/bin" "$run" b 1 fuzz_probe fuzz_nope
    check 2 no "run_fuzzers: probe is no fuzz target name (the targets are named fuzz_*)" "$run" b 1 probe
    check 2 no "run_fuzzers: fuzz_../b/bin/fuzz_probe is no fuzz target name" "$run" b 1 fuzz_../b/bin/fuzz_probe
    check 0 runs "fuzz: fuzz_probe for 1s" "$run" b 1
    check 0 no "$campaign_usage" "$campaign" --help
    check 0 no "$campaign_usage" "$campaign" b --runs 10 -h fuzz_probe
    check 2 no "fuzz_campaign: no build folder given" "$campaign" --runs 10
    check 2 no "fuzz_campaign: no build folder nothere" "$campaign" nothere
    check 2 no "fuzz_campaign: no fuzz targets in $tmp/empty/bin" "$campaign" empty
    check 2 no "fuzz_campaign: no target fuzz_nope in $tmp/b/bin" "$campaign" b --runs 10 --out c fuzz_nope
    check 2 no "fuzz_campaign: no target fuzz_nope in $tmp/b/bin" "$campaign" b --runs 10 --out c fuzz_probe fuzz_nope
    check 2 no "fuzz_campaign: probe is no fuzz target name (the targets are named fuzz_*)" "$campaign" b --out c probe
    check 2 no 'fuzz_campaign: --seconds takes a whole number from 0 up, not "1.5"' "$campaign" b --out c --seconds 1.5
    check 2 no 'fuzz_campaign: --runs takes a whole number from 1 up, not "0"' "$campaign" b --out c --runs 0
    check 2 no "fuzz_campaign: --out needs a value" "$campaign" b --out
    check 2 no "fuzz_campaign: --out needs a value" "$campaign" b --out ""
    check 2 no "fuzz_campaign: --out needs a value" "$campaign" b --out --runs
    check 2 no "fuzz_campaign: --out needs a value" "$campaign" b --runs 10 --out --jobs 1
    check 2 no "fuzz_campaign: unknown option --bogus" "$campaign" b --bogus
    [ ! -e "$tmp/c" ] || fail "a refused campaign made its folder $tmp/c"
    [ ! -e "$tmp/--runs" ] || fail "a refused campaign made a folder --runs"
    # A campaign folder that cannot be made (a file of its name, a path
    # through a file, the default folder taken by a file) is refused before
    # any target runs. A campaign that went on regardless would write to
    # /TARGET (an empty folder name), so the build folder o holds one
    # target of a name no other run uses, whose folder there must be absent
    # now and goes at the end whatever happens.
    t=fuzz_probe_${tmp##*/}
    t=${t//[^A-Za-z0-9_]/_}
    mkdir -p "$tmp/o/bin"
    cp "$tmp/b/bin/fuzz_probe" "$tmp/o/bin/$t"
    [ ! -e "/$t" ] || fail "/$t is there already"
    stray=/$t
    touch "$tmp/afile" "$tmp/o/fuzz-campaign"
    check 2 no "fuzz_campaign: cannot make the campaign folder afile: a file of that name is there" \
      "$campaign" o --runs 10 --out afile
    check 2 no "fuzz_campaign: cannot make the campaign folder afile/c: " "$campaign" o --runs 10 --out afile/c
    check 2 no "fuzz_campaign: cannot make the campaign folder $tmp/o/fuzz-campaign: a file of that name is there" \
      "$campaign" o --runs 10
    [ ! -e "/$t" ] || fail "a refused campaign wrote /$t"
    check 0 runs "fuzz campaign: fuzz_probe started" "$campaign" b --runs 10 --out c
    grep -q '^fuzz_probe 7 ' "$tmp/c/fuzz_probe/summary" || fail "campaign summary: $(cat "$tmp/c/fuzz_probe/summary")"
    ;;
  scenario_command_line)
    # exit code | text the output holds | the runner's words, typed in
    # $tmp. A run refused (exit code 2) plays nothing; no run leaves a
    # program folder in the temporary folder, however it ends.
    printf 'expect-log "This is Brindlewick"\n' >"$tmp/s.scn"
    cp "$tmp/s.scn" "$tmp/t.scn"
    mkdir -p "$tmp/temporary"
    usage="usage: brindlewick-scenario SCRIPT [--program-folder DIR] [--out DIR] [--file RECORDING]"
    check() {
      local code=$1 text=$2
      shift 2
      local out got left
      out=$(cd "$tmp" && TMPDIR="$tmp/temporary" QT_QPA_PLATFORM=offscreen timeout 120 "$arg" "$@" 2>&1)
      got=$?
      [ "$got" = "$code" ] || fail "brindlewick-scenario $*: exit code $got, not $code: $(tail -5 <<<"$out")"
      grep -qF -- "$text" <<<"$out" || fail "brindlewick-scenario $*: the output lacks \"$text\": $(tail -5 <<<"$out")"
      if [ "$code" = 2 ] && grep -q "RUNLOG" <<<"$out"; then fail "brindlewick-scenario $*: refused, but it ran"; fi
      left=$(cd "$tmp/temporary" && ls -d bw_scenario_* 2>/dev/null)
      [ -z "$left" ] || fail "brindlewick-scenario $*: left $left behind in the temporary folder"
    }
    check 0 "$usage" --help
    check 0 "$usage" -h
    check 0 "$usage" s.scn --out "$tmp" --help
    check 0 "$usage" --out -h
    check 2 "brindlewick-scenario: --out needs a value" s.scn --out
    check 2 "brindlewick-scenario: --program-folder needs a value" s.scn --program-folder --out "$tmp"
    check 2 "brindlewick-scenario: --file needs a value" s.scn --out "$tmp" --file
    check 2 "brindlewick-scenario: unknown option --bogus" s.scn --bogus
    check 2 "brindlewick-scenario: unknown option --bogus" --bogus s.scn
    check 2 "brindlewick-scenario: unknown option -x" s.scn --out "$tmp" -x
    check 2 "brindlewick-scenario: no script given" --out "$tmp"
    check 2 "brindlewick-scenario: one script at a time: s.scn and t.scn" s.scn t.scn
    check 2 "brindlewick-scenario: cannot read missing.scn: no such file" missing.scn
    # A folder where a file belongs, a file where a folder belongs (or on
    # the way to it): refused before the program starts.
    mkdir -p "$tmp/folder.scn" "$tmp/one" "$tmp/two"
    touch "$tmp/afile" "$tmp/empty"
    check 2 "brindlewick-scenario: cannot read folder.scn: it is a folder, not a file" folder.scn
    check 2 "brindlewick-scenario: cannot read $tmp/one: it is a folder, not a file" --out "$tmp" "$tmp/one"
    check 2 "brindlewick-scenario: --program-folder afile: afile is not a folder" s.scn --program-folder afile
    check 2 "brindlewick-scenario: --program-folder afile/program: afile is not a folder" --program-folder afile/program s.scn
    check 2 "brindlewick-scenario: --out $tmp/afile: $tmp/afile is not a folder" s.scn --out "$tmp/afile"
    check 2 "brindlewick-scenario: --out afile/out: afile is not a folder" --out afile/out s.scn
    check 0 "EXIT code 0" --out "$tmp" --program-folder "$tmp/program" s.scn
    # An --out that does not exist yet is made by the first step that writes.
    printf 'write-clusters clusters.csv\n' >"$tmp/writes.scn"
    check 0 "WROTE new/out/clusters.csv" --out new/out writes.scn
    [ -f "$tmp/new/out/clusters.csv" ] || fail "writes.scn did not make new/out/clusters.csv"
    # A step given a folder for a file to read, or a path through a file to
    # write, fails that step naming the path and the reason.
    # name | exit code | text the output holds | the script
    step() {
      printf '%s\n' "$4" >"$tmp/$1.scn"
      check "$2" "$3" "$1.scn" --out "$tmp"
    }
    step compare_folders 1 "SCENARIO FAILED: line 1 (compare): cannot read $tmp/one: it is a folder, not a file" \
      "compare one two"
    step compare_empty 1 "SCENARIO FAILED: line 1 (compare): cannot read $tmp/one: it is a folder, not a file" \
      "compare empty one"
    step expect_file 1 "SCENARIO FAILED: line 2 (expect-file): cannot read $tmp/one: it is a folder, not a file" \
      "expect-log \"This is Brindlewick\"
expect-file one \"This is Brindlewick\""
    step write_clusters 1 \
      "SCENARIO FAILED: line 1 (write-clusters): cannot write $tmp/afile/clusters.csv: $tmp/afile is not a folder" \
      "write-clusters afile/clusters.csv"
    step write_demo 1 \
      "SCENARIO FAILED: line 1 (write-demo): cannot write $tmp/afile/sub/demo.tsf: $tmp/afile is not a folder" \
      "write-demo afile/sub/demo.tsf"
    step save_dialog_png 1 \
      "SCENARIO FAILED: line 3 (save-dialog-png): cannot write $tmp/afile/dialog.png: $tmp/afile is not a folder" \
      "menu View Messages
dialog 111
save-dialog-png afile/dialog.png"
    step save_png 1 "SCENARIO FAILED: line 7 (save-png): cannot write $tmp/afile/voltage.png: $tmp/afile is not a folder" \
      "write-demo demo.tsf
menu File \"Open a recording file\"
file demo.tsf 7
dialog 111
wait-idle
press 1
save-png 30 afile/voltage.png"
    [ ! -e "$tmp/afile/voltage.png" ] && [ -f "$tmp/afile" ] || fail "a refused step wrote through afile"
    # No temporary folder for the program folder (TMPDIR names a file): refused, not an abort.
    out=$(cd "$tmp" && TMPDIR="$tmp/afile" QT_QPA_PLATFORM=offscreen timeout 120 "$arg" s.scn --out "$tmp" 2>&1)
    got=$?
    [ "$got" = 2 ] || fail "TMPDIR naming a file: exit code $got, not 2: $(tail -3 <<<"$out")"
    grep -qF "brindlewick-scenario: no temporary folder for the program folder (TMPDIR=$tmp/afile)" <<<"$out" ||
      fail "TMPDIR naming a file: the output lacks the reason: $(tail -3 <<<"$out")"
    ;;
  scenario_question_in_step)
    # The event amplitude distribution (dialog 168, development layout) on
    # the probe recording, which has no clusters, with "sorted unit"
    # chosen: each key its channel box (1030) takes draws the graph, which
    # says in a message box that there is no unit to draw. The step ends
    # with the box waiting (a typing stops at the key that asked: "27"
    # stops at "2"); the next step answers it, and any other step fails
    # naming it.
    # case | exit code | text the output holds | the steps after the box
    check() {
      local name=$1 code=$2 text=$3 steps=$4
      {
        printf '%s\n' 'write-demo probe.tsf probe' 'menu File "Open a recording file"' 'file probe.tsf 7' 'dialog 111' \
          'wait-idle' 'press 1' 'menu Export "Event amplitude distribution"' 'dialog 168' 'select 1018 8'
        printf '%s\n' "$steps"
      } >"$tmp/$name.scn"
      QT_QPA_PLATFORM=offscreen timeout 120 "$arg" "$tmp/$name.scn" --out "$tmp" --program-folder "$tmp/$name" \
        >"$tmp/$name.log" 2>&1
      local got=$?
      [ "$got" = "$code" ] || fail "$name: exit code $got, not $code: $(grep -v '^MESSAGE:' "$tmp/$name.log" | tail -5)"
      grep -qF -- "$text" "$tmp/$name.log" || fail "$name: the output lacks \"$text\": $(tail -5 "$tmp/$name.log")"
    }
    asked='[Event amplitude distribution] There are no clusters: "sorted unit" draws the events of a unit, and there is no unit to draw.'
    check typed_then_answered 0 'EXIT code 0' "type 1030 27
answer ok \"There are no clusters\"
expect-control 1030 2
type 1030 5
answer ok \"There are no clusters\"
expect-control 1030 5
close
menu File Exit
answer no"
    grep -qF 'TYPING STOPPED at key 1 of 2 ("2"): a question waits' "$tmp/typed_then_answered.log" ||
      fail "typed_then_answered: the typing did not say where it stopped"
    check set_then_answered 0 'EXIT code 0' "set 1030 3
answer ok \"There are no clusters\"
close
menu File Exit
answer no"
    check typed_then_read 1 "SCENARIO FAILED: line 11 (expect-control): unexpected message box: $asked" "type 1030 2
expect-control 1030 2"
    check typed_then_typed 1 "SCENARIO FAILED: line 11 (type): unexpected message box: $asked" "type 1030 2
type 1030 3"
    check set_at_the_end 1 "SCENARIO FAILED: end of script: unexpected message box: $asked" "set 1030 3"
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
