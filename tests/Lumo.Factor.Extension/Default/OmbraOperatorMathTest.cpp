#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr int32_t Unbounded = 2147483647;

using Size = Core::FactorWindowSize;
// The rule of a window of two rows.
const Platform::RunningSumPrecision Rule(2);

TEST(OmbraOperatorMathTest, ExtendLeftAddsTheExtraToTheLargestLookbackAndSaturates)
{
    const std::vector<Size> two{{3, 0}, {5, 2}};
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft(two, 4), (Size{9, 2}));
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft(two, 0), (Size{5, 2}));
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft(two, -7), (Size{5, 2}));
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft(std::vector<Size>{{Unbounded, 0}}, 1), (Size{Unbounded, 0}));
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft(std::vector<Size>{{5, 0}}, Unbounded), (Size{Unbounded, 0}));
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft({}, 3), (Size{3, 0}));
    // A negative child never lowers the result below 0.
    EXPECT_EQ(OmbraOperatorMath::ExtendLeft(std::vector<Size>{{-4, -1}}, 2), (Size{2, 0}));
}

TEST(OmbraOperatorMathTest, RawWindowStateKeepsInfinitiesAndNaNApartFromTheSum)
{
    RawWindowState state;
    for (double v : {1.5, Inf, NaN, -Inf, 2.0}) {
        OmbraOperatorMath::AddRawWindowValue(v, state);
    }
    EXPECT_EQ(state.Sum, 3.5);
    EXPECT_EQ(state.NanCount, 1);
    EXPECT_EQ(state.PosInfCount, 1);
    EXPECT_EQ(state.NegInfCount, 1);
    EXPECT_TRUE(std::isnan(OmbraOperatorMath::RawMeanFromWindowState(state, 5)));
    EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, NaN, state));
    EXPECT_TRUE(std::isnan(OmbraOperatorMath::RawMeanFromWindowState(state, 5)));
    EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, -Inf, state));
    EXPECT_EQ(OmbraOperatorMath::RawMeanFromWindowState(state, 5), Inf);
    EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, Inf, state));
    EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, 1.5, state));
    // The divisor is the window length, not the number of values held.
    EXPECT_EQ(OmbraOperatorMath::RawMeanFromWindowState(state, 4), 0.5);
    EXPECT_TRUE(std::isnan(OmbraOperatorMath::RawMeanFromWindowState(state, 0)));
    EXPECT_EQ(OmbraOperatorMath::RawMeanFromWindowState(0.0, 2, 0, 0, 3), -Inf);
}

// Taking out a value up to the loss ratio times the magnitude of what remains keeps the running
// sum; beyond that the caller rebuilds it from the window's rows. Exact sums at every scale.
TEST(OmbraOperatorMathTest, RemovalReportsALossBeyondTheRatioTimesWhatRemains)
{
    for (const double remaining : {1.0, -3.0, 0x1p-900, 0x1p900}) {
        const double limit = Rule.Ratio() * std::fabs(remaining);
        const double beyond = std::nextafter(limit, Inf);
        for (const double leaving : {limit, -limit, beyond, -beyond}) {
            RawWindowState state;
            OmbraOperatorMath::AddRawWindowValue(leaving, state);
            OmbraOperatorMath::AddRawWindowValue(remaining, state);
            EXPECT_EQ(OmbraOperatorMath::RemoveRawWindowValue(Rule, leaving, state), std::fabs(leaving) > limit)
                << leaving << " leaving " << remaining;
            EXPECT_EQ(state.Sum, remaining);
        }
    }
    // A zero leaving never does, even from nothing.
    RawWindowState zeros;
    OmbraOperatorMath::AddRawWindowValue(0.0, zeros);
    OmbraOperatorMath::AddRawWindowValue(-0.0, zeros);
    EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, 0.0, zeros));
}

