/*
 * Tests the per-date IC math. IcDateMetricsMath::ComputeCore turns one date's bucket of
 * factor/label pairs into IC, rank IC, benchmark, factor return and excess return. It also fills
 * caller buffers with per-group returns and ICs, and can first clip and normalize the bucket's
 * factors in place. RunCore wraps that call so each test can see which outputs were written. The
 * other tests exercise the building blocks directly: index ordering and average ranks, linear
 * quantiles, bounded Pearson correlation, and QCutMath's equal-frequency edges and bin search.
 * They also check that QCutMath's stateful ascending walk always agrees with the bin search.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Lumo.Factor/Analysis/Internal/IcDateMetricsMath.h"
#include "Lumo.Factor/Analysis/Internal/QCutMath.h"
#include "Lumo.Factor/AnalyticsTestData.h"
#include "Platform/Exceptions.h"

namespace Lumo::Factor::Tests {
namespace {

using namespace Analysis::Internal;
// Quiet NaN, used both as a non-finite factor in inputs and as the expected result where nothing
// can be computed.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Result of one ComputeCore call: the date's scalar metrics plus the per-group return and IC
// buffers it filled.
struct CoreRun {
    IcDateMetrics Metrics;
    std::vector<double> Returns;
    std::vector<double> Ics;
};

// Runs ComputeCore with both per-group buffers sized to groups and prefilled with 123.0, a value
// no test expects, so a NaN check proves the call overwrote that slot. The bucket is taken by
// non-const reference because normalization rewrites its factor values in place, and the
// normalization tests read them back afterwards.
CoreRun RunCore(IcDateBucket& bucket, int groups, FactorNormalizeMethod method = FactorNormalizeMethod::None,
                double q = 0.0)
{
    CoreRun run{{}, std::vector<double>(static_cast<std::size_t>(groups), 123.0),
                std::vector<double>(static_cast<std::size_t>(groups), 123.0)};
    run.Metrics = IcDateMetricsMath::ComputeCore(bucket, groups, method, q, run.Returns, run.Ics);
    return run;
}

// True when every entry is NaN; an empty vector also counts as all NaN.
bool AllNaN(const std::vector<double>& values)
{
    for (double v : values) {
        if (!std::isnan(v)) {
            return false;
        }
    }
    return true;
}

// A bucket with no pairs must still overwrite every group slot with NaN and report a cross-section
// count of 0.
TEST(IcDateMetricsMathTest, NoPairsGiveNaNAndCountZero)
{
    IcDateBucket bucket(0);
    bucket.LabelValues() = {1.0}; // not checked without pairs
    const CoreRun run = RunCore(bucket, 5);
    EXPECT_TRUE(std::isnan(run.Metrics.Ic));
    EXPECT_TRUE(std::isnan(run.Metrics.RankIc));
    EXPECT_TRUE(std::isnan(run.Metrics.Benchmark));
    EXPECT_TRUE(std::isnan(run.Metrics.FactorReturn));
    EXPECT_TRUE(std::isnan(run.Metrics.ExcessReturn));
    EXPECT_EQ(run.Metrics.CrossSectionCount, 0);
    EXPECT_TRUE(AllNaN(run.Returns));
    EXPECT_TRUE(AllNaN(run.Ics));
}

// With a single pair no correlation exists, so both ICs are NaN. The benchmark is that one label
// and the factor return falls back to 0, making the excess 0 - 0.03.
TEST(IcDateMetricsMathTest, OnePair)
{
    IcDateBucket bucket = MakeBucket({2.0}, {0.03});
    const CoreRun run = RunCore(bucket, 5);
    EXPECT_TRUE(std::isnan(run.Metrics.Ic));
    EXPECT_TRUE(std::isnan(run.Metrics.RankIc));
    EXPECT_EQ(run.Metrics.Benchmark, 0.03);
    EXPECT_EQ(run.Metrics.FactorReturn, 0.0);
    EXPECT_EQ(run.Metrics.ExcessReturn, -0.03);
    EXPECT_EQ(run.Metrics.CrossSectionCount, 1);
    EXPECT_TRUE(AllNaN(run.Returns));

    // Standard normalization at q = 0.05 of a lone value is expected to leave the factor itself
    // NaN in the bucket.
    IcDateBucket standardized = MakeBucket({2.0}, {0.03});
    RunCore(standardized, 5, FactorNormalizeMethod::Standard, 0.05);
    EXPECT_TRUE(std::isnan(standardized.FactorValues()[0]));
}

// The factor return is the slope of labels on factors through the origin, sum(f*y) / sum(f*f),
// taken only from five pairs on; below that it is 0. The expected sums are written in the same
// left-to-right order as the accumulation, so EXPECT_EQ can compare exact values.
TEST(IcDateMetricsMathTest, FactorReturnNeedsFivePairs)
{
    IcDateBucket four = MakeBucket({1.0, 2.0, 3.0, 4.0}, {0.1, 0.2, 0.4, 0.5});
    const CoreRun fourRun = RunCore(four, 2);
    EXPECT_EQ(fourRun.Metrics.FactorReturn, 0.0);
    EXPECT_EQ(fourRun.Metrics.ExcessReturn, -fourRun.Metrics.Benchmark);
    EXPECT_EQ(fourRun.Metrics.Benchmark, (((0.1 + 0.2) + 0.4) + 0.5) / 4);

    IcDateBucket five = MakeBucket({1.0, 2.0, 3.0, 4.0, -2.0}, {0.1, 0.2, 0.4, 0.5, 0.3});
    const CoreRun fiveRun = RunCore(five, 2);
    // sfy = 0.1 + 0.4 + 1.2 + 2.0 - 0.6 = 3.1 and sff = 34, so the slope is about 0.0912.
    const double sfy = ((((0.1 * 1.0) + 0.2 * 2.0) + 0.4 * 3.0) + 0.5 * 4.0) + 0.3 * -2.0;
    const double sff = 1.0 + 4.0 + 9.0 + 16.0 + 4.0;
    EXPECT_EQ(fiveRun.Metrics.FactorReturn, sfy / sff);
    EXPECT_EQ(fiveRun.Metrics.ExcessReturn, sfy / sff - fiveRun.Metrics.Benchmark);

    // No factor variation through the origin: a factor return of 0, not NaN.
    IcDateBucket zeros = MakeBucket({0.0, -0.0, 0.0, 0.0, 0.0}, {0.1, 0.2, 0.3, 0.4, 0.5});
    const CoreRun zerosRun = RunCore(zeros, 2);
    EXPECT_EQ(zerosRun.Metrics.FactorReturn, 0.0);
    EXPECT_EQ(zerosRun.Metrics.ExcessReturn, -zerosRun.Metrics.Benchmark);

    // Rows with a non-finite factor stay out of the slope (but not out of the benchmark).
    IcDateBucket gap = MakeBucket({1.0, NaN, 2.0, 3.0, 4.0, -2.0}, {0.1, 0.9, 0.2, 0.4, 0.5, 0.3});
    const CoreRun gapRun = RunCore(gap, 2);
    EXPECT_EQ(gapRun.Metrics.FactorReturn, sfy / sff);
    EXPECT_EQ(gapRun.Metrics.Benchmark, (((((0.1 + 0.9) + 0.2) + 0.4) + 0.5) + 0.3) / 6);
    // The IC, unlike the slope, comes out NaN with the non-finite row present.
    EXPECT_TRUE(std::isnan(gapRun.Metrics.Ic));
}

// Each of the five groups takes two consecutive factor values: group g holds 2g + 1 and 2g + 2, so
// group 0 averages labels 0.01 and 0.04 to 0.025. Two points whose label rises with the factor
// give a within-group IC of exactly 1.
TEST(IcDateMetricsMathTest, TenValuesInFiveGroups)
{
    std::vector<double> factors;
    std::vector<double> labels;
    // Shuffled rows: the groups follow the factor order, not the row order.
    for (int v : {7, 3, 10, 1, 5, 9, 2, 8, 4, 6}) {
        factors.push_back(v);
        labels.push_back(v * v * 0.01);
    }
    IcDateBucket bucket = MakeBucket(factors, labels);
    const CoreRun run = RunCore(bucket, 5);
    for (int g = 0; g < 5; ++g) {
        const double a = 2 * g + 1;
        const double b = 2 * g + 2;
        EXPECT_DOUBLE_EQ(run.Returns[static_cast<std::size_t>(g)], (a * a + b * b) * 0.01 / 2) << g;
        EXPECT_DOUBLE_EQ(run.Ics[static_cast<std::size_t>(g)], 1.0) << g;
    }
    EXPECT_EQ(run.Metrics.CrossSectionCount, 10);
}

// Sorted factors 1, 1, 1, 1, 2 give quantile edges 1, 1, 1, 1, 1.2, 2 at positions 0, 0.8, 1.6,
// 2.4, 3.2, 4. Equal edges collapse to 1, 1.2, 2, so only two groups exist: group 0 holds the four
// 1s with mean label (0.1 + 0.2 + 0.3 + 0.4) / 4 = 0.25, and group 1 holds the lone 2.
TEST(IcDateMetricsMathTest, EqualEdgesAreDroppedAndHighGroupsStayNaN)
{
    IcDateBucket bucket = MakeBucket({1.0, 2.0, 1.0, 1.0, 1.0}, {0.1, 0.5, 0.2, 0.3, 0.4});
    const CoreRun run = RunCore(bucket, 5);
    EXPECT_DOUBLE_EQ(run.Returns[0], 0.25);
    EXPECT_TRUE(std::isnan(run.Ics[0])); // constant factor inside the group
    EXPECT_EQ(run.Returns[1], 0.5);
    EXPECT_TRUE(std::isnan(run.Ics[1])); // a single pair
    // Groups past the surviving edges are set to NaN rather than keeping the 123.0 prefill.
    for (std::size_t g = 2; g < 5; ++g) {
        EXPECT_TRUE(std::isnan(run.Returns[g]));
        EXPECT_TRUE(std::isnan(run.Ics[g]));
    }
}

// Six equal factors collapse every edge to one value, which bounds no bin, and a constant series
// has no correlation.
TEST(IcDateMetricsMathTest, ConstantFactorGivesNaNEverywhere)
{
    IcDateBucket bucket = MakeBucket({4.0, 4.0, 4.0, 4.0, 4.0, 4.0}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    const CoreRun run = RunCore(bucket, 5);
    EXPECT_TRUE(std::isnan(run.Metrics.Ic));
    EXPECT_TRUE(std::isnan(run.Metrics.RankIc));
    EXPECT_TRUE(AllNaN(run.Returns));
    EXPECT_TRUE(AllNaN(run.Ics));
}

// IndexComparer orders row indices by value with NaN ahead of every number. AverageRanksFromOrder
// then gives 1-based ranks along that order and averages tied runs, so the two 3.0 values at
// positions 3 and 4 both get 3.5.
TEST(IcDateMetricsMathTest, TiesShareTheMeanRankAndNaNsRankFirst)
{
    const std::vector<double> values = {3.0, 1.0, 3.0, 2.0};
    std::vector<int32_t> order(4);
    IcDateMetricsMath::InitOrder(order, 4);
    std::sort(order.begin(), order.end(), IcDateMetricsMath::IndexComparer(values));
    std::vector<double> ranks(4);
    IcDateMetricsMath::AverageRanksFromOrder(values, order, ranks, 4);
    EXPECT_EQ(ranks, (std::vector<double>{3.5, 1.0, 3.5, 2.0}));

    const std::vector<double> withNaN = {2.0, NaN, 1.0, NaN};
    IcDateMetricsMath::InitOrder(order, 4);
    std::sort(order.begin(), order.end(), IcDateMetricsMath::IndexComparer(withNaN));
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 0}));
    // The two NaNs tie with each other and share rank (1 + 2) / 2 = 1.5.
    IcDateMetricsMath::AverageRanksFromOrder(withNaN, order, ranks, 4);
    EXPECT_EQ(ranks, (std::vector<double>{4.0, 1.5, 3.0, 1.5}));

    // The rank IC ties -0 with 0 as well.
    IcDateBucket zeros = MakeBucket({0.0, 2.0, -0.0, 1.0}, {1.0, 4.0, 2.0, 3.0});
    // The expected factor ranks treat -0 and 0 as one value at rank 1.5. The label ranks are
    // distinct, so the rank IC must equal this Pearson and fall below 1.
    const std::vector<double> factorRanks = {1.5, 4.0, 1.5, 3.0};
    const std::vector<double> labelRanks = {1.0, 4.0, 2.0, 3.0};
    EXPECT_EQ(RunCore(zeros, 2).Metrics.RankIc, IcDateMetricsMath::Pearson(factorRanks, labelRanks, 4));
    EXPECT_LT(RunCore(zeros, 2).Metrics.RankIc, 1.0);
}

// With q > 0 the factors are first clipped to their q and 1 - q linear quantiles, then Robust
// scales them by (x - median) / (interquartile range + 1e-8).
TEST(IcDateMetricsMathTest, ClippingUsesLinearQuantilesOfTheDate)
{
    // 21 values 0..20: the 5 % and 95 % linear quantiles are 1 and 19.
    std::vector<double> factors;
    std::vector<double> labels;
    for (int v = 20; v >= 0; --v) {
        factors.push_back(v);
        labels.push_back(v % 3);
    }
    IcDateBucket clipped = MakeBucket(factors, labels);
    RunCore(clipped, 5, FactorNormalizeMethod::Robust, 0.05);
    // Robust after clipping to [1, 19]: median 10, quartiles 5.5 and 14.5 (n = 21 -> positions 5, 15 of the clipped).
    const double scale = (15.0 - 5.0) + 1e-8;
    // Row 0 holds factor 20, clipped to 19; row 20 holds 0, clipped to 1; row 10 holds the median
    // 10 and scales to exactly 0.
    EXPECT_EQ(clipped.FactorValues()[0], (19.0 - 10.0) / scale);
    EXPECT_EQ(clipped.FactorValues()[20], (1.0 - 10.0) / scale);
    EXPECT_EQ(clipped.FactorValues()[10], 0.0);

    // q = 0 skips clipping: row 0 keeps 20 while the median and quartiles stay as they were, so
    // only the numerator changes.
    IcDateBucket unclipped = MakeBucket(factors, labels);
    RunCore(unclipped, 5, FactorNormalizeMethod::Robust, 0.0);
    EXPECT_EQ(unclipped.FactorValues()[0], (20.0 - 10.0) / scale);
}

// Two values spanning the whole double range. The expected quantiles are finite, so the
// interpolation must not form Max - (-Max), which overflows to infinity. For p = 0.1 the result is
// -Max + 0.1 * 2 * Max = -0.8 * Max, and both quantile routines must agree on every case.
TEST(IcDateMetricsMathTest, QuantilesOfTheRangeEndsAreFinite)
{
    constexpr double Max = std::numeric_limits<double>::max();
    const std::vector<double> values{Max, -Max};
    // order lists row 1 (-Max) first, so it reads the values in ascending order.
    const std::vector<int32_t> order{1, 0};
    const auto at = [&](int i) { return values[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]; };
    const struct {
        double P;
        double Expected;
    } cases[] = {{0.25, -Max / 2}, {0.75, Max / 2}, {0.5, 0.0}, {0.1, -Max * 0.8}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(IcDateMetricsMath::QuantileFromSorted(values, order, 2, c.P), c.Expected) << c.P;
        EXPECT_DOUBLE_EQ(QCutMath::QuantileLinearFromSorted(2, at, c.P), c.Expected) << c.P;
    }
}

// Exact equality with 1 and -1 shows the coefficient is held to [-1, 1] even when rounding in the
// sums overshoots.
TEST(IcDateMetricsMathTest, PearsonStaysWithinItsBoundsAtAnyScale)
{
    // A perfect linear relation whose centred sums round the ratio just past 1.
    const std::vector<double> x{5.37, 3.18, 9.73, 4.59, 4.86};
    std::vector<double> y;
    for (double v : x) {
        y.push_back(3.0 * v + 1.0);
    }
    EXPECT_EQ(IcDateMetricsMath::Pearson(x, y, 5), 1.0);
    std::vector<double> negated;
    for (double v : y) {
        negated.push_back(-v);
    }
    EXPECT_EQ(IcDateMetricsMath::Pearson(x, negated, 5), -1.0);

    // The product of the two sums of squares leaves the double range at these scales while
    // each sum does not: the correlation is that of the unscaled values.
    const std::vector<double> base{1, 2, 4, 3, 5, 7, 6};
    const std::vector<double> other{2, 1, 5, 3, 4, 6, 7};
    const double unit = IcDateMetricsMath::Pearson(base, other, 7);
    for (double scale : {1e78, 1e120, 1e-100, 1e-140}) {
        std::vector<double> a;
        std::vector<double> b;
        for (std::size_t i = 0; i < base.size(); ++i) {
            a.push_back(base[i] * scale);
            b.push_back(other[i] * scale);
        }
        EXPECT_NEAR(IcDateMetricsMath::Pearson(a, b, 7), unit, 1e-14) << scale;
        EXPECT_NEAR(IcDateMetricsMath::Pearson(a, base, 7), 1.0, 1e-14) << scale;
    }
}

// A bucket whose label count differs from its factor count throws InvalidOperationException with a
// fixed message. So do output buffers shorter than the group count, here 4 returns for 5 groups.
TEST(IcDateMetricsMathTest, BucketAndBufferErrors)
{
    IcDateBucket shortLabels = MakeBucket({1.0, 2.0, 3.0}, {0.1, 0.2});
    try {
        RunCore(shortLabels, 5);
        FAIL();
    } catch (const Platform::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "Factor/label length mismatch in date bucket.");
    }

    IcDateBucket bucket = MakeBucket({1.0, 2.0}, {0.1, 0.2});
    std::vector<double> returns(4);
    std::vector<double> ics(5);
    try {
        IcDateMetricsMath::ComputeCore(bucket, 5, FactorNormalizeMethod::None, 0.0, returns, ics);
        FAIL();
    } catch (const Platform::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "Quantile output buffers are shorter than QuantileGroups.");
    }
}

// BuildEqualEdgesFromSorted writes groups + 1 linear quantile edges at i / groups. For 1..10 the
// second edge sits at position 9 * 0.2 = 1.8 and reads 2.8. A single group yields no edges at all.
TEST(QCutMathTest, EdgesAndBins)
{
    std::vector<double> sorted;
    for (int v = 1; v <= 10; ++v) {
        sorted.push_back(v);
    }
    std::vector<double> edges;
    const auto at = [&](int i) { return sorted[static_cast<std::size_t>(i)]; };
    QCutMath::BuildEqualEdgesFromSorted(10, at, 5, edges);
    ASSERT_EQ(edges.size(), 6U);
    const double expected[] = {1.0, 2.8, 4.6, 6.4, 8.2, 10.0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(edges[i], expected[i], 1e-12);
    }
    QCutMath::BuildEqualEdgesFromSorted(10, at, 1, edges);
    EXPECT_TRUE(edges.empty());

    // FindBin puts the first edge into bin 0, each later bin covers (previous edge, edge], and
    // values outside the edges get -1. So 1.2 stays in bin 0, while 1.5 and 2.0 fall in bin 1.
    const std::vector<double> bins = {1.0, 1.2, 2.0};
    const struct {
        double X;
        int Bin;
    } cases[] = {{0.5, -1}, {1.0, 0}, {1.2, 0}, {1.5, 1}, {2.0, 1}, {2.5, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(QCutMath::FindBin(bins, c.X), c.Bin) << c.X;
    }
    // One edge bounds no bin, so even a value equal to it gets -1.
    EXPECT_EQ(QCutMath::FindBin(std::vector<double>{1.0}, 1.0), -1);

    // The walk agrees with the scan on increasing edges, edges themselves
    // included, few or many, over NaN, infinities, then an ascending run.
    for (const int lastEdge : {10, 30}) {
        std::vector<double> increasing = {-3.0, 1.0, 1.2, 2.0, 3.5};
        for (int e = 10; e <= lastEdge; ++e) {
            increasing.push_back(e);
        }
        // The walk is only built on strictly increasing edges, which this check confirms; a NaN or
        // a repeated edge fails it.
        ASSERT_TRUE(QCutMath::AreStrictlyIncreasing(increasing));
        std::vector<double> probes = {NaN, std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};
        for (double x = -4.0; x <= lastEdge + 1.0; x += 0.05) {
            probes.push_back(x);
        }
        probes.insert(probes.end(), increasing.begin(), increasing.end());
        // AscendingBinWalk keeps state between Next calls, so one walk is fed every probe in turn
        // and must match the stateless search each time.
        QCutMath::AscendingBinWalk walk(increasing);
        for (double x : probes) {
            EXPECT_EQ(walk.Next(x), QCutMath::FindBin(increasing, x)) << x;
        }
    }
    EXPECT_FALSE(QCutMath::AreStrictlyIncreasing(std::vector<double>{NaN, 1.0}));
    EXPECT_FALSE(QCutMath::AreStrictlyIncreasing(std::vector<double>{1.0, 1.0}));

    // The walk gives the search's bin in any order of values: ascending runs
    // (with repeats, -0 and 0, the edges themselves), drops that start over,
    // and values outside the edges or NaN, which leave the walk where it was.
    const std::vector<double> walked = {-2.0, -0.5, 0.0, 0.25, 1.0, 7.0, 9.5};
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> runs = {
        {-2.0, -2.0, -1.0, -0.5, -0.5, -0.0, 0.0, 0.1, 0.25, 0.3, 1.0, 5.0, 7.0, 9.5},
        {-3.0, -2.0, 0.5, NaN, 0.6, 10.0, 0.7, 8.0, 9.5, inf, 9.5},
        {9.5, 8.0, 0.0, -0.0, 7.0, -2.0, -inf, -1.0, 1.0, 0.25, 0.25},
        {}};
    for (const std::vector<double>& run : runs) {
        QCutMath::AscendingBinWalk walk(walked);
        for (double x : run) {
            EXPECT_EQ(walk.Next(x), QCutMath::FindBin(walked, x)) << x;
        }
    }
    QCutMath::AscendingBinWalk few(std::vector<double>{1.0});
    EXPECT_EQ(few.Next(1.0), -1);

    const std::vector<double> ones = {1.0, 1.0, 1.0, 1.0, 2.0};
    // Sorted 1, 1, 1, 1, 2 in five groups give edges 1, 1, 1, 1, 1.2, 2; the repeated 1s are
    // dropped, leaving three edges.
    QCutMath::BuildEqualEdgesFromSorted(5, [&](int i) { return ones[static_cast<std::size_t>(i)]; }, 5, edges);
    EXPECT_EQ(edges.size(), 3U);
    EXPECT_EQ(edges[0], 1.0);
    EXPECT_NEAR(edges[1], 1.2, 1e-12);
    EXPECT_EQ(edges[2], 2.0);
}

} // namespace
} // namespace Lumo::Factor::Tests
