// The colour module's intensity path: how one request is split between the dimmer
// blades and the lamp power, with the safety states, the lamp limit, the dimmer curve
// and the strobe limit.
#include <cmath>

#include <gtest/gtest.h>

#include "modules/drivers/TModule_TOrb_CmyColor.h"

namespace {

// One request and the split expected for it: the fields from position to functionSpeed go in, the
// last three come back.
struct IntensityCase {
    const char* what;
    float position;
    // Multiplies the position before the split: 60 at scale 0.5 gives the same lamp 80 and dimmer
    // 37.5 as a plain 30.
    double scale;
    int32_t safety;
    uint8_t curve;
    // The dimmer is compensated relative to this limit, not to 100: a request of 30 with the lamp
    // at 80 under limit 100 gives 30 / (80 / 100) = 37.5, while under limit 70 the lamp sits at
    // its limit and the dimmer stays at 30.
    double limit;
    int32_t function;
    float functionSpeed;
    double lamp;
    double dimmer;
    // Tells a request of 0 from a closed dimmer: safety state 2 also expects dimmer 0, but with
    // zero false.
    bool zero;
};

const IntensityCase IntensityCases[] = {
    {"safety_1_opens_fully", 30.0f, 1.0, 1, 0, 100.0, 0, 0.0f, 100.0, 100.0, false},
    {"safety_0_linear_low", 30.0f, 1.0, 0, 0, 100.0, 0, 0.0f, 80.0, 37.5, false},
    {"eighty_percent", 80.0f, 1.0, 0, 0, 100.0, 0, 0.0f, 90.0, 80.0 / 0.9, false},
    {"full", 100.0f, 1.0, 0, 0, 100.0, 0, 0.0f, 100.0, 100.0, false},
    {"limit_70_full", 100.0f, 1.0, 0, 0, 70.0, 0, 0.0f, 70.0, 100.0, false},
    {"limit_70_low", 30.0f, 1.0, 0, 0, 70.0, 0, 0.0f, 70.0, 30.0, false},
    {"strobe_fast_limits_the_dimmer", 100.0f, 1.0, 1, 0, 100.0, 3, 80.0f, 100.0, 87.2, false},
    {"strobe_slow_leaves_it", 100.0f, 1.0, 1, 0, 100.0, 3, 40.0f, 100.0, 100.0, false},
    {"safety_2_closes", 30.0f, 1.0, 2, 0, 100.0, 0, 0.0f, 80.0, 0.0, false},
    {"override_scale", 60.0f, 0.5, 0, 0, 100.0, 0, 0.0f, 80.0, 37.5, false},
    {"zero_request", 0.0f, 1.0, 0, 0, 100.0, 0, 0.0f, 80.0, 0.0, true},
    {"unknown_safety_keeps_the_request", 70.0f, 1.0, 7, 0, 100.0, 0, 0.0f, 85.0, 70.0 / 0.85, false},
    // With the lamp off the limit is 0: no compensation, and no 0 / 0.
    {"lamp_off", 30.0f, 1.0, 0, 0, 0.0, 0, 0.0f, 0.0, 30.0, false},
    {"lamp_off_strobe", 100.0f, 1.0, 1, 0, 0.0, 3, 80.0f, 0.0, 87.2, false},
};

class CmyIntensityTest : public ::testing::TestWithParam<IntensityCase> {};

}  // namespace

TEST_P(CmyIntensityTest, SplitsBetweenDimmerAndLamp)
{
    const IntensityCase& c = GetParam();
    const DimmerCurveSet curves;
    EffectAxis request;
    request.position = c.position;
    request.function = c.function;
    request.functionSpeed = c.functionSpeed;
    const IntensitySplit split =
        TModule_TOrb_CmyColor_73916107::SplitIntensity(request, c.scale, c.safety, c.curve, c.limit, curves);
    // The function speed is compared only in the strobe rows, so for the other rows this is its
    // one check.
    EXPECT_FALSE(std::isnan(split.lamp) || std::isnan(split.dimmer) || std::isnan(split.functionSpeed));
    EXPECT_NEAR(split.lamp, c.lamp, 1e-4);
    EXPECT_NEAR(split.dimmer, c.dimmer, 1e-4);
    EXPECT_EQ(split.zero, c.zero);
    if (c.function == 3) {
        // A strobe speed of 0 to 100 maps onto 10 to 100: 80 becomes 82 and 40 becomes 46.
        EXPECT_NEAR(split.functionSpeed, c.functionSpeed * 0.9f + 10.0f, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, CmyIntensityTest, ::testing::ValuesIn(IntensityCases),
                         [](const ::testing::TestParamInfo<IntensityCase>& info) { return std::string(info.param.what); });
