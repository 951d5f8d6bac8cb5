#!/usr/bin/env bash
# Installs what the build needs, only where this machine lacks it.
set -euo pipefail
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
# clang 19 with its sanitizer and libFuzzer runtimes and the symbolizer of their
# reports: presets clang and fuzz.
command -v clang++-19 >/dev/null || missing+=(clang-19)
[ -f /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a ] || missing+=(libclang-rt-19-dev)
[ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] || missing+=(llvm-19)
# The Linux CAN utilities read the host program's CAN log in its test.
command -v log2asc >/dev/null || missing+=(can-utils)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
