#include "modules/motion/motor/MotorRange.h"

#include <cmath>

#include "modules/motion/motor/TMotorConverter.h"

namespace {

// Beyond this many periods the remainder is taken at once rather than period by period.
constexpr double kLongestWalk = 64.0;

double Clamp(double value, double minimum, double maximum)
{
    if (value < minimum) {
        return minimum;
    }
    if (value > maximum) {
        return maximum;
    }
    return value;
}

}  // namespace

double WrapOrClamp(double value, double minimum, double maximum, double period, bool endless)
{
    if (!endless || !(period > 0.0) || std::isinf(value)) {
        return Clamp(value, minimum, maximum);
    }
    if (std::fabs(value - minimum) > kLongestWalk * period) {
        value = minimum + std::fmod(value - minimum, period);
    }
    // A period longer than the bounds can step over them both ways: such a value is
    // clamped once the walk has had its periods.
    const double start = value;
    for (int walk = 0; walk <= 2 * static_cast<int>(kLongestWalk) + 2; ++walk) {
        if (value > maximum) {
            value -= period;
        } else if (value < minimum) {
            value += period;
        } else {
            return value;
        }
    }
    return Clamp(start, minimum, maximum);
}

double MotorRange::Map(double value, double period, bool endless) const
{
    const double input = WrapOrClamp(value, inputMinimum, inputMaximum, period, endless);
    double output;
    if (converter != nullptr) {
        output = converter->Convert(input);
    } else {
        output = outputMinimum + (input - inputMinimum) * (outputMaximum - outputMinimum) / (inputMaximum - inputMinimum);
    }
    return WrapOrClamp(output, outputMinimum, outputMaximum, period, endless);
}
