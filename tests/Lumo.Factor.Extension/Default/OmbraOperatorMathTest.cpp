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
    OmbraOperatorMath::RemoveRawWindowValue(NaN, state);
    EXPECT_TRUE(std::isnan(OmbraOperatorMath::RawMeanFromWindowState(state, 5)));
    OmbraOperatorMath::RemoveRawWindowValue(-Inf, state);
    EXPECT_EQ(OmbraOperatorMath::RawMeanFromWindowState(state, 5), Inf);
    OmbraOperatorMath::RemoveRawWindowValue(Inf, state);
    OmbraOperatorMath::RemoveRawWindowValue(1.5, state);
    // The divisor is the window length, not the number of values held.
    EXPECT_EQ(OmbraOperatorMath::RawMeanFromWindowState(state, 4), 0.5);
    EXPECT_TRUE(std::isnan(OmbraOperatorMath::RawMeanFromWindowState(state, 0)));
    EXPECT_EQ(OmbraOperatorMath::RawMeanFromWindowState(0.0, 2, 0, 0, 3), -Inf);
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
