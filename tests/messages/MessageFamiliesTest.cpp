/*
 * Exercises the configuration and storage families as a whole: change notices, text writing and
 * factory reset, all driven through TheDatabase. The tests post or store messages, let a Listener
 * drain its queue and then compare what its callbacks recorded. Nothing reaches those callbacks
 * until drain runs, so the listener is checked only after it. Text lines take another path: a free
 * function appends them to a shared vector, which the fixture empties before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/bus/GeneralMsgs.h"
#include "framework/bus/GeneralObserver.h"
#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "messages/StorMsgs.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Notices and counter messages are merely counted, while errors, curves and system states keep
// their received values in order. Comparing a whole vector therefore checks both how many messages
// came and what they held.
class Listener : public GeneralObserver {
public:
    Listener()
    {
        subscribe<&Listener::onConfNotice>(this);
        subscribe<&Listener::onStorNotice>(this);
        subscribe<&Listener::onError>(this);
        subscribe<&Listener::onCurve>(this);
        subscribe<&Listener::onSystemState>(this);
        subscribe<&Listener::onCounter>(this);
    }
    void onConfNotice(const SomeConfMsgIsChangedMsg&) { ++confNotices; }
    void onStorNotice(const SomeStorMsgIsChangedMsg&) { ++storNotices; }
    void onError(const ErrorStatMsg& msg) { errors.push_back(msg.errorCode); }
    void onCurve(const DimmerCurveConfMsg& msg) { curves.push_back(msg.m_dimmercurve); }
    void onSystemState(const SystemStateCtrlMsg& msg) { systemStates.push_back(msg.m_state); }
    void onCounter(const LampOnCounterStorMsg&) { ++counters; }
    void drain()
    {
        // Goes on as long as receive answers 1 and stops at the first other result, so one call
        // works off the whole backlog.
        while (receive(0) == 1) {
        }
    }

    int confNotices = 0, storNotices = 0, counters = 0;
    std::vector<int32_t> errors, curves, systemStates;
};

std::vector<std::string> written;

void writeLines(StringList& lines)
{
    for (size_t i = 0; i < lines.Count(); ++i) {
        written.push_back(lines.At(i));
    }
}

class MessageFamiliesTest : public VirtualTimeFixture {
protected:
    void SetUp() override
    {
        VirtualTimeFixture::SetUp();
        TheDatabase.enableStore(true);
        // The vector outlives a test, so lines left by an earlier one could otherwise satisfy a
        // search here.
        written.clear();
    }
};

TEST_F(MessageFamiliesTest, OneNoticePerFamilyForTheFirstStoredChangeAfterArming)
{
    Listener listener;
    DimmerCurveConfMsg curve;
    curve.post();  // not armed: no notice
    ConfMsg::armChangeNotice();
    StorMsg::armChangeNotice();
    // The factory value is 1, as the reset test shows, so 0 makes this post a real change.
    curve.m_dimmercurve = 0;
    curve.post();
    FixtureNameConfMsg name;
    // A second configuration change, this time by store instead of post. It must not add a notice,
    // because the first change has used up the arming.
    TheDatabase.store(name);
    LampOnCounterStorMsg counter;
    counter.post();
    counter.post();
    listener.drain();
    EXPECT_EQ(1, listener.confNotices);
    EXPECT_EQ(1, listener.storNotices);
    EXPECT_FALSE(ConfMsg::changeNoticeArmed());
    EXPECT_FALSE(StorMsg::changeNoticeArmed());
}

TEST_F(MessageFamiliesTest, WriteCommandsHandEachFamilyItsFormatTwoText)
{
    ConfMsg::setTextWriter(&writeLines);
    StorMsg::setTextWriter(&writeLines);
    LampOnCounterStorMsg counter;
    counter.m_timedCounter = 9;
    counter.post();

    // Both writers append to the same vector, so a configuration class that answered command 2 as
    // well would show up in the loop below.
    TheDatabase.visitAll(2);
    ASSERT_FALSE(written.empty());
    EXPECT_NE(std::find(written.begin(), written.end(), "<message name=\"LampOnCounterStorMsg\">"), written.end());
    EXPECT_NE(std::find(written.begin(), written.end(),
                        "<entity type=\"unsigned int\" name=\"m_timedCounter\">9</entity>"),
              written.end());
    for (const std::string& line : written) {
        EXPECT_EQ(std::string::npos, line.find("ConfMsg")) << line;
    }

    written.clear();
    TheDatabase.visitAll(1);
    EXPECT_NE(std::find(written.begin(), written.end(), "<message name=\"DimmerCurveConfMsg\">"), written.end());
    for (const std::string& line : written) {
        EXPECT_EQ(std::string::npos, line.find("StorMsg")) << line;
    }
    // The writers are set on the class, not on an object, so they are taken out again before other
    // tests run.
    ConfMsg::setTextWriter(nullptr);
    StorMsg::setTextWriter(nullptr);
}

TEST_F(MessageFamiliesTest, FactoryResetRestoresDefaultsAndKeepsStoredRecords)
{
    Listener listener;
    DimmerCurveConfMsg curve;
    curve.m_dimmercurve = 0;
    curve.post();
    FixtureNameConfMsg name;
    std::strcpy(name.fixtureName.name, "Truss 3");
    name.post();
    ErrorStatMsg error;
    error.errorCode = 65;
    error.errorSet = 1;
    error.post();
    SystemStateCtrlMsg system;
    system.m_state = 2;
    system.post();
    LampOnCounterStorMsg counter;
    counter.m_totalCounter = 1234;
    counter.post();
    listener.drain();
    // Forgets what the posts above delivered, so that the expectations below see only what the
    // reset itself sends.
    listener.curves.clear();
    listener.errors.clear();
    listener.systemStates.clear();
    listener.counters = 0;

    TheDatabase.visitAll(3);
    listener.drain();
    // Each group reacts differently: the curve comes back as 1 after having been 0, the error
    // arrives again with its posted code 65, the system state falls from 2 to 0, and the storage
    // counter sends nothing.
    EXPECT_EQ(std::vector<int32_t>{1}, listener.curves);
    EXPECT_EQ(std::vector<int32_t>{65}, listener.errors);
    EXPECT_EQ(std::vector<int32_t>{0}, listener.systemStates);
    EXPECT_EQ(0, listener.counters);

    FixtureNameConfMsg latestName;
    EXPECT_EQ(0, TheDatabase.getLatest(latestName));
    // The fixture name is a configuration record too, yet unlike the dimmer curve it survives the
    // reset.
    EXPECT_STREQ("Truss 3", latestName.fixtureName.name);
    LampOnCounterStorMsg latestCounter;
    EXPECT_EQ(0, TheDatabase.getLatest(latestCounter));
    EXPECT_EQ(1234u, latestCounter.m_totalCounter);
    ErrorStatMsg latestError;
    EXPECT_EQ(0, TheDatabase.getLatest(latestError));
    EXPECT_EQ(1u, latestError.errorSet);
}

}  // namespace
