// The settings-default routines over the message database and the bus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/bus/MsgDatabase.h"
#include "messages/ConfMsgs.h"
#include "messages/OtherCtrlMsgs.h"
#include "messages/SettingsDefaults.h"
#include "messages/StorMsgs.h"
#include "tests/messages/PostLog.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

// Watches the posts by which the routines are known.
void watchRoutinePosts(PostLog& log)
{
    // Each line is fixed text or text plus a value, so a test can compare the whole sequence of
    // posts with one vector. Posts of classes not listed here leave no line.
    log.watch<ComDmxConfMsg>([](auto&) { return "ComDmx"; });
    log.watch<FollowSpotConfMsg>([](auto&) { return "FollowSpot"; });
    log.watch<ResetSettingsConfMsg>([](auto&) { return "ResetSettings"; });
    log.watch<PanTiltSpeedCtrlMsg>([](auto& msg) { return "PanTiltSpeed " + std::to_string(msg.m_PTSpeed); });
    // The std::string on the left makes + join text; two C strings could not be added.
    log.watch<FixtureSerialNrConfMsg>([](auto& msg) { return std::string("SerialNr ") + msg.serialNr.nr; });
}

class SettingsDefaultsTest : public VirtualTimeFixture {
protected:
    // Runs the body in its own task and then lets 10 virtual seconds pass. Nothing reports a body
    // that has not ended by then, so keep bodies shorter than that: the tests capture their locals
    // by reference.
    void inTask(std::function<void()> body)
    {
        spawn("test", 100, [body] {
            // Comes before the body in every call, so a test that calls inTask several times has
            // the store enabled each time.
            TheDatabase.enableStore(true);
            body();
        });
        runFor(10.0);
    }
};

// Fetches the current message of a class as a copy. A failed fetch is recorded as a test failure
// but does not stop the body; the caller then compares whatever msg holds.
template <class Msg>
Msg latest()
{
    Msg msg;
    EXPECT_EQ(TheDatabase.getLatest(msg), 0);
    return msg;
}

// Unlike PostChanged in PostChanged.h, this starts from a default-constructed message, not from
// the latest one. Fields that the change leaves alone go out with their defaults, so two calls for
// one class do not add up: set all the wanted fields in one change.
template <class Msg, class Change>
void postChanged(Change change)
{
    Msg msg;
    change(msg);
    msg.post();
}

// Copies the three counts into a counter of the wanted class and posts that object, never the
// values object. The rvalue reference lets callers pass a temporary, which lives until the call
// returns.
void postCounter(const GeneralCounterStorMsg& values, GeneralCounterStorMsg&& counter)
{
    counter.m_totalCounter = values.m_totalCounter;
    counter.m_resetCounter = values.m_resetCounter;
    counter.m_timedCounter = values.m_timedCounter;
    counter.post();
}

// The order is total, reset, timed; the expected vectors below rely on it.
std::vector<uint32_t> counts(const GeneralCounterStorMsg& counter)
{
    return {counter.m_totalCounter, counter.m_resetCounter, counter.m_timedCounter};
}

}  // namespace

