#pragma once
// Quantile cuts in the manner of pandas' qcut with duplicate edges dropped:
// linear quantiles of the sorted values as edges, bins [e0, e1], (e1, e2], ...
// The sorted-value accessor returns the i-th smallest value (i in 0..n-1).
#include "Platform/InterpolationMath.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace Lumo::Factor::Analysis::Internal {

class QCutMath {
public:
    QCutMath() = delete;

    // Edges at the probabilities i / groups, i = 0..groups; empty for fewer than 2 groups.
    template <class Sorted>
    static void BuildEqualEdgesFromSorted(int n, const Sorted& sorted, int groups, std::vector<double>& edges)
    {
        edges.clear();
        if (groups < 2 || n <= 0) {
            return;
        }
        for (int64_t i = 0; i <= groups; ++i) {
            AppendDistinctEdge(edges, QuantileLinearFromSorted(n, sorted, static_cast<double>(i) / groups));
        }
    }

    // The quantiles at the given probabilities, each kept only when it differs
    // from the last kept edge (two NaNs count as equal).
    template <class Sorted>
    static void BuildEdgesFromSorted(int n, const Sorted& sorted, std::span<const double> probabilities,
                                     std::vector<double>& edges)
    {
        edges.clear();
        if (n <= 0 || probabilities.size() < 2) {
            return;
        }
        for (double p : probabilities) {
            AppendDistinctEdge(edges, QuantileLinearFromSorted(n, sorted, p));
        }
    }

    // The bin of x, or -1 when there are fewer than two edges or x lies outside them.
    static int FindBin(std::span<const double> edges, double x) noexcept;
    // No NaN and every edge above the one before.
    static bool AreStrictlyIncreasing(std::span<const double> edges) noexcept;

    // FindBin for a run of values over strictly increasing edges: walking up
    // from the bin of the value before, an ascending run costs one step per
    // value and edge instead of a search each. A value below the one before
    // starts afresh.
    class AscendingBinWalk {
    public:
        // edges: strictly increasing (AreStrictlyIncreasing), kept by reference.
        explicit AscendingBinWalk(std::span<const double> edges) noexcept : edges_(edges) {}

        // Inline: one call per value of a date's loop.
        int Next(double x) noexcept
        {
            const std::size_t m = edges_.size();
            if (m < 2 || std::isnan(x) || x < edges_[0] || x > edges_[m - 1]) {
                return -1;
            }
            if (x < previous_) {
                below_ = 0;
            }
            previous_ = x;
            // The count of edges below x only grows with x; here it is at most m - 2.
            while (edges_[below_ + 1] < x) {
                ++below_;
            }
            return static_cast<int>(below_);
        }

    private:
        std::span<const double> edges_;
        double previous_ = -std::numeric_limits<double>::infinity();
        // Edges after the first that lie below previous_.
        std::size_t below_ = 0;
    };

    template <class Sorted>
    static double QuantileLinearFromSorted(int n, const Sorted& sorted, double p)
    {
        if (n <= 0) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (p <= 0.0) {
            return sorted(0);
        }
        if (p >= 1.0) {
            return sorted(n - 1);
        }
        return Platform::InterpolationMath::LinearQuantile(n, p, [&](int64_t k) { return sorted(static_cast<int>(k)); });
    }

private:
    static void AppendDistinctEdge(std::vector<double>& edges, double edge);
};

} // namespace Lumo::Factor::Analysis::Internal
