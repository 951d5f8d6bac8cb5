/*
 * Checks the database that keeps the latest value of a message class: storing by post or directly,
 * reading back as an object or as text, setting from text, and resetting to the defaults.
 * LevelStatMsg exists for these tests alone, and Listener shows whether a stored value was also
 * queued to observers. The cases that store or post run inside an emulated task through inTask,
 * while the two that only read run in the test body.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MessageDefinition.h"
#include "framework/bus/MessageFamilies.h"
#include "framework/bus/MsgDatabase.h"
#include "framework/util/StringList.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Kept outside the message because onChanged is const. The count is shared by all tests in the
// process, so a test that checks it sets it to zero first.
int changedCalls = 0;

class LevelStatMsg : public Message<LevelStatMsg, StatMsg> {
public:
    uint32_t level;
    float gain;
    // The last argument is the default value. These two return as the 7 after the factory reset
    // and as the text lines "level 7" and "gain 0.5".
    MESSAGE_FIELDS(LevelStatMsg,
        FIELD(level, UnsignedInt, 7),
        FIELD(gain, Float, 0.5))
    void onChanged() const override { ++changedCalls; }
};
REGISTER_MESSAGE(LevelStatMsg)

class Listener : public GeneralObserver {
public:
    void onLevel(const LevelStatMsg& msg) { received = msg.level; ++count; }
    uint32_t received = 0;
    int count = 0;
};

class MsgDatabaseTest : public VirtualTimeFixture {
protected:
    // Expectations in body run only while virtual time advances, so a body must end within the 5
    // seconds.
    void inTask(std::function<void()> body)
    {
        spawn("test", 100, std::move(body));
        runFor(5.0);
    }
};

TEST_F(MsgDatabaseTest, RegisteredButNeverStoredClassLeavesTheCallersMessage)
{
    LevelStatMsg msg;
    // Differs from the default 7, so either an overwrite or a reset by getLatest would show.
    msg.level = 99;
    EXPECT_EQ(10, TheDatabase.getLatest(msg));
    EXPECT_EQ(99u, msg.level);
}

TEST_F(MsgDatabaseTest, PostedMessageReadsBackAsABytewiseCopy)
{
    inTask([] {
        TheDatabase.enableStore(true);
        LevelStatMsg posted;
        posted.level = 3;
        posted.gain = 1.25f;
        posted.post();
        LevelStatMsg latest;
        EXPECT_EQ(0, TheDatabase.getLatest(latest));
        // Compares the whole object, base class part included, not just the two declared fields.
        EXPECT_EQ(0, std::memcmp(static_cast<const void*>(&posted), static_cast<const void*>(&latest), sizeof(latest)));
    });
}

TEST_F(MsgDatabaseTest, DirectStoreUpdatesTheLatestValueWithoutNotifyingObservers)
{
    inTask([] {
        Listener listener;
        listener.subscribe<&Listener::onLevel>(&listener);
        changedCalls = 0;
        LevelStatMsg msg;
        msg.level = 12;
        TheDatabase.store(msg);
        LevelStatMsg latest;
        EXPECT_EQ(0, TheDatabase.getLatest(latest));
        EXPECT_EQ(12u, latest.level);
        // The store calls onChanged once, although nothing reaches the listener's queue below.
        EXPECT_EQ(1, changedCalls);
        EXPECT_EQ(0, listener.receive(0));
    });
}

TEST_F(MsgDatabaseTest, SetFromTextWithoutPostIsReadableButNotQueued)
{
    inTask([] {
        Listener listener;
        listener.subscribe<&Listener::onLevel>(&listener);
        StringList lines;
        lines.Add("NoSuchStatMsg");
        lines.Add("level 4");
        // An unknown class name in the first line gives 1.
        EXPECT_EQ(1, TheDatabase.setAsFormat(1, lines, false));

        lines.Clear();
        lines.Add("LevelStatMsg");
        lines.Add("level 4");
        lines.Add("gain 2");
        EXPECT_EQ(0, TheDatabase.setAsFormat(1, lines, false));
        LevelStatMsg latest;
        EXPECT_EQ(0, TheDatabase.getLatest(latest));
        EXPECT_EQ(4u, latest.level);
        EXPECT_FLOAT_EQ(2.0f, latest.gain);
        EXPECT_EQ(0, listener.receive(0));
    });
}

// Posting stores into the prototype: the database posts a copy, so the prototype is
// never copied onto itself (AddressSanitizer reports an overlapping copy).
TEST_F(MsgDatabaseTest, SetFromTextWithPostQueuesTheNewValue)
{
    inTask([] {
        TheDatabase.enableStore(true);
        Listener listener;
        listener.subscribe<&Listener::onLevel>(&listener);
        StringList lines;
        lines.Add("LevelStatMsg");
        lines.Add("level 8");
        EXPECT_EQ(6, TheDatabase.setAsFormat(1, lines, true));
        EXPECT_EQ(1, listener.receive(0));
        EXPECT_EQ(8u, listener.received);
    });
}

TEST_F(MsgDatabaseTest, FactoryResetPostsTheDefaultsOfACopy)
{
    inTask([] {
        TheDatabase.enableStore(true);
        LevelStatMsg changed;
        changed.level = 1000;
        changed.post();
        Listener listener;
        // Subscribed after the post of 1000, so the one message received can only come from the
        // reset.
        listener.subscribe<&Listener::onLevel>(&listener);
        TheDatabase.visitAll(3);
        EXPECT_EQ(1, listener.receive(0));
        EXPECT_EQ(7u, listener.received);
        LevelStatMsg latest;
        EXPECT_EQ(0, TheDatabase.getLatest(latest));
        EXPECT_EQ(7u, latest.level);
    });
}

TEST_F(MsgDatabaseTest, TextByNameIsCaseSensitive)
{
    StringList lines;
    EXPECT_EQ(1, TheDatabase.getAsFormatByName(1, "levelstatmsg", lines));
    // The failed lookup adds no line, so the list can be reused and then holds exactly the name
    // and two fields.
    EXPECT_EQ(0u, lines.Count());
    EXPECT_EQ(0, TheDatabase.getAsFormatByName(1, "LevelStatMsg", lines));
    ASSERT_EQ(3u, lines.Count());
    EXPECT_STREQ("LevelStatMsg", lines.At(0));
    EXPECT_STREQ("level 7", lines.At(1));
    EXPECT_STREQ("gain 0.5", lines.At(2));
}

}  // namespace
