#!/usr/bin/env bash
# Two runs of the application tests over one state folder: the start address set by
# RDM in the first run is the fixture's address in the second.
set -euo pipefail
tests=$1
export RDM_RESTART_STATE=$2
rm -rf "$RDM_RESTART_STATE"
"$tests" --gtest_filter=RdmRestartTest.FirstRunSetsTheStartAddress
"$tests" --gtest_filter=RdmRestartTest.SecondRunAnswersTheStoredAddress
