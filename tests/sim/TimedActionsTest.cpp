// Timed actions of a model: they run at their instant in order, and those of a model
// that is gone never run.
#include "sim/TimedActions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/VirtualTimeFixture.h"

namespace {

class TimedActionsTest : public VirtualTimeFixture {};

TEST_F(TimedActionsTest, ActionsOfAGoneOwnerNeverRun)
{
    std::vector<std::string> ran;
    sim::TimedActions staying;
    auto leaving = std::make_unique<sim::TimedActions>();
    staying.After(0.2, [&] { ran.push_back("staying at 0.2"); });
    leaving->After(0.1, [&] { ran.push_back("leaving at 0.1"); });
    leaving->After(0.3, [&] { ran.push_back("leaving at 0.3"); });
    staying.After(0.1, [&] { ran.push_back("staying at 0.1"); });
    runFor(0.15);
    leaving.reset();
    staying.After(0.2, [&] { ran.push_back("staying at 0.35"); });
    runFor(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"leaving at 0.1", "staying at 0.1", "staying at 0.2", "staying at 0.35"}));
}

}  // namespace
