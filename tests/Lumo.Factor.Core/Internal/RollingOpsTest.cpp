// Hand-made tables for the window kernels where pandas has no counterpart or where
// the exact rule (snapping, run counter, NaN placement) is the point.
#include "Lumo.Factor.Core/CoreTestSupport.h"
#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "Platform/Exceptions.h"
#include "Platform/RunningSumPrecision.h"
#include "Platform/SharedArrayExpectations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Lumo::Factor::Core::Internal {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Testing::MessageOf;
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr int32_t Unbounded = 2147483647;

using Platform::Testing::ExpectValues;
using Values = std::vector<double>;

TEST(RollingOpsTest, RefAndDeltaShiftBackAheadAndToTheFirstRow)
{
    const Values x{1, 2, 4, 7, NaN};
    ExpectValues(RollingOps::Ref(x, 0), {1, 1, 1, 1, 1});
    ExpectValues(RollingOps::Ref(x, 1), {NaN, 1, 2, 4, 7});
    ExpectValues(RollingOps::Ref(x, -2), {4, 7, NaN, NaN, NaN});
    ExpectValues(RollingOps::Ref(x, 9), {NaN, NaN, NaN, NaN, NaN});
    ExpectValues(RollingOps::Ref(x, -2147483647 - 1), {NaN, NaN, NaN, NaN, NaN});
    ExpectValues(RollingOps::Delta(x, 0), {0, 1, 3, 6, NaN});
    ExpectValues(RollingOps::Delta(x, 2), {NaN, NaN, 3, 5, NaN});
    ExpectValues(RollingOps::Delta(x, -1), {-1, -2, -3, NaN, NaN});
}

TEST(RollingOpsTest, MeanAndCountSkipNaN)
{
    const Values x{1, NaN, 3, NaN, NaN, NaN};
    ExpectValues(RollingOps::RollingSumMeanCore(x, 3, true), {1, 1, 2, 3, 3, NaN});
    ExpectValues(RollingOps::RollingSumMeanCore(x, 3, false), {1, 1, 4, 3, 3, NaN});
    ExpectValues(RollingOps::Count(x, 3), {1, 1, 2, 1, 1, 0});
    ExpectValues(RollingOps::Count(x, 0), {1, 1, 2, 2, 2, 2});
}

TEST(RollingOpsTest, RunningSumKeepsItsResidueAfterTheWindowEmptied)
{
    // 0.1 + 0.2 - 0.1 - 0.2 leaves a residue of 2.8e-17 that is never reset.
    const Values x{0.1, 0.2, NaN, NaN, 5};
    const RollingOps::Array sum = RollingOps::RollingSumMeanCore(x, 2, false);
    EXPECT_TRUE(std::isnan(sum[3]));
    EXPECT_EQ(sum[4], ((0.1 + 0.2) - 0.1 - 0.2) + 5);
}

TEST(RollingOpsTest, RunningSumIsRebuiltOnlyWhenTheValueLeavingExceedsTheRestByTheLossRatio)
{
    // Window 2: once L leaves, 0.5 + 0.5 remain, of magnitude 1 exactly. Up to L = 2^22 (the
    // ratio of a window of 2) the sum keeps the rounding that -1/3 left next to L; beyond, it is
    // rebuilt from the window's rows.
    auto running = [](double large) { return (((-1.0 / 3.0 + large) + 0.5) - -1.0 / 3.0 + 0.5) - large; };
    auto sum = [](double large) { return RollingOps::RollingSumMeanCore(Values{-1.0 / 3.0, large, 0.5, 0.5}, 2, false)[3]; };
    const double ratio = Platform::RunningSumPrecision::LossRatio(2);
    ASSERT_EQ(ratio, 0x1p22);
    for (double large : {ratio * (1 - 0x1p-30), ratio}) {
        EXPECT_NE(running(large), 1.0);
        EXPECT_EQ(sum(large), running(large)) << large;
    }
    const double above = ratio * (1 + 0x1p-30);
    EXPECT_NE(running(above), 1.0);
    EXPECT_EQ(sum(above), 1.0);
}

TEST(RollingOpsTest, VarianceOfTwoRowsIsHalfTheSquaredDifference)
{
    ExpectValues(RollingOps::RollingVarStdCore(Values{1, 3, NaN, 4}, 2, false), {NaN, 2, NaN, NaN});
    ExpectValues(RollingOps::RollingVarStdCore(Values{1, 3}, 2, true), {NaN, std::sqrt(2.0)});
    ExpectValues(RollingOps::RollingVarStdCore(Values{1, 3, 5}, 0, false), {NaN, 2, 4});
}

TEST(RollingOpsTest, VarianceAfterALargeValueLeftIsSnappedOrRecomputed)
{
    // Once the first value has left the 3-row window, the running M2 keeps a rounding
    // residue: 4.4e-16 for (3, 0.7...) is below scale * 2^-46 * 0.1 and snapped; 5.7e-14
    // for (33.3, 2...) lies between that and scale * 2^-46 and triggers a recomputation.
    for (const auto& [first, level] : {std::pair{3.0, 0.7}, std::pair{33.3, 2.0}}) {
        const Values x{first, level, level, level, level, level, level};
        RollingOps::Moment2 state;
        for (std::size_t i = 0; i < 5; ++i) {
            RollingOps::AddMoment2(state, x[i]);
            if (i >= 3) {
                RollingOps::RemoveMoment2(state, x[i - 3]);
            }
        }
        ASSERT_GT(state.M2, 0.0) << "the running state is not exact";
        const RollingOps::Array var = RollingOps::RollingVarStdCore(x, 3, false);
        for (std::size_t i = 3; i < x.size(); ++i) {
            EXPECT_EQ(var[i], 0.0) << first << " row " << i;
        }
    }
}

