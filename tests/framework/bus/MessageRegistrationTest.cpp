// No file of this program includes the message vocabulary's headers: its classes are
// registered only if the linker kept every message file.
#include <gtest/gtest.h>

#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"

TEST(MessageRegistrationTest, EveryMessageFileIsLinked)
{
    for (const char* name : {"FixtureNameConfMsg", "DimmerCurveConfMsg", "PanTiltCtrlMsg", "LampOnCounterStorMsg",
                             "ShutterCalibrationStorMsg", "ModuleDataCmyStorMsg"}) {
        StringList lines;
        EXPECT_EQ(0, TheDatabase.getAsFormatByName(0, name, lines)) << name;
    }
}
