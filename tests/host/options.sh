#!/usr/bin/env bash
set -uo pipefail
controller=$1
for option in "--run-for SECONDS" "--dmx-line PATH" "--state DIR" "--self-test" "--modules" "--can-log PATH" "--usb DIR"; do
  grep -q -- "$option" <("$controller" --help) || { echo "help lacks $option"; exit 1; }
done
grep -q -- '"display INDEX VALUE"' <("$controller" --help) || { echo "help lacks the display command"; exit 1; }
for bad in "--clock fast" "--run-for -1" "--run-for x" "--bogus" "--clock virtual --dmx-line x" "--self-test" "--self-test spot" "--modules spot" "--can-log" "--usb"; do
  # shellcheck disable=SC2086
  "$controller" $bad >/dev/null 2>&1
  [ $? -eq 2 ] || { echo "'$bad' was not refused"; exit 1; }
done
