#!/usr/bin/env bash
# Two runs of the application tests over one state folder: the start address set by
# RDM in the first run is the fixture's address in the second; then every setting RDM
# can change, set in one run of the wash fixture with its display, is read back in the
# next.
set -euo pipefail
tests=$1
export RDM_RESTART_STATE=$2
rm -rf "$RDM_RESTART_STATE"
"$tests" --gtest_filter=RdmRestartTest.FirstRunSetsTheStartAddress
"$tests" --gtest_filter=RdmRestartTest.SecondRunAnswersTheStoredAddress
"$tests" --gtest_filter=RdmSettingsRestartTest.FirstRunSetsEverySetting
"$tests" --gtest_filter=RdmSettingsRestartTest.SecondRunReadsEverySettingBack
