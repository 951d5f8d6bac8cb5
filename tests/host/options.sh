#!/usr/bin/env bash
set -uo pipefail
controller=$1
"$controller" --help | grep -q -- "--run-for SECONDS" || { echo "help lacks --run-for"; exit 1; }
"$controller" --help | grep -q -- "--usb DIR" || { echo "help lacks --usb"; exit 1; }
for bad in "--clock fast" "--run-for -1" "--run-for x" "--bogus" "--usb"; do
  # shellcheck disable=SC2086
  "$controller" $bad >/dev/null 2>&1
  [ $? -eq 2 ] || { echo "'$bad' was not refused"; exit 1; }
done