TEST(RollingOpsTest, VarianceSnapsBelowItsScaleAndConstantWindows)
{
    EXPECT_EQ(RollingOps::VarStdFromM2({2, NaN, 1e-310}, false), 0.0);
    EXPECT_EQ(RollingOps::VarStdFromM2({2, NaN, 1.0}, false), 1.0);
    EXPECT_EQ(RollingOps::VarStdFromM2({2, 1e8, 1e-10}, false), 0.0);
    EXPECT_EQ(RollingOps::VarStdFromM2({2, 1.0, 1e-10}, true), std::sqrt(1e-10));
    RollingOps::Moment2 one{1, 5.0, 0.0};
    EXPECT_TRUE(std::isnan(RollingOps::VarStdFromM2(one, false)));
    EXPECT_TRUE(RollingOps::IsConstantWindow(Values{2, NaN, 2}, 0, 2));
    EXPECT_FALSE(RollingOps::IsConstantWindow(Values{2, NaN, NaN}, 0, 2));
    EXPECT_FALSE(RollingOps::IsConstantWindow(Values{2, 3}, 0, 1));
    EXPECT_FALSE(RollingOps::IsConstantWindow(Values{2, 2}, 1, 0));
}

TEST(RollingOpsTest, ConstantWindowRepairSnapsTinyResidues)
{
    // Values near 1e-3: scale * 2^-46 is about 1.4e-20, so a residue of 5e-18 survives the
    // scale test and only the constant-window repair (0 < var <= 1e-16) removes it.
    const Values flat{1e-3, 1e-3, 1e-3};
    const Values varied{1e-3, 1e-3, 1.0000000001e-3};
    RollingOps::Moment2 residue{3, 1e-3, 1e-17};
    EXPECT_EQ(RollingOps::VarStdFromM2Rolling(flat, 3, 2, residue, false), 0.0);
    RollingOps::Moment2 same{3, 1e-3, 1e-17};
    EXPECT_EQ(RollingOps::VarStdFromM2Rolling(varied, 3, 2, same, false), 5e-18);
    RollingOps::Moment2 large{3, 1e-3, 4e-16};
    EXPECT_EQ(RollingOps::VarStdFromM2Rolling(flat, 3, 2, large, false), 2e-16);
}

TEST(RollingOpsTest, RollingVarianceAnswersTheConstantTestAsTheScanDoes)
{
    // Runs of small equal values after a few values up to 1.12 times as large leave residues
    // that the constant-window repair removes; NaN rows inside a run do not break it. (A square
    // that left beyond the squares of a later window flat but for rounding would take the
    // running state's precision, as the largest square left since the state was built measures
    // every removal: the state would be rebuilt without a residue. So the levels rise, and the
    // largest square stays below the two that a window of three keeps around a NaN.)
    Values x;
    for (int block = 0; block < 12; ++block) {
        const double level = 1e-3 * (1 + block);
        for (int j = 0; j < 4; ++j) {
            x.push_back(level * (1 + 0.02 * ((7 * block + 5 * j) % 7)));
        }
        for (int i = 0; i < 9; ++i) {
            x.push_back(i == 4 && block % 2 == 0 ? NaN : level);
        }
    }
    for (int32_t window : {3, 5, 8, 40}) {
        const RollingOps::Array kernel = RollingOps::RollingVarStdCore(x, window, false);
        RollingOps::Moment2 state;
        int zeros = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!std::isnan(x[i])) {
                RollingOps::AddMoment2(state, x[i]);
            }
            if (i >= static_cast<std::size_t>(window) && !std::isnan(x[i - window])) {
                RollingOps::RemoveMoment2(state, x[i - window]);
            }
            const double scanned = RollingOps::VarStdFromM2Rolling(x, window, i, state, false);
            zeros += scanned == 0.0;
            EXPECT_TRUE(kernel[i] == scanned || (std::isnan(kernel[i]) && std::isnan(scanned)))
                << "window " << window << " row " << i;
        }
        if (window < 10) {
            EXPECT_GT(zeros, 0) << "window " << window;
        }
    }
}

TEST(RollingOpsTest, SkewAndKurtOfEqualAndNearlyEqualWindows)
{
    ExpectValues(RollingOps::RollingSkewPandas(Values{1, 1, 1}, 3), {NaN, NaN, 0});
    ExpectValues(RollingOps::RollingKurtPandas(Values{2, 2, 2, 2}, 4), {NaN, NaN, NaN, -3});
    // B <= 1e-14 without all values equal.
    ExpectValues(RollingOps::RollingSkewPandas(Values{1, 1 + 1e-8, 1}, 3), {NaN, NaN, NaN});
    ExpectValues(RollingOps::RollingSkewPandas(Values{1, 2, 4, 8}, 1), {NaN, NaN, NaN, NaN});
    // The run counter counts equal neighbours added; it is not lowered on removal.
    const RollingOps::Array skew = RollingOps::RollingSkewPandas(Values{5, 1, 2, 2, 2}, 3);
    EXPECT_FALSE(std::isnan(skew[2]));
    EXPECT_EQ(skew[4], 0.0);
}

TEST(RollingOpsTest, SkewOfALargeLevelKeepsItsAccuracy)
{
    const Values small{0, 1, 3, 0.5, 2, -1, 4};
    Values shifted;
    for (double v : small) {
        shifted.push_back(v + 1e6);
    }
    const RollingOps::Array reference = RollingOps::RollingSkewPandas(small, 4);
    const RollingOps::Array level = RollingOps::RollingSkewPandas(shifted, 4);
    for (std::size_t i = 3; i < small.size(); ++i) {
        EXPECT_NEAR(level[i], reference[i], 1e-9) << "row " << i;
    }
    EXPECT_NEAR(RollingOps::RollingKurtPandas(shifted, 0)[6], RollingOps::RollingKurtPandas(small, 0)[6], 1e-9);
}

