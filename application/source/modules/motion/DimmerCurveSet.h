// The three dimmer curves that the colour module applies to the intensity, each a
// table converter over 0 to 100 percent.
#pragma once

#include <cstdint>

#include "modules/motion/motor/TMotorConverter.h"

class DimmerCurveSet {
public:
    DimmerCurveSet();

    // kind: 0 linear, 1 square law, 2 inverse square, 3 S-curve; other kinds are
    // linear. The result is rounded to single precision either way.
    double Apply(double value, uint8_t kind) const;

private:
    TMotorConverter_Table m_squareLaw;
    TMotorConverter_Table m_inverseSquare;
    TMotorConverter_Table m_sCurve;
};
