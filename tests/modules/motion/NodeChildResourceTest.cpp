// Fans, temperature sensors, the ballast and the dependency macro on the wash fixture.
#include <gtest/gtest.h>

#include "modules/motion/TResource_Ballast.h"
#include "modules/motion/TResource_DependencyMacro.h"
#include "modules/motion/TResource_Fan.h"
#include "modules/motion/TResource_Temperature.h"
#include "tests/modules/motion/MotionFixture.h"

namespace {

// MotionFixture::SetUp() installs the child factories, which has to come before createNodes() for
// the bridge to get its real fans, sensors and ballast. The nodes are left unstarted; a test that
// needs them running goes through light().
class NodeChildResourceTest : public MotionFixture {
protected:
    void SetUp() override
    {
        MotionFixture::SetUp();
        fit("wash");
        createNodes();
    }

    TResource_Base* bridge() { return node(0xC000000); }

    // Takes the first child whose exact type is TResource_Ballast and gives null when there is
    // none, so light() checks it before use.
    TResource_Ballast* ballast()
    {
        std::vector<TResource_Ballast*> found = childrenOf<TResource_Ballast>(bridge());
        return found.empty() ? nullptr : found[0];
    }

    // The ballast enabled with its node running, at a target power, ticked by the motor task.
    void light(float percent, int32_t lampMode = 0)
    {
        // Mode and target are set before the motor task starts, so its first tick already sees
        // them. A failing ASSERT in here leaves light() only; the calling test goes on.
        startNodes();
        ASSERT_NE(ballast(), nullptr);
        ASSERT_TRUE(inTask([&] {
            ballast()->Lamp().lampMode = lampMode;
            ballast()->Enable();
            ballast()->ApplyEffectAxis(positionRecord(percent));
        }));
        startMotorTask();
    }
};

TEST_F(NodeChildResourceTest, NodesGetTheirRealChildren)
{
    // The order counts too, and it isn't that of the identifiers: the fans from 0xC080000 up come
    // before the sensors from 0xC060000 up. The other tests index childrenOf() by this order.
    EXPECT_EQ(childNames(bridge()),
              (std::vector<std::string>{"0xC000000 - Internal eeprom", "0xC000007 - Temperature1 resource",
                                        "0xC010000 - Motor1 resource", "0xC011000 - Motor2 resource",
                                        "0xC080000 - Fan1 resource", "0xC081000 - Fan2 resource",
                                        "0xC082000 - Fan3 resource", "0xC083000 - Fan4 resource",
                                        "0xC060000 - Temperature2 resource", "0xC061000 - Temperature3 resource",
                                        "0xC062000 - Temperature4 resource", "0xC0B0000 - Ballast resource"}));
    EXPECT_EQ(ballast()->Number(), 1);
}

TEST_F(NodeChildResourceTest, FanSpeedIsClampedThenTruncated)
{
    std::vector<TResource_Fan*> fans = childrenOf<TResource_Fan>(bridge());
    ASSERT_EQ(fans.size(), 4u);
    float speed = 0.0f;
    bool modeWritten = false;
    ASSERT_TRUE(inTask([&] {
        // -5 becomes 0, 150 becomes 100, 99.9 is cut to 99 and 50 stays. Each of the four calls
        // has to give a frame of its own.
        for (float percent : {-5.0f, 150.0f, 99.9f, 50.0f}) fans[1]->SetSpeed(percent);
        modeWritten = fans[1]->SetMode(3);
        // The simulated node counts its fans from 0, so its fan 1 is fans[1], the resource
        // numbered 2. The speed reads back as 2400, with no percentage applied.
        board().Node(0xC000000)->SetFanSpeed(1, 2400);
        speed = fans[1]->GetSpeed();
    }));
    runFor(0.05);
    std::vector<int> sent;
    for (const Logged& logged : framesWithId(0xC081000)) {
        EXPECT_EQ(logged.frame.length, 1);
        sent.push_back(logged.frame.data[0]);
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 100, 99, 50}));
    EXPECT_TRUE(modeWritten);
    EXPECT_EQ(framesWithId(0xC081010).back().frame.data[0], 3);
    EXPECT_FLOAT_EQ(speed, 2400.0f);
}

TEST_F(NodeChildResourceTest, TemperaturesInTenthsOfADegree)
{
    std::vector<TResource_Temperature*> sensors = childrenOf<TResource_Temperature>(bridge());
    ASSERT_EQ(sensors.size(), 4u);
    float nodeSensor = 0.0f;
    float boardSensor = 0.0f;
    ASSERT_TRUE(inTask([&] {
        // Index 0xFF is the node's own sensor, Temperature1. The board sensors count from 0, so
        // index 1 is Temperature3, found at sensors[2]; its negative value checks the sign.
        board().Node(0xC000000)->SetTemperature(0xFF, 41.5);
        board().Node(0xC000000)->SetTemperature(1, -12.3);
        nodeSensor = sensors[0]->GetTemperature();  // the node's own, at node command 0x007
        boardSensor = sensors[2]->GetTemperature();
    }));
    EXPECT_FLOAT_EQ(nodeSensor, 41.5f);
    EXPECT_FLOAT_EQ(boardSensor, -12.3f);
}

