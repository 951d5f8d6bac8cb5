#!/usr/bin/env bash
# dmxsend as an RDM controller at the controller's --dmx-line socket: discovery finds
# the factory UID, a SET of the start address is acknowledged and read back, a GET of
# an absent sub-device is refused.
# Usage: rdmline.sh CONTROLLER DMXSEND FOLDER
set -euo pipefail
controller=$1 dmxsend=$2 folder=$3
rm -rf "$folder" && mkdir -p "$folder"
socket=$folder/line
"$controller" --run-for 100 --state "$folder/state" --dmx-line "$socket" >"$folder/out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "no socket"; exit 1; }
# The responder's parameters are filled once the fixture runs, after the boot's module
# reset (about 50 s).
for _ in $(seq 160); do
  "$dmxsend" --line "$socket" --get 0x60 | grep -q "start address" && break
  sleep 0.5
done
check() { echo "$2" | grep -qF -- "$3" || { echo "$1: expected '$3' in: $2"; exit 1; }; }
check discovery "$("$dmxsend" --line "$socket" --discover)" "6B51:00010000"
check set "$("$dmxsend" --line "$socket" --set 0xF0 --data 0064)" "SET_COMMAND_RESPONSE ACK DMX_START_ADDRESS (0x00F0):"
check get "$("$dmxsend" --line "$socket" --get 0xF0)" "DMX_START_ADDRESS (0x00F0): 00 64"
check sub-device "$("$dmxsend" --line "$socket" --get 0x50 --sub-device 3)" "NR_SUB_DEVICE_OUT_OF_RANGE"
echo "RDM through dmxsend: discovery, SET, GET and a refused sub-device as expected"
