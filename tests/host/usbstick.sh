#!/usr/bin/env bash
# A stick pulled and plugged again while the host program runs, and another fixture's
# bank installed from it. While the stick is mounted a firmware upload over the DMX
# line is ignored; pulling it (removing its sub-folder of --usb DIR) shows stick state
# 0 on the display and the next upload is received again (a probe whose header is
# refused, so nothing is installed). The stick plugged again lists the bank; choosing
# it on the display installs it, deletes the settings file confmsgs.txt (the next
# start runs with defaults) and resets the controller.
# Usage: usbstick.sh CONTROLLER MAKEBANK DMXSEND FOLDER
set -uo pipefail
controller=$1 makebank=$2 dmxsend=$3 work=$4
rm -rf "$work" && mkdir -p "$work/foreign/bin" "$work/sticks/red/0"
folder=$work/foreign
printf '\177ELF foreign' > "$folder/bin/5806_PROFILE_AP.bin"
printf 'foreign' > "$folder/release.txt"
printf '<Root><MainApplication><BaseFileName>5806_PROFILE_AP</BaseFileName><BaseFileExtension>bin</BaseFileExtension><Version>2.0.A</Version><BuildType>PUBLIC</BuildType></MainApplication><SVN><Revision>700</Revision><Modified>no</Modified><RevisionRange>700</RevisionRange></SVN></Root>\n' \
  > "$folder/ProjectDescriptorFile.xml"
"$makebank" "$folder" "$work/foreign.bank" >/dev/null || { echo "makebank failed"; exit 1; }
cp "$work/foreign.bank" "$work/sticks/red/0/"
# The probe: the synchronisation pattern and an upload header of total size 0, which
# the controller refuses as soon as the header is in.
{ printf '08417325:ORB_QUORV-WASH\010\007\006\005\004\003\002\001\000'; head -c 72 /dev/zero; } > "$work/probe.upload"

out=$work/out can=$work/can.log socket=$work/line
settings=$work/state/flash/vol0/data/out/confmsgs.txt
mkfifo "$work/keys"
"$controller" --clock real --run-for 110 --state "$work/state" --usb "$work/sticks" --dmx-line "$socket" \
  --can-log >(cat >>"$can") <"$work/keys" >"$out" 2>&1 &
pid=$!
exec 3>"$work/keys"
fail() { echo "$1"; tail -n 40 "$out"; kill "$pid" 2>/dev/null; exit 1; }
source "$(dirname "$0")/await.sh"
# await TEXT [N]: the same in the console output.
await() { await_in "$out" "$@"; }
probe() { "$dmxsend" --line "$socket" --firmware "$work/probe.upload" >/dev/null || fail "dmxsend failed"; }
hunts() { grep -acF "DMX Serial Firmware: Hunting MAIN_SYNC..." "$out"; }

# The DMX settings are applied once the start-up's module reset is over.
await "MODULE_STATE_MAINS_ATTACH_AND_RUN"
await "UiProxy: File version sent: 20004102On location: "
sleep 1
probe
sleep 1
[ "$(hunts)" -eq 0 ] || fail "an upload was received while the stick was mounted"

# Pulled: the display's stick state (entry 227, frame 0x2100E3) goes from 2 (banks
# listed) to 0, and firmware reception is on again.
rm -rf "$work/sticks/red"
await_in "$can" " can0 002100E3#00000000" "$(( $(grep -acF " can0 002100E3#00000000" "$can") + 1 ))"
awk '/ can0 002100E3#02000000$/ && s == 0 { s = 1 }
     / can0 002100E3#00000000$/ && s == 1 { s = 2 }
     END { exit s == 2 ? 0 : 1 }' "$can" ||
  fail "the stick state did not go 2, 0: $(grep -E "can0 002100E3#" "$can" | tail -n 5)"
await "-module: USB stik detached"
probe
await "DMX Serial Firmware: Hunting MAIN_SYNC..."
await "DMX Serial Firmware: Invalid upload ("

# Plugged again and the other fixture's bank chosen.
[ -f "$settings" ] || fail "no settings file before the update"
mkdir -p "$work/sticks/blue/0" && cp "$work/foreign.bank" "$work/sticks/blue/0/"
await "UiProxy: File version sent: 20004102On location: " 2
slot=$(sed -n 's/^UiProxy: File version sent: 20004102On location: \([0-9a-f]*\)$/\1/p' "$out" | tail -n 1)
echo "display 248 $((16#$slot))" >&3
await "matches fixture ? 0"
await "unpacking file: i:/vol0/data/newapp/release.txt"
await "controller: controller reset, restarting"
kill "$pid"
wait "$pid" 2>/dev/null
exec 3>&-
grep -aq "^Update: /usb/[0-9]*/0/0/foreign.bank matches fixture ? 0$" "$out" || fail "no update of the stick's bank"
[ "$(cat "$work/state/flash/vol0/data/app/release.txt" 2>/dev/null)" = "foreign" ] || fail "release.txt not installed"
[ ! -e "$settings" ] || fail "the settings file of the other fixture's bank was kept"
exit 0
