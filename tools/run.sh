#!/usr/bin/env bash
# Builds the firmware and starts it on the simulated board. Arguments go to the
# host program (see build/bin/controller --help).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target controller dmxsend
exec build/bin/controller "$@"
