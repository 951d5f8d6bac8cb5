/*
 * Turns a selected function into one output value per tick. Select and Stop only write a pending
 * record; the next Step adopts it, takes over the master's phase if slaved, evaluates Shape at the
 * current phase and then advances. Shape works with the length of the running cycle, which may
 * differ from the function's nominal period: Advance sets it anew at each cycle end from the
 * nominal period, the outstanding phase correction and the random table.
 */
#include "modules/motion/motor/MotorFunctionGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Random period factors in 1/32: a fixed sequence, so that every fixture runs the
// same random pattern.
constexpr uint8_t kRandomPeriods[256] = {
    123, 47,  181, 214, 22,  53,  222, 20,  11,  96,  37,  133, 95,  83,  102, 181,
    19,  141, 153, 157, 74,  187, 120, 41,  32,  144, 86,  119, 36,  219, 5,   167,
    103, 53,  142, 38,  168, 226, 65,  1,   65,  105, 103, 144, 24,  184, 42,  29,
    104, 42,  215, 206, 247, 30,  251, 35,  202, 158, 93,  141, 237, 146, 114, 209,
    113, 45,  134, 124, 212, 132, 162, 193, 69,  125, 148, 78,  46,  10,  228, 238,
    164, 234, 136, 166, 119, 80,  81,  188, 25,  131, 219, 39,  130, 5,   53,  190,
    120, 65,  47,  51,  39,  204, 179, 191, 34,  94,  103, 96,  112, 147, 42,  233,
    72,  161, 8,   80,  87,  78,  102, 16,  18,  107, 218, 27,  149, 40,  151, 91,
    119, 208, 5,   182, 233, 199, 118, 1,   116, 53,  189, 237, 183, 170, 120, 249,
    147, 145, 41,  206, 169, 235, 80,  241, 108, 169, 216, 219, 94,  161, 146, 201,
    194, 44,  166, 55,  57,  5,   30,  53,  220, 102, 159, 5,   101, 149, 165, 244,
    64,  184, 36,  176, 38,  231, 77,  136, 66,  51,  180, 59,  63,  23,  186, 208,
    118, 112, 112, 41,  10,  234, 131, 222, 139, 106, 219, 198, 82,  75,  45,  183,
    120, 175, 163, 6,   217, 78,  95,  152, 186, 136, 195, 146, 88,  2,   220, 133,
    6,   144, 212, 160, 250, 48,  42,  168, 58,  79,  195, 75,  160, 158, 153, 7,
    160, 140, 183, 201, 159, 7,   18,  47,  180, 183, 74,  180, 44,  167, 245, 59,
};

constexpr uint16_t kShortestPeriod = 4;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Ticks as the 16-bit count they are kept in: truncated, negative and not-a-number
// values give 0 and values beyond the count's range its largest value (a very slow
// function would otherwise wrap to a short period).
uint16_t TicksOf(double ticks)
{
    if (!(ticks > 0.0)) {
        return 0;
    }
    if (ticks >= 65535.0) {
        return 65535;
    }
    return static_cast<uint16_t>(ticks);
}

uint16_t TicksFromMilliseconds(uint16_t ms)
{
    // Whole ticks of 10 ms, at least one: 250 ms gives 25, and 5 ms gives 1 instead of 0.
    return static_cast<uint16_t>(std::max(1, ms * MotorFunctionGenerator::kTicksPerSecond / 1000));
}

// The phase shifted by offset, brought back below the period by one subtraction.
int32_t Shifted(int32_t value, int32_t period)
{
    return value >= period ? value - period : value;
}

}  // namespace

