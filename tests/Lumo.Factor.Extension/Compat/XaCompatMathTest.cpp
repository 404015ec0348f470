#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"

#include "Lumo.Factor.Extension/Compat/XaCompatTestSupport.h"
#include "Platform/RunningSumPrecision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

using Testing::Inf;
using Testing::MessageOf;
using Testing::NaN;
using Testing::SameSeries;

std::vector<double> Values(const XaCompatMath::Array& array)
{
    return {array.begin(), array.end()};
}

TEST(XaCompatMathTest, RollingMeanUsesTheEqualRunAndTheMinimumCount)
{
    const std::vector<double> ones{1, 1, 1, 1};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingMeanLikePandas(ones, 2, 1)), {1, 1, 1, 1}));
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingMeanLikePandas(ones, 2, 2)), {NaN, 1, 1, 1}));
}

TEST(XaCompatMathTest, MeanOfValuesWithoutNegativesNeverTurnsNegative)
{
    XaCompatMath::MeanState state;
    state.Count = 2;
    state.Sum = -1e-17;
    state.EqualRun = 1;
    const double mean = XaCompatMath::CalcMean(1, state);
    EXPECT_EQ(mean, 0.0);
    EXPECT_FALSE(std::signbit(mean));
}

TEST(XaCompatMathTest, CompensationsOfAdditionsAndRemovalsStaySeparate)
{
    // A removal must not consume the rounding that an earlier addition left behind.
    XaCompatMath::SumState state;
    XaCompatMath::AddSum(1e16, state);
    XaCompatMath::AddSum(1.0, state);
    XaCompatMath::RemoveSum(1e16, state);
    EXPECT_EQ(state.AddCompensation, -1.0);
    EXPECT_EQ(state.RemoveCompensation, 0.0);
    EXPECT_EQ(state.Sum, 0.0);
}

TEST(XaCompatMathTest, RollingSumOfNothingDependsOnTheMinimumCount)
{
    const std::vector<double> missing{NaN, NaN, NaN};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingSumLikePandas(missing, 2, 1)), {NaN, NaN, NaN}));
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingSumLikePandas(missing, 2, 0)), {0, 0, 0}));
}

TEST(XaCompatMathTest, RollingVarianceTable)
{
    const std::vector<double> fives{5, 5, 5};
    const std::vector<double> pair{1, 2};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingVarLikePandas(fives, 3, 1, 1)), {NaN, 0, 0}));
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingVarLikePandas(pair, 3, 1, 1)), {NaN, 0.5}));
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingVarLikePandas(pair, 3, 1, 0)), {0, 0.25}));
    // Window 1 starts afresh on every row.
    const std::vector<double> mixed{3, NaN, 1e9, -2};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingVarLikePandas(mixed, 1, 1, 0)), {0, NaN, 0, 0}));
}

TEST(XaCompatMathTest, CovarianceDropsAPairWhenEitherSideIsMissing)
{
    const std::vector<double> x{1, 2, 100, 4};
    const std::vector<double> y{2, 4, NaN, 8};
    const std::vector<double> kept{1, 2, 4};
    const std::vector<double> keptY{2, 4, 8};
    // Row 3's window holds the pairs (2, 4) and (4, 8): x = 100 left with its partner.
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingCovLikePandas(x, y, 3, 2, 1)), {NaN, 1, 1, 4}));
    EXPECT_EQ(MessageOf([&] { XaCompatMath::RollingCovLikePandas(x, kept, 2, 2, 1); }), "x/y lengths must match.");
    EXPECT_EQ(MessageOf([&] { XaCompatMath::RollingCorrLikePandas(kept, x, 2, 2, 1); }), "x/y lengths must match.");
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingCorrLikePandas(kept, keptY, 3, 2, 1)), {NaN, 1, 1}, 1e-15));
}

TEST(XaCompatMathTest, CorrelationWithAConstantSideIsNaNNotInfinite)
{
    // The mean of x * y keeps a rounding residue that mean(x) * mean(y) does not cancel, while
    // the variance of the constant side is exactly 0.
    const std::vector<double> x{1.25, 1.25, 1.25};
    const std::vector<double> y{1.955546917632076, 0.41529909147743826, -0.25697014932801643};
    const XaCompatMath::Array covariance = XaCompatMath::RollingCovLikePandas(x, y, 2, 2, 1);
    EXPECT_NE(covariance[1], 0.0);
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingCorrLikePandas(x, y, 2, 2, 1)), {NaN, NaN, NaN}));
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingCorrLikePandas(y, x, 3, 2, 1)), {NaN, NaN, NaN}));
}