TEST(RollingOpsTest, SkewAndKurtOfAWindowFarFromTheSeriesLevelAreItsOwn)
{
    // The power sums are taken about one shift for the series. Values near 1e-3 among outliers of
    // both signs, which pull the series' mean far from them, and a price that wanders thousands of
    // its windows' deviations from the series' level: every window without an outlier gives what
    // it gives alone, about its own level, within the walk's precision (6e-8 at windows of 4), and
    // no row leaves the statistic's range (a skewness within ±√n, m4 / m2² between 1 and
    // n - 2 + 1 / (n - 1)).
    std::mt19937_64 random(36);
    std::normal_distribution<double> normal;
    Values small(140);
    for (double& v : small) {
        v = 1e-3 * normal(random);
    }
    const std::vector<std::pair<std::size_t, double>> outliers = {
        {19, -1366518.5}, {24, 683412.8}, {33, 10385.3}, {37, -6839.9}, {75, 4880.0}};
    for (const auto& [row, value] : outliers) {
        small[row] = value;
    }
    Values price(300);
    double level = 1e4;
    for (double& v : price) {
        level += 1 + normal(random);
        v = level;
    }
    for (const Values& x : {small, price}) {
        for (const int32_t window : {4, 20}) {
            const RollingOps::Array skew = RollingOps::RollingSkewPandas(x, window);
            const RollingOps::Array kurt = RollingOps::RollingKurtPandas(x, window);
            for (std::size_t i = static_cast<std::size_t>(window) - 1; i < x.size(); ++i) {
                const auto n = static_cast<double>(window);
                const double lowest = ((n * n - 1) - 3 * (n - 1) * (n - 1)) / ((n - 2) * (n - 3));
                const double highest = ((n * n - 1) * (n - 2 + 1 / (n - 1)) - 3 * (n - 1) * (n - 1)) / ((n - 2) * (n - 3));
                EXPECT_LE(std::fabs(skew[i]), std::sqrt(n) * (1 + 1e-12)) << "row " << i;
                EXPECT_TRUE(kurt[i] >= lowest - 1e-9 && kurt[i] <= highest + 1e-9) << "row " << i << ": " << kurt[i];
                const Values alone(x.begin() + static_cast<std::ptrdiff_t>(i) + 1 - window,
                                   x.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                bool holdsOutlier = false;
                for (double v : alone) {
                    holdsOutlier = holdsOutlier || (&x == &small && std::fabs(v) > 1);
                }
                if (holdsOutlier) {
                    continue;
                }
                const double aloneSkew = RollingOps::RollingSkewPandas(alone, window)[alone.size() - 1];
                const double aloneKurt = RollingOps::RollingKurtPandas(alone, window)[alone.size() - 1];
                EXPECT_NEAR(skew[i], aloneSkew, 1e-7) << "window " << window << " row " << i;
                EXPECT_NEAR(kurt[i], aloneKurt, 1e-7) << "window " << window << " row " << i;
            }
        }
    }
}

TEST(RollingOpsTest, CorrelationOfFlatAndOfTwoPairs)
{
    ExpectValues(RollingOps::Corr(Values{1, 1, 1, 1}, Values{1, 2, 3, 5}, 3), {NaN, NaN, NaN, NaN});
    const RollingOps::Array two = RollingOps::Corr(Values{1, 2, NaN, 5}, Values{3, 1, 7, NaN}, 0);
    EXPECT_TRUE(std::isnan(two[0]));
    EXPECT_NEAR(two[1], -1.0, 1e-15);
    EXPECT_NEAR(two[3], -1.0, 1e-15);
    // Two values closer than 2e-5 * sqrt(2) count as flat.
    EXPECT_TRUE(std::isnan(RollingOps::Corr(Values{1, 1 + 2e-5}, Values{1, 2}, 0)[1]));
    ExpectValues(RollingOps::Cov(Values{1, NaN, 3, 4}, Values{2, 5, NaN, 8}, 3), {NaN, NaN, NaN, NaN});
    ExpectValues(RollingOps::Cov(Values{1, 2, 3}, Values{2, 4, 9}, 2), {NaN, 1, 2.5});
}

TEST(RollingOpsTest, CorrelationAndRSquareStayInRangeAtAnyScale)
{
    // A perfectly correlated pair: the product of the two sums of squares overflows from about
    // 1e78 on while each sum does not.
    const Values base{1, 2, 4, 3, 5, 7, 6};
    const RollingOps::Array unitCorr = RollingOps::Corr(base, base, 3);
    const RollingOps::Array unitExpanding = RollingOps::Corr(base, base, 0);
    const RollingOps::Array unitRsquare = RollingOps::Rsquare(base, 3);
    for (double scale : {1e78, 1e120}) {
        Values x;
        for (double v : base) {
            x.push_back(v * scale);
        }
        const RollingOps::Array corr = RollingOps::Corr(x, x, 3);
        const RollingOps::Array expanding = RollingOps::Corr(x, x, 0);
        const RollingOps::Array rsquare = RollingOps::Rsquare(x, 3);
        for (std::size_t i = 1; i < base.size(); ++i) {
            EXPECT_NEAR(corr[i], unitCorr[i], 1e-15) << scale << " row " << i;
            EXPECT_NEAR(expanding[i], unitExpanding[i], 1e-15) << scale << " row " << i;
            EXPECT_NEAR(rsquare[i], unitRsquare[i], 1e-12) << scale << " row " << i;
            EXPECT_LE(corr[i], 1.0);
            EXPECT_LE(rsquare[i], 1.0);
        }
    }
    // Two valid pairs lie on a line: exactly 1, though the running sums round past it.
    ExpectValues(RollingOps::Corr(Values{NaN, 0.01229, NaN, 0.024179}, Values{5, 10.5664, 7, 11.5972}, 4),
                 {NaN, NaN, NaN, 1});
    // One valid value has no R-squared; two are a perfect fit, held at 1.
    ExpectValues(RollingOps::Rsquare(Values{0.1, NaN, 0.7, NaN, 0.3}, 3), {NaN, NaN, 0.9999999999999996, NaN, 1});
}

TEST(RollingOpsTest, ExpandingRSquareOfSubnormalSquaresIsNaN)
{
    // Values whose squares are subnormal, each rounded down by half a unit: after a million rows
    // the sum of squares is still subnormal, off by 5e-5, while m times it is a normal double
    // and would pass for exact. The same series scaled up by a power of two (exact) is the
    // reference: the R-squared is either its value or NaN.
    const double unit = std::sqrt(10000.49);
    const double tiny = std::ldexp(unit, -537);
    const std::size_t rows = 1000000;
    Values scaled(rows);
    Values small(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        scaled[i] = i < rows / 2 ? -unit : unit;
        small[i] = i < rows / 2 ? -tiny : tiny;
    }
    const double expected = RollingOps::Rsquare(scaled, 0)[rows - 1];
    const double actual = RollingOps::Rsquare(small, 0)[rows - 1];
    EXPECT_NEAR(expected, 0.75, 1e-6);
    EXPECT_TRUE(std::isnan(actual) || std::fabs(actual - expected) <= 1e-6) << actual << " vs " << expected;
}

// The kernels that keep running sums, on x against the same-length series y where they pair.
struct RunningKernel {
    const char* Name;
    std::function<RollingOps::Array(const Values& x, const Values& y, int32_t window)> Run;
    // True where a repair replays the kernel's own history without the culprit (the pair walks);
    // false where it rebuilds the state from the window's rows.
    bool Replays;
    // True where a leaving square is weighed against the remaining spread and squares (the
    // second moments); false where a leaving term is weighed against the remaining magnitude.
    bool SecondMoment;
};

std::vector<RunningKernel> RunningKernels()
{
    using A = RollingOps::Array;
    return {
        {"sum", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::RollingSumMeanCore(x, w, false); }, false, false},
        {"mean", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::RollingSumMeanCore(x, w, true); }, false, false},
        {"var", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::RollingVarStdCore(x, w, false); }, false, true},
        {"std", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::RollingVarStdCore(x, w, true); }, false, true},
        {"skew", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::RollingSkewPandas(x, w); }, false, false},
        {"kurt", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::RollingKurtPandas(x, w); }, false, false},
        {"slope", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::Slope(x, w); }, false, true},
        {"rsquare", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::Rsquare(x, w); }, false, true},
        {"resi", [](const Values& x, const Values&, int32_t w) -> A { return RollingOps::Resi(x, w); }, false, true},
        {"cov(x, y)", [](const Values& x, const Values& y, int32_t w) -> A { return RollingOps::Cov(x, y, w); }, true, true},
        {"cov(y, x)", [](const Values& x, const Values& y, int32_t w) -> A { return RollingOps::Cov(y, x, w); }, true, true},
        {"corr(x, y)", [](const Values& x, const Values& y, int32_t w) -> A { return RollingOps::Corr(x, y, w); }, true, true},
        {"corr(y, x)", [](const Values& x, const Values& y, int32_t w) -> A { return RollingOps::Corr(y, x, w); }, true, true},
    };
}

