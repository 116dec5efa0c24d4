#!/bin/bash
# Runs one scenario script. A script whose name ends in _fails.scn must fail
# with the reason given in its first comment line ("# expect: TEXT").
set -u
runner=$1
script=$2
out=$(mktemp -d)
# The output folder (pictures, dumps) is removed afterwards unless
# BW_SCENARIO_KEEP is set, in which case its path is printed.
if [ -n "${BW_SCENARIO_KEEP:-}" ]; then echo "scenario output in $out"; else trap 'rm -rf "$out"' EXIT; fi
log="$out/output.txt"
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
