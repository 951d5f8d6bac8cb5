/*
 * Moves a motor's position tick by tick towards the last command. Follow, Move and Rotate only
 * record the kind of motion, its target or speed and, for the first two, the endless flag; Step
 * then advances the position and brings it into the bounds. Commanded speeds are per second but
 * kept per tick, and each motion is limited by m_maxSpeed, which is derived again whenever the
 * speed record or percentage changes. The tracking flags outlive a change of kind, so that
 * following can take over from a rotation.
 */
#include "modules/motion/motor/MotorMotion.h"

#include <algorithm>
#include <cmath>

#include "modules/motion/motor/MotorRange.h"

namespace {

double Limit(double value, double limit)
{
    // The limit must not be negative, since std::clamp needs ordered bounds.
    return std::clamp(value, -limit, limit);
}

}  // namespace

void MotorMotion::SetSpeedRecord(const MotorSpeedRecord& record)
{
    m_speedRecord = record;
    UpdateSpeedLimits();
}

void MotorMotion::SetSpeedPercent(float percent, bool directPosition)
{
    m_speedPercent = percent;
    m_directPosition = directPosition;
    UpdateSpeedLimits();
}

void MotorMotion::UpdateSpeedLimits()
{
    m_wrapPeriod = m_speedRecord.wrapPeriod;
    m_maxSpeed = m_speedPercent * m_speedRecord.speedScale / 100.0 / kTicksPerSecond;
    m_settleTicks = m_speedRecord.settleTicks;
    m_movingThreshold = m_speedRecord.movingThreshold;
    // A divisor below 1 would make the lag step overshoot; such a record leaves the earlier
    // divisor in force.
    if (m_speedRecord.speedDivisor >= 1.0) {
        m_speedDivisor = m_speedRecord.speedDivisor;
    }
}

// True means that there is something to do: a changed target when following directly, otherwise a
// speed other than 0. Modes other than 2 and 3 leave the motion as it was.
bool MotorMotion::ApplyAxis(const EffectAxis& axis)
{
    if (axis.mode == 2) {
        if (m_directPosition) {
            return Follow(axis.position, axis.shortcut != 0);
        }
        return Move(axis.position, m_speedPercent * m_speedRecord.speedScale / 100.0, axis.shortcut != 0) != 0.0;
    }
    if (axis.mode == 3) {
        // Two percentages are multiplied, hence 10000: 50 percent of scale 200 at axis speed 50 is
        // 50 units per second.
        return Rotate(m_speedPercent * m_speedRecord.speedScale * axis.speed / 10000.0) != 0.0;
    }
    return false;
}

bool MotorMotion::Follow(double target, bool endless)
{
    const bool changed = target != m_target;
    m_kind = kFollow;
    m_target = target;
    m_flags = endless ? m_flags | kEndless : m_flags & ~kEndless;
    return changed;
}

double MotorMotion::Move(double target, double speed, bool shortcut)
{
    m_kind = kMove;
    m_target = target;
    m_flags = shortcut ? m_flags | kEndless : m_flags & ~kEndless;
    double distance = target - m_position;
    if (shortcut) {
        distance = ShortWay(distance);
    }
    // Only the size of the speed counts; the direction comes from the distance and is fixed here
    // for the whole move.
    const double step = std::min(std::fabs(speed) / kTicksPerSecond, m_maxSpeed);
    m_speed = distance < 0.0 ? -step : step;
    return m_speed;
}

double MotorMotion::Rotate(double speed)
{
    m_kind = kRotate;
    m_speed = Limit(speed / kTicksPerSecond, m_maxSpeed);
    return m_speed;
}

void MotorMotion::SetPosition(double position)
{
    m_target = position;
    // With both targets equal, the next follow step sees no change and does not take the new
    // position for a jump.
    m_previousTarget = position;
    m_position = position;
    m_arrived = true;
}