TEST(XaCompatMathTest, ExponentialMeanLetsMissingRowsDecayTheOldWeight)
{
    const std::vector<double> values{NaN, 2, NaN, 4};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::EwmAdjustTrue(values, 0.5)), {NaN, 2, 2, 3.6}));
    const std::vector<double> own{3, NaN, -1, 7};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::EwmSpanAdjustTrue(own, 1)), {3, 3, -1, 7}));
    EXPECT_EQ(MessageOf([&] { XaCompatMath::EwmAdjustTrue(values, 0.0); }),
              "alpha must be in (0, 1]. (Parameter 'alpha')");
    EXPECT_EQ(MessageOf([&] { XaCompatMath::EwmAdjustTrue(values, NaN); }),
              "alpha must be in (0, 1]. (Parameter 'alpha')");
    EXPECT_EQ(MessageOf([&] { XaCompatMath::EwmSpanAdjustTrue(values, 0); }),
              "span must be > 0. (Parameter 'span')");
    EXPECT_TRUE(XaCompatMath::EwmAdjustTrue({}, 0.5).empty());
}

TEST(XaCompatMathTest, SkipNaNWindowsKeepInfinities)
{
    const std::vector<double> values{1, Inf, 2, NaN};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingSumSkipNaNPreserveInf(values, 2)), {1, Inf, Inf, 2}));
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingMeanSkipNaNPreserveInf(values, 2)), {1, Inf, Inf, 2}));
    const std::vector<double> missing{NaN, NaN};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingSumSkipNaNPreserveInf(missing, 2)), {NaN, NaN}));
    const std::vector<double> both{Inf, -Inf, 4, 6};
    EXPECT_TRUE(SameSeries(Values(XaCompatMath::RollingMeanSkipNaNPreserveInf(both, 2)), {Inf, NaN, -Inf, 5}));
    EXPECT_EQ(MessageOf([&] { XaCompatMath::RollingSumSkipNaNPreserveInf(values, 0); }),
              "window must be > 0. (Parameter 'window')");
}

TEST(XaCompatMathTest, ArgExtremesPointAtTheFirstNaNOrTheFirstExtreme)
{
    EXPECT_EQ(XaCompatMath::ArgMaxLikeNumpy(std::vector<double>{3, 7, 7, 1}), 1);
    EXPECT_EQ(XaCompatMath::ArgMaxLikeNumpy(std::vector<double>{3, NaN, 9}), 1);
    EXPECT_EQ(XaCompatMath::ArgMinLikeNumpy(std::vector<double>{3, 1, 1, 2}), 1);
    EXPECT_EQ(XaCompatMath::ArgMinLikeNumpy(std::vector<double>{3, 1, NaN, NaN}), 2);
}

TEST(XaCompatMathTest, MomentsNeedEnoughValuesAndSpread)
{
    EXPECT_TRUE(std::isnan(XaCompatMath::SkewBias(std::vector<double>{1, 1, 1})));
    EXPECT_TRUE(std::isnan(XaCompatMath::SkewBias(std::vector<double>{1, NaN, 2})));
    EXPECT_TRUE(std::isnan(XaCompatMath::KurtosisBias(std::vector<double>{1, 2, 3})));
    EXPECT_TRUE(std::isnan(XaCompatMath::SampleStd(std::vector<double>{4, NaN})));
    EXPECT_EQ(XaCompatMath::SampleStd(std::vector<double>{1, NaN, 3}), std::sqrt(2.0));
    EXPECT_EQ(XaCompatMath::KurtosisBias(std::vector<double>{0, 0, 1, 1}), -2.0);
    EXPECT_EQ(XaCompatMath::MeanOmitNaN(std::vector<double>{NaN, 1, 2}), 1.5);
    EXPECT_TRUE(std::isnan(XaCompatMath::MeanOmitNaN(std::vector<double>{NaN})));
}

