#!/usr/bin/env bash
# Two runs of the application tests over one state folder: the DMX address set on
# the display in the first run is the fixture's address in the second.
set -euo pipefail
tests=$1
export DISPLAY_RESTART_STATE=$2
rm -rf "$DISPLAY_RESTART_STATE"
"$tests" --gtest_filter=DisplayRestartTest.FirstRunChangesTheAddressOnTheDisplay
"$tests" --gtest_filter=DisplayRestartTest.SecondRunStartsWithIt
