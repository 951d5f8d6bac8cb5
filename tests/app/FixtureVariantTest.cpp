// The fixture variant that the sequencer decides from the drivers the bus manager
// binds on the simulated module nodes, with the errors of an unknown fixture.
#include <string>
#include <vector>

#include "framework/ErrorList.h"
#include "sim/Board.h"
#include "tests/app/ApplicationFixture.h"

namespace {

struct VariantCase {
    const char* what;
    const char* nodeSet;
    bool termination;
    const char* line;
    std::vector<int32_t> errors;  // active after the decision
};

const std::vector<VariantCase>& variantCases()
{
    static const std::vector<VariantCase> cases = {
        {"wash", "wash", true, "We are a WASH fixture :o)\n", {}},
        {"without_termination", "wash", false, "We dont know what fixture we are :o(\n", {151, 152, 153, 155}},
    };
    return cases;
}

}  // namespace

class FixtureVariantTest : public ApplicationFixture, public ::testing::WithParamInterface<int> {};

TEST_P(FixtureVariantTest, DecidesTheVariantFromTheBoundDrivers)
{
    const VariantCase& c = variantCases()[static_cast<size_t>(GetParam())];
    std::vector<sim::NodeSpec> nodes;
    ASSERT_TRUE(sim::FixtureNodeSet(c.nodeSet, &nodes));
    for (sim::NodeSpec& spec : nodes) spec.termination = spec.termination && c.termination;
    sim::TheBoard().FitNodes(nodes);
    bootApplication();
    runUntil([&] { return console().find("SSQ: set MODULE_STATE_MAINS_VALIDATE_FIRMWARE") != std::string::npos; },
             120.0);
    EXPECT_NE(console().find(c.line), std::string::npos) << console();
    for (int32_t id : c.errors) EXPECT_TRUE(ErrorList::IsErrorActive(id)) << id;
    if (c.errors.empty()) {
        for (int32_t id : {151, 152, 153, 155}) EXPECT_FALSE(ErrorList::IsErrorActive(id)) << id;
    }
    // Module state 2 is not held: no node has an image to upload.
    EXPECT_NE(console().find("Upload progress: 100\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureVariantTest, ::testing::Range(0, static_cast<int>(variantCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(variantCases()[static_cast<size_t>(info.param)].what);
                         });
