#!/usr/bin/env bash
# A virtual minute of the wash fixture with --can-log on an empty state folder: every
# line is a candump log line, time stamps start at 1 s and rise, each node announces
# itself about once a second, and the controller's CAN text frames are there. The
# Linux CAN utilities (can-utils, installed by tools/install-deps.sh) read the log:
# log2long every frame, log2asc with one header and times from the first frame on.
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
command -v log2asc >/dev/null || { echo "can-utils are not installed (tools/install-deps.sh)"; exit 1; }
stamp() { sed -n "$1s/^(\([0-9]*\.[0-9]*\)).*/\1/p" "$log"; }
first=$(stamp 1)
last=$(stamp '$')
awk -v t="$first" 'BEGIN { exit !(t >= 1 && t < 2) }' || { echo "the first time stamp is $first s"; exit 1; }
lines=$(wc -l < "$log")
long=$(log2long < "$log" | grep -c ' can0 ')
[ "$long" -eq "$lines" ] || { echo "log2long read $long of $lines frames"; exit 1; }
log2asc -I "$log" can0 > "$work/can.asc"
grep -q 'C000000x' "$work/can.asc" || { echo "log2asc lost the bridge's frames"; exit 1; }
headers=$(grep -c '^date ' "$work/can.asc")
[ "$headers" -eq 1 ] || { echo "log2asc wrote $headers headers"; exit 1; }
# Frame lines of the asc file: the time from the first frame, channel 1, identifier, ...
times=$(grep -E '^ +[0-9]+\.[0-9]{6} 1 ' "$work/can.asc" | awk '{print $1}')
[ "$(echo "$times" | wc -l)" -eq "$lines" ] || { echo "log2asc wrote $(echo "$times" | wc -l) of $lines frames"; exit 1; }
[ "$(echo "$times" | head -1)" = "0.000000" ] || { echo "log2asc's first time is $(echo "$times" | head -1)"; exit 1; }
want=$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.6f", b - a }')
got=$(echo "$times" | tail -1)
awk -v a="$want" -v b="$got" 'BEGIN { d = a - b; exit !(d < 0.0000015 && d > -0.0000015) }' ||
  { echo "log2asc's last time is $got, the log's $want after the first"; exit 1; }