void MotorFunctionGenerator::Select(const EffectAxis& axis, const MotorRangeFunctionRecord& range)
{
    MotorFunctionRecord f;
    const int32_t function = axis.function;
    if (function >= 1 && function <= 16) {
        f.random = axis.random != 0 ? 1 : 0;
        f.slave = axis.functionSlave != 0 ? 1 : 0;
        // A percentage of the base: 50 with an amplitudeBase of 200 gives 100.
        const double amplitude = static_cast<float>(range.amplitudeBase) * axis.reserved / 100.0f;
        if (function == 13) {
            // A triangle whose period follows from its amplitude and steepest slope.
            const double a = static_cast<float>(range.amplitudeBase) * axis.functionSpeed / 100.0f;
            f.kind = 7;
            f.amplitude = a;
            f.maxStep = range.maxStep;
            // Shape climbs at 2A/period, so this period makes that slope equal maxStep: A = 90 and
            // maxStep = 1.8 give 100 ticks, with 50 of them for the climb of 90.
            f.period = range.maxStep != 0.0 ? TicksOf(2.0 * a / range.maxStep) : 0;
        } else {
            const double scale = function >= 8 && function <= 12 ? range.speedScale2 : range.speedScale1;
            const double frequency = axis.functionSpeed * scale / 100.0;
            // A frequency of 0 or less would give no finite positive period. Kind then stays 0 and
            // the function is stopped below. As an example, function speed 50 with scale 2 is 1
            // cycle per second, or 100 ticks.
            if (frequency > 0.0) {
                const double periodTicks = kTicksPerSecond / frequency;
                f.period = TicksOf(periodTicks);
                switch (function) {
                case 1:
                    f.kind = 6;
                    f.amplitude = amplitude;
                    break;
                case 2:
                    f.kind = 7;
                    f.amplitude = amplitude;
                    f.maxStep = range.maxStep;
                    break;
                case 3:
                    f.kind = 1;
                    f.timeD = TicksFromMilliseconds(range.dwell);
                    f.fixedValue = range.fixedValue;
                    break;
                case 4:
                case 5:
                case 6:
                    // Function numbers and kinds differ here: 4, 5 and 6 become kinds 2, 3 and 4.
                    f.kind = static_cast<uint8_t>(function - 2);
                    f.fixedValue = range.fixedValue;
                    break;
                case 7:
                    f.kind = 5;
                    f.amplitude = amplitude;
                    f.timeD = TicksFromMilliseconds(range.dwell);
                    f.maxStep = range.maxStep;
                    break;
                case 8:
                case 9:
                case 10:
                case 11:
                    f.kind = static_cast<uint8_t>(function);
                    f.timeD = TicksFromMilliseconds(range.timeD);
                    f.timeE = TicksFromMilliseconds(range.timeE);
                    f.fixedValue = range.fixedValue;
                    break;
                case 12:
                    f.kind = 12;
                    f.fixedValue = range.fixedValue;
                    break;
                case 14:
                case 15:
                    f.kind = static_cast<uint8_t>(function - 1);
                    f.amplitude = amplitude;
                    // D is the ramp length in ticks, at least 1: a period of 100 with riseFraction
                    // 0.25 gives 25.
                    f.timeD = std::max<uint16_t>(1, TicksOf(periodTicks * range.riseFraction));
                    break;
                default:  // 16
                    f.kind = 15;
                    f.amplitude = amplitude;
                    break;
                }
            }
        }
        // Clears the random and slave flags too; otherwise a stopped function would still copy its
        // master's phase.
        if (f.kind == 0) {
            f = MotorFunctionRecord{};
        }
    }
    m_pending = f;
    m_pendingChanged = true;
}

void MotorFunctionGenerator::Stop()
{
    m_pending = MotorFunctionRecord{};
    m_pendingChanged = true;
}

double MotorFunctionGenerator::Step(double base)
{
    // Adopted before the slave test, so that a newly selected slave follows its master from its
    // first step.
    if (m_pendingChanged) {
        TakePending();
        m_pendingChanged = false;
    }
    // The copy is renewed on every step, so a slave's own Advance never builds up a drift. If the
    // master is stepped earlier in the same tick, its phase has already advanced when it is read
    // here.
    if (m_active.slave != 0 && m_master != nullptr) {
        m_phase = m_master->m_phase;
        m_period = m_master->m_period;
    }
    m_output = Shape(base);
    Advance();
    return m_output;
}

