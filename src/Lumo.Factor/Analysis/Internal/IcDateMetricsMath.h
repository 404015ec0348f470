#pragma once
// Everything the analysis knows about one date: IC, rank IC, the regression
// benchmark/factor/excess return, the mean label and within-group IC of each
// factor quantile group, and the optional factor preprocessing. Sorted access
// goes through order arrays (row numbers sorted by value); value lists are
// never reordered. Scratch arrays are per thread and reused across dates.
#include <cstdint>
#include <span>

#include "Lumo.Factor/Analysis/Internal/IcDateMetrics.h"
#include "Lumo.Factor/FactorNormalizeMethod.h"
#include "Lumo.Factor/IcDateBucket.h"

namespace Lumo::Factor::Analysis::Internal {

class IcDateMetricsMath {
public:
    IcDateMetricsMath() = delete;

    // Orders row numbers by value: ascending, a NaN before every number, ties
    // by row number. A total order, so any sort gives the same result.
    class IndexComparer {
    public:
        explicit IndexComparer(std::span<const double> values) noexcept : values_(values) {}
        bool operator()(int32_t a, int32_t b) const noexcept;

    private:
        std::span<const double> values_;
    };

    struct RegressionPortfolioMetrics {
        double Benchmark;
        double FactorReturn;
        double ExcessReturn;
    };

    // Modifies bucket.FactorValues() when method is not None; writes the first
    // quantileGroups entries of both spans (NaN for groups without rows).
    // factorOrder: empty, or one entry per pair, which receives the rows sorted
    // by factor value before any preprocessing (IndexComparer order).
    static IcDateMetrics ComputeCore(IcDateBucket& bucket, int quantileGroups, FactorNormalizeMethod method, double clipQ,
                                     std::span<double> quantileReturns, std::span<double> quantileIcs,
                                     std::span<int32_t> factorOrder = {});

    static RegressionPortfolioMetrics ComputeRegressionPortfolioMetrics(std::span<const double> factor,
                                                                        std::span<const double> label, int n) noexcept;

    // order: the first n row numbers sorted by factor value.
    static void ComputeQuantileMetrics(std::span<const double> factor, std::span<const double> label,
                                       std::span<const int32_t> order, int n, int groups,
                                       std::span<double> quantileReturns, std::span<double> quantileIcs);

    static double PearsonFromFactorSortedOrderSlices(std::span<const double> factor, std::span<const double> label,
                                                     std::span<const int32_t> order, int start, int length) noexcept;

    // In place: clip at the q and 1 - q quantiles (q > 0), then z-score
    // (Standard) or scale by the interquartile range around the median (Robust).
    static void PreprocessFactor(std::span<double> values, std::span<const int32_t> order, int n,
                                 FactorNormalizeMethod method, double q) noexcept;

    static double QuantileFromSorted(std::span<const double> values, std::span<const int32_t> order, int n,
                                     double p) noexcept;

    // NaN for n <= 1 or a zero-variance side.
    static double Pearson(std::span<const double> x, std::span<const double> y, int n) noexcept;

    static void InitOrder(std::span<int32_t> order, int n) noexcept;

    // Ties (two NaNs count as equal) share the mean of their 1-based positions.
    static void AverageRanksFromOrder(std::span<const double> values, std::span<const int32_t> order,
                                      std::span<double> ranks, int n) noexcept;
};

} // namespace Lumo::Factor::Analysis::Internal