// A window of two rows, 0.1 and 0.2, pushed out by NaN: the running sum keeps the rounding of
// 0.1 + 0.2 - 0.1 - 0.2 while no finite value is left, and the first finite value to enter
// decides whether that rounding goes: kept beside a value within the ratio of 0.2 (the bits of
// plain running sums), dropped beside a value beyond the ratio times smaller.
TEST(OmbraOperatorMathTest, AWindowEmptiedByNaNMeasuresTheNextFiniteValue)
{
    const auto emptied = [] {
        RawWindowState state;
        OmbraOperatorMath::AddRawWindowValue(0.1, state);
        OmbraOperatorMath::AddRawWindowValue(0.2, state);
        OmbraOperatorMath::AddRawWindowValue(NaN, state);
        EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, 0.1, state));
        OmbraOperatorMath::AddRawWindowValue(NaN, state);
        EXPECT_TRUE(OmbraOperatorMath::RemoveRawWindowValue(Rule, 0.2, state));
        const std::vector<double> window{NaN, NaN};
        return OmbraOperatorMath::RepairedRawWindowState(Rule, state, 0.2, OmbraOperatorMath::RawWindowStateOf(window), 2);
    };
    const double rounding = ((0.1 + 0.2) - 0.1) - 0.2;
    ASSERT_NE(rounding, 0.0);

    RawWindowState near = emptied();
    EXPECT_EQ(near.Sum, rounding);
    EXPECT_EQ(near.NanCount, 2);
    OmbraOperatorMath::AddRawWindowValue(0.25, near);
    EXPECT_EQ(near.Sum, rounding + 0.25);

    RawWindowState far = emptied();
    OmbraOperatorMath::AddRawWindowValue(1e-9, far);
    EXPECT_EQ(far.Sum, 1e-9);
    // Decided once: the next value adds to the sum as usual.
    OmbraOperatorMath::AddRawWindowValue(0.5, far);
    EXPECT_EQ(far.Sum, 1e-9 + 0.5);
    EXPECT_EQ(far.NanCount, 2);

    // Pushed out by zeros instead, the window holds values: the state of its rows replaces
    // the sum at once, rounding gone.
    RawWindowState zeros;
    OmbraOperatorMath::AddRawWindowValue(0.1, zeros);
    OmbraOperatorMath::AddRawWindowValue(0.2, zeros);
    OmbraOperatorMath::AddRawWindowValue(0.0, zeros);
    EXPECT_FALSE(OmbraOperatorMath::RemoveRawWindowValue(Rule, 0.1, zeros));
    OmbraOperatorMath::AddRawWindowValue(0.0, zeros);
    ASSERT_TRUE(OmbraOperatorMath::RemoveRawWindowValue(Rule, 0.2, zeros));
    EXPECT_EQ(zeros.Sum, rounding);
    const std::vector<double> window{0.0, 0.0};
    zeros = OmbraOperatorMath::RepairedRawWindowState(Rule, zeros, 0.2, OmbraOperatorMath::RawWindowStateOf(window), 2);
    EXPECT_EQ(zeros.Sum, 0.0);
    OmbraOperatorMath::AddRawWindowValue(0.25, zeros);
    EXPECT_EQ(zeros.Sum, 0.25);
}

TEST(OmbraOperatorMathTest, FullWindowNeedsEveryRowAndNoNaN)
{
    const Core::FactorSeries series = Core::FactorSeries::From(Platform::SharedArray<double>::Copy(
        std::vector<double>{1, Inf, NaN, -Inf, 2}));
    EXPECT_TRUE(OmbraOperatorMath::HasFullWindow(series, 1, 2));
    EXPECT_FALSE(OmbraOperatorMath::HasFullWindow(series, 1, 3));
    EXPECT_FALSE(OmbraOperatorMath::HasFullWindow(series, 3, 2));
    EXPECT_TRUE(OmbraOperatorMath::HasFullWindow(series, 4, 2));
    EXPECT_FALSE(OmbraOperatorMath::HasFullWindow(series, 4, Unbounded));
}

} // namespace
} // namespace Lumo::Factor::Extension::Operators