// A new kind starts at phase 0. The same kind keeps running: its phase is rescaled to
// the new period, and a correction moves the next cycle starts, a few ticks per
// cycle, onto the moment of the change.
void MotorFunctionGenerator::TakePending()
{
    // The minimum applies to a stopped function as well, whose record has period 0.
    const uint16_t newPeriod = std::max(kShortestPeriod, m_pending.period);
    if (m_pending.kind != m_active.kind) {
        m_active = m_pending;
        m_active.period = newPeriod;
        m_phase = 0;
        m_period = newPeriod;
        return;
    }
    // The same minimum keeps the divisor below from being 0 while no function has run yet.
    const uint32_t oldPeriod = std::max(kShortestPeriod, m_active.period);
    // Keeps the relative place in the cycle: phase 30 of 100 becomes 15 of 50.
    uint32_t phase = uint32_t{m_phase} * newPeriod / oldPeriod;
    m_active = m_pending;
    m_active.period = newPeriod;
    // A random or corrected cycle can be longer than the nominal period, so the scaled phase may
    // still hold whole periods.
    while (phase >= newPeriod) {
        phase -= newPeriod;
    }
    int32_t correction = static_cast<int32_t>(newPeriod) - static_cast<int32_t>(phase);
    // Takes the nearer way to a cycle start. With period 50 and phase 15, 35 becomes -15: the next
    // cycles are lengthened by 15 ticks in total. Phase 40 gives +10, which shortens them. The
    // result is at most half a period and so fits int16_t.
    if (correction > newPeriod / 2) {
        correction -= newPeriod;
    } else if (correction < -(newPeriod / 2)) {
        correction += newPeriod;
    }
    m_phase = static_cast<uint16_t>(phase);
    m_active.phaseCorrection = static_cast<int16_t>(correction);
    // A random function keeps the length drawn for its running cycle, scaled like the phase; the
    // nominal period would cut that cycle short.
    if (m_active.random != 0) {
        m_period = static_cast<uint16_t>(std::min<uint32_t>(65535, uint32_t{m_period} * newPeriod / oldPeriod));
    } else {
        m_period = newPeriod;
    }
}

