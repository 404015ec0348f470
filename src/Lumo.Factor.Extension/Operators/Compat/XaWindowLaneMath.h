#pragma once
// Window sums of the compatibility operators for up to WindowLanes::Width windows at once.
// Lane j's window is the count values from first + j (or the counts[j] values from
// firsts[j]); each lane starts from the value a single window starts from and adds (or
// multiplies) its own values in row order, so every lane's result has the bits of its
// window computed alone. Skipping a NaN is done by adding +0.0 in its place: such a sum
// starts at +0.0 and a rounded sum is -0.0 only when both terms are, so it is never -0.0
// and adding +0.0 leaves it unchanged (infinities and NaN included).
#include <cmath>
#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class XaWindowLaneMath final {
public:
    XaWindowLaneMath() = delete;

    // sums[j] = 0 + the lane's non-NaN values, in row order.
    static void ValidSums(const double* first, int32_t count, int32_t lanes, double* sums) noexcept;
    static void ValidSums(const double* const* firsts, const int32_t* counts, int32_t lanes, double* sums) noexcept;
    // squares[j] = 0 + (v - means[j])^2 over the lane's non-NaN values v, in row order.
    static void ValidSquares(const double* first, int32_t count, int32_t lanes, const double* means,
                             double* squares) noexcept;
    static void ValidSquares(const double* const* firsts, const int32_t* counts, int32_t lanes, const double* means,
                             double* squares) noexcept;
    // products[j] = 1 * the lane's values, in row order.
    static void Products(const double* first, int32_t count, int32_t lanes, double* products) noexcept;
    // sums[j] = 0 + v[k] * weights[k] for k = 0 .. count - 1, v being the lane's values. For
    // windows without NaN: every NaN that arises there has the same bits, whichever operand of
    // an addition it is.
    static void WeightedSums(const double* first, const double* weights, int32_t count, int32_t lanes,
                             double* sums) noexcept;
    // The same for any window, each addition through KeepNaN.
    static void WeightedSumsKeepNaN(const double* first, const double* weights, int32_t count, int32_t lanes,
                                    double* sums) noexcept;
    // sum + term, except that a NaN sum stays as it is: the NaN's bits are those of one chain of
    // additions that holds the sum as its first operand, whichever NaN comes later.
    static double KeepNaN(double sum, double term) noexcept { return std::isnan(sum) ? sum : sum + term; }
};

} // namespace Lumo::Factor::Extension::Operators
