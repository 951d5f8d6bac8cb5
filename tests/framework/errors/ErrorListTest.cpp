/*
 * Checks how errors are set, cleared and walked across several holders, and how timed and
 * temperature errors decide their own state when evaluated. ErrorList keeps its active ids visible
 * to all holders through static calls, while each holder can clear only what it has set itself.
 * ErrorLog collects the resulting posts, and take hands them out in portions so that each step can
 * be checked alone. The temperature classes need setTemperature before evaluate, because only the
 * evaluation changes the active state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/errors/BasicError.h"
#include "framework/errors/ErrorList.h"
#include "framework/bus/GeneralObserver.h"
#include "messages/StatMsgs.h"
#include "tests/support/VirtualTimeFixture.h"

namespace {

struct Holder : ErrorList {};

// Every ErrorStatMsg posted, as {errorCode, errorSet}.
class ErrorLog : public GeneralObserver {
public:
    ErrorLog() { subscribe<&ErrorLog::onError>(this); }
    void onError(const ErrorStatMsg& msg) { posts.push_back({msg.errorCode, msg.errorSet}); }
    // Each receive(0) that returns 1 has delivered one message to onError, so the loop empties the
    // queue. Clearing posts afterwards makes the next call return only what was posted since this
    // one.
    std::vector<std::pair<int32_t, uint32_t>> take()
    {
        while (receive(0) == 1) {
        }
        auto all = posts;
        posts.clear();
        return all;
    }
    std::vector<std::pair<int32_t, uint32_t>> posts;
};

using Posts = std::vector<std::pair<int32_t, uint32_t>>;

class ErrorListTest : public VirtualTimeFixture {
protected:
    // The bodies use locals of the test by reference, so they have to finish within the given
    // seconds.
    void inTask(std::function<void()> body, double seconds = 1.0)
    {
        spawn("test", 100, std::move(body));
        runFor(seconds);
    }
};

TEST_F(ErrorListTest, EveryHolderClearsForItselfAndEachClearIsPosted)
{
    ErrorLog log;
    Holder first, second;
    inTask([&] {
        first.SetError(40);
        second.SetError(40);
        first.SetError(40);
        // Three calls give one post: neither the second holder nor the repeat by the first
        // announces an id that is already active.
        EXPECT_EQ((Posts{{40, 1}}), log.take());
        first.ClearError(40);
        // A clear is posted although second still holds 40, so a post with errorSet 0 does not
        // mean that the id is inactive.
        EXPECT_EQ((Posts{{40, 0}}), log.take());
        EXPECT_TRUE(ErrorList::IsErrorActive(40));
        first.ClearError(40);  // holds it no more: nothing
        EXPECT_EQ(Posts{}, log.take());
        second.ClearError(40);
        EXPECT_EQ((Posts{{40, 0}}), log.take());
        EXPECT_FALSE(ErrorList::IsErrorActive(40));
    });
}

TEST_F(ErrorListTest, AnIdHeldElsewhereIsRegisteredForTheNewHolderToo)
{
    ErrorLog log;
    Holder a, b;
    inTask([&] {
        b.SetError(3);
        a.SetError(5);
        // Id 3 is already active through b. It must still be recorded for a, or the clear by b
        // would end it.
        a.SetError(3);
        b.ClearError(3);
        EXPECT_TRUE(ErrorList::IsErrorActive(3));
        a.ClearError(3);
        EXPECT_FALSE(ErrorList::IsErrorActive(3));
        EXPECT_TRUE(ErrorList::IsErrorActive(5));
    });
}

TEST_F(ErrorListTest, WalkGivesEachActiveIdOnce)
{
    Holder a, b, c;
    inTask([&] {
        int32_t id = -1;
        EXPECT_FALSE(ErrorList::GetFirstError(id));
        a.SetError(7);
        b.SetError(7);
        c.SetError(40);
        std::vector<int32_t> walk;
        for (bool more = ErrorList::GetFirstError(id); more; more = ErrorList::GetNextError(id)) {
            walk.push_back(id);
        }
        // Id 7 has two holders but appears once.
        EXPECT_EQ((std::vector<int32_t>{7, 40}), walk);
        // The walk starts again from the first entry.
        EXPECT_TRUE(ErrorList::GetNextError(id));
        EXPECT_EQ(7, id);
    });
}

TEST_F(ErrorListTest, TimedErrorClearsItselfOnTheThirdEvaluation)
{
    ErrorLog log;
    TimedError error(20, 3);
    inTask([&] {
        error.Set();
        error.evaluate();
        error.evaluate();
        // With a count of 3 the error survives two evaluations, and the third one clears it.
        EXPECT_TRUE(error.isActive());
        error.evaluate();
        EXPECT_FALSE(error.isActive());
        EXPECT_EQ((Posts{{20, 1}, {20, 0}}), log.take());
    });
}

TEST_F(ErrorListTest, TemperatureLimits)
{
    struct Case {
        float temperature;
        bool high, low, range;  // high >= 80, low <= 5, range 30..60
    } cases[] = {
        {80.0f, true, false, false}, {79.9f, false, false, false},
        {5.0f, false, true, false},  {45.0f, false, false, true},
        {30.0f, false, false, true}, {60.0f, false, false, true},
        {60.5f, false, false, false},
    };
    TemperatureHighError high(65, 80.0f);
    TemperatureLowError low(66, 5.0f);
    TemperatureRangeError range(67, 30.0f, 60.0f);
    inTask([&] {
        // The same three objects go through all rows in order, so clearing is tested as well: 80.0
        // sets high and 79.9 releases it again.
        for (const Case& c : cases) {
            // The casts give the braced list one common element type, which the loop needs.
            for (TemperatureError* error : {static_cast<TemperatureError*>(&high), static_cast<TemperatureError*>(&low),
                                            static_cast<TemperatureError*>(&range)}) {
                error->setTemperature(c.temperature);
                error->evaluate();
            }
            EXPECT_EQ(c.high, high.isActive()) << c.temperature;
            EXPECT_EQ(c.low, low.isActive()) << c.temperature;
            EXPECT_EQ(c.range, range.isActive()) << c.temperature;
        }
        high.setEnabled(false);
        // Well over the limit of 80, so only the disabling keeps the error inactive.
        high.setTemperature(100.0f);
        high.evaluate();
        EXPECT_FALSE(high.isActive());
    });
}

TEST_F(ErrorListTest, CutoffSetsAfterThirtySecondsOverAndClearsFifteenMinutesAfter)
{
    TemperatureCutoffError cutoff(38, 120.0f);
    std::vector<std::pair<int, bool>> states;  // second of the evaluation, active
    spawn("cooling", 100, [&] {
        rtos::sleep(100);  // a clock well past zero
        for (int second = 0; second <= 1000; ++second) {
            // Over the limit of 120 from second 0 to second 39, below it afterwards.
            cutoff.setTemperature(second < 40 ? 130.0f : 20.0f);
            cutoff.evaluate();
            states.push_back({second, cutoff.isActive()});
            rtos::sleep(1);
        }
    });
    runFor(1200.0);
    // One entry per second from 0 to 1000, so an index into states is also the second of its
    // evaluation.
    ASSERT_EQ(1001u, states.size());
    EXPECT_FALSE(states[29].second);
    // Exactly 30 s over the limit is not enough; the error comes at 31.
    EXPECT_FALSE(states[30].second);
    EXPECT_TRUE(states[31].second);
    // Last seen over the limit at second 39: set until 900 s later.
    EXPECT_TRUE(states[939].second);
    // At 939 exactly 900 s have passed since second 39 and the error still holds; at 940 it is 901
    // s and it clears.
    EXPECT_FALSE(states[940].second);
}

}  // namespace
