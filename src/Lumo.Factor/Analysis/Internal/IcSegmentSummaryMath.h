#pragma once
// Condenses the per-date series into one summary row per time segment. What
// depends on one date or one pair of consecutive dates (distinct factor
// values, rank autocorrelation, group means for the monotonicity scores) is
// computed once per date, in parallel when asked, and then summed per segment
// in ascending date order, so the rows do not depend on the parallelism.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Lumo.Factor/Analysis/Internal/OrderedKeySort.h"
#include "Lumo.Factor/IcSegmentSummary.h"
#include "Lumo.Factor/IcTimeSegment.h"
#include "Lumo.Factor/TimeSegmentAggregationMethod.h"

namespace Lumo::Factor::Analysis::Internal {

class IcSegmentSummaryMath {
public:
    IcSegmentSummaryMath() = delete;

    struct SegmentBucket {
        std::string Name;
        std::optional<int64_t> Start;
        std::optional<int64_t> End;
        std::vector<int32_t> Indexes;
    };

    // Every span has one entry per date (groupReturns: one span per group,
    // group 0 lowest), except factorOrders, which may be empty: otherwise entry t
    // is null or the rows of factorLists[t] sorted by some earlier value of their
    // factors, used when it still orders them. parallel/maxDegreeOfParallelism
    // drive the per-date precomputation only; the rows are the same either way.
    static std::shared_ptr<const IcSegmentSummary> Build(
        std::span<const int64_t> dates, std::span<const double> ic, std::span<const double> rankIc,
        std::span<const double> crossSectionCount, std::span<const std::vector<double>* const> factorLists,
        std::span<const std::vector<int32_t>* const> instrumentLists,
        std::span<const std::vector<double>* const> labelLists, std::span<const int32_t* const> factorOrders,
        std::span<const double> benchmark,
        std::span<const double> factorReturn, std::span<const double> excessReturn,
        std::span<const std::span<const double>> groupReturns, std::span<const double> longShort,
        const std::optional<std::vector<IcTimeSegment>>& segments, TimeSegmentAggregationMethod method,
        double annualizationFactor, bool parallel, int maxDegreeOfParallelism);

private:
    using Indexes = std::span<const int32_t>;
    struct DateFeatures;
    struct QuantileLegs;

    static std::vector<SegmentBucket> CreateSegmentBuckets(std::span<const int64_t> dates,
                                                           const std::optional<std::vector<IcTimeSegment>>& segments);
    static bool InSegmentRange(int64_t date, const std::optional<int64_t>& start, const std::optional<int64_t>& end) noexcept;

    static int32_t CountFinite(std::span<const double> values, Indexes indexes) noexcept;
    static double Mean(std::span<const double> values, Indexes indexes) noexcept;
    static double Sum(std::span<const double> values, Indexes indexes) noexcept;
    static double Std(std::span<const double> values, Indexes indexes, double mean) noexcept;
    static double Product(std::span<const double> values, Indexes indexes) noexcept;
    static int64_t SegmentStartDate(std::span<const int64_t> dates, const SegmentBucket& bucket) noexcept;
    static int64_t SegmentEndDate(std::span<const int64_t> dates, const SegmentBucket& bucket) noexcept;

    static QuantileLegs BuildQuantilePortfolioSeries(std::span<const double> benchmark,
                                                     std::span<const std::span<const double>> groupReturns);
    static bool TryGetQuantileLegs(std::span<const std::span<const double>> groupReturns, std::size_t t,
                                   double& longLeg, double& shortLeg) noexcept;

    static int64_t CountSegmentFactorUniqueValues(const DateFeatures& features, Indexes indexes, bool parallel,
                                                  int maxDegreeOfParallelism);
    static double MeanDailyFactorUniqueValues(const DateFeatures& features, Indexes indexes) noexcept;

    static double AggregateReturns(std::span<const double> values, Indexes indexes, TimeSegmentAggregationMethod method);
    static double AnnualizedReturn(std::span<const double> values, Indexes indexes, double annualizationFactor) noexcept;
    static double AnnualizedSharpe(double mean, double std, double annualizationFactor) noexcept;
    static double AnnualizedVolatility(double std, double annualizationFactor) noexcept;
    static double AnnualizedDownsideVolatility(std::span<const double> values, Indexes indexes,
                                               double annualizationFactor) noexcept;
    static double MaxDrawdown(std::span<const double> values, Indexes indexes) noexcept;

    static double FactorAutocorrelation(const DateFeatures& features, std::span<const std::vector<double>* const> factorLists,
                                        std::span<const std::vector<int32_t>* const> instrumentLists, Indexes indexes);
    static double PairwiseFactorAutocorrByIntersection(const DateFeatures& features,
                                                       std::span<const std::vector<double>* const> factorLists,
                                                       std::span<const std::vector<int32_t>* const> instrumentLists,
                                                       std::size_t earlierDate, std::size_t laterDate);
    // rows: the earlier row of each later row (-1: none). True when both dates
    // have ranks and the rows pair each earlier row with exactly one later row.
    static bool PairsEveryRow(const DateFeatures& features, std::span<const int32_t> rows, std::size_t earlierRows,
                              std::size_t earlierDate, std::size_t laterDate);
    static double GroupMonotonicityScore(const DateFeatures& features, Indexes indexes, int k);
    // order: the positions of values by ascending value (sortedValues in that order).
    static void TryQCutGroups(std::span<const double> sortedValues, std::span<const double> values,
                              std::span<const OrderedKeySort::Item> order, int k, std::vector<double>& edges,
                              std::vector<int32_t>& bins);
    static double Spearman(std::span<const double> x, std::span<const double> y);
    static void AverageRanks(std::span<const double> values, std::span<double> ranks);
    static double DivideWithEpsilon(double a, double b) noexcept;

    static void ComputeDateFeatures(DateFeatures& features, std::span<const std::vector<double>* const> factorLists,
                                    std::span<const std::vector<int32_t>* const> instrumentLists,
                                    std::span<const std::vector<double>* const> labelLists,
                                    std::span<const int32_t* const> factorOrders, std::size_t t);
};

} // namespace Lumo::Factor::Analysis::Internal
