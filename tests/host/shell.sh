#!/usr/bin/env bash
# Types "kd" lines on the controller's standard input: the first starts the shell's
# server, and each reports the missing client queue of the shell's client end.
set -uo pipefail
out=$(printf 'kd msg get text ComDmxConfMsg\nkd\nnocommand\n' |
      "$1" --clock real --run-for 1 --state "$2")
expected=$'generalShellServer launched...\nError: OpenRegisteredMessageQueue(generalShellClientQueue) failed!\nError: OpenRegisteredMessageQueue(generalShellClientQueue) failed!\nnocommand: command not found'
shell=$(printf '%s\n' "$out" | grep -E 'generalShellServer|generalShellClientQueue|command not found')
[ "$shell" = "$expected" ] || { echo "shell lines were:"; echo "$shell"; exit 1; }