bool SameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(RollingOpsTest, ExtremeValueLeavingTakesItsRoundingWithIt)
{
    // Values near 1 with one extreme value at row 3 and a window of 4: before it arrives the
    // rows are those of the series without it (skewness and kurtosis shift every value by 1
    // either way); once it has left (row 7 on), those of the series that starts where the
    // window started when it left, or, for the pair walks, of the series without it, to the
    // bit. Values whose powers overflow (1e160 and beyond) take the path of the values beyond
    // the range.
    Values base;
    Values y;
    for (int i = 0; i < 16; ++i) {
        base.push_back(1 + 0.01 * std::sin(1.7 * i + 0.3));
        y.push_back(1 + 0.01 * std::cos(2.3 * i + 0.1));
    }
    constexpr int32_t window = 4;
    constexpr std::size_t at = 3;
    Values missing = base;
    missing[at] = NaN;
    const Values tail(base.begin() + at + 1, base.end());
    for (double extreme : {1e12, -1e100, 1e160, std::numeric_limits<double>::max()}) {
        Values holding = base;
        holding[at] = extreme;
        for (const RunningKernel& kernel : RunningKernels()) {
            const RollingOps::Array actual = kernel.Run(holding, y, window);
            const RollingOps::Array without = kernel.Run(missing, y, window);
            const RollingOps::Array fresh = kernel.Run(tail, Values(y.begin() + at + 1, y.end()), window);
            for (std::size_t i = 0; i < at; ++i) {
                EXPECT_TRUE(SameBits(actual[i], without[i])) << kernel.Name << " " << extreme << " row " << i;
            }
            for (std::size_t i = at + window; i < base.size(); ++i) {
                double expected = kernel.Replays ? without[i] : fresh[i - at - 1];
                EXPECT_TRUE(SameBits(actual[i], expected))
                    << kernel.Name << " " << extreme << " row " << i << ": " << actual[i] << " for " << expected;
            }
        }
    }
}

TEST(RollingOpsTest, SecondMomentsAreRepairedOnlyWhenTheSquareLeavingOutweighsTheSpreadByTheLossRatio)
{
    // A level series at L = 10,007.3 that moves by hundreds to thousands, window 3. When its first value
    // leaves, the window holds L - 500, L + 500 and L: squared deviations 500,000 and squares
    // 3L² + 500,000, so the leaving square is weighed against 2^21 × 500,000 + 3L² + 500,000
    // (2^21: the ratio of a window of 3; about 1,024,000²: a hundred times the level, far below
    // what the squares alone would allow). Just below it the running state keeps
    // the value's rounding and the rows after it differ from those of the series without it;
    // just above, they are those rows to the bit. Also within 2^-32 of it, where the walks' test
    // without a division leaves the decision to the divided one.
    const double level = 10007.3;
    // Every later window of x spreads more, so that the residue of a value just below the
    // threshold is never found lossy afterwards.
    const Values moves{-500, 500, 0, 2000, -3000, 1000, -1000, 4000, 0, -2000, 3000};
    Values x{NaN};
    Values y{2 * level + 3};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        x.push_back(level + moves[i]);
        y.push_back(2 * level + moves[(i + 4) % moves.size()]);
    }
    constexpr int32_t window = 3;
    const double threshold =
        Platform::RunningSumPrecision::LossRatio(window) * 500000 + 3 * level * level + 500000;
    const Values tailX(x.begin() + 1, x.end());
    const Values tailY(y.begin() + 1, y.end());
    for (const RunningKernel& kernel : RunningKernels()) {
        if (!kernel.SecondMoment) {
            continue;
        }
        const RollingOps::Array without = kernel.Run(x, y, window);
        const RollingOps::Array fresh = kernel.Run(tailX, tailY, window);
        for (const double factor : {1 - 0x1p-20, 1 + 0x1p-20, 1 - 0x1p-32, 1 + 0x1p-32}) {
            Values holding = x;
            holding[0] = std::sqrt(threshold * factor);
            const RollingOps::Array actual = kernel.Run(holding, y, window);
            std::size_t same = 0;
            for (std::size_t i = window; i < x.size(); ++i) {
                same += SameBits(actual[i], kernel.Replays ? without[i] : fresh[i - 1]) ? 1 : 0;
            }
            if (factor > 1) {
                EXPECT_EQ(same, x.size() - window) << kernel.Name << " above the threshold";
            } else {
                EXPECT_LT(same, x.size() - window) << kernel.Name << " below the threshold";
            }
        }
    }
}