TEST_F(NodeChildResourceTest, TokensMatchByClassAndNumber)
{
    std::vector<TResource_Fan*> fans = childrenOf<TResource_Fan>(bridge());
    std::vector<TResource_Temperature*> sensors = childrenOf<TResource_Temperature>(bridge());
    ASSERT_TRUE(inTask([&] {
        TResourceToken_Fan fan2(2);
        TResourceToken_Temperature sensor3(3);
        TResourceToken_Temperature anySensor;
        TResourceToken_Ballast ballastToken;
        // Both I2C variants carry the number of a token here, yet only the temperature token
        // accepts its variant; the fan token refuses the other one.
        TResource_Temperature_I2C_hack hacked(0xC063000, 3);
        TResource_Fan_I2C_hack hackedFan(0xC084000, 2);
        EXPECT_STREQ(fan2.Name(), "Fan: 2");
        EXPECT_STREQ(sensor3.Name(), "Temperature: 3");
        EXPECT_STREQ(ballastToken.Name(), "Ballast");
        EXPECT_TRUE(fan2.Matches(fans[1]));
        EXPECT_FALSE(fan2.Matches(fans[0]));
        EXPECT_FALSE(fan2.Matches(&hackedFan));
        EXPECT_TRUE(sensor3.Matches(sensors[2]));
        EXPECT_TRUE(sensor3.Matches(&hacked));
        EXPECT_FALSE(sensor3.Matches(fans[2]));
        EXPECT_TRUE(anySensor.Matches(sensors[0]));
        EXPECT_TRUE(ballastToken.Matches(ballast()));
        EXPECT_FALSE(ballastToken.Matches(fans[0]));
        hacked.SetTemperature(30.5f);
        EXPECT_FLOAT_EQ(hacked.GetTemperature(), 30.5f);
    }));
}

TEST_F(NodeChildResourceTest, DependencyMacroSendsValueAndTenEntries)
{
    ASSERT_TRUE(inTask([&] {
        TResource_DependencyMacro macro(0xC100000);
        EXPECT_EQ(macro.Identifier(), 0xC1E1000u);
        macro.SetValue(7);
        // An entry goes to the macro's identifier plus 2 plus twice its index: index 2 to
        // 0xC1E1006, index 9 to 0xC1E1014. The value is sent low byte first.
        macro.SetEntry(2, 0x11223344, 5);
        macro.SetEntry(9, 1, 2);
        macro.SetEntry(10, 1, 2);
    }));
    runFor(0.05);
    ASSERT_EQ(framesWithId(0xC1E1000).size(), 1u);
    EXPECT_EQ(framesWithId(0xC1E1000)[0].frame.data[0], 7);
    const std::vector<Logged> entry = framesWithId(0xC1E1006);
    ASSERT_EQ(entry.size(), 1u);
    const uint8_t expected[8] = {0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(entry[0].frame.data[i], expected[i]) << i;
    EXPECT_EQ(framesWithId(0xC1E1014).size(), 1u);  // index 9
    EXPECT_TRUE(framesWithId(0xC1E1016).empty());   // index 10 sends nothing
}

TEST_F(NodeChildResourceTest, BallastPowerValues)
{
    struct Case {
        float target;
        int32_t lampMode;
        uint16_t power;
    };
    // The rows run on one ballast, each from the state the last one left. At 0.1 s apiece they end
    // long before the four seconds a lamp needs to count as on.
    const Case cases[] = {{45.0f, 0, 0}, {80.0f, 1, 600}, {100.0f, 0, 990}, {80.0f, 2, 0}, {30.0f, 0, 0}};
    light(0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(inTask([&] {
            ballast()->Lamp().lampMode = c.lampMode;
            ballast()->ApplyEffectAxis(positionRecord(c.target));
        }));
        runFor(0.1);
        EXPECT_EQ(board().Node(0xC000000)->BallastPower(), c.power);
        EXPECT_EQ(ballast()->LastPowerValue(), c.power);
        // From 40 % on the lamp is struck, even when no power goes out.
        if (c.target >= 40.0f) {
            EXPECT_EQ(ballast()->Lamp().LampState(), BallastLamp::kStriking);
        }
    }
    EXPECT_TRUE(framesWithId(0xC0B006E).empty());  // the ballast is never asked
}

TEST_F(NodeChildResourceTest, LampComesOnAfterFourSteadySeconds)
{
    light(100.0f);
    runUntil([&] { return board().Node(0xC000000)->LampOn(); }, now() + 5.0);
    ASSERT_TRUE(board().Node(0xC000000)->LampOn());
    // 3 s is about 300 of the 400 ticks the lamp-on report has to hold, so the flag must still be
    // clear; the next 2 s go past 400. The state follows the flag a tick later, hence the extra
    // 0.05 s.
    runFor(3.0);
    EXPECT_FALSE(ballast()->IsLampOn());
    runUntil([&] { return ballast()->IsLampOn(); }, now() + 2.0);
    EXPECT_TRUE(ballast()->IsLampOn());
    runFor(0.05);
    EXPECT_EQ(ballast()->Lamp().LampState(), BallastLamp::kOn);
    EXPECT_FALSE(ballast()->HasLampError());
}

TEST_F(NodeChildResourceTest, FlickeringLampNeverDebounces)
{
    // Set before light(), so the lamp has no steady phase at the start. Ten seconds is over twice
    // what a steady lamp needs, while the error shows without any debounced lamp.
    board().Node(0xC000000)->faults.flicker = true;
    board().Node(0xC000000)->faults.lampError = true;
    light(100.0f);
    runFor(10.0);
    EXPECT_FALSE(ballast()->IsLampOn());
    EXPECT_TRUE(ballast()->HasLampError());
    EXPECT_EQ(ballast()->Lamp().LampState(), BallastLamp::kStriking);
}

}  // namespace
