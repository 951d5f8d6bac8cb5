#!/usr/bin/env bash
# The node upload road through the host program. The bridge node's application flash
# holds an image of revision 74, the application folder the firmware's image of
# revision 75 (R4F_CanNode_rev75.bin; images end in their version record "REV", 0,
# revision little-endian).
#  1. Real clock: the program is killed (SIGKILL) when the upload is about half done;
#     the node's flash holds neither the old image nor the whole new one.
#  2. Started again on the same state (virtual clock), the node announces itself in
#     its boot loader, gets the whole image and the fixture runs: "SSQ: Reset
#     Complete", set-points on the bridge's motors; the node's flash equals the file.
#  3. A third start finds the node at revision 75 in its application: no upload.
# Usage: nodeupload.sh CONTROLLER FOLDER
set -euo pipefail
controller=$1
work=$2
state=$work/state
rm -rf "$work" && mkdir -p "$state/can" "$state/flash/vol0/data/app/bin"
fail() { echo "$1"; exit 1; }
# image FILE REVISION: an application image of the bridge (0x20000 bytes).
image() {
  head -c $((0x20000 - 8)) /dev/urandom > "$1"
  printf "REV\\0\\x$(printf %02x "$2")\\0\\0\\0" >> "$1"
}
flash=$state/can/node-C000000-flash-2.bin
file=$state/flash/vol0/data/app/bin/R4F_CanNode_rev75.bin
image "$flash" 74
cp "$flash" "$work/old.bin"
image "$file" 75

"$controller" --clock real --state "$state" > "$work/out1" 2>&1 &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true' EXIT
for _ in $(seq 600); do
  grep -aqE '^Upload progress: [4-5][0-9]$' "$work/out1" && break
  kill -0 $pid 2>/dev/null || fail "the program ended before the upload: $(tail -5 "$work/out1")"
  sleep 0.1
done
kill -9 $pid
wait $pid 2>/dev/null || true
! cmp -s "$flash" "$work/old.bin" || fail "killed: the node's flash still holds the old image"
! cmp -s "$flash" "$file" || fail "killed: the upload was already complete"

"$controller" --clock virtual --run-for 120 --state "$state" --can-log "$work/can.log" > "$work/out2" 2>&1
first=$(grep -m1 -o ' can0 0C000000#[0-9A-F]\{10\}$' "$work/can.log" || true)
[ "$first" = " can0 0C000000#0210010001" ] || fail "restart: the node announced${first:- nothing}, not its boot loader"
grep -q '^Upload progress: 0$' "$work/out2" || fail "restart: no upload"
cmp -s "$flash" "$file" || fail "restart: the node's flash differs from the file"
grep -q 'SSQ: Reset Complete' "$work/out2" || fail "restart: no module reset: $(grep SSQ "$work/out2")"
setpoints=$(tail -n 100 "$work/can.log" | grep -c ' can0 0C01[01]010#[0-9A-F]\{16\}$' || true)
[ "$setpoints" -gt 0 ] || fail "restart: no set-points for pan and tilt at the end"

"$controller" --clock virtual --run-for 30 --state "$state" --can-log "$work/can3.log" > "$work/out3" 2>&1
! grep -q '^Upload progress: 0$' "$work/out3" || fail "third start: uploaded again"
first=$(grep -m1 -o ' can0 0C000000#[0-9A-F]\{10\}$' "$work/can3.log" || true)
[ "$first" = " can0 0C000000#0210010002" ] || fail "third start: the node announced${first:- nothing}"
echo "the upload killed at $(grep -aE '^Upload progress: ' "$work/out1" | tail -1 | cut -d' ' -f3) % completed on the next start"
