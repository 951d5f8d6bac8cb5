#!/usr/bin/env bash
# A firmware upload from the command line: makebank and makeupload build a type-1
# upload of a small application, dmxsend --firmware sends it to the controller's
# --dmx-line socket; the controller saves, checks and installs the bank, resets, and
# the restarted program runs the new files.
# Usage: dmxupload.sh CONTROLLER DMXSEND MAKEBANK MAKEUPLOAD FOLDER
set -uo pipefail
controller=$1 dmxsend=$2 makebank=$3 makeupload=$4 work=$5
rm -rf "$work" && mkdir -p "$work/app/bin"
printf '\177ELF host upload' > "$work/app/bin/5812_WASH_AP.bin"
printf 'over the line' > "$work/app/release.txt"
cat > "$work/app/ProjectDescriptorFile.xml" <<'XML'
<Root><MainApplication><BaseFileName>5812_WASH_AP</BaseFileName><BaseFileExtension>bin</BaseFileExtension><Version>2.1.A</Version><BuildType>PUBLIC</BuildType></MainApplication><SVN><Revision>130</Revision><Modified>no</Modified><RevisionRange>130</RevisionRange></SVN></Root>
XML
"$makebank" "$work/app" "$work/wash.bank" >/dev/null || { echo "makebank failed"; exit 1; }
"$makeupload" --type 1 "$work/wash.bank" "$work/wash.upload" >/dev/null || { echo "makeupload failed"; exit 1; }
socket=$work/line
# The run restarts after the reset with the same options, so both runs last 70 s: the
# boot's module reset (about 50 s) comes before firmware reception, and the upload and
# installation end about 60 s after start.
"$controller" --clock real --run-for 70 --state "$work/state" --dmx-line "$socket" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "no socket"; kill $pid; exit 1; }
for _ in $(seq 650); do grep -aq "MODULE_STATE_MAINS_ATTACH_AND_RUN" "$work/out" && break; sleep 0.1; done
# Firmware reception is on once the DMX settings are applied; until then the start
# code is ignored and the upload is sent again.
for _ in $(seq 10); do
  "$dmxsend" --line "$socket" --firmware "$work/wash.upload" || { echo "dmxsend failed"; kill $pid; exit 1; }
  sleep 0.5
  grep -q "DMX Serial Firmware: Hunting MAIN_SYNC..." "$work/out" && break
done
wait $pid
status=$?
expect() { grep -qF -- "$1" "$work/out" || { echo "missing: $1"; tail -n 30 "$work/out"; exit 1; }; }
expect "DMX Serial Firmware: File received correctly: wash.bank"
expect "DMX Serial Firmware: Good bank file... unpacked it"
expect "controller: controller reset, restarting"
[ "$status" -eq 0 ] || { echo "exit $status"; exit 1; }
[ "$(cat "$work/state/flash/vol0/data/app/release.txt" 2>/dev/null)" = "over the line" ] || { echo "not installed"; exit 1; }
exit 0
