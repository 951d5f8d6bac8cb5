/*
 * Sends command lines over the simulated CAN bus to the shell client's two tasks and compares the
 * text that comes back. SetUp starts both tasks and puts a probe on the bus; sendLine cuts a line
 * into frames, and replies puts the answer frames together again. Between the two a test must let
 * virtual time run, or the tasks have had no chance to answer. The last test skips the bus and
 * hands a frame straight to the receiving task's observer.
 */
#include "modules/can/CanShellClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "tests/modules/can/CanFixture.h"

namespace {

class CanShellClientTest : public CanFixture {
protected:
    void SetUp() override
    {
        CanFixture::SetUp();
        TheDatabase.enableStore(true);
        // No module nodes are fitted here, so the probe is both the sender of the lines and the
        // one that acknowledges frames.
        addProbe();
        ASSERT_TRUE(inTask([this] {
            in_ = new CanShellClientInTask();
            in_->start(127, 4096);
            out_ = new CanShellClientOutTask();
            out_->start(127, 4096);
        }));
        // Gives the new tasks time to start before the first line is sent.
        runFor(0.1);
    }

    // Sends the line as a developer's tool does: 8 bytes a frame on 0x6004, the rest on 0x6006.
    void sendLine(const std::string& line)
    {
        size_t at = 0;
        // The test is > 8, not >= 8, so a line of exactly 8 bytes travels as a single closing
        // frame. The 26 bytes of "msg get text ComDmxConfMsg" go out as three frames of 8 on
        // 0x6004 and one of 2 on 0x6006.
        for (; line.size() - at > 8; at += 8) probe_->Send(frame(0x6004, line.substr(at, 8)));
        probe_->Send(frame(0x6006, line.substr(at)));
    }
    // Takes at most 8 bytes, which sendLine ensures by the way it cuts.
    static sim::BusFrame frame(uint32_t id, const std::string& bytes)
    {
        sim::BusFrame f;
        f.id = id;
        f.length = static_cast<uint8_t>(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) f.data[i] = static_cast<uint8_t>(bytes[i]);
        return f;
    }
    // The text lines that came back on 0x6000/0x6002 since the last call.
    std::vector<std::string> replies()
    {
        std::vector<std::string> lines;
        // Lives for one call only, while taken_ moves on for good. Call replies once the answer is
        // complete, or the start of an unfinished line is lost.
        std::string current;
        for (; taken_ < probe_->received.size(); ++taken_) {
            const sim::BusFrame& f = probe_->received[taken_];
            if (f.id != 0x6000 && f.id != 0x6002) continue;
            // A zero byte ends the text of a frame, even when its length says more.
            for (uint8_t i = 0; i < f.length && f.data[i] != 0; ++i) current += static_cast<char>(f.data[i]);
            if (f.id == 0x6002) {
                lines.push_back(current);
                current.clear();
            }
        }
        return lines;
    }

    CanShellClientInTask* in_ = nullptr;
    CanShellClientOutTask* out_ = nullptr;
    size_t taken_ = 0;
};

TEST_F(CanShellClientTest, LinesOverCanGetTheirRepliesOnTheTextChannel)
{
    struct Case {
        std::string line;
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"", {"What's Up, Doc?"}},
        {"ls", {"Usage: kd ls <path>"}},
        {"frobnicate now", {"TBD: msg is forwarded in a ShellInMsg"}},
        {"  msg   get  text", {"msg get <format> <name> - <name> missing"}},
        {"load", {"Usage: kd load <module>"}},
    };
    for (const Case& c : cases) {
        sendLine(c.line);
        // Each command gets its own half second, so its replies are not mixed with those of the
        // next.
        runFor(0.5);
        EXPECT_EQ(replies(), c.replies) << "'" << c.line << "'";
    }
    // A long line: its text lines come back in order.
    sendLine("msg get text ComDmxConfMsg");
    runFor(0.5);
    std::vector<std::string> lines = replies();
    ASSERT_FALSE(lines.empty());
    // Has to stop the test on a mismatch, because the fixed indexes up to 11 below need all twelve
    // lines.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "message ComDmxConfMsg");
    EXPECT_EQ(lines[2], "unsigned int m_dmxAddress = 1");
    EXPECT_EQ(lines[11], "enum m_goboXfade = 0");
    EXPECT_EQ(in_->DroppedLines(), 0u);
}

TEST_F(CanShellClientTest, OtherIdentifiersAreNamed)
{
    CanFrame frame{};
    // Lies between the two identifiers that sendLine uses, and the observer answers it with a
    // console message naming it in hex.
    frame.identifier = 0x6005;
    frame.length = 1;
    in_->CanObserver(frame);
    EXPECT_NE(console().find("CanShellClientInTask::CanObserver() : invalid message id 0x6005\n"), std::string::npos);
}

}  // namespace
