#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/motion/DimmerCurveSet.h"
#include "modules/motion/motor/TMotorConverter.h"

namespace {

// 0, 1, 4, 9, ... 10000: a square over 0.0 to 100.0, so interpolation errors show.
struct SquareTable {
    double entries[101];
    TMotorConverter_Table converter;
    SquareTable()
    {
        for (int i = 0; i <= 100; ++i) {
            entries[i] = static_cast<double>(i * i);
        }
        converter.Init(0.0, 100.0, entries, 101);
    }
};

TEST(TMotorConverterTest, TableEndsAndInterpolation)
{
    SquareTable square;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        double expected;
    };
    const Case cases[] = {
        {-3.0, 0.0},         // below the first entry
        {-0.0, 0.0},         // negative zero is zero
        {-inf, 0.0},
        {0.0, 0.0},
        {0.25, 0.25},        // a quarter of the way from 0 to 1
        {50.5, 2550.5},      // halfway between 2500 and 2601
        {99.5, 9900.5},      // the last interval
        {100.0, 10000.0},    // the maximum gives the last entry exactly
        {250.0, 10000.0},    // and so does anything beyond
        {1.0e300, 10000.0},  // far beyond the int range
        {inf, 10000.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, square.converter.Convert(c.x)) << "x = " << c.x;
    }
}

TEST(TMotorConverterTest, TableOverAnOffsetRange)
{
    // Minimum 10, maximum 30, five entries: step 5.
    const double entries[] = {1.0, 2.0, 4.0, 8.0, 16.0};
    TMotorConverter_Table table;
    table.Init(10.0, 30.0, entries, 5);
    EXPECT_DOUBLE_EQ(1.0, table.Convert(9.0));
    EXPECT_DOUBLE_EQ(3.0, table.Convert(17.5));
    EXPECT_DOUBLE_EQ(12.0, table.Convert(27.5));
    EXPECT_DOUBLE_EQ(16.0, table.Convert(30.0));
}

TEST(TMotorConverterTest, TableGivesNotANumberForNotANumber)
{
    SquareTable square;
    EXPECT_TRUE(std::isnan(square.converter.Convert(std::numeric_limits<double>::quiet_NaN())));
}

TEST(TMotorConverterTest, ThirdOrderPolynomial)
{
    const TMotorConverter_ThirdOrder cubic(2.0, -3.0, 0.5, 7.0);
    struct Case {
        double x;
        double expected;
    };
    const Case cases[] = {
        {0.0, 7.0},
        {1.0, 6.5},                             // 2 - 3 + 0.5 + 7
        {-2.0, -16.0 - 12.0 - 1.0 + 7.0},
        {10.0, 2000.0 - 300.0 + 5.0 + 7.0},
    };
    for (const Case& c : cases) {
        const TMotorConverter& converter = cubic;
        EXPECT_DOUBLE_EQ(c.expected, converter.Convert(c.x)) << "x = " << c.x;
    }
}

TEST(DimmerCurveSetTest, CurvesAtTheirEndsAndMiddle)
{
    const DimmerCurveSet curves;
    struct Case {
        uint8_t kind;
        double value;
        double expected;
    };
    const Case cases[] = {
        // Every curve starts at 0 and ends at 100.
        {1, 0.0, 0.0}, {2, 0.0, 0.0}, {3, 0.0, 0.0},
        {1, 100.0, 100.0}, {2, 100.0, 100.0}, {3, 100.0, 100.0},
        {1, 50.0, 19.75}, {2, 50.0, 71.25}, {3, 50.0, 47.48},
        {1, 50.5, 20.17},  // 19.75 + 0.5 x 0.84
        // The S-curve follows the square law at the bottom and the inverse square at the top.
        {3, 15.0, 2.7}, {3, 16.0, 3.38}, {3, 79.0, 88.26}, {3, 80.0, 89.28},
        {1, 1.0, 0.14}, {2, 1.0, 2.28}, {1, 99.0, 97.46}, {2, 99.0, 99.4},
        {1, -5.0, 0.0}, {2, 140.0, 100.0},
        // Linear, and any unknown kind, pass the value through.
        {0, 50.0, 50.0}, {7, 33.0, 33.0}, {255, 12.5, 12.5},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(static_cast<float>(c.expected), static_cast<float>(curves.Apply(c.value, c.kind)))
            << "kind " << int{c.kind} << " at " << c.value;
    }
}

TEST(DimmerCurveSetTest, ResultIsRoundedToSinglePrecision)
{
    const DimmerCurveSet curves;
    const double value = 0.1;  // not exact in single precision
    ASSERT_NE(value, static_cast<double>(static_cast<float>(value)));
    for (uint8_t kind : {uint8_t{0}, uint8_t{7}}) {
        EXPECT_EQ(static_cast<double>(0.1f), curves.Apply(value, kind));
    }
    EXPECT_EQ(static_cast<double>(71.25f), curves.Apply(50.0, 2));
    EXPECT_EQ(static_cast<double>(static_cast<float>(20.17)), curves.Apply(50.5, 1));
}

TEST(DimmerCurveSetTest, EveryCurveRises)
{
    const DimmerCurveSet curves;
    for (uint8_t kind = 1; kind <= 3; ++kind) {
        for (int i = 0; i < 100; ++i) {
            EXPECT_LT(curves.Apply(i, kind), curves.Apply(i + 1, kind)) << "kind " << int{kind} << " entry " << i;
        }
    }
}

}  // namespace