TEST(RollingOpsTest, RepairsStayLinearOnTheirWorstInputs)
{
    // Each repair costs a window's rows; these inputs make the most repairs a window of 2^18
    // rows allows. Were a repair to run on every row, one kernel would take some 4 × 10^11 steps.
    constexpr int32_t window = 1 << 18;
    constexpr std::size_t rows = 6 * static_cast<std::size_t>(window);
    constexpr std::size_t tail = 3 * static_cast<std::size_t>(window);
    auto input = [&](const std::function<double(std::size_t)>& head) {
        Values x(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            x[i] = i < rows - tail ? head(i) : static_cast<double>(1 + i % 4);
        }
        return x;
    };
    const auto span = static_cast<std::size_t>(window);
    const std::vector<std::pair<const char*, Values>> inputs = {
        // Zeros, and a value leaving each window: the remaining magnitude is 0 at every departure.
        {"zeros", input([&](std::size_t i) { return i % span == 0 ? 1.0 : 0.0; })},
        // Values falling by 2^27 from row to row, a window of zeros between two such runs: every
        // departure of the run is lossy.
        {"staircase", input([&](std::size_t i) {
             std::size_t step = i % (2 * span);
             return step < 40 ? std::ldexp(1.0, 200 - 27 * static_cast<int>(step)) : 0.0;
         })},
        // A run of the largest doubles longer than the window: sums that stay infinite or NaN.
        {"overflow", input([&](std::size_t i) {
             return i >= span && i < 3 * span ? (i % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::max() : 1.0;
         })},
        // A window emptied by NaN rows after each value, the next value far smaller.
        {"gaps", input([&](std::size_t i) {
             std::size_t step = i % (span + 3);
             return step == 0 ? 1e60 : (step == span + 2 ? 1e-60 : NaN);
         })},
    };
    Values y(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        y[i] = static_cast<double>(1 + i % 7);
    }
    for (const auto& [name, x] : inputs) {
        // The last window holds the tail only: its statistic from those rows alone.
        const Values windowX(x.end() - window, x.end());
        const Values windowY(y.end() - window, y.end());
        for (const RunningKernel& kernel : RunningKernels()) {
            const double actual = kernel.Run(x, y, window)[rows - 1];
            const double expected = kernel.Run(windowX, windowY, window)[span - 1];
            EXPECT_NEAR(actual, expected, 1e-9 * std::fabs(expected) + 1e-12) << name << " " << kernel.Name;
        }
    }
}

TEST(RollingOpsTest, SecondMomentsSeeRemovalsWhoseSquaresUnderflow)
{
    // Values near 1e-300 whose squares are 0, with larger ones (themselves too small to square)
    // at a few rows: once the last of those has left, every row is that of the series that
    // starts after it, within 1e-9 of the statistic's scale, or NaN where that series' is.
    constexpr std::size_t rows = 90;
    auto series = [&](double level, double spread, double offset) {
        Values v(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            v[i] = level * (offset + spread * std::sin(1.3 * static_cast<double>(i) + offset));
        }
        return v;
    };
    const Values tiny = series(1e-300, 0.5, 1.0);
    const Values tinyAroundZero = series(1e-300, 1.0, 0.0);
    const Values ordinary = series(1.0, 0.01, 1.0);
    struct Case {
        const char* Name;
        Values X;
        Values Y;
        std::vector<std::pair<std::size_t, double>> Larger;
        int32_t Window;
    };
    const std::vector<Case> cases = {
        {"1e-200 among 1e-300, y near 1", tiny, ordinary, {{10, 1e-200}}, 20},
        {"1e-200 among 1e-300, y near 1, window 3", tiny, ordinary, {{10, 1e-200}}, 3},
        {"1e-200 among 1e-300, y near 1e-300", tiny, tiny, {{10, 1e-200}}, 20},
        {"-1e-200 among 1e-300 of both signs", tinyAroundZero, ordinary, {{10, -1e-200}}, 20},
        {"1e-160 among 1e-300", tiny, ordinary, {{10, 1e-160}}, 5},
        {"chain 1e-200, 1e-240, 1e-280", tiny, ordinary, {{8, 1e-200}, {12, 1e-240}, {16, 1e-280}}, 20},
    };
    for (const Case& c : cases) {
        Values x = c.X;
        for (const auto& [row, value] : c.Larger) {
            x[row] = value;
        }
        const std::size_t after = c.Larger.back().first + 1;
        const Values tailX(c.X.begin() + static_cast<std::ptrdiff_t>(after), c.X.end());
        const Values tailY(c.Y.begin() + static_cast<std::ptrdiff_t>(after), c.Y.end());
        for (const RunningKernel& kernel : RunningKernels()) {
            if (!kernel.SecondMoment) {
                continue;
            }
            const RollingOps::Array actual = kernel.Run(x, c.Y, c.Window);
            const RollingOps::Array fresh = kernel.Run(tailX, tailY, c.Window);
            double scale = 0.0;
            for (std::size_t i = static_cast<std::size_t>(c.Window); i < fresh.size(); ++i) {
                scale = std::isnan(fresh[i]) ? scale : std::max(scale, std::fabs(fresh[i]));
            }
            for (std::size_t i = after + static_cast<std::size_t>(c.Window); i < rows; ++i) {
                const double expected = fresh[i - after];
                EXPECT_TRUE(std::isnan(actual[i]) == std::isnan(expected)
                            && !(std::fabs(actual[i] - expected) > 1e-9 * scale))
                    << c.Name << ", " << kernel.Name << " row " << i << ": " << actual[i] << " for " << expected;
            }
        }
    }
}

TEST(RollingOpsTest, ExtremaAndTheirPositions)
{
    ExpectValues(RollingOps::RollingExtrema(Values{1, NaN, NaN, NaN, 5}, 3, true), {1, 1, 1, NaN, 5});
    ExpectValues(RollingOps::RollingExtrema(Values{3, -Inf, 2, 1}, 2, false), {3, -Inf, -Inf, 1});
    ExpectValues(RollingOps::RollingIdxExtrema(Values{3, 1, 3}, 3, true), {1, 1, 1});
    ExpectValues(RollingOps::RollingIdxExtrema(Values{1, NaN, 2}, 3, true), {1, 2, 2});
    ExpectValues(RollingOps::RollingIdxExtrema(Values{2, 1}, 0, false), {1, 2});
    ExpectValues(RollingOps::RollingIdxExtrema(Values{5, 1, 4, 3, NaN, NaN}, 2, true), {1, 1, 2, 1, 2, NaN});
}

// The first row of the window that ends at `row`.
std::size_t ScannedStart(std::size_t row, int32_t window)
{
    return window == 0 ? 0 : row + 1 - std::min<std::size_t>(row + 1, static_cast<std::size_t>(window));
}

// The window's extreme by a scan of its rows: the earliest valid value that no later one beats.
double ScannedExtreme(const Values& x, std::size_t row, int32_t window, bool isMax)
{
    double best = NaN;
    for (std::size_t i = ScannedStart(row, window); i <= row; ++i) {
        if (!std::isnan(x[i]) && (std::isnan(best) || (isMax ? x[i] > best : x[i] < best))) {
            best = x[i];
        }
    }
    return best;
}

// The extreme's 1-based place in the window by a scan: that of its first NaN when it holds one
// (NaN ranks highest in an arg-max), NaN when it holds no valid value.
double ScannedExtremePosition(const Values& x, std::size_t row, int32_t window, bool isMax)
{
    const std::size_t start = ScannedStart(row, window);
    std::size_t best = row + 1;
    for (std::size_t i = start; i <= row; ++i) {
        if (!std::isnan(x[i]) && (best > row || (isMax ? x[i] > x[best] : x[i] < x[best]))) {
            best = i;
        }
    }
    if (best > row) {
        return NaN;
    }
    for (std::size_t i = start; i <= row; ++i) {
        if (std::isnan(x[i])) {
            return static_cast<double>(i - start + 1);
        }
    }
    return static_cast<double>(best - start + 1);
}

TEST(RollingOpsTest, ExtremaAndTheirPositionsAreThoseOfAScanOfEveryWindow)
{
    // Few distinct values, so that most windows hold ties: zeros of both signs (whose earliest
    // gives the row its sign), infinities (which equal the runs' starting value) and NaN runs
    // (windows without a valid value), over lengths and windows on both sides of a whole
    // number of blocks (the extreme walks blocks of `window` rows), many blocks included.
    std::mt19937_64 random(20261215);
    const Values levels{0.0, -0.0, 1.0, -1.0, 2.5, Inf, -Inf, NaN};
    std::uniform_int_distribution<std::size_t> pick(0, levels.size() - 1);
    std::uniform_int_distribution<int> runLength(1, 9);
    for (const std::size_t rows : {1u, 2u, 3u, 5u, 6u, 10u, 11u, 16u, 17u, 63u, 64u, 65u, 301u}) {
        Values x;
        while (x.size() < rows) {
            const double level = levels[pick(random)];
            const int repeat = std::isnan(level) ? runLength(random) : 1;
            for (int k = 0; k < repeat && x.size() < rows; ++k) {
                x.push_back(level);
            }
        }
        const auto n = static_cast<int32_t>(rows);
        for (const int32_t window : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, n - 1, n, n + 1, 2 * n, Unbounded, 0}) {
            for (const bool isMax : {true, false}) {
                const RollingOps::Array extremes = RollingOps::RollingExtrema(x, window, isMax);
                const RollingOps::Array positions = RollingOps::RollingIdxExtrema(x, window, isMax);
                ASSERT_EQ(extremes.size(), rows);
                ASSERT_EQ(positions.size(), rows);
                for (std::size_t i = 0; i < rows; ++i) {
                    const double extreme = ScannedExtreme(x, i, window, isMax);
                    const double position = ScannedExtremePosition(x, i, window, isMax);
                    EXPECT_EQ(std::bit_cast<uint64_t>(extremes[i]), std::bit_cast<uint64_t>(extreme))
                        << (isMax ? "max" : "min") << " of " << rows << " rows, window " << window << ", row " << i
                        << ": " << extremes[i] << " vs " << extreme;
                    EXPECT_EQ(std::bit_cast<uint64_t>(positions[i]), std::bit_cast<uint64_t>(position))
                        << (isMax ? "idxmax" : "idxmin") << " of " << rows << " rows, window " << window << ", row "
                        << i << ": " << positions[i] << " vs " << position;
                }
            }
        }
    }
}

