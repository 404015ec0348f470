/*
 * Tests IcSegmentSummaryMath::Build. It folds per-date series into one IcSegmentSummaryRow per
 * time segment, or one row when no segments are given. The inputs are IC, rank IC and pair counts;
 * per-date factor, instrument and label rows with optional factor orders; and benchmark, factor,
 * excess, per-group and long-short returns. SummaryInput holds these series, NaN by default, so
 * each test sets only what it checks. The tests cover aggregation methods, drawdowns, volatilities
 * and ratios with their fallbacks, segment bounds, and unique-value counts. They also cover rank
 * autocorrelation matched by instrument and group monotonicity, and check that given orders or the
 * parallel path leave results unchanged.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Lumo.Factor/Analysis/Internal/IcSegmentSummaryMath.h"
#include "Lumo.Factor/AnalyticsTestData.h"
#include "Platform/Exceptions.h"

namespace Lumo::Factor::Tests {
namespace {

using Analysis::Internal::IcSegmentSummaryMath;
// Quiet NaN, marking missing per-date values in inputs and expected results.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Per-date series of a summary, NaN unless a test sets them.
struct SummaryInput {
    // Every series starts as NaN and every per-date row starts empty, so unset inputs count as
    // missing. groups sets how many per-group return series exist.
    explicit SummaryInput(std::size_t dates, std::size_t groups = 2)
        : Ic(dates, NaN), RankIc(dates, NaN), Counts(dates, NaN), Factors(dates), Instruments(dates), Labels(dates),
          Benchmark(dates, NaN), FactorReturn(dates, NaN), Excess(dates, NaN),
          Groups(groups, std::vector<double>(dates, NaN)), LongShort(dates, NaN)
    {
        for (std::size_t t = 0; t < dates; ++t) {
            // Dates are one day apart in ticks, so day-based segment bounds select consecutive
            // indices.
            Dates.push_back(Day(2020, 1, 1) + static_cast<int64_t>(t) * Platform::TicksPerDay);
        }
    }

    // Passes per-date pointers into this input's own rows, spans over the group series and the
    // Orders as set (empty by default), and returns the whole summary.
    std::shared_ptr<const IcSegmentSummary> Run(const std::optional<std::vector<IcTimeSegment>>& segments = std::nullopt,
                                                TimeSegmentAggregationMethod method = TimeSegmentAggregationMethod::Sum,
                                                double annualization = 252.0, bool parallel = false) const
    {
        std::vector<const std::vector<double>*> factors;
        std::vector<const std::vector<int32_t>*> instruments;
        std::vector<const std::vector<double>*> labels;
        for (std::size_t t = 0; t < Dates.size(); ++t) {
            factors.push_back(&Factors[t]);
            instruments.push_back(&Instruments[t]);
            labels.push_back(&Labels[t]);
        }
        std::vector<std::span<const double>> groups(Groups.begin(), Groups.end());
        return IcSegmentSummaryMath::Build(Dates, Ic, RankIc, Counts, factors, instruments, labels, Orders, Benchmark,
                                           FactorReturn, Excess, groups, LongShort, segments, method, annualization,
                                           parallel, 0);
    }

    // Takes the first row of a run without segments, which spans all the dates.
    IcSegmentSummaryRow Row(TimeSegmentAggregationMethod method = TimeSegmentAggregationMethod::Sum) const
    {
        return Run(std::nullopt, method)->Rows().at(0);
    }

    // With no instruments given, row i gets instrument i, so the same row index pairs across dates
    // in the rank autocorrelation.
    void SetDate(std::size_t t, std::vector<double> factors, std::vector<double> labels, std::vector<int32_t> instruments = {})
    {
        if (instruments.empty()) {
            for (std::size_t i = 0; i < factors.size(); ++i) {
                instruments.push_back(static_cast<int32_t>(i));
            }
        }
        Factors[t] = std::move(factors);
        Labels[t] = std::move(labels);
        Instruments[t] = std::move(instruments);
    }

    std::vector<int64_t> Dates;
    // Empty, or per date null or its rows in some order of factor values.
    std::vector<const int32_t*> Orders;
    // Counts are pairs per date held as doubles; they may be fractional and are rounded only when
    // totalled.
    std::vector<double> Ic, RankIc, Counts;
    std::vector<std::vector<double>> Factors;
    std::vector<std::vector<int32_t>> Instruments;
    std::vector<std::vector<double>> Labels;
    std::vector<double> Benchmark, FactorReturn, Excess;
    std::vector<std::vector<double>> Groups;
    std::vector<double> LongShort;
};

// Drawdown is measured on 1 plus the running sum of finite returns, starting from the value 1.
// Returns 0.1, -0.2, 0.05 give 1.1, 0.9, 0.95, so the peak 1.1 and trough 0.9 give 0.2 / 1.1. A
// single loss of 0.1 falls from the starting 1.0, and NaN dates are skipped.
TEST(IcSegmentSummaryMathTest, MaxDrawdownFollowsTheSummedNetValue)
{
    const struct {
        std::vector<double> Returns;
        double Expected;
    } cases[] = {
        {{0.1, -0.2, 0.05}, 0.2 / 1.1},
        {{-0.1}, (1.0 - 0.9) / 1.0},
        {{0.05, 0.05}, 0.0},
        {{NaN, -0.5, NaN, 0.25}, 0.5},
    };
    for (const auto& c : cases) {
        SummaryInput input(c.Returns.size());
        input.FactorReturn = c.Returns;
        input.LongShort = c.Returns;
        // Only group 1 has data here, and it serves as the long leg.
        input.Groups[1] = c.Returns;
        const IcSegmentSummaryRow row = input.Row();
        EXPECT_DOUBLE_EQ(row.FactorMaxDrawdown(), c.Expected);
        EXPECT_EQ(row.FactorMaxDrawdown(), row.LongShortMaxDrawdown());
        EXPECT_EQ(row.FactorMaxDrawdown(), row.LongMaxDrawdown()); // the highest finite group is the long leg
    }
    // With every return NaN the drawdown is NaN, not 0.
    SummaryInput none(2);
    EXPECT_TRUE(std::isnan(none.Row().FactorMaxDrawdown()));
}

// Product compounds the finite returns, 1.1 * 1.1 - 1 = 0.21. Sum adds them to 0.2, and Mean
// divides by the two finite dates, not three. The net value is the aggregate plus 1.
TEST(IcSegmentSummaryMathTest, AggregationMethods)
{
    SummaryInput input(3);
    input.Benchmark = {0.1, NaN, 0.1};
    EXPECT_EQ(input.Row(TimeSegmentAggregationMethod::Product).BenchmarkAggregateReturn(), (1.0 + 0.1) * (1.0 + 0.1) - 1.0);
    EXPECT_DOUBLE_EQ(input.Row(TimeSegmentAggregationMethod::Sum).BenchmarkAggregateReturn(), 0.2);
    EXPECT_DOUBLE_EQ(input.Row(TimeSegmentAggregationMethod::Mean).BenchmarkAggregateReturn(), 0.1);
    EXPECT_EQ(input.Row(TimeSegmentAggregationMethod::Product).BenchmarkNetValue(), ((1.0 + 0.1) * (1.0 + 0.1) - 1.0) + 1.0);
    // An enum value outside the known methods throws ArgumentOutOfRangeException naming the
    // parameter and the value.
    try {
        input.Run(std::nullopt, static_cast<TimeSegmentAggregationMethod>(7));
        FAIL();
    } catch (const Platform::ArgumentOutOfRangeException& error) {
        EXPECT_EQ(error.Message(), "Unsupported return aggregation method. (Parameter 'method')\nActual value was 7.");
    }
}

TEST(IcSegmentSummaryMathTest, VolatilitiesAndRatios)
{
    SummaryInput input(4);
    input.FactorReturn = {-0.01, 0.02, -0.03, 0.04};
    input.RankIc = {0.05, 0.05, 0.05, 0.05};
    input.Ic = {0.25, 0.25, 0.25, 0.25};
    const IcSegmentSummaryRow row = input.Row();
    EXPECT_EQ(row.FactorDownsideVolatility(), std::sqrt(0.0002) * std::sqrt(252.0));
    const double mean = 0.02 / 4;
    EXPECT_EQ(row.FactorMean(), ((-0.01 + 0.02) + -0.03 + 0.04) / 4);
    EXPECT_DOUBLE_EQ(row.FactorAnnualReturn(), mean * 252.0);
    const double d[] = {-0.01 - row.FactorMean(), 0.02 - row.FactorMean(), -0.03 - row.FactorMean(), 0.04 - row.FactorMean()};
    // Annual volatility uses the sample deviation of all four returns with n - 1 = 3.
    const double std = std::sqrt((((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]) + d[3] * d[3]) / 3);
    EXPECT_EQ(row.FactorAnnualVolatility(), std::sqrt(252.0) * std);
    // The IR divides by the bare deviation, while the Sharpe adds 1e-8 to it and annualizes by
    // sqrt(252).
    EXPECT_EQ(row.FactorIr(), row.FactorMean() / std);
    EXPECT_EQ(row.FactorSharpe(), std::sqrt(252.0) * (row.FactorMean() / (std + 1e-8)));
    EXPECT_EQ(row.RankIcIr(), 0.05 / (0.0 + 1e-8)); // epsilon, not NaN
    EXPECT_TRUE(std::isnan(row.IcIr()));

    SummaryInput oneNegative(2);
    oneNegative.FactorReturn = {-0.01, 0.02};
    EXPECT_EQ(oneNegative.Row().FactorDownsideVolatility(), 0.0);
}

// A segment holding no dates reports zero counts and NaN for every mean, ratio, drawdown and
// aggregate. Its volatilities and monotonicity read 0.
TEST(IcSegmentSummaryMathTest, SegmentWithoutDatesUsesTheFallbacks)
{
    SummaryInput input(3);
    input.Ic = {0.1, 0.2, 0.3};
    input.Counts = {5, 6, 7};
    input.SetDate(0, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
    const auto summary = input.Run(std::vector<IcTimeSegment>{IcTimeSegment("empty", Day(2021, 1, 1), Day(2021, 2, 1)),
                                                              IcTimeSegment("open")});
    ASSERT_EQ(summary->Rows().size(), 2U);
    const IcSegmentSummaryRow& row = summary->Rows()[0];
    EXPECT_EQ(row.SegmentName(), "empty");
    EXPECT_EQ(row.StartDate(), Day(2021, 1, 1));
    EXPECT_EQ(row.EndDate(), Day(2021, 2, 1));
    EXPECT_EQ(row.ObservationCount(), 0);
    EXPECT_EQ(row.CrossSectionTotal(), 0);
    EXPECT_TRUE(std::isnan(row.AverageCrossSection()));
    EXPECT_EQ(row.SegmentUniqueFactorValues(), 0);
    EXPECT_TRUE(std::isnan(row.MeanDailyFactorUniqueValues()));
    for (double value : {row.IcMean(), row.RankIcMean(), row.IcIr(), row.RankIcIr(), row.FactorMean(), row.FactorIr(),
                         row.FactorAnnualReturn(), row.FactorSharpe(), row.FactorMaxDrawdown(), row.LongMaxDrawdown(),
                         row.LongShortMaxDrawdown(), row.FactorRankAutocorr(), row.LongIr(), row.LongAnnualReturn(),
                         row.LongSharpe(), row.BenchmarkAggregateReturn(), row.LongAggregateReturn(),
                         row.ShortAggregateReturn(), row.FactorAggregateReturn(), row.LongShortAggregateReturn(),
                         row.ExcessAggregateReturn(), row.QuantileAggregateReturns()[0], row.QuantileNetValues()[1]}) {
        EXPECT_TRUE(std::isnan(value));
    }
    EXPECT_EQ(row.FactorAnnualVolatility(), 0.0);
    EXPECT_EQ(row.FactorDownsideVolatility(), 0.0);
    EXPECT_EQ(row.Monotonicity5(), 0.0);
    EXPECT_EQ(row.Monotonicity8(), 0.0);
    EXPECT_EQ(row.Monotonicity10(), 0.0);

    // With no dates inside and no end given, the reported end date is the Unix epoch in ticks.
    const auto unbounded = SummaryInput(1).Run(std::vector<IcTimeSegment>{IcTimeSegment("later", Day(2030, 1, 1))});
    EXPECT_EQ(unbounded->Rows()[0].StartDate(), Day(2030, 1, 1));
    EXPECT_EQ(unbounded->Rows()[0].EndDate(), Platform::UnixEpochTicks);

    // The open segment spans all three dates, so counts total 5 + 6 + 7 = 18 over three
    // observations. Only date 0 has factor rows, so the daily unique values average 5 / 3.
    const IcSegmentSummaryRow& open = summary->Rows()[1];
    EXPECT_EQ(open.ObservationCount(), 3);
    EXPECT_EQ(open.CrossSectionTotal(), 18);
    EXPECT_EQ(open.AverageCrossSection(), 6.0);
    EXPECT_EQ(open.MeanDailyFactorUniqueValues(), 5.0 / 3);
}

// Only date 0 is finite, so ObservationCount is 1 and the cross-section total is 2.5 rounded to 3.
// One value gives zero volatility and NaN for every IR and Sharpe, and the drawdown is 1 - 0.98 =
// 0.02. Rank IC is all NaN, so its mean is NaN.
TEST(IcSegmentSummaryMathTest, SingleObservationFallbacks)
{
    SummaryInput input(2);
    input.Ic = {0.1, NaN};
    input.Counts = {2.5, NaN}; // pair total rounded half away from zero
    input.FactorReturn = {-0.02, NaN};
    input.Groups[0] = {0.01, NaN};
    input.SetDate(0, {1, 2, 3}, {0, 0, 0});
    input.SetDate(1, {3, 2, 1}, {0, 0, 0});
    const IcSegmentSummaryRow row = input.Row();
    EXPECT_EQ(row.ObservationCount(), 1);
    EXPECT_EQ(row.CrossSectionTotal(), 3);
    EXPECT_EQ(row.AverageCrossSection(), 2.5); // the unrounded total over the finite ICs
    EXPECT_EQ(row.FactorMean(), -0.02);
    EXPECT_EQ(row.FactorAnnualReturn(), -0.02 * 252.0);
    EXPECT_EQ(row.FactorMaxDrawdown(), (1.0 - (0.0 + -0.02 + 1.0)) / 1.0);
    EXPECT_EQ(row.FactorAnnualVolatility(), 0.0);
    EXPECT_EQ(row.FactorDownsideVolatility(), 0.0);
    EXPECT_EQ(row.LongAnnualReturn(), 0.01 * 252.0);
    EXPECT_EQ(row.LongAggregateReturn(), 0.01);
    EXPECT_EQ(row.ShortAggregateReturn(), 0.01); // one finite group is both legs
    for (double value : {row.IcIr(), row.RankIcIr(), row.FactorIr(), row.FactorSharpe(), row.LongIr(), row.LongSharpe(),
                         row.RankIcMean()}) {
        EXPECT_TRUE(std::isnan(value));
    }
    // Instruments 0..2 carry 1, 2, 3 on date 0 and 3, 2, 1 on date 1, a perfect reversal.
    EXPECT_EQ(row.FactorRankAutocorr(), -1.0);
    EXPECT_EQ(row.Monotonicity5(), 0.0); // 3 pairs per date: too few for 5 groups
}

// A segment holds the dates on or after its start and before its end. The first and last dates
// fall outside the first segment, whose IC mean is (2 + 3) / 2. Its reported end is the last date
// inside, not the exclusive end.
TEST(IcSegmentSummaryMathTest, SegmentsCoverStartUpToEnd)
{
    SummaryInput input(4);
    input.Dates = {Day(2019, 12, 31), Day(2020, 1, 1), Day(2020, 1, 31), Day(2020, 2, 1)};
    input.Ic = {1.0, 2.0, 3.0, 4.0};
    const auto summary = input.Run(std::vector<IcTimeSegment>{IcTimeSegment("jan", Day(2020, 1, 1), Day(2020, 2, 1)),
                                                              IcTimeSegment("all")});
    const IcSegmentSummaryRow& jan = summary->Rows()[0];
    EXPECT_EQ(jan.ObservationCount(), 2);
    EXPECT_EQ(jan.IcMean(), 2.5);
    EXPECT_EQ(jan.StartDate(), Day(2020, 1, 1));
    EXPECT_EQ(jan.EndDate(), Day(2020, 1, 31));
    EXPECT_EQ(summary->Rows()[1].ObservationCount(), 4); // overlapping segments each count the date
}

// NaN is not counted and -0 equals 0. Date 0 has values 0 and 1 and date 1 has -0, 1 and 2, giving
// daily counts 2 and 3, a mean of 2.5 and a union of 3.
TEST(IcSegmentSummaryMathTest, UniqueValuesCountZeroAndMinusZeroOnce)
{
    SummaryInput input(2);
    input.SetDate(0, {0.0, 1.0, 1.0, NaN}, {0, 0, 0, 0});
    input.SetDate(1, {-0.0, 2.0, 1.0}, {0, 0, 0});
    const IcSegmentSummaryRow row = input.Row();
    EXPECT_EQ(row.SegmentUniqueFactorValues(), 3);
    EXPECT_EQ(row.MeanDailyFactorUniqueValues(), 2.5);
}

// Each date holds 6001 multiples of 1/8 from -25000 up to 25000, including a zero whose sign
// alternates by date. std::set compares with <, under which -0 equals 0, so its size is the
// expected unique count.
TEST(IcSegmentSummaryMathTest, UniqueValuesOfLargeSegments)
{
    // Enough values for the union to be counted in several slices of the value range.
    SummaryInput input(50);
    std::set<double> all;
    std::mt19937_64 random(9);
    for (std::size_t t = 0; t < 50; ++t) {
        std::vector<double> factors;
        for (int i = 0; i < 6000; ++i) {
            factors.push_back(static_cast<double>(static_cast<int64_t>(random() % 400000) - 200000) / 8.0);
        }
        factors.push_back(t % 2 == 0 ? 0.0 : -0.0);
        all.insert(factors.begin(), factors.end());
        input.SetDate(t, factors, std::vector<double>(factors.size(), 0.0));
    }
    // The head segment ends before the fourth date, so it holds dates 0 to 2.
    const auto segments = std::vector<IcTimeSegment>{IcTimeSegment("all"), IcTimeSegment("head", std::nullopt, Day(2020, 1, 4))};
    // The counts must match with and without parallel precomputation.
    for (const bool parallel : {false, true}) {
        const auto summary = input.Run(segments, TimeSegmentAggregationMethod::Sum, 252.0, parallel);
        EXPECT_EQ(summary->Rows()[0].SegmentUniqueFactorValues(), static_cast<int64_t>(all.size()));
        std::set<double> head;
        for (std::size_t t = 0; t < 3; ++t) {
            head.insert(input.Factors[t].begin(), input.Factors[t].end());
        }
        EXPECT_EQ(summary->Rows()[1].SegmentUniqueFactorValues(), static_cast<int64_t>(head.size()));
    }
}

// Rank autocorrelation correlates each date's factor ranks with the previous date's over
// instruments present on both, then averages over date pairs. A lone date has no pair, so the
// result is NaN.
TEST(IcSegmentSummaryMathTest, RankAutocorrelationMatchesInstruments)
{
    SummaryInput single(1);
    single.SetDate(0, {1, 2, 3}, {0, 0, 0});
    EXPECT_TRUE(std::isnan(single.Row().FactorRankAutocorr()));

    SummaryInput input(3);
    // Date 1 reverses the order of the instruments 0..3 of date 0 (instrument 9 is new).
    input.SetDate(0, {1, 2, 3, 4}, {0, 0, 0, 0}, {0, 1, 2, 3});
    input.SetDate(1, {5, 40, 30, 20, 10}, {0, 0, 0, 0, 0}, {9, 0, 1, 2, 3});
    // Date 2: every common instrument carries one value: Pearson of constant ranks counts as 0.
    input.SetDate(2, {7, 7, 7}, {0, 0, 0}, {0, 1, 2});
    // The two date pairs give -1 and 0, so the average is -0.5.
    EXPECT_DOUBLE_EQ(input.Row().FactorRankAutocorr(), (-1.0 + 0.0) / 2);

    // -0 and 0 are one value: they share a rank (1.5, 1.5, 3 against 1, 2, 3).
    SummaryInput zeros(2);
    zeros.SetDate(0, {-0.0, 0.0, 1.0}, {0, 0, 0});
    zeros.SetDate(1, {1.0, 2.0, 3.0}, {0, 0, 0});
    // Centred ranks -0.5, -0.5, 1 and -1, 0, 1 have a cross sum of 1.5 and sums of squares of 1.5
    // and 2.
    EXPECT_EQ(zeros.Row().FactorRankAutocorr(), 1.5 / std::sqrt(1.5 * 2.0));
}

// Dates whose rows pair one to one (in any instrument order) reuse each date's
// own ranks; the result must be the rank correlation of the pairs all the same
// (the expected values are scipy's spearmanr of the pairs).
TEST(IcSegmentSummaryMathTest, RankAutocorrelationOfDatesThatPairEveryRow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> EarlierFactors;
        std::vector<int32_t> EarlierInstruments;
        std::vector<double> LaterFactors;
        std::vector<int32_t> LaterInstruments;
        double Expected;
    } cases[] = {
        // Every row paired, instruments in another order, ties on both sides.
        {{3, 1, 1, 2}, {4, 5, 6, 7}, {2, 2, 9, 1}, {6, 5, 4, 7}, 1.5 / 4.5},
        // -0 and 0 tie.
        {{-0.0, 0.0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 4}, {0, 1, 2, 3}, 4.5 / std::sqrt(4.5 * 5.0)},
        // A duplicate instrument later: the earlier row 3 is not paired, row 0 twice.
        {{1, 2, 3, 4}, {0, 1, 2, 3}, {1, 2, 3, 4}, {0, 1, 2, 0}, 0.5 / std::sqrt(4.5 * 5.0)},
        // A duplicate instrument earlier: its first row counts.
        {{1, 2, 3, 9}, {0, 1, 2, 0}, {3, 2, 1, 0}, {0, 1, 2, 3}, -1.0},
        // An infinite factor later leaves its row unpaired.
        {{1, 2, 3, 4}, {0, 1, 2, 3}, {1, 2, inf, 4}, {0, 1, 2, 3}, 1.0},
    };
    // The later factors' first value labels each failing case.
    for (const auto& c : cases) {
        SummaryInput input(2);
        input.SetDate(0, c.EarlierFactors, std::vector<double>(c.EarlierFactors.size(), 0.0), c.EarlierInstruments);
        input.SetDate(1, c.LaterFactors, std::vector<double>(c.LaterFactors.size(), 0.0), c.LaterInstruments);
        EXPECT_DOUBLE_EQ(input.Row().FactorRankAutocorr(), c.Expected) << c.LaterFactors[0];
    }
}

// A given order of the rows is used only where it still sorts the factors
// (ties in row order); any other order, a missing one or a date with a
// non-finite factor gets sorted afresh, so the rows never change.
TEST(IcSegmentSummaryMathTest, GivenFactorOrdersNeverChangeTheRows)
{
    // Five dates of 24 rows with factors in -2..3, so many values tie; row 3 is set to -0 and date
    // 4 later gets an infinity.
    SummaryInput input(5, 3);
    for (std::size_t t = 0; t < 5; ++t) {
        std::vector<double> factors;
        std::vector<double> labels;
        for (int i = 0; i < 24; ++i) {
            factors.push_back(static_cast<double>((i * 7 + static_cast<int>(t)) % 6) - 2.0);
            labels.push_back(std::sin(static_cast<double>(i * 3 + t)));
        }
        factors[3] = -0.0;
        input.SetDate(t, factors, labels);
    }
    input.Factors[4][5] = std::numeric_limits<double>::infinity();
    // Reference orders come from a stable sort, so ties stay in row order.
    std::vector<std::vector<int32_t>> orders(5);
    for (std::size_t t = 0; t < 5; ++t) {
        const std::vector<double>& f = input.Factors[t];
        orders[t].resize(f.size());
        std::iota(orders[t].begin(), orders[t].end(), 0);
        std::stable_sort(orders[t].begin(), orders[t].end(), [&](int32_t a, int32_t b) { return f[a] < f[b]; });
    }
    std::swap(orders[1][0], orders[1][1]); // ties out of row order
    std::reverse(orders[2].begin(), orders[2].end());
    orders[3][7] = 99; // not a row

    // The reference run passes no orders, so every date is sorted internally.
    const auto expected = input.Run();
    // Date 3 has no order here; the next run gives it one holding an index outside the rows.
    input.Orders = {orders[0].data(), orders[1].data(), orders[2].data(), nullptr, orders[4].data()};
    const auto actual = input.Run();
    input.Orders[3] = orders[3].data();
    const auto broken = input.Run();
    for (const auto* summary : {actual.get(), broken.get()}) {
        const IcSegmentSummaryRow& a = expected->Rows()[0];
        const IcSegmentSummaryRow& b = summary->Rows()[0];
        EXPECT_EQ(a.SegmentUniqueFactorValues(), b.SegmentUniqueFactorValues());
        // Bits are compared, so a NaN matches only a NaN and a zero only a zero of the same sign.
        EXPECT_EQ(std::bit_cast<uint64_t>(a.FactorRankAutocorr()), std::bit_cast<uint64_t>(b.FactorRankAutocorr()));
        EXPECT_EQ(std::bit_cast<uint64_t>(a.Monotonicity5()), std::bit_cast<uint64_t>(b.Monotonicity5()));
        EXPECT_EQ(std::bit_cast<uint64_t>(a.Monotonicity8()), std::bit_cast<uint64_t>(b.Monotonicity8()));
    }
}

// Per date the factors are a permutation of 0..8, since 7 and 9 share no factor. Labels 0.01 * f *
// f rise with the factor, so group returns rise from group to group: monotonicity is 1 for 5 and 8
// groups, and -1 when the labels are negated.
TEST(IcSegmentSummaryMathTest, MonotonicityOfGroupReturns)
{
    SummaryInput rising(3);
    SummaryInput falling(3);
    for (std::size_t t = 0; t < 3; ++t) {
        std::vector<double> factors;
        std::vector<double> up;
        std::vector<double> down;
        for (int i = 0; i < 9; ++i) {
            factors.push_back(static_cast<double>((i * 7 + static_cast<int>(t)) % 9));
            up.push_back(0.01 * factors.back() * factors.back());
            down.push_back(-up.back());
        }
        rising.SetDate(t, factors, up);
        falling.SetDate(t, factors, down);
    }
    const IcSegmentSummaryRow up = rising.Row();
    EXPECT_DOUBLE_EQ(up.Monotonicity5(), 1.0);
    EXPECT_DOUBLE_EQ(up.Monotonicity8(), 1.0);
    EXPECT_EQ(up.Monotonicity10(), 0.0); // 9 pairs per date: too few for 10 groups
    EXPECT_DOUBLE_EQ(falling.Row().Monotonicity5(), -1.0);
}

TEST(IcSegmentSummaryMathTest, ParallelPrecomputationGivesTheSameRows)
{
    // Factors (13i + 5t) mod 17 over 30 rows take all 17 values on every date, and instruments (7i
    // + t) mod 31 are distinct within a date. So both segments count 17 unique values and
    // instruments pair across dates.
    SummaryInput input(40, 3);
    for (std::size_t t = 0; t < 40; ++t) {
        std::vector<double> factors;
        std::vector<double> labels;
        std::vector<int32_t> instruments;
        for (int i = 0; i < 30; ++i) {
            factors.push_back(static_cast<double>((i * 13 + static_cast<int>(t) * 5) % 17));
            labels.push_back(std::sin(static_cast<double>(i + t)));
            instruments.push_back((i * 7 + static_cast<int>(t)) % 31);
        }
        input.SetDate(t, factors, labels, instruments);
        input.Ic[t] = std::cos(static_cast<double>(t));
    }
    // Segment a holds the dates before its end, while b holds all 40.
    const std::vector<IcTimeSegment> segments = {IcTimeSegment("a", std::nullopt, Day(2020, 1, 20)), IcTimeSegment("b")};
    // The same inputs run sequentially and in parallel must give equal rows.
    const auto sequential = input.Run(segments, TimeSegmentAggregationMethod::Sum, 252.0, false);
    const auto parallel = input.Run(segments, TimeSegmentAggregationMethod::Sum, 252.0, true);
    for (std::size_t r = 0; r < 2; ++r) {
        const IcSegmentSummaryRow& a = sequential->Rows()[r];
        const IcSegmentSummaryRow& b = parallel->Rows()[r];
        EXPECT_EQ(a.SegmentUniqueFactorValues(), b.SegmentUniqueFactorValues());
        EXPECT_EQ(a.SegmentUniqueFactorValues(), 17);
        EXPECT_EQ(a.FactorRankAutocorr(), b.FactorRankAutocorr());
        EXPECT_EQ(a.Monotonicity5(), b.Monotonicity5());
        EXPECT_EQ(a.Monotonicity10(), b.Monotonicity10());
    }
}

} // namespace
} // namespace Lumo::Factor::Tests
