#!/usr/bin/env bash
# Builds and runs every test. Usage: tools/test.sh [default|sanitize|clang]
set -euo pipefail
preset=${1:-default}
case "$preset" in
  default | sanitize | clang) ;;
  *) echo "usage: tools/test.sh [default|sanitize|clang]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