TEST_F(SettingsDefaultsTest, RestoreUserSettingsPostsFollowSpotTwiceAndEndsWithThePanTiltSpeed)
{
    std::vector<std::string> posts;
    inTask([&] {
        // These four posts move the values away from what the test expects later, so a routine
        // that did nothing would be noticed. They come before the log exists and therefore add no
        // lines to it.
        postChanged<PanTiltSettingConfMsg>([](auto& msg) { msg.m_PTSpeed = 2; });
        postChanged<PanTiltSpeedCtrlMsg>([](auto& msg) { msg.m_PTSpeed = 3; });
        postChanged<DisplayConfMsg>([](auto& msg) { msg.m_displayIntensity = 40; });
        postChanged<PanTiltCalConfMsg>([](auto& msg) { msg.pan.offset = 1.5f; });
        PostLog log;
        watchRoutinePosts(log);
        EXPECT_EQ(restoreUserSettings(), 0);
        // The log ends with the body, so its lines are copied out for the comparison after the
        // task.
        posts = log.lines;

        EXPECT_EQ(latest<PanTiltSettingConfMsg>().m_PTSpeed, 0);
        EXPECT_EQ(latest<DisplayConfMsg>().m_displayIntensity, 100u);
        // A calibration offset is no user setting.
        EXPECT_EQ(latest<PanTiltCalConfMsg>().pan.offset, 1.5f);
    });
    // The order is part of the expectation, and so is the second FollowSpot. The speed post comes
    // last and carries 0, not the 3 posted before. Pan/tilt setting and display are checked by
    // value above because the log does not watch them.
    EXPECT_EQ(posts, (std::vector<std::string>{"ComDmx", "FollowSpot", "ResetSettings", "FollowSpot", "PanTiltSpeed 0"}));
}

TEST_F(SettingsDefaultsTest, IsFactoryDefaultFollowsTheUserSettings)
{
    inTask([] {
        // Nothing has been posted by the test yet, so this checks the answer for the untouched
        // database.
        EXPECT_EQ(isFactoryDefault(), 1);
        // A calibration offset and a fixture name do not count as user settings: the answer stays
        // 1 after both posts. The tilt limit below is one, and turns it to 0.
        postChanged<PanTiltCalConfMsg>([](auto& msg) { msg.tilt.offset = -2.0f; });
        postChanged<FixtureNameConfMsg>([](auto& msg) { std::strcpy(msg.fixtureName.name, "Spot 1"); });
        EXPECT_EQ(isFactoryDefault(), 1);
        postChanged<PanTiltLimitConfMsg>([](auto& msg) { msg.m_tiltLimitMax = 90.0f; });
        EXPECT_EQ(isFactoryDefault(), 0);
        restoreUserSettings();
        EXPECT_EQ(isFactoryDefault(), 1);
        // The last user setting counts as much as the first.
        postChanged<ResetSettingsConfMsg>([](auto& msg) { msg.m_MoveOnReset = 0; });
        EXPECT_EQ(isFactoryDefault(), 0);
    });
}

TEST_F(SettingsDefaultsTest, RestoreAlternateSettingsSetsTheAlternatePersonalityCurveAndLink)
{
    inTask([] {
        postChanged<ComDmxConfMsg>([](auto& msg) {
            // Both fields are set in one change, since a second postChanged would put the address
            // back to its default.
            msg.m_dmxAddress = 100;
            msg.m_dmxLampOff = 0;
        });
        postChanged<DisplayConfMsg>([](auto& msg) { msg.m_displayMode = 3; });
        EXPECT_EQ(restoreAlternateSettings(), 0);

        const ComDmxConfMsg comDmx = latest<ComDmxConfMsg>();
        EXPECT_EQ(comDmx.m_mode, 0);
        EXPECT_EQ(comDmx.m_dmxAddress, 1u);
        EXPECT_EQ(comDmx.m_dmxLampOff, 1u);
        EXPECT_EQ(latest<DimmerCurveConfMsg>().m_dimmercurve, 0);
        EXPECT_EQ(latest<LinkedZoomFocusConfMsg>().m_LinkType, 0);
        EXPECT_EQ(latest<DisplayConfMsg>().m_displayMode, 1);
        // The alternate set differs from the factory defaults, so restoring it leaves the fixture
        // reported as changed.
        EXPECT_EQ(isFactoryDefault(), 0);
    });
}

