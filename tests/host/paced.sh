#!/usr/bin/env bash
# Runs the controller for 2 s of fixture time on the real clock and checks the wall time.
set -euo pipefail
start=$(date +%s%N)
"$1" --clock real --run-for 2 --state "$2" >/dev/null
end=$(date +%s%N)
ms=$(( (end - start) / 1000000 ))
echo "took ${ms} ms"
[ "$ms" -ge 1900 ] && [ "$ms" -le 4000 ]
