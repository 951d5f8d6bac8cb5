#!/usr/bin/env bash
# A virtual minute of the wash fixture with --can-log on an empty state folder: every
# line is a candump log line, time stamps rise, each node announces itself about once
# a second, and the controller's CAN text frames are there. Where the Linux CAN
# utilities are installed, they read the log as well.
set -euo pipefail
controller=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
log="$work/can.log"
"$controller" --can-log "$log" --clock virtual --run-for 60 --state "$work/state" >/dev/null
[ -s "$log" ] || { echo "empty log"; exit 1; }
bad=$(grep -Evc '^\([0-9]{10}\.[0-9]{6}\) can0 [0-9A-F]{8}#(([0-9A-F]{2}){0,8}|R[1-8]?)$' "$log" || true)
[ "$bad" -eq 0 ] || { echo "$bad lines not in the candump log format"; grep -Ev '^\([0-9]{10}\.[0-9]{6}\) can0 ' "$log" | head; exit 1; }
sort -c -s -t')' -k1,1 "$log" || { echo "time stamps fall"; exit 1; }
for node in 0C000000 0C100000 0C200000; do
  # The node resources read the status too: its replies are not announcements.
  frames=$(grep -c " can0 ${node}#[0-9A-F]\{10\}$" "$log" || true)
  requests=$(grep -c " can0 ${node}#R" "$log" || true)
  count=$((frames - requests))
  [ "$count" -ge 55 ] && [ "$count" -le 61 ] || { echo "node $node announced $count times"; exit 1; }
done
grep -q ' can0 00006002#' "$log" || { echo "no CAN text frame of the controller"; exit 1; }
if command -v log2long >/dev/null; then
  lines=$(wc -l < "$log")
  long=$(log2long < "$log" | grep -c ' can0 ')
  [ "$long" -eq "$lines" ] || { echo "log2long read $long of $lines frames"; exit 1; }
  log2asc -I "$log" can0 > "$work/can.asc"
  grep -q 'C000000x' "$work/can.asc" || { echo "log2asc lost the bridge's frames"; exit 1; }
else
  echo "can-utils not installed: format checked by pattern only"
fi
