#!/usr/bin/env bash
# Pan and tilt from a console at the controller's --dmx-line socket: dmxsend holds pan
# and tilt (slots 15 to 18 of the default personality at address 1, coarse and fine)
# at 0 for 8 s, then at full travel for 8 s. In the CAN log the set-point frames of the
# pan motor (0x0C010010) and of the tilt motor (0x0C011010) settle at one value at 0
# and at another at full travel.
# Usage: panline.sh CONTROLLER DMXSEND FOLDER
set -euo pipefail
dmxsend=$2
source "$(dirname "$0")/runningfixture.sh"
start_running_fixture "$1" "$3" 120
grep -q "SSQ: Reset Complete" "$folder/out" || { echo "no module reset before the run"; exit 1; }
# The last 20 set-point frames of a motor (whole lines only: the log is written in
# blocks); steady when they all carry one value.
setpoints() { { grep -o " can0 $1#[0-9A-F]\{16\}$" "$log" || true; } | sed 's/.*#//' | tail -20; }
steady() {
  local values
  values=$(setpoints "$1")
  [ "$(echo "$values" | wc -l)" -eq 20 ] || { echo "$2: fewer than 20 set-point frames on $1" >&2; return 1; }
  [ "$(echo "$values" | sort -u | wc -l)" -eq 1 ] || { echo "$2: set-point on $1 not steady: $values" >&2; return 1; }
  echo "$values" | tail -1
}
hold() { "$dmxsend" --line "$socket" --rate 30 --count $(( 8 * 30 )) 15="$1" 16="$1" 17="$1" 18="$1"; }
hold 0
pan_low=$(steady 0C010010 "pan at 0")
tilt_low=$(steady 0C011010 "tilt at 0")
hold 255
pan_high=$(steady 0C010010 "pan at full")
tilt_high=$(steady 0C011010 "tilt at full")
[ "$pan_low" != "$pan_high" ] || { echo "pan: full travel leaves the set-point at $pan_low"; exit 1; }
[ "$tilt_low" != "$tilt_high" ] || { echo "tilt: full travel leaves the set-point at $tilt_low"; exit 1; }
echo "pan $pan_low to $pan_high, tilt $tilt_low to $tilt_high"