TEST(XaCompatMathTest, QuantileInterpolatesLinearly)
{
    struct Case {
        double Q;
        double Expected;
    };
    for (const Case& c : {Case{0.5, 2.5}, Case{0.0, 1.0}, Case{1.0, 4.0}, Case{0.25, 1.75}}) {
        std::vector<double> buffer{4, 1, 3, 2};
        EXPECT_EQ(XaCompatMath::QuantileLinear(buffer, 4, c.Q), c.Expected) << c.Q;
    }
    std::vector<double> empty{9};
    EXPECT_TRUE(std::isnan(XaCompatMath::QuantileLinear(empty, 0, 0.5)));
    // Equal zeros sort -0 first, whatever order they come in.
    for (const std::vector<double>& zeros : {std::vector<double>{0.0, -0.0}, std::vector<double>{-0.0, 0.0}}) {
        std::vector<double> buffer = zeros;
        EXPECT_TRUE(std::signbit(XaCompatMath::QuantileLinear(buffer, 2, 0.0)));
        buffer = zeros;
        EXPECT_FALSE(std::signbit(XaCompatMath::QuantileLinear(buffer, 2, 1.0)));
    }
}

TEST(XaCompatMathTest, LeastSquaresFallsBackToTheMinimumNormSolution)
{
    const XaCompatMath::SlopeIntercept flat =
        XaCompatMath::OlsSlopeInterceptLikeNumpy(std::vector<double>{1, 2, 3}, std::vector<double>{2, 2, 2});
    EXPECT_DOUBLE_EQ(flat.Slope, 0.8);
    EXPECT_DOUBLE_EQ(flat.Intercept, 0.4);
    const XaCompatMath::SlopeIntercept line =
        XaCompatMath::OlsSlopeInterceptLikeNumpy(std::vector<double>{3, 5, NaN}, std::vector<double>{1, 2, 3});
    // NaN counts as 0: the points (1, 3), (2, 5), (3, 0).
    EXPECT_DOUBLE_EQ(line.Slope, -1.5);
    EXPECT_DOUBLE_EQ(line.Intercept, 5.6666666666666661);
    const XaCompatMath::SlopeIntercept none = XaCompatMath::OlsSlopeInterceptLikeNumpy({}, {});
    EXPECT_TRUE(std::isnan(none.Slope) && std::isnan(none.Intercept));
    EXPECT_EQ(MessageOf([] { XaCompatMath::OlsSlopeInterceptLikeNumpy(std::vector<double>{1}, {}); }),
              "x/y window lengths must match.");
}

TEST(XaCompatMathTest, StaticSequenceDetection)
{
    struct Case {
        std::vector<double> Values;
        bool Found;
        int32_t Length;
    };
    const std::vector<Case> cases{
        {{1, 2, 3, NaN, NaN}, true, 3}, {{1, 2, NaN, 4}, false, 0}, {{1}, false, 0},
        {{1, 2.0000000000001}, true, 2}, {{1, 2.00001}, false, 0},  {{}, false, 0},
        {{2, 3, 4}, false, 0},          {{1, 2, Inf}, false, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        int32_t length = -1;
        EXPECT_EQ(XaCompatMath::TryDetectStaticSequence(cases[i].Values, length), cases[i].Found) << i;
        EXPECT_EQ(length, cases[i].Length) << i;
    }
}

using Kernel = XaCompatMath::Array (*)(const std::vector<double>&, int32_t);

std::size_t FirstRow(std::size_t i, int32_t window)
{
    const auto rows = static_cast<std::size_t>(window);
    return i + 1 >= rows ? i + 1 - rows : 0;
}

// Row i of a rolling kernel computed over the window of row i alone.
double WindowAlone(const std::vector<double>& values, std::size_t i, int32_t window, Kernel rolling)
{
    const std::vector<double> rows(values.begin() + static_cast<std::ptrdiff_t>(FirstRow(i, window)),
                                   values.begin() + static_cast<std::ptrdiff_t>(i + 1));
    return rolling(rows, window)[rows.size() - 1];
}

XaCompatMath::Array Variance(const std::vector<double>& values, int32_t window)
{
    return XaCompatMath::RollingVarLikePandas(values, window, 1, 1);
}

XaCompatMath::Array Sum(const std::vector<double>& values, int32_t window)
{
    return XaCompatMath::RollingSumLikePandas(values, window, 1);
}

XaCompatMath::Array Mean(const std::vector<double>& values, int32_t window)
{
    return XaCompatMath::RollingMeanLikePandas(values, window, 1);
}

XaCompatMath::Array SkipNaNSum(const std::vector<double>& values, int32_t window)
{
    return XaCompatMath::RollingSumSkipNaNPreserveInf(values, window);
}

XaCompatMath::Array SkipNaNMean(const std::vector<double>& values, int32_t window)
{
    return XaCompatMath::RollingMeanSkipNaNPreserveInf(values, window);
}

// 60 values near 1 (within 1e-3) with `extremes` in the rows from 20 on.
std::vector<double> NearOne(const std::vector<double>& extremes)
{
    std::vector<double> values(60);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 1.0 + 1e-3 * std::sin(static_cast<double>(i) * 1.7);
    }
    std::copy(extremes.begin(), extremes.end(), values.begin() + 20);
    return values;
}