TEST(RollingOpsTest, QuantileRankAndMad)
{
    ExpectValues(RollingOps::Quantile(Values{4, 1, 3, 2}, 4, 0.5), {4, 2.5, 3, 2.5});
    ExpectValues(RollingOps::Quantile(Values{4, 1, 3, 2}, 0, 0.0), {4, 1, 1, 1});
    ExpectValues(RollingOps::Quantile(Values{4, 1, 3, 2}, 3, 1.0), {4, 4, 4, 3});
    ExpectValues(RollingOps::Rank(Values{1, 2, 2}, 3), {1, 1, 5.0 / 6.0});
    ExpectValues(RollingOps::Rank(Values{3, NaN, 1}, 0), {1, NaN, 0.5});
    ExpectValues(RollingOps::Mad(Values{1, 2, 3, NaN}, 4), {0, 0.5, 2.0 / 3.0, 2.0 / 3.0});
}

TEST(RollingOpsTest, OrderStatisticsKeepTheSignOfTheZeroTheWindowHolds)
{
    // -0 and +0 are equal for ranks, but a quantile returns a zero the window holds.
    const Values zeros{-0.0, 0.0, 0.0, -0.0, -0.0};
    const RollingOps::Array single = RollingOps::Quantile(zeros, 1, 0.5);
    const RollingOps::Array pair = RollingOps::Quantile(zeros, 2, 0.0);
    for (std::size_t i = 0; i < zeros.size(); ++i) {
        EXPECT_EQ(std::signbit(single[i]), std::signbit(zeros[i])) << "row " << i;
    }
    EXPECT_FALSE(std::signbit(pair[2])) << "a window of two +0";
    EXPECT_TRUE(std::signbit(pair[3])) << "the smaller of -0 and +0 sorts first";
    ExpectValues(RollingOps::Rank(Values{-0.0, 0.0, 1, 0.0}, 0), {1, 0.75, 1, 0.5});
    ExpectValues(RollingOps::Rank(Values{0.0, -0.0, -1}, 2), {1, 0.75, 0.5});
}