void MotorMotion::SetBounds(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

void MotorMotion::Step()
{
    // The tick after an endless motion still needs the short way, because the position may lie
    // whole periods away from a bounded target.
    const bool endless = Endless() || m_lastTickEndless;
    switch (m_kind) {
    case kFollow:
        StepFollow(endless);
        break;
    case kMove:
        StepMove(Endless());
        break;
    case kRotate:
        m_position += m_speed;
        // Set before Bound, so that a rotation wraps instead of stopping at a limit.
        m_flags |= kEndless;
        m_directTracking = true;
        // A new target clears m_directTracking, but this flag stays and makes the first follow
        // step after a rotation a direct one.
        m_rotationEnded = true;
        break;
    default:
        break;
    }
    m_position = Bound(m_position);
    m_lastTickEndless = Endless();
}

double MotorMotion::Bound(double value) const
{
    return WrapOrClamp(value, m_minimum, m_maximum, m_wrapPeriod, Endless());
}

// Small target steps are smoothed twice: an 8-sample average over about four target
// intervals, then a lag of 1/speed divisor per tick. A jump beyond the moving
// threshold, and a target still for two settle periods, are tracked directly.
void MotorMotion::StepFollow(bool endless)
{
    const double target = m_target;
    double change = target - m_previousTarget;
    m_previousTarget = target;
    if (change != 0.0) {
        if (!m_directTracking) {
            // A pause counts as at most twice the average: with average 3, a gap of 40 ticks
            // enters as 6.
            const auto longest = static_cast<uint16_t>(2 * static_cast<int32_t>(m_intervalFilter.Average()));
            const uint16_t limit = std::max<uint16_t>(1, longest);
            m_intervalFilter.Push(std::clamp<uint16_t>(m_ticksSinceChange, 1, limit));
        }
        m_previousArrived = m_arrived;
        m_arrived = false;
        m_directTracking = false;
        m_settled = false;
        m_moving = false;
        m_ticksSinceChange = 1;
        m_positionFilter.SetPeriod(static_cast<uint16_t>(m_intervalFilter.Average() / 2));
    } else {
        if (m_ticksSinceChange < m_settleTicks) {
            ++m_ticksSinceChange;
        }
        if (m_ticksSinceChange >= m_settleTicks) {
            m_ticksSinceChange = m_settleTicks;
            m_arrived = true;
            // Direct tracking needs a target that had settled before its last change and has
            // settled again since; the end of a continuous stream does not meet this.
            if (m_previousArrived && !m_directTracking) {
                m_directTracking = true;
                m_settled = true;
                m_previousArrived = false;
            }
        }
    }
    if (endless) {
        const double shortChange = ShortWay(change);
        if (shortChange != change) {
            // From 350 to 10 with period 360 the change is -340 and the short one 20. The filter
            // is shifted by -360, the turn between its old samples and the new target, before that
            // target is pushed.
            m_positionFilter.Shift(change - shortChange);
            change = shortChange;
        }
    }
    double distance = target - m_position;
    if (endless) {
        const double shortDistance = ShortWay(distance);
        if (!Endless()) {
            // Leaving an endless motion: the position takes the periods that the
            // distance lost, so that it lies next to the target.
            m_position += distance - shortDistance;
        }
        distance = shortDistance;
    }
    m_positionFilter.Push(target);
    m_moving = std::fabs(change) > m_movingThreshold;
    double step;
    if (std::fabs(change) > m_movingThreshold || m_directTracking || m_rotationEnded) {
        // The whole distance in one step, still subject to the speed limit below. The filters
        // restart at the target, so that later smoothing is not pulled back by old samples.
        step = distance;
        m_rotationEnded = false;
        m_directTracking = true;
        m_positionFilter.SetPeriod(1);
        m_positionFilter.Reset(target);
        m_intervalFilter.Reset(3.0);
    } else {
        step = m_positionFilter.Average() - m_position;
        if (endless) {
            step = ShortWay(step);
        }
        step /= m_speedDivisor;
    }
    m_speed = Limit(step, m_maxSpeed);
    m_position += m_speed;
}

// The step ends on the target once it reaches or passes it; on an endless axis the
// positions are first taken to the period next to the target.
void MotorMotion::StepMove(bool endless)
{
    const double target = m_target;
    double previous = m_position;
    double next = m_position + m_speed;
    bool reached;
    if (endless) {
        // A whole number of periods. Going from 350 to 10 at 25 per tick with period 360, next is
        // 375 and the offset 360, so the step runs from -10 to 15 and passes the target.
        const double offset = (next - target) - ShortWay(next - target);
        next -= offset;
        previous -= offset;
        reached = m_speed >= 0.0 ? previous <= target && target <= next : previous >= target && target >= next;
    } else if (m_speed > 0.0) {
        reached = next >= target;
    } else if (m_speed < 0.0) {
        reached = next <= target;
    } else {
        reached = next == target;
    }
    // The speed is kept after arrival; later ticks start on the target, pass it again and so stay
    // there.
    m_position = reached ? target : next;
}

// The distance taken the shorter way round the wrap period, into [-W/2, W/2].
double MotorMotion::ShortWay(double distance) const
{
    const double period = m_wrapPeriod;
    // An infinite distance would never leave the loops below.
    if (!(period > 0.0) || !std::isfinite(distance)) {
        return distance;
    }
    // The remainder bounds the number of loop passes for far-off values.
    if (std::fabs(distance) > 64.0 * period) {
        distance = std::fmod(distance, period);
    }
    // Exactly half a period keeps its sign; with period 360, 190 becomes -170 and 180 stays 180.
    while (distance > period / 2) {
        distance -= period;
    }
    while (distance < -period / 2) {
        distance += period;
    }
    return distance;
}
