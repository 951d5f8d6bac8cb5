#!/usr/bin/env bash
# --node-fault: the help lists it with its kinds, each kind is taken, a bad one is
# refused with its reason and status 2, and the knobs act in one run of 100 s on the
# virtual clock with a CAN log:
#  - the zoom/focus node silent from the start sends nothing; the fixture starts
#    without it ("SSQ: Reset Complete") and the other modules get set-points;
#  - the bridge silent from 30 s for 10 s sends nothing in that window and again after
#    it; its lost error (151) goes to the display (0x2100DF) and is removed (0x2100E0);
#  - a board sensor of the bridge at 150 degrees from 70 s: the pan/tilt PCB
#    temperature error and cut-off (49, 61) go to the display.
# Usage: nodefault.sh CONTROLLER FOLDER
set -uo pipefail
controller=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "$1"; exit 1; }
help=$("$controller" --help)
for text in "--node-fault BASE:KIND[:ARGS]" silent silent-window short-answers changing-version stuck-sector \
  temperature stalled-fan; do
  grep -qF -- "$text" <<<"$help" || fail "help lacks $text"
done
for good in 0xC000000:silent C000000:silent:12.5 0xC000000:silent-window:10:2 0xC100000:short-answers \
  0xC100000:short-answers:2 0xC000000:changing-version 0xC000000:stuck-sector:255 0xC000000:temperature:1:90 \
  0xC000000:temperature:4:-20.5:5 0xC200000:stalled-fan:3 0xC000000:stalled-fan:4:3 0x200000:silent:1; do
  out=$("$controller" --node-fault "$good" --clock virtual --run-for 0 --state "$work/state" 2>&1 >/dev/null)
  [ $? -eq 0 ] || fail "'$good' was refused: $out"
done
while IFS='|' read -r modules bad reason; do
  out=$("$controller" --modules "$modules" --node-fault "$bad" --clock virtual --run-for 0 --state "$work/state" 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "'$bad' ended with status $status"
  grep -qF -- "$reason" <<<"$out" || fail "'$bad': no \"$reason\" in: $(head -1 <<<"$out")"
done <<'CASES'
wash|0xC100000:loud|unknown KIND "loud"
wash|0xC100001:silent|BASE "0xC100001" is not a node base
wash|x:silent|BASE "x" is not a node base
wash|0xC100000|"0xC100000" is not BASE:KIND[:ARGS]
wash|0xC100000:silent:x|FROM "x" is not seconds, 0 or more
wash|0xC100000:silent-window:5|silent-window takes silent-window:FROM:SECONDS
wash|0xC100000:silent:1:2|silent takes silent[:FROM]
wash|0xC100000:short-answers:9|BYTES "9" is not a whole number from 1 to 8
wash|0xC000000:stuck-sector:1.5|SECTOR "1.5" is not a whole number
wash|0xC000000:temperature:2:hot|CELSIUS "hot" is not degrees
wash|0xC000000:temperature:5:80|the node at 0xC000000 has temperature sensors 1 to 4
wash|0xC100000:stalled-fan:4|the node at 0xC100000 has fans 1 to 3
wash|0xC300000:silent|no module node at 0xC300000
none|0xC000000:silent|no module node at 0xC000000
CASES

log=$work/can.log
"$controller" --clock virtual --run-for 100 --state "$work/state" --can-log "$log" --node-fault 0xC100000:silent \
  --node-fault 0xC000000:silent-window:30:10 --node-fault 0xC000000:temperature:2:150:70 > "$work/out" 2>&1 ||
  fail "the run failed: $(tail -3 "$work/out")"
# Fixture time of log lines (the log's time stamps start at 1 s).
fixture_time() { sed 's/^(\([0-9.]*\)).*/\1/' | awk '{ printf "%.6f\n", $1 - 1 }'; }
# Frames only a node sends: its status, announced or read.
status_times() { grep -a " can0 $1#[0-9A-F]\{10\}$" "$log" | fixture_time; }
[ -z "$(status_times 0C100000)" ] || fail "the silent zoom/focus node sent its status"
grep -q 'SSQ: Reset Complete' "$work/out" || fail "no module reset without the zoom/focus node: $(grep SSQ "$work/out")"
grep -q ' can0 0C010010#[0-9A-F]\{16\}$' <(tail -n 500 "$log") || fail "no pan set-points at the end"
grep -q ' can0 0C210010#[0-9A-F]\{16\}$' <(tail -n 500 "$log") || fail "no CMY set-points at the end"
! grep -q ' can0 0C110010#' "$log" || fail "set-points for the missing zoom/focus node"
count() { status_times 0C000000 | awk -v from="$1" -v to="$2" '$1 >= from && $1 < to' | wc -l; }
[ "$(count 20 29.99)" -gt 0 ] || fail "the bridge sent nothing before its window"
[ "$(count 30.01 39.99)" -eq 0 ] || fail "the bridge sent $(count 30.01 39.99) status frames in its silent window"
[ "$(count 40.01 50)" -gt 0 ] || fail "the bridge sent nothing after its window"
# display DIRECTION ID: the times of the display frames that show (DF) or remove (E0) an error.
display() { grep -a " can0 002100$1#$(printf %02X "$2")000000$" "$log" | fixture_time; }
shown=$(display DF 151 | awk '$1 > 30 && $1 < 45' | head -1)
[ -n "$shown" ] || fail "the bridge's lost error 151 was not shown in its window"
removed=$(display E0 151 | awk -v after="$shown" '$1 > after' | head -1)
[ -n "$removed" ] || fail "the bridge's lost error 151 stayed after it came back"
for id in 49 61; do
  [ -n "$(display DF $id | awk '$1 > 70')" ] || fail "the hot sensor did not raise error $id"
done
echo "zoom/focus left out; bridge lost at ${shown} s, back at ${removed} s; temperature errors shown"
