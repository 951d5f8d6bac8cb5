#!/usr/bin/env bash
# Runs each developer self-test beside the firmware on a fresh board and checks that
# it ends with its success line; the EEPROM read-out writes only when confirmed.
set -uo pipefail
controller=$1
state=$2
run() {  # test, seconds, further options
  rm -rf "$state"
  "$controller" --clock virtual --run-for "$2" --state "$state" --self-test "$1" "${@:3}" </dev/null 2>&1
}
expect() {  # output, line
  grep -qxF -- "$2" <<<"$1" || { echo "missing: $2"; exit 1; }
}
out=$(run can 60)
for line in "CanWriteTest: succeeded" "CanWriteBlocked: succeeded" "CanReadTest: succeeded" \
            "CanObserveTest: succeeded" "CanCompleteTest succeeded"; do
  expect "$out" "$line"
done
expect "$(run can 60 --modules none)" "CanCompleteTest failed"
expect "$(run file 120)" "KDFileTest succeeded"
expect "$(run nand 1200)" "NandflashTest: succeeded"
expect "$(run fwfile 10)" "FwfilecopyTest: succeeded"

out=$(run eeprom-dump 10)
expect "$out" "No descriptor found, not creating a default one without confirmation"
expect "$out" "All parameters read"
if [ -f "$state/eeprom.bin" ] && [ "$(LC_ALL=C tr -d '\377' <"$state/eeprom.bin" | wc -c)" -ne 0 ]; then
  echo "the EEPROM was written without confirmation"; exit 1
fi
out=$(run eeprom-dump 10 --confirm-eeprom-default)
expect "$out" "No descriptor found, creating a default one"
expect "$out" "ParameterId_9 is 3232235876"
expect "$out" "All parameters read"
# The default store is kept: the next read-out finds it without being told to write.
out=$("$controller" --clock virtual --run-for 10 --state "$state" --self-test eeprom-dump </dev/null 2>&1)
expect "$out" "ParameterId_11 is 4294967040"
grep -q "No descriptor found" <<<"$out" && { echo "the kept store was not found"; exit 1; }
exit 0