// The first row of NearOne(extremes) whose window no longer holds one of them.
std::size_t AfterNearOne(const std::vector<double>& extremes, int32_t window)
{
    return 20 + extremes.size() - 1 + static_cast<std::size_t>(window);
}

TEST(XaCompatMathTest, AValueFarBeyondItsWindowLeavesNoTraceOnceItHasLeft)
{
    constexpr double Largest = std::numeric_limits<double>::max();
    struct Case {
        const char* Name;
        Kernel Rolling;
        std::vector<double> Values;
        int32_t Window;
        // The first row whose window no longer holds the value.
        std::size_t After;
        // A running state and a window added up afresh may round differently: 1e-15 of values
        // near 1; prices near 1e4 that move by 10 keep about 1e-13 of their spread on their own.
        double Tolerance = 1e-15;
    };
    const std::vector<Case> cases{
        // Sums of squared deviations that would keep 1e24 * 2^-53 or overflow for good.
        {"variance 1e12", Variance, {1, 2, 1e12, 3, 4, 5, 6}, 3, 5},
        {"variance 1e160", Variance, {1, 2, 1e160, 3, 4, 5, 6}, 3, 5},
        {"variance -largest", Variance, {1.5, 2.5, -Largest, 3.25, NaN, 5, 6}, 2, 4},
        // The window empties after the value: the mean's compensations must not keep it.
        {"variance emptied", Variance, {1, 1e15, NaN, NaN, 3.5, 4.25, 5}, 2, 4},
        // A sentinel among prices near 1e4 that move by 10; and one followed by a value whose
        // window hides the first one's rounding (it leaves a spread of 1e9), which the window
        // after the second one's departure, with a spread of 100, no longer does.
        {"variance sentinel", Variance, {10003.1, 9991.7, 1e7, 10010.3, 9996.9, 10007.2, 9989.6}, 3, 5, 1e-12},
        {"variance sentinels in turn", Variance, {10003, 9991, 1e7, 5e4, 10010, 9996, 10007, 9989, 10002}, 3, 6,
         1e-12},
        // An infinity leaves a compensation that is not a number behind it.
        {"sum infinity", Sum, {1, Inf, 2, 3, 4}, 2, 3},
        {"sum infinities", Sum, {1, Inf, -Inf, 2, 3, 4}, 2, 4},
        // Plain sums of the finite values: 1e17 swallows the 1 beside it; 0.1 and 0.2 leave
        // 2.8e-17 over zeros.
        {"skip-NaN sum 1e17", SkipNaNSum, {1, 1e17, 1, 1, 1}, 2, 3},
        {"skip-NaN sum zeros", SkipNaNSum, {0.1, 0.2, 0, 0, 0}, 3, 4},
        {"skip-NaN mean largest", SkipNaNMean, {0.3, Largest, 0.7, Inf, 0.1, 0.2}, 2, 3},
    };
    // The compensated sums swallow the window's other values where a value that large enters
    // (its compensation is not exact there) and never get them back: a pair of opposite signs, a
    // chain of values each beyond the loss ratio times the next, the changes of a price with
    // the largest double, sums that overflow. A chain each below the ratio times the next leaves
    // them too unless the residue remembers the first: 3e18 leaves 1e14 within the ratio (2^20
    // for 20 rows), but its rounding is far beyond the values near 1 that remain once the chain
    // has gone.
    struct Extreme {
        const char* Name;
        Kernel Rolling;
        std::vector<double> Extremes;
        int32_t Window;
    };
    const std::vector<Extreme> extremes{
        {"sum +1e100 -1e100", Sum, {1e100, -1e100}, 5},
        {"mean +1e100 -1e100", Mean, {1e100, -1e100}, 20},
        {"mean 1e22 1e15 1e8", Mean, {1e22, 1e15, 1e8}, 20},
        {"mean chain within the ratio", Mean, {3e18, 1e14, 3e9, 1e5}, 20},
        {"sum largest and its opposite", Sum, {Largest, -Largest}, 5},
        {"sum beyond the double range", Sum, {1e308, 1e308, 1e308}, 5},
        {"skip-NaN mean 999,999,999", SkipNaNMean, {999999999.0}, 20},
        {"skip-NaN sum chain within the ratio", SkipNaNSum, {3e18, 1e14, 3e9, 1e5}, 20},
        {"skip-NaN mean beyond the double range", SkipNaNMean, {1e308, 1e308, 1e308}, 5},
    };
    for (const Extreme& e : extremes) {
        const std::vector<double> values = NearOne(e.Extremes);
        const XaCompatMath::Array rows = e.Rolling(values, e.Window);
        for (std::size_t i = AfterNearOne(e.Extremes, e.Window); i < values.size(); ++i) {
            EXPECT_TRUE(SameSeries({rows[i]}, {WindowAlone(values, i, e.Window, e.Rolling)}, 1e-15))
                << e.Name << " row " << i;
        }
    }
    for (const Case& c : cases) {
        const XaCompatMath::Array rows = c.Rolling(c.Values, c.Window);
        for (std::size_t i = c.After; i < c.Values.size(); ++i) {
            EXPECT_TRUE(SameSeries({rows[i]}, {WindowAlone(c.Values, i, c.Window, c.Rolling)}, c.Tolerance))
                << c.Name << " row " << i;
        }
    }
    const std::vector<double> rows = Values(Variance({1, 2, 1e12, 3, 4, 5, 6}, 3));
    EXPECT_EQ(rows[5], 1.0);
    EXPECT_EQ(rows[6], 1.0);
    EXPECT_EQ(SkipNaNSum({0.1, 0.2, 0, 0, 0}, 3)[4], 0.0);
}

