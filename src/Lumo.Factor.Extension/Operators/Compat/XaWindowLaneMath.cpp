/*
 * Computes window sums, squared deviations, products and weighted sums for several lanes at once.
 * Each lane is one window: either count values starting at first + j, or counts[j] values starting
 * at firsts[j]. Contiguous windows go through the WindowLanes folds. Gathered windows go through
 * GatheredSums, which advances all lanes over their shared rows and then finishes each lane alone.
 * Every lane keeps row order.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowLaneMath.h"

#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"

#include <algorithm>
#include <cmath>

namespace Lumo::Factor::Extension::Operators {

namespace {

// NaN becomes +0.0, so adding it leaves a sum unchanged. Infinities are kept and still reach the
// sum.
double Valid(double v) noexcept
{
    return std::isnan(v) ? 0.0 : v;
}

// The deviation is formed before the NaN test, but a NaN value still contributes +0.0. A NaN mean
// with a non-NaN value makes the term NaN.
double ValidSquare(double v, double mean) noexcept
{
    const double d = v - mean;
    return std::isnan(v) ? 0.0 : d * d;
}

// The lanes' windows from firsts[j] with counts[j] values: the rows all lanes have advance
// together, then each lane adds the rest of its own window, still in row order.
template <class Term>
void GatheredSums(const double* const* firsts, const int32_t* counts, int32_t lanes, double* sums, Term term) noexcept
{
    // common is the smallest count. With counts {3, 5}, both lanes add rows 0 .. 2 together, then
    // lane 1 alone adds rows 3 and 4.
    const int32_t common = *std::min_element(counts, counts + lanes);
    // width is a compile-time lane count L, so the per-block accumulators are fixed arrays. lane
    // is the index of the block's first lane.
    WindowLanes::ForEach(lanes, [&](auto width, int32_t lane) {
        constexpr int32_t L = decltype(width)::value;
        double sum[L] = {};
        for (int32_t k = 0; k < common; ++k) {
            for (int32_t j = 0; j < L; ++j) {
                sum[j] += term(lane + j, firsts[lane + j][k]);
            }
        }
        for (int32_t j = 0; j < L; ++j) {
            // Each lane's remaining rows continue after the common ones in row order. This gives
            // the lane the same sequence of additions as its window summed alone.
            for (int32_t k = common; k < counts[lane + j]; ++k) {
                sum[j] += term(lane + j, firsts[lane + j][k]);
            }
            sums[lane + j] = sum[j];
        }
    });
}

} // namespace

void XaWindowLaneMath::ValidSums(const double* first, int32_t count, int32_t lanes, double* sums) noexcept
{
    WindowLanes::Sums(first, count, lanes, sums, [](double v) { return Valid(v); });
}

void XaWindowLaneMath::ValidSums(const double* const* firsts, const int32_t* counts, int32_t lanes,
                                 double* sums) noexcept
{
    // This is the gathered form of ValidSums. The lane index given to term is unused here.
    GatheredSums(firsts, counts, lanes, sums, [](int32_t, double v) { return Valid(v); });
}

void XaWindowLaneMath::ValidSquares(const double* first, int32_t count, int32_t lanes, const double* means,
                                    double* squares) noexcept
{
    // The fold starts at 0.0. j is the lane index, so each lane subtracts its own mean from its
    // own values.
    WindowLanes::Folds(first, count, lanes, 0.0, squares, [means](double square, int32_t j, int32_t, double v) {
        return square + ValidSquare(v, means[j]);
    });
}

void XaWindowLaneMath::ValidSquares(const double* const* firsts, const int32_t* counts, int32_t lanes,
                                    const double* means, double* squares) noexcept
{
    // In the gathered form, term receives the lane index so that means[j] matches firsts[j].
    GatheredSums(firsts, counts, lanes, squares, [means](int32_t j, double v) { return ValidSquare(v, means[j]); });
}

void XaWindowLaneMath::Products(const double* first, int32_t count, int32_t lanes, double* products) noexcept
{
    // The fold starts at 1.0 and multiplies without skipping anything. Any NaN or zero in a window
    // carries into that lane's product.
    WindowLanes::Folds(first, count, lanes, 1.0, products,
                       [](double product, int32_t, int32_t, double v) { return product * v; });
}

void XaWindowLaneMath::WeightedSums(const double* first, const double* weights, int32_t count, int32_t lanes,
                                    double* sums) noexcept
{
    // Here k is the offset within the window, so weights[0] applies to the window's first row in
    // every lane.
    WindowLanes::Folds(first, count, lanes, 0.0, sums,
                       [weights](double sum, int32_t, int32_t k, double v) { return sum + v * weights[k]; });
}

void XaWindowLaneMath::WeightedSumsKeepNaN(const double* first, const double* weights, int32_t count, int32_t lanes,
                                           double* sums) noexcept
{
    // Every addition goes through KeepNaN. Once a lane's sum is NaN, later terms are not added to
    // it.
    WindowLanes::Folds(first, count, lanes, 0.0, sums,
                       [weights](double sum, int32_t, int32_t k, double v) { return KeepNaN(sum, v * weights[k]); });
}

} // namespace Lumo::Factor::Extension::Operators
