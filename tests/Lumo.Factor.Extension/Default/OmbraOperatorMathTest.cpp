#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <utility>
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
        return OmbraOperatorMath::RepairedRawWindowState(Rule, state, OmbraOperatorMath::RawWindowStateOf(window), 2);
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
    zeros = OmbraOperatorMath::RepairedRawWindowState(Rule, zeros, OmbraOperatorMath::RawWindowStateOf(window), 2);
    EXPECT_EQ(zeros.Sum, 0.0);
    OmbraOperatorMath::AddRawWindowValue(0.25, zeros);
    EXPECT_EQ(zeros.Sum, 0.25);
}

// Values far beyond their neighbours, placed among ordinary values, slid through a running
// state as the running means slide it: from the first row whose window holds none of them, the
// sum is the window's own (that of its values added afresh) within 1e-9 of its magnitude.
// Each removal is measured by the largest value that left since the state was built afresh, so
// that a chain each below the loss ratio times the next (2^20 at a window of 20), or each within
// 2^6, or a sum that overflowed, is found once ordinary values remain; and a window emptied by
// NaN passes that residue to the next finite value.
struct RuleCase {
    const char* Shape;
    int32_t Window;
    std::vector<std::pair<std::size_t, double>> Placed;
    std::size_t From;
    // The values around them: Level + Spread * sin(row).
    double Level = 1.0;
    double Spread = 0.01;
};

// 2^20, 2^19, ..., 1 from row 40 on.
std::vector<std::pair<std::size_t, double>> Halving()
{
    std::vector<std::pair<std::size_t, double>> placed;
    for (int k = 0; k <= 20; ++k) {
        placed.emplace_back(40 + k, std::ldexp(1.0, 20 - k));
    }
    return placed;
}

TEST(OmbraOperatorMathTest, RunningSumsAreTheWindowsOwnOnceExtremeValuesLeft)
{
    constexpr double Max = std::numeric_limits<double>::max();
    const RuleCase cases[] = {
        {"a chain each 2^17 below the one before", 20, {{40, 0x1p70}, {41, 0x1p53}, {42, 0x1p36}, {43, 0x1p19}}, 63},
        {"1e22, 1e15, 1e8", 20, {{40, 1e22}, {41, 1e15}, {42, 1e8}}, 62},
        {"1e15 then 1e8", 5, {{40, 1e15}, {41, 1e8}}, 46},
        {"999,999,999", 20, {{40, 999999999.0}}, 60},
        {"a pair of opposite signs", 20, {{40, 1e100}, {41, -1e100}}, 61},
        {"an overflowing sum, then values each 2^20 below the one before", 3,
         {{40, Max}, {41, Max}, {42, 0x1p1003}, {43, 0x1p983}, {44, 0x1p963}}, 47},
        {"a window emptied by NaN as a chain leaves it", 2,
         {{40, 1e20}, {41, 1.2345678e16}, {42, NaN}, {43, NaN}, {44, 1e12}}, 45},
        {"values near 2^-1000 after 2^-700", 20, {{40, 0x1p-700}}, 60, 0x1p-1000, 0x1p-1007},
        {"five outliers of falling sizes, each leaving beside the next",
         20,
         {{19, -1366518.5}, {24, 683412.8}, {33, 10385.3}, {37, -6839.9}, {75, 4880.0}},
         96,
         0.0,
         1e-3},
        {"values halving from 2^20 to 1", 20, Halving(), 80, 0.0, 1e-3},
    };
    for (const RuleCase& c : cases) {
        std::vector<double> x(120);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = c.Level + c.Spread * std::sin(static_cast<double>(i));
        }
        for (const auto& [row, value] : c.Placed) {
            x[row] = value;
        }
        const Platform::RunningSumPrecision rule(static_cast<std::size_t>(c.Window));
        const auto w = static_cast<std::size_t>(c.Window);
        RawWindowState state;
        for (std::size_t i = 0; i < x.size(); ++i) {
            OmbraOperatorMath::Enter<false>(x[i], state);
            if (i >= w) {
                OmbraOperatorMath::Leave<false>(rule, x[i - w], std::span(x).subspan(i - w + 1, w), state);
            }
            if (i < c.From) {
                continue;
            }
            double magnitude = 0.0;
            for (std::size_t k = i + 1 - w; k <= i; ++k) {
                magnitude += std::fabs(x[k]);
            }
            const double fresh = OmbraOperatorMath::RawWindowStateOf(std::span(x).subspan(i + 1 - w, w)).Sum;
            EXPECT_LE(std::fabs(state.Sum - fresh), 1e-9 * magnitude) << c.Shape << ", row " << i;
        }
    }
}

// Integers whose window sums stay within 2^53 are summed exactly with or without the rule: the
// rule is left out for them, and only for them.
TEST(OmbraOperatorMathTest, ExactSumsAreIntegersWhoseWindowSumsStayWithin2To53)
{
    const std::vector<double> bits{0, 1, 1, 0, NaN, Inf, -Inf, 0};
    EXPECT_TRUE(OmbraOperatorMath::ExactSums(bits, 20));
    EXPECT_TRUE(OmbraOperatorMath::ExactSums(std::vector<double>{std::floor(0x1p53 / 21), -3}, 20));
    EXPECT_FALSE(OmbraOperatorMath::ExactSums(std::vector<double>{std::floor(0x1p53 / 21) + 1, 1}, 20));
    EXPECT_FALSE(OmbraOperatorMath::ExactSums(std::vector<double>{1, 2, 0.5}, 20));

    // A 1 leaving a window of zeros: the watched sum is rebuilt, the exact one needs nothing;
    // both are the window's sum, with its NaN and infinities counted apart.
    const Platform::RunningSumPrecision rule(3);
    RawWindowState watched;
    RawWindowState exact;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        OmbraOperatorMath::Enter<false>(bits[i], watched);
        OmbraOperatorMath::Enter<true>(bits[i], exact);
        if (i >= 3) {
            const auto remaining = std::span(bits).subspan(i - 2, 3);
            OmbraOperatorMath::Leave<false>(rule, bits[i - 3], remaining, watched);
            OmbraOperatorMath::Leave<true>(rule, bits[i - 3], remaining, exact);
        }
        EXPECT_EQ(exact.Sum, watched.Sum) << "row " << i;
        EXPECT_EQ(exact.NanCount, watched.NanCount) << "row " << i;
        EXPECT_EQ(exact.PosInfCount + exact.NegInfCount, watched.PosInfCount + watched.NegInfCount) << "row " << i;
    }
    EXPECT_EQ(exact.Sum, 0.0);
    EXPECT_EQ(exact.NegInfCount, 1);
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
