// Sequences requested as the display, RDM identify and the self-test request them,
// played with repeat in the running fixture: a file that plays nothing ends, and
// scenes of 0 ms go on without starving the tasks below the player.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/bus/MsgDatabase.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "tests/app/ApplicationFixture.h"

namespace {

class SequencePlayTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        bootApplication();
        runUntil(70.0);
    }
    void putSequence(int number, const std::string& text)
    {
        const std::filesystem::path path = std::filesystem::path(stateDirectory_) /
                                           "flash/vol0/data/app/sequence/ControlModeExt" /
                                           ("Sequence" + std::to_string(number) + ".seq");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void request(int number, int action)
    {
        spawn("Sequence", 120, [=] {
            SequenceCtrlMsg msg;
            TheDatabase.getLatest(msg);
            msg.m_Activated = action == 0;
            msg.m_PlayAction = action;
            msg.m_SequenceType = 6;
            msg.m_SeqNo = static_cast<uint8_t>(number);
            msg.m_SequenceRepeat = true;
            msg.post();
        });
    }
    static int32_t playStatus()
    {
        SequenceStatMsg status;
        TheDatabase.getLatest(status);
        return status.m_PlayStatus;
    }
};

TEST_F(SequencePlayTest, RepeatedSequencesEndOrWait)
{
    struct Case {
        const char* what;
        std::string file;
        int32_t statusAfter;  // 0 playing, 1 stopped
    };
    const std::string setup = "Channels: 18\r\nNoOfScenes: 2\r\nDmxMode: 16BT\r\n";
    const std::string values = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0;";
    const Case cases[] = {
        {"a setup without scenes", setup, 1},
        {"scenes of 0 ms", setup + "1;0;" + values + "\"a\";\r\n2;0;" + values + "\"b\";\r\n", 0},
    };
    int number = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putSequence(number, c.file);
        request(number, 0);
        // A player that rewinds without a wait stops the clock; the kernel's spin
        // check then ends the test.
        const double until = now() + 2.0;
        runUntil(until);
        EXPECT_GE(now(), until);
        EXPECT_NE(console().find("File selected: i:/vol0/data/app/sequence/ControlModeExt/Sequence" +
                                 std::to_string(number) + ".seq"),
                  std::string::npos);
        EXPECT_EQ(playStatus(), c.statusAfter);
        request(number++, 1);
        runFor(0.3);
        EXPECT_EQ(playStatus(), 1);
    }
}

}  // namespace
