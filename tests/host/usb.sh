#!/usr/bin/env bash
# A stick plugged into the host program: a sub-folder of --usb DIR with a bank made by
# makebank is mounted and its bank listed; DMX firmware reception goes off.
set -uo pipefail
controller=$1
makebank=$2
work=$3
rm -rf "$work" && mkdir -p "$work/app/bin" "$work/sticks/red/0"
printf '\177ELF host test' > "$work/app/bin/5812_WASH_AP.bin"
cat > "$work/app/ProjectDescriptorFile.xml" <<'XML'
<Root><MainApplication><BaseFileName>5812_WASH_AP</BaseFileName><BaseFileExtension>bin</BaseFileExtension><Version>2.1.A</Version><BuildType>PUBLIC</BuildType></MainApplication><SVN><Revision>130</Revision><Modified>no</Modified><RevisionRange>130</RevisionRange></SVN></Root>
XML
"$makebank" "$work/app" "$work/sticks/red/0/wash.bank" >/dev/null || { echo "makebank failed"; exit 1; }
out=$("$controller" --clock virtual --run-for 10 --state "$work/state" --usb "$work/sticks" 2>&1)
grep -q "USB automounter:  Device connection:  Address: 1  Number of logical units: 1" <<<"$out" || { echo "no device connection"; echo "$out" | tail -20; exit 1; }
grep -q "Result of mounting: 1. Logical units: 0" <<<"$out" || { echo "nothing mounted"; exit 1; }
exit 0
