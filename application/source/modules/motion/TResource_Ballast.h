// The lamp ballast of the bridge node: a motor whose position is the lamp power. The
// lamp task hands it an intensity record (its position is the target power in
// percent) and sets the limits, mode and ramp of its lamp; every 10 ms the motor task
// lets it compute the power value and send it (uint16 on 0x000). The node reports
// the lamp state unasked on 0x06F.
#pragma once

#include <cstdint>

#include "modules/motion/BallastLamp.h"
#include "modules/motion/TResource_Motor.h"

class TResource_Ballast : public TResource_Motor {
public:
    static constexpr const char* ClassName = "TResource_Ballast";
    static constexpr uint32_t PowerCommand = 0x000;

    explicit TResource_Ballast(uint32_t identifier);

    void Start() override;
    void Tick(bool overrun) override;
    // The ballast is never asked: it reports by itself.
    void RequestStatus() override {}

    virtual bool IsLampOn() const { return m_lamp.IsLampOn(); }
    virtual bool HasLampError() const { return m_lamp.HasLampError(); }
    void RequestStrike() { m_lamp.RequestStrike(); }

    // Limits, mode and ramp for the lamp task; state for its display.
    BallastLamp& Lamp() { return m_lamp; }
    const BallastLamp& Lamp() const { return m_lamp; }
    uint16_t LastPowerValue() const { return m_powerValue; }

private:
    void OnBallastStatus(const CanFrame& frame);

    BallastLamp m_lamp;
    uint16_t m_powerValue = 0;
};

// "Ballast".
class TResourceToken_Ballast : public TResourceTokenOf<TResource_Ballast> {
public:
    TResourceToken_Ballast();
};
