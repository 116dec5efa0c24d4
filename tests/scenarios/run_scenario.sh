#!/bin/bash
# Runs one scenario script. A script whose name ends in _fails.scn must fail
# with the reason given in its first comment line ("# expect: TEXT").
# Paired scripts NAME.run1.scn, NAME.run2.scn, ... run one after the
# other as one test, sharing one program folder and one output folder (so
# the second run finds the state files and dumps the first one left).
set -u
runner=$1
script=$2
out=$(mktemp -d)
# The output folder (pictures, dumps) is removed afterwards unless
# BW_SCENARIO_KEEP is set, in which case its path is printed.
if [ -n "${BW_SCENARIO_KEEP:-}" ]; then echo "scenario output in $out"; else trap 'rm -rf "$out"' EXIT; fi
log="$out/output.txt"
case "$script" in
  *.run1.scn)
    base=${script%.run1.scn}
    k=1
    while [ -f "$base.run$k.scn" ]; do
      echo "=== run $k: $base.run$k.scn"
      "$runner" "$base.run$k.scn" --out "$out" --program-folder "$out/program" >"$out/output.run$k.txt" 2>&1
      code=$?
      cat "$out/output.run$k.txt"
      if [ $code -ne 0 ]; then echo "run $k failed with code $code"; exit $code; fi
      k=$((k + 1))
    done
    exit 0 ;;
esac
"$runner" "$script" --out "$out" --program-folder "$out/program" >"$log" 2>&1
code=$?
cat "$log"
case "$script" in
  *_fails.scn)
    expect=$(sed -n 's/^# expect: //p' "$script" | head -1)
    if [ $code -eq 0 ]; then echo "expected the scenario to fail"; exit 1; fi
    if ! grep -qF "$expect" "$log"; then echo "expected a failure mentioning: $expect"; exit 1; fi
    exit 0 ;;
  *)
    exit $code ;;
esac
