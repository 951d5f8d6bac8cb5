#!/usr/bin/env bash
# The lamp from a console at the controller's --dmx-line socket: dmxsend holds the
# control channel (slot 19 of the default personality at address 1) at the lamp-on
# value for 7 s, then at the lamp-off value for 7 s, with the dimmer open. The CAN log
# shows the ballast's power frames (500 to 990 while the lamp burns) and the simulated
# ballast reporting the lamp lit, then power 0 and the lamp out.
# Usage: lampline.sh CONTROLLER DMXSEND FOLDER
set -euo pipefail
dmxsend=$2
source "$(dirname "$0")/runningfixture.sh"
start_running_fixture "$1" "$3" 130
grep -q "Ballast resource linked succesfull" "$folder/out" || { echo "no ballast for the lamp"; exit 1; }
# Ballast power frames (uint16 little-endian) and the ballast's status (byte 2 bit 0: lamp off).
power() { grep -o " can0 0C0B0000#[0-9A-F]\{4\}$" "$log" | sed 's/.*#\(..\)\(..\)/\2\1/' ; }
status() { grep -o " can0 0C0B006F#[0-9A-F]\{6\}$" "$log" | sed 's/.*#....\(..\)/\1/' ; }
"$dmxsend" --line "$socket" --rate 30 --count $(( 7 * 30 )) 2=255 19=42
last=$(( 16#$(power | tail -1) ))
[ "$last" -ge 500 ] && [ "$last" -le 990 ] || { echo "lamp on: ballast power $last"; exit 1; }
[ "$(status | tail -1)" = "00" ] || { echo "lamp on: the ballast does not report the lamp lit"; exit 1; }
"$dmxsend" --line "$socket" --rate 30 --count $(( 7 * 30 )) 2=255 19=47
sleep 1
[ "$(power | tail -1)" = "0000" ] || { echo "lamp off: ballast power 0x$(power | tail -1)"; exit 1; }
[ "$(status | tail -1)" = "01" ] || { echo "lamp off: the ballast still reports the lamp lit"; exit 1; }
echo "lamp struck at power $last and switched off"