// Series that stress the two forms of Quantile and Rank: runs of NaN longer than
// the windows, both zeros, both infinities and many ties, plus the short and
// empty-window shapes where the minimum counts decide.
std::vector<Values> OrderStressSeries()
{
    const Values pool{-Inf, -2.5, -1, -0.0, 0.0, 0.5, 1, 3, Inf};
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> nanRun(1, 90);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<Values> series{{}, {NaN}, {-0.0}, {NaN, NaN, NaN}, {NaN, 2, NaN, NaN, -0.0, NaN, 0.0}, {Inf, -Inf, Inf}};
    for (int s = 0; s < 4; ++s) {
        Values x;
        while (x.size() < 400) {
            int k = kind(random);
            if (k == 0) {
                x.insert(x.end(), static_cast<std::size_t>(nanRun(random)), NaN);
            } else if (k < 6) {
                x.push_back(pool[pick(random)]);
            } else if (s % 2 == 0) {
                x.push_back(std::round(noise(random)));
            } else {
                x.push_back(noise(random));
            }
        }
        series.push_back(std::move(x));
    }
    return series;
}

void ExpectSameBits(const RollingOps::Array& actual, const RollingOps::Array& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(actual[i]), std::bit_cast<uint64_t>(expected[i]))
            << what << " row " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

TEST(RollingOpsTest, SortedWindowAndTreeFormsAgreeBitForBit)
{
    const std::vector<Values> series = OrderStressSeries();
    const double qs[] = {0.0, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.9, 1.0};
    for (std::size_t s = 0; s < series.size(); ++s) {
        const Values& x = series[s];
        for (int32_t window = 0; window <= 80; ++window) {
            const std::string where = "series " + std::to_string(s) + " window " + std::to_string(window);
            const RollingOps::Array rank = RollingOps::RankByTree(x, window);
            ExpectSameBits(RollingOps::RankBySortedWindow(x, window), rank, "rank by sorted window, " + where);
            ExpectSameBits(RollingOps::Rank(x, window), rank, "rank, " + where);
            for (double q : qs) {
                const std::string at = where + " q " + std::to_string(q);
                const RollingOps::Array quantile = RollingOps::QuantileByTree(x, window, q);
                ExpectSameBits(RollingOps::QuantileBySortedWindow(x, window, q), quantile, "quantile by sorted window, " + at);
                ExpectSameBits(RollingOps::Quantile(x, window, q), quantile, "quantile, " + at);
            }
        }
    }
}

TEST(RollingOpsTest, BothOrderFormsCheckTheirArguments)
{
    const Values x{1, 2};
    EXPECT_EQ(MessageOf([&] { RollingOps::QuantileBySortedWindow(x, -1, 0.5); }), "window must be >= 0. (Parameter 'window')");
    EXPECT_EQ(MessageOf([&] { RollingOps::RankBySortedWindow(x, -1); }), "window must be >= 0. (Parameter 'window')");
    EXPECT_EQ(MessageOf([] { RollingOps::QuantileBySortedWindow(Values{}, 3, -0.5); }), "q must be in [0, 1]. (Parameter 'q')");
    EXPECT_EQ(MessageOf([] { RollingOps::QuantileByTree(Values{}, 3, 2.0); }), "q must be in [0, 1]. (Parameter 'q')");
    EXPECT_EQ(RollingOps::RankBySortedWindow(Values{}, -1).size(), 0u);
    EXPECT_EQ(RollingOps::QuantileBySortedWindow(Values{}, -1, 0.5).size(), 0u);
}

TEST(RollingOpsTest, WmaDividesByTheValidCount)
{
    ExpectValues(RollingOps::Wma(Values{2, 4}, 2), {2, (2 * (1.0 / 3) + 4 * (2.0 / 3)) / 2});
    ExpectValues(RollingOps::Wma(Values{1, 1, 1}, 3), {1, 0.5, 1.0 / 3.0});
    ExpectValues(RollingOps::Wma(Values{NaN, 6, NaN}, 3), {NaN, 6 * (2.0 / 3), 6 * (2.0 / 6)});
}

TEST(RollingOpsTest, EmaSpanFactorAndExpandingForms)
{
    const Values x{1, 5, NaN, 2, 8};
    const RollingOps::Array factor = RollingOps::Ema(x, 0.5);
    ExpectValues(RollingOps::Ema(x, 3), Values(factor.begin(), factor.end()));
    ExpectValues(RollingOps::EwmMean(Values{NaN, 2, NaN, 4}, 0.5), {NaN, 2, 2, (0.25 * 2 + 4) / (0.25 + 1)});
    ExpectValues(RollingOps::Ema(Values{NaN, 2, NaN, 4}, 1), {NaN, 2, NaN, 4});
    // Expanding custom form: weights b^(i-k) / S over all rows, NaN rows included.
    ExpectValues(RollingOps::Ema(Values{1, 2}, 0), {1, 1.75});
    ExpectValues(RollingOps::Ema(Values{NaN, 2}, 0), {NaN, 1.5});
    EXPECT_EQ(MessageOf([] { RollingOps::Ema(Values{1.0}, -1); }), "N must be >= 0. (Parameter 'n')");
    EXPECT_EQ(MessageOf([] { RollingOps::Ema(Values{1.0}, Inf); }), "alpha must be in (0, 1]. (Parameter 'alpha')");
    EXPECT_EQ(MessageOf([] { RollingOps::Ema(Values{1.0}, NaN); }), "alpha must be in (0, 1]. (Parameter 'alpha')");
    EXPECT_EQ(RollingOps::Ema(Values{}, -1).size(), 0u);
}