TEST_F(SettingsDefaultsTest, ResetCountersGivesFourCountersTheirStartValues)
{
    inTask([] {
        // All five counters get 1000, 900 and 50, so a counter that was reset can be told from one
        // that was left alone.
        GeneralCounterStorMsg used;
        used.m_totalCounter = 1000;
        used.m_resetCounter = 900;
        used.m_timedCounter = 50;
        postCounter(used, AirFilterCounterStorMsg());
        postCounter(used, LampOnCounterStorMsg());
        postCounter(used, LampStrikesCounterStorMsg());
        postCounter(used, PowerCycleCounterStorMsg());
        postCounter(used, PowerOnCounterStorMsg());
        // A display mode other than the default shows whether resetCounters touches settings: it
        // is still 3 afterwards, and goes to 1 only with restoreUserSettingsAndCounters.
        postChanged<DisplayConfMsg>([](auto& msg) { msg.m_displayMode = 3; });

        EXPECT_EQ(resetCounters(), 0);

        EXPECT_EQ(counts(latest<AirFilterCounterStorMsg>()), (std::vector<uint32_t>{0, 0, 0}));
        // A start value need not be zero: lamp-on, lamp strikes and power-on begin with equal
        // total and reset counts and a timed count of 0.
        EXPECT_EQ(counts(latest<LampOnCounterStorMsg>()), (std::vector<uint32_t>{240, 240, 0}));
        EXPECT_EQ(counts(latest<LampStrikesCounterStorMsg>()), (std::vector<uint32_t>{3, 3, 0}));
        EXPECT_EQ(counts(latest<PowerOnCounterStorMsg>()), (std::vector<uint32_t>{300, 300, 0}));
        // The power cycle counter is the one of the five that resetCounters leaves as it was.
        EXPECT_EQ(counts(latest<PowerCycleCounterStorMsg>()), (std::vector<uint32_t>{1000, 900, 50}));
        EXPECT_EQ(latest<DisplayConfMsg>().m_displayMode, 3);

        restoreUserSettingsAndCounters();
        EXPECT_EQ(latest<DisplayConfMsg>().m_displayMode, 1);
        EXPECT_EQ(counts(latest<LampOnCounterStorMsg>()), (std::vector<uint32_t>{240, 240, 0}));
    });
}

// The accepted form is two digits in brackets and ten more, 14 characters in all. The 16
// characters of "(12)345678901234" are cut to the first 14, giving "(12)3456789012". A text
// without brackets, with a letter among the digits or with only 13 characters is replaced by the
// zero number.
TEST_F(SettingsDefaultsTest, CheckFixtureSerialNrKeepsCutsOrReplacesTheText)
{
    struct Case {
        const char* stored;  // nullptr: never stored
        // An empty list means that the stored text was good and the routine posted nothing.
        std::vector<std::string> posts;
        const char* after;
    };
    // The database keeps what a case stored: the case of no stored value comes first.
    const Case cases[] = {
        {nullptr, {"SerialNr (00)0000000000"}, "(00)0000000000"},
        {"(12)3456789012", {}, "(12)3456789012"},
        {"(12)345678901234", {"SerialNr (12)3456789012"}, "(12)3456789012"},
        {"123456789012345", {"SerialNr (00)0000000000"}, "(00)0000000000"},
        {"(12)34567A9012", {"SerialNr (00)0000000000"}, "(00)0000000000"},
        {"(12)345678901", {"SerialNr (00)0000000000"}, "(00)0000000000"},
        {"", {"SerialNr (00)0000000000"}, "(00)0000000000"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> posts;
        std::string after;
        inTask([&] {
            if (c.stored != nullptr) {
                FixtureSerialNrConfMsg msg;
                msg.serialNr.set(c.stored);
                // Stored directly instead of posted, and before the log starts, so the log holds
                // only what checkFixtureSerialNr posts.
                TheDatabase.store(msg);
            }
            PostLog log;
            watchRoutinePosts(log);
            checkFixtureSerialNr();
            posts = log.lines;
            after = latest<FixtureSerialNrConfMsg>().serialNr.nr;
        });
        EXPECT_EQ(posts, c.posts) << (c.stored ? c.stored : "never stored");
        EXPECT_EQ(after, c.after) << (c.stored ? c.stored : "never stored");
    }
}
