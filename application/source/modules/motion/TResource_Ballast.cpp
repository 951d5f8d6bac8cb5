/*
 * Replaces the motor's set-point path with a lamp power path: Tick asks m_lamp for a power, runs
 * it through the inherited converters and sends the result, while status frames go to m_lamp
 * instead of the motor feedback.
 */
#include "modules/motion/TResource_Ballast.h"

#include "modules/can/KDBus.h"

TResource_Ballast::TResource_Ballast(uint32_t identifier) : TResource_Motor(identifier, 1)
{
    SetName("0x%07X - Ballast resource", static_cast<unsigned>(identifier));
}

void TResource_Ballast::Start()
{
    // A repeated Start drops the earlier observer first, so status frames are not delivered twice.
    if (m_statusObserver >= 0 && Bus() != nullptr) Bus()->RemoveObserver(&m_statusObserver);
    m_statusObserver = -1;
    if (Bus() == nullptr) return;
    Bus()->AddObserver(m_identifier | MotorCommand::Status, 0x1FFFFFFF,
                       CanObserverCallback::bind<&TResource_Ballast::OnBallastStatus>(this), &m_statusObserver);
}

void TResource_Ballast::OnBallastStatus(const CanFrame& frame)
{
    m_lamp.OnStatus(frame.data, frame.length);
}

void TResource_Ballast::Tick(bool)
{
    double power = 0.0;
    // When the lamp gives no power, nothing is sent and m_powerValue keeps its last value.
    if (!m_lamp.Power(m_motion.Target(), IsEnabled() && m_started, m_function, &power)) return;
    m_powerValue = m_lamp.PowerValue(Converted(power));
    if (Bus() == nullptr) return;
    const uint8_t data[2] = {static_cast<uint8_t>(m_powerValue), static_cast<uint8_t>(m_powerValue >> 8)};
    Bus()->Send(m_identifier | PowerCommand, data, sizeof data);
}

TResourceToken_Ballast::TResourceToken_Ballast()
{
    SetName("Ballast");
}
