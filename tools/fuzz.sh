#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each for a while over its seeds
# in fuzz/corpus/TARGET and its working corpus in build-fuzz/corpus/TARGET.
set -euo pipefail
usage() {
  cat <<'TEXT'
Usage: tools/fuzz.sh [--seconds N] [TARGET...]
  --seconds N  run each target for N seconds (default 25)
  TARGET       the targets to run (default all, one per fuzz/*Fuzz.cpp): XmlNodeFuzz,
               MessageTextFuzz, SettingsFileFuzz, PcbInfoBlockFuzz, UnZipFuzz,
               EepromImageFuzz, FileServerPathsFuzz, BankFileFuzz, RescueHeaderFuzz,
               ProjectDescriptorFuzz, UploadStreamFuzz, SequenceFileFuzz,
               CanStartupFuzz, RdmRequestFuzz,
               ModuleEepromFuzz
  --help       this text
A fault stops that target: its input is kept as build-fuzz/artifacts/TARGET-crash-*
(replay: build-fuzz/bin/TARGET FILE) and the script ends with status 1.
TEXT
}
seconds=25
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) [ $# -ge 2 ] || { usage >&2; exit 2; }; seconds=$2; shift 2 ;;
    --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
cd "$(dirname "$0")/.."
if [ ${#targets[@]} -eq 0 ]; then
  for file in fuzz/*Fuzz.cpp; do targets+=("$(basename "$file" .cpp)"); done
fi
tools/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
# As in the test presets: the tasks are fibers on stacks of their own.
export ASAN_OPTIONS=detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
mkdir -p build-fuzz/artifacts
failed=0
for target in "${targets[@]}"; do
  [ -d "fuzz/corpus/$target" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  mkdir -p "build-fuzz/corpus/$target"
  log=build-fuzz/artifacts/$target.log
  if "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/artifacts/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    units=$(ls "build-fuzz/corpus/$target" | wc -l)
    echo "fuzz: $target: ${seconds} s, ${runs:-?} inputs, corpus of $units, no fault"
  else
    echo "fuzz: $target: FAULT (log $log)"
    tail -n 60 "$log"
    failed=1
  fi
done
exit $failed