TEST(RollingOpsTest, RegressionAgainstTime)
{
    ExpectValues(RollingOps::Slope(Values{1, 2, 3}, 3), {NaN, 1, 1});
    ExpectValues(RollingOps::Resi(Values{1, 2, 3}, 3), {NaN, 0, 0}, 1e-12);
    ExpectValues(RollingOps::Rsquare(Values{1, 2, 4}, 3), {NaN, 1, 27.0 / 28.0}, 1e-12);
    ExpectValues(RollingOps::Slope(Values{1, 2, 4}, 0), {NaN, 1, 1.5});
    // A NaN leaves the other values at their own positions: (1, 2) and (3, 8) give slope 3.
    ExpectValues(RollingOps::Slope(Values{2, NaN, 8}, 3), {NaN, NaN, 3}, 1e-12);
    ExpectValues(RollingOps::Slope(Values{2, NaN, 8, 9}, 3), {NaN, NaN, 3, 1}, 1e-12);
    ExpectValues(RollingOps::Resi(Values{2, NaN, 8}, 0), {NaN, NaN, 0}, 1e-12);
}

TEST(RollingOpsTest, WindowsBeyondTheRowsActAsExpanding)
{
    const Values x{3, NaN, 1, 4, 1, 5, 9, 2};
    const Values y{2, 7, 1, NaN, 8, 2, 8, 1};
    auto same = [](const RollingOps::Array& a, const RollingOps::Array& b) { ExpectValues(a, Values(b.begin(), b.end())); };
    same(RollingOps::Quantile(x, Unbounded, 0.3), RollingOps::Quantile(x, 0, 0.3));
    same(RollingOps::Rank(x, Unbounded), RollingOps::Rank(x, 0));
    same(RollingOps::Mad(x, Unbounded), RollingOps::Mad(x, 0));
    same(RollingOps::Wma(x, Unbounded), RollingOps::Wma(x, 0));
    same(RollingOps::Cov(x, y, Unbounded), RollingOps::Cov(x, y, 0));
    same(RollingOps::Corr(x, y, Unbounded), RollingOps::Corr(x, y, 0));
    same(RollingOps::RollingExtrema(x, Unbounded, true), RollingOps::RollingExtrema(x, 0, true));
    same(RollingOps::RollingIdxExtrema(x, Unbounded, false), RollingOps::RollingIdxExtrema(x, 0, false));
    same(RollingOps::RollingSkewPandas(x, Unbounded), RollingOps::RollingSkewPandas(x, 0));
    same(RollingOps::RollingVarStdCore(x, Unbounded, false), RollingOps::RollingVarStdCore(x, 0, false));
    EXPECT_EQ(RollingOps::Slope(x, Unbounded).size(), x.size());
}

TEST(RollingOpsTest, ArgumentErrorsAndTheirOrder)
{
    const std::string window = "window must be >= 0. (Parameter 'window')";
    const Values x{1, 2};
    const std::vector<std::function<void()>> kernels = {
        [&] { RollingOps::RollingSumMeanCore(x, -1, true); }, [&] { RollingOps::Count(x, -1); },
        [&] { RollingOps::RollingVarStdCore(x, -1, false); }, [&] { RollingOps::RollingSkewPandas(x, -1); },
        [&] { RollingOps::RollingKurtPandas(x, -1); }, [&] { RollingOps::RollingExtrema(x, -1, true); },
        [&] { RollingOps::RollingIdxExtrema(x, -1, true); }, [&] { RollingOps::Quantile(x, -1, 0.5); },
        [&] { RollingOps::Mad(x, -1); }, [&] { RollingOps::Rank(x, -1); }, [&] { RollingOps::Wma(x, -1); },
        [&] { RollingOps::Slope(x, -1); }, [&] { RollingOps::Cov(x, x, -1); },
    };
    for (const auto& kernel : kernels) {
        EXPECT_EQ(MessageOf(kernel), window);
    }
    // An empty input is returned before the window test, except by Cov, Corr and the regressions.
    EXPECT_EQ(RollingOps::RollingSumMeanCore(Values{}, -1, true).size(), 0u);
    EXPECT_EQ(RollingOps::Rank(Values{}, -1).size(), 0u);
    EXPECT_EQ(MessageOf([] { RollingOps::Cov(Values{}, Values{}, -1); }), window);
    EXPECT_EQ(MessageOf([] { RollingOps::Resi(Values{}, -1); }), window);
    EXPECT_EQ(MessageOf([] { RollingOps::Cov(Values{1.0}, Values{1.0, 2.0}, -1); }), "x and y must have same length.");
    EXPECT_EQ(MessageOf([] { RollingOps::Quantile(Values{}, 3, 1.5); }), "q must be in [0, 1]. (Parameter 'q')");
    EXPECT_EQ(MessageOf([] { RollingOps::Quantile(Values{1.0}, 3, NaN); }), "q must be in [0, 1]. (Parameter 'q')");
    EXPECT_EQ(MessageOf([] { RollingOps::EwmMean(Values{1.0}, 0.0); }), "alpha must be in (0, 1]. (Parameter 'alpha')");
}

TEST(RollingOpsTest, KernelsLeaveTheirInputAlone)
{
    const Values x{1e6 + 1, 1e6 + 3, NaN, 1e6 + 2, 1e6};
    const Values copy = x;
    RollingOps::RollingSkewPandas(x, 3);
    RollingOps::RollingKurtPandas(x, 0);
    RollingOps::Quantile(x, 2, 0.5);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_TRUE(x[i] == copy[i] || (std::isnan(x[i]) && std::isnan(copy[i])));
    }
}

} // namespace
} // namespace Lumo::Factor::Core::Internal