TEST(XaCompatMathTest, CovarianceForgetsAProductBeyondTheDoubleRange)
{
    constexpr double Largest = std::numeric_limits<double>::max();
    const std::vector<double> x{1, 2, Largest, 3, 4, 5};
    const std::vector<double> y{1, 2, 2, 3, 4, 5};
    const std::vector<double> rows = Values(XaCompatMath::RollingCovLikePandas(x, y, 2, 2, 1));
    EXPECT_TRUE(SameSeries({rows[4], rows[5]}, {0.5, 0.5}));
    EXPECT_TRUE(SameSeries({Values(XaCompatMath::RollingCorrLikePandas(x, y, 2, 2, 1))[5]}, {1.0}));
}

TEST(XaCompatMathTest, TheStateIsRebuiltOnlyBeyondTheLossRatioOfWhatRemains)
{
    // A plain sum: one value leaves a window of one other value. Up to the ratio (2^22 for
    // windows of one or two rows) times that value the running sum keeps its rounding (here
    // 2^-34 of it); beyond it, the row is the window's own value.
    const double ratio = Platform::RunningSumPrecision::LossRatio(2);
    ASSERT_EQ(ratio, Platform::RunningSumPrecision::LossRatio(1));
    const double u = 1.0 + 0x1p-34;
    const double atRatio = ratio * u;
    const double beyond = std::nextafter(atRatio, Inf);
    EXPECT_EQ(SkipNaNSum({atRatio, u}, 1)[1], 1.0);
    EXPECT_EQ(SkipNaNSum({beyond, u}, 1)[1], u);
    // The compensated sum: a value enters after 0.373..., whose last bits its compensation
    // cannot hold, and leaves a window of 1.39 and 6.9. Up to the ratio times their magnitude the
    // lost bits stay (a row of 8.29); beyond it the row is the window's own sum.
    const double magnitude = 1.39 + 6.9;
    const auto leaves = [](double value) { return Sum({0.373466608275877, value, 1.39, 6.9}, 2)[3]; };
    ASSERT_NE(leaves(ratio * magnitude), magnitude);
    EXPECT_EQ(leaves(std::nextafter(ratio * magnitude, Inf)), magnitude);

    // The running moments: the leaving square against the ratio times the window's sum of
    // squared deviations plus its squares, after the row's step. The window (a, b) has a spread
    // of 0.32 and squares of 52.5: a leaving value whose square is 2^-10 below that threshold
    // keeps the running state's rounding, one 2^-10 above it gives the window's own variance,
    // although both squares are far below the ratio times the window's squares.
    const double a = 4.707611624466637;
    const double b = 5.50987668563482;
    const double threshold = std::sqrt(ratio * ((a - b) * (a - b) / 2) + a * a + b * b);
    const auto running = [&](double leaving) {
        XaCompatMath::VarState state;
        state.Previous = 0.5;
        XaCompatMath::AddVar(0.5, state);
        XaCompatMath::AddVar(leaving, state);
        XaCompatMath::RemoveVar(0.5, state);
        XaCompatMath::AddVar(a, state);
        XaCompatMath::RemoveVar(leaving, state);
        XaCompatMath::AddVar(b, state);
        return XaCompatMath::CalcVar(1, 1, state);
    };
    const double fresh = Variance({a, b}, 2)[1];
    const double within = threshold * (1 - 0x1p-11);
    ASSERT_NE(running(within), fresh);
    EXPECT_EQ(Variance({0.5, within, a, b}, 2)[3], running(within));
    EXPECT_EQ(Variance({0.5, threshold * (1 + 0x1p-11), a, b}, 2)[3], fresh);
}

