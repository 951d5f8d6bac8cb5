#include <gtest/gtest.h>

#include "modules/motion/motor/MotorMotion.h"
#include "modules/motion/motor/MotorSuspension.h"

namespace {

// What a motor does each tick with its suspension: count the motion steps and the
// set-points.
struct Motor {
    MotorSuspension suspension;
    MotorMotion motion;
    int setpoints = 0;

    void Tick()
    {
        if (!suspension.BeginTick()) {
            return;
        }
        for (uint16_t pass = 0; pass < suspension.MotionPasses(); ++pass) {
            motion.Step();
        }
        setpoints += suspension.TakeSetpointPasses();
    }
};

TEST(MotorSuspensionTest, MissedTicksAreCaughtUp)
{
    Motor motor;
    MotorSpeedRecord record;
    record.speedScale = 10.0;  // 0.1 per tick
    motor.motion.SetSpeedRecord(record);
    motor.motion.SetSpeedPercent(100.0f, false);
    motor.motion.Rotate(10.0);
    motor.Tick();
    EXPECT_EQ(1, motor.setpoints);
    motor.suspension.Suspend();
    motor.suspension.Suspend();
    motor.Tick();
    motor.suspension.Resume();
    motor.Tick();
    motor.Tick();
    EXPECT_TRUE(motor.suspension.Suspended());
    EXPECT_EQ(3, motor.suspension.MissedTicks());
    EXPECT_EQ(1, motor.setpoints);
    motor.suspension.Resume();
    EXPECT_FALSE(motor.suspension.Suspended());
    motor.Tick();  // three missed ticks and this one
    EXPECT_EQ(5, motor.setpoints);
    EXPECT_EQ(0, motor.suspension.MissedTicks());
    EXPECT_NEAR(0.5, motor.motion.Position(), 1e-12);  // 5 ticks of 0.1: the time base kept
    motor.suspension.Resume();  // one too many: no effect
    EXPECT_FALSE(motor.suspension.Suspended());
}

}  // namespace
