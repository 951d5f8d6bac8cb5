#!/usr/bin/env bash
# Two runs of the module tests over one state folder: entries written in the first
# run are read back in the second.
set -euo pipefail
tests=$1
export EEPROM_RESTART_STATE=$2
rm -rf "$EEPROM_RESTART_STATE"
"$tests" --gtest_filter=EepromRestartTest.FirstRunWrites
"$tests" --gtest_filter=EepromRestartTest.SecondRunReadsBack
