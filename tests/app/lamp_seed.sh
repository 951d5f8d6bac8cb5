#!/usr/bin/env bash
# The lamp-strike delay of the wash fixture in three power-ups (each run its own
# process): twice with the factory node numbers, once with every node number raised
# by 2. The same nodes draw the same delay; other node numbers draw another.
set -euo pipefail
tests=$1
delay() {
  "$tests" --gtest_filter="NodeNumbers/LampStrikeSeedTest.StrikesAfterTheDelayItsNodesDrew/plus_$1" |
    sed -n 's/^LampStrikeSeedTest: node numbers +[0-9]*: strike after \([0-9.]*\) s$/\1/p' || true
}
first=$(delay 0)
again=$(delay 0)
other=$(delay 2)
[ -n "$first" ] && [ -n "$other" ] || { echo "no strike delay: '$first' '$other'"; exit 1; }
[ "$first" = "$again" ] || { echo "the same nodes struck after $first s and after $again s"; exit 1; }
[ "$first" != "$other" ] || { echo "other node numbers struck after the same $first s"; exit 1; }
echo "strike after $first s (twice) and with other node numbers after $other s"
