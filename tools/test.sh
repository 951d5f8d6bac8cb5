#!/usr/bin/env bash
# Builds and runs every test. Usage: tools/test.sh [default|sanitize]
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