// The output at the current phase. A zero denominator (a slave of a master without a
// function, a trapezoid without ramps) leaves the base: the function's resting value.
double MotorFunctionGenerator::Shape(double base) const
{
    // The running cycle's length, not m_active.period. D and E stay fixed in ticks, so a longer
    // cycle stretches only the remaining part.
    const int32_t p = m_period;
    const int32_t phi = m_phase;
    const int32_t d = m_active.timeD;
    const int32_t e = m_active.timeE;
    const double v = m_active.fixedValue;
    const double a = m_active.amplitude;
    const double b = m_active.maxStep;
    switch (m_active.kind) {
    case 1:
        return phi <= d ? base : v;
    case 2:
        // The pulse is centred on the cycle start: with P = 100, V is given at phases 0 to 24 and
        // 76 to 99.
        return phi < p / 4 || phi > p - p / 4 ? v : base;
    case 3:
        return phi < p / 2 ? base : v;
    case 4:
        return phi < p / 2 ? v : base;
    case 5: {  // trapezoid
        if (p - 2 * d == 0) {
            return base;
        }
        // Shifts the cycle start to about the middle of the rising ramp, so that the function sets
        // in near the base. With P = 100 and D = 10, phase 0 gives psi 31 on a ramp from 10 to 50;
        // the upper dwell then lasts from 51 to 60.
        const int32_t psi = Shifted(phi + (d + 1 + (p + 2) / 2) / 2, p);
        const double slope = std::min(a / (p - 2 * d), b);
        if (psi <= p / 2) {
            return psi < d ? base - a / 2 : base - a / 2 + 2 * (psi - d) * slope;
        }
        return psi - p / 2 <= d ? base + a / 2 : base + a / 2 + (p + 2 * d - 2 * psi) * slope;
    }
    case 6:  // square
        // Swings by the full A to each side, whereas the sine and triangle reach at most A/2.
        return phi < p / 2 ? base + a : base - a;
    case 7: {  // triangle
        if (p == 0) {
            return base;
        }
        // Phase 0 falls on the rising zero crossing: with P = 100 psi is 25 and x is 0, x peaks at
        // 25 and the output at A/2. Where B limits the slope, the peaks become lower but the
        // period stays.
        const int32_t psi = Shifted(phi + (p + 2) / 4, p);
        const double slope = std::min(2 * a / p, b);
        const int32_t x = psi <= p / 2 ? psi - p / 4 : p - (p + 3) / 4 - psi;
        return base + x * slope;
    }
    case 8:
        if (phi < e) {
            return v;
        }
        // Holds V for E ticks, ramps, then holds the base for D ticks. With P = 100, E = 10 and D
        // = 20 the ramp is halfway at phase 45. If E and D fill the cycle, no phase gets as far as
        // the division.
        if (phi >= p - d || p - e - d == 0) {
            return base;
        }
        return v + (phi - e) * (base - v) / (p - e - d);
    case 9:
        // The reverse of kind 8, from base to V; the same numbers put the midpoint at phase 55.
        // Phase 0 still belongs to the V hold of the preceding cycle.
        if (phi == 0 || phi >= p - e) {
            return v;
        }
        if (phi <= d || p - e - d == 0) {
            return base;
        }
        return v + (p - e - phi) * (base - v) / (p - e - d);
    case 10:
        // With P = 100, E = 10 and D = 20 the base is given from phase 10 to 80 and V around the
        // cycle start. Kind 11 swaps the roles of D and E.
        return phi < e ? v : (phi <= p - d ? base : v);
    case 11:
        return phi < d ? v : (phi <= p - e ? base : v);
    case 12:  // cosine swing: base at phase 0, V at half the period
        if (p == 0) {
            return base;
        }
        return v + (base - v) * (1.0 + std::sin(kTwoPi * (static_cast<double>(phi) / p + 0.25))) / 2;
    case 13: {  // saw-tooth rising over D
        // Starts halfway up the rise, at the base: D = 20 gives psi 10, and -A/2 + 10A/20 is 0.
        const int32_t psi = Shifted(phi + (d + 1) / 2, p);
        if (psi < d) {
            return base - a / 2 + psi * a / d;
        }
        return p - d == 0 ? base : base - a / 2 + (p - psi) * a / (p - d);
    }
    case 14: {  // saw-tooth falling over D
        // Starts halfway up the slow rise over P - D: P = 100 and D = 20 give psi 40 of 80, again
        // the base.
        const int32_t psi = Shifted((p + 1 + 2 * phi - d) / 2, p);
        if (psi < p - d) {
            return p - d == 0 ? base : base - a / 2 + psi * a / (p - d);
        }
        return d == 0 ? base : base - a / 2 + (p - psi) * a / d;
    }
    case 15:  // sine
        if (p == 0) {
            return base;
        }
        return base + (a / 2) * std::sin(kTwoPi * phi / p);
    default:
        return base;
    }
}

void MotorFunctionGenerator::Advance()
{
    ++m_phase;
    if (m_phase < m_period) {
        return;
    }
    m_phase = 0;
    // Starting from the nominal period each time keeps one cycle's correction or random length
    // from carrying over into the next.
    m_period = m_active.period;
    int16_t& correction = m_active.phaseCorrection;
    if (correction != 0) {
        // An eighth of the rest, rounded up, so the correction ends exactly at 0: 15 takes 2 ticks
        // in this cycle and leaves 13, and a rest of 1 takes 1.
        const int32_t k = (std::abs(int32_t{correction}) + 7) / 8;
        if (correction > 0) {
            m_period = static_cast<uint16_t>(m_period - k);
            correction = static_cast<int16_t>(correction - k);
        } else {
            m_period = static_cast<uint16_t>(m_period + k);
            correction = static_cast<int16_t>(correction + k);
        }
    }
    if (m_active.random != 0) {
        // Random cycles only get longer: for period 100, factor 123 gives 384 ticks, while 22
        // gives 68 and is raised to 100. This length replaces the corrected one. The 8-bit index
        // wraps at the table's end by itself.
        const uint32_t scaled = uint32_t{m_active.period} * kRandomPeriods[m_randomIndex] / 32;
        m_period = std::max(m_active.period, static_cast<uint16_t>(scaled));
        ++m_randomIndex;
    }
}
