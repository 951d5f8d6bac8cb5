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
