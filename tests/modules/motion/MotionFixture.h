// Node resources on the simulated fixture with the real motors, fans, sensors and
// ballast as their children, and motors configured as a module driver does: claimed,
// configured from calibration records, enabled.
#pragma once

#include <vector>

#include "modules/motion/MotionChildFactories.h"
#include "modules/motion/motor/MotorTask.h"
#include "modules/motion/TResource_Ballast.h"
#include "modules/motion/TResource_Motor.h"
#include "tests/modules/can/NodeFixture.h"

class MotionFixture : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        InstallMotionChildFactories();
    }

    // An axis over 0 to 100 units, one step per unit, moving at most scale / 100 per tick.
    static void configure(TResource_Motor* motor, double scale = 20.0, bool direct = false)
    {
        MotorSpeedRecord speed;
        speed.speedScale = scale;
        speed.settleTicks = 50;
        speed.movingThreshold = 5.0;
        MotorAxisScaling scaling;
        MotorDriveRecord drive{0.0, 100.0, 10.0, 20.0, 100.0, 0.0};
        MotorSpeedPercent percent{100.0f, direct};
        motor->SetClaimed(true);
        motor->Configure(speed, scaling, MotorProfileRecord{}, drive, MotorRangeFunctionRecord{}, percent, nullptr);
        motor->Enable();
    }

    static EffectAxis positionRecord(float position, bool shortcut = false)
    {
        EffectAxis axis;
        axis.mode = 2;
        axis.position = position;
        axis.shortcut = shortcut ? 1 : 0;
        return axis;
    }

    // The nodes' applications confirmed running: their children are started.
    void startNodes()
    {
        runUntil([&] {
            for (TResource_CanNode_Base* resource : nodes_) {
                if (!resource->IsSettled()) return false;
            }
            return true;
        }, now() + 5.0);
        // One upload group at a time, as the firmware validation goes through them.
        for (TResource_CanNode_Base* resource : nodes_) {
            TResource_CanNode_Base::SetUploadTargetGroup(resource->UploadGroup());
            resource->SetUploadPermitted(true);
            runUntil([&] { return resource->ApplicationRunning() && !resource->IsStatusBlocked(); }, now() + 5.0);
        }
    }

    template <class T>
    static std::vector<T*> childrenOf(TResource_Base* resource)
    {
        std::vector<T*> found;
        for (TResource_Base* child = resource->FirstChild(); child != nullptr; child = child->NextSibling()) {
            if (typeid(*child) == typeid(T)) found.push_back(static_cast<T*>(child));
        }
        return found;
    }

    std::vector<TResource_Motor*> allMotors()
    {
        std::vector<TResource_Motor*> motors;
        for (TResource_CanNode_Base* resource : nodes_) {
            for (TResource_Motor* motor : childrenOf<TResource_Motor>(resource)) motors.push_back(motor);
        }
        return motors;
    }

    void startMotorTask()
    {
        MotorTask::GetInstance()->start(MotorTask::Priority, MotorTask::StackBytes);
    }

    static int64_t setpointOf(const sim::BusFrame& frame)
    {
        int32_t whole = 0;
        for (int i = 0; i < 4; ++i) whole |= static_cast<int32_t>(uint32_t{frame.data[i]} << (8 * i));
        return int64_t{whole} * 65536 + (frame.data[4] | frame.data[5] << 8);
    }
};
