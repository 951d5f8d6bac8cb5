// The speed record and range functions that the motor benchmarks give every motor.
#pragma once

#include "modules/motion/motor/MotorFunctionGenerator.h"
#include "modules/motion/motor/MotorMotion.h"

inline MotorSpeedRecord BenchmarkSpeedRecord()
{
    MotorSpeedRecord speed;
    speed.speedScale = 200.0;
    speed.settleTicks = 50;
    speed.movingThreshold = 5.0;
    return speed;
}

inline MotorRangeFunctionRecord BenchmarkRangeFunctions()
{
    MotorRangeFunctionRecord functions;
    functions.speedScale1 = 100.0;
    functions.amplitudeBase = 20;
    return functions;
}
