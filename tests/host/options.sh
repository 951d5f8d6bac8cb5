#!/usr/bin/env bash
set -uo pipefail
controller=$1
"$controller" --help | grep -q -- "--run-for SECONDS" || { echo "help lacks --run-for"; exit 1; }
"$controller" --help | grep -q -- "--self-test file|nand|eeprom-dump" || { echo "help lacks --self-test"; exit 1; }
"$controller" --help | grep -q -- "--modules SET" || { echo "help lacks --modules"; exit 1; }
"$controller" --help | grep -q -- "--can-log PATH" || { echo "help lacks --can-log"; exit 1; }
for bad in "--clock fast" "--run-for -1" "--run-for x" "--bogus" "--self-test" "--self-test can" "--modules spot" "--can-log"; do
  # shellcheck disable=SC2086
  "$controller" $bad >/dev/null 2>&1
  [ $? -eq 2 ] || { echo "'$bad' was not refused"; exit 1; }
done
