#!/usr/bin/env bash
# Types "kd" lines on the controller's standard input: the first starts the shell's
# server, and each reports the missing client queue of the shell's client end.
set -uo pipefail
out=$(printf 'kd msg get text ComDmxConfMsg\nkd\nnocommand\n' |
      "$1" --clock real --run-for 1 --state "$2")
expected=$'generalShellServer launched...\nError: OpenRegisteredMessageQueue(generalShellClientQueue) failed!\nError: OpenRegisteredMessageQueue(generalShellClientQueue) failed!\nnocommand: command not found'
shell=$(printf '%s\n' "$out" | grep -E 'generalShellServer|generalShellClientQueue|command not found')
[ "$shell" = "$expected" ] || { echo "shell lines were:"; echo "$shell"; exit 1; }
# The simulated display's keys: bad lines give the usage, a bus without the display
# says so.
out=$(printf 'display 463 0\ndisplay 20\ndisplay 20 0x100000000\ndisplay -1 0\n' |
      "$1" --clock real --run-for 1 --state "$2")
[ "$(grep -c '^display: usage: display INDEX VALUE' <<<"$out")" -eq 4 ] || { echo "display lines were:"; grep display <<<"$out"; exit 1; }
out=$(printf 'display 20 42\n' | "$1" --clock real --run-for 1 --state "$2" --modules none)
grep -qx 'display: no display node on the bus' <<<"$out" || { echo "no-display line missing"; exit 1; }
# Numbers: a leading 0 is decimal, a 32-bit hexadecimal pattern above 0x7FFFFFFF
# is negative. Lines: one longer than 4096 bytes is skipped, one with a control byte
# refused, and neither runs (nor echoes) anything.
out=$({ printf 'display 20 010\ndisplay 30 0xFFFFFFFF\ndisplay 0x14 0x80000000\n'
        head -c 30000 /dev/zero | tr '\0' 'x'; printf 'display 20 99\n'
        printf 'disp\0lay 20 98\n'; printf 'display 21 0x00000002'; } |
      "$1" --clock real --run-for 1 --state "$2")
presses=$(grep -E '^display: key press' <<<"$out")
expected=$'display: key press 20 = 10\ndisplay: key press 30 = -1\ndisplay: key press 20 = -2147483648\ndisplay: key press 21 = 2'
[ "$presses" = "$expected" ] || { echo "key presses were:"; echo "$presses"; exit 1; }
grep -qx 'shell: line longer than 4096 bytes skipped' <<<"$out" || { echo "long line not reported"; exit 1; }
grep -qx 'shell: line with control byte 0x00 refused' <<<"$out" || { echo "control byte not reported"; exit 1; }
! grep -q 'xxxx' <<<"$out" || { echo "the long line was echoed"; exit 1; }