TEST(XaCompatMathTest, TheWorstInputsForTheRepairStillGiveEveryWindowItsValue)
{
    // The inputs that make the rule read and rebuild the most: values that each exceed the next
    // by 2^27 (a rebuild on every row, run after run), a value among zeros, windows whose
    // remaining magnitude overflows (squares beyond the double range: their rows are left as
    // they are while such a value is in the window) and infinities one after another.
    std::vector<double> falling;
    for (int run = 0; run < 3; ++run) {
        for (int step = 0; step < 18; ++step) {
            falling.push_back(std::ldexp(1.5, 480 - 27 * step));
        }
    }
    std::vector<double> zeros(40, 0.0);
    zeros[7] = 5.0;
    zeros[29] = -0.25;
    const std::vector<double> huge{1e200, -1e200, 1e200, 1, 2, 3, 1e300, 4, 5, 6, 7, 8};
    const std::vector<double> infinities{Inf, 1, Inf, -Inf, 2, Inf, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* Name;
        std::vector<double> Values;
        std::vector<Kernel> Kernels;
    };
    const std::vector<Case> cases{
        {"falling", falling, {Variance, Sum, Mean, SkipNaNSum, SkipNaNMean}},
        {"zeros", zeros, {Variance, Sum, SkipNaNSum}},
        {"huge", huge, {Variance, Sum, SkipNaNSum}},
        {"infinities", infinities, {Sum, SkipNaNSum}},
    };
    for (const Case& c : cases) {
        for (const Kernel rolling : c.Kernels) {
            for (const int32_t window : {2, 5, 17, 50}) {
                const XaCompatMath::Array rows = rolling(c.Values, window);
                for (std::size_t i = 0; i < c.Values.size(); ++i) {
                    bool holdsHuge = false;
                    for (std::size_t j = FirstRow(i, window); j <= i; ++j) {
                        holdsHuge = holdsHuge || !(std::fabs(c.Values[j]) < 1e150);
                    }
                    if (!holdsHuge) {
                        EXPECT_TRUE(SameSeries({rows[i]}, {WindowAlone(c.Values, i, window, rolling)}, 1e-14))
                            << c.Name << " window " << window << " row " << i;
                    }
                }
            }
        }
    }
}

TEST(XaCompatMathTest, WrittenNaNHasOneBitPattern)
{
    const std::vector<double> values{std::bit_cast<double>(0x7FF8000000000123ULL), 1};
    const XaCompatMath::Array mean = XaCompatMath::RollingMeanLikePandas(values, 1, 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(mean[0]), 0xFFF8000000000000ULL);
    EXPECT_EQ(std::bit_cast<uint64_t>(XaCompatMath::NormalizeRollingValue(Inf)), 0xFFF8000000000000ULL);
    EXPECT_EQ(std::bit_cast<uint64_t>(XaCompatMath::EwmAdjustTrue(values, 0.5)[0]), 0xFFF8000000000000ULL);
    EXPECT_EQ(XaCompatMath::SqrtLikePandas(-4.0), 0.0);
}

} // namespace
} // namespace Lumo::Factor::Extension::Operators
