#pragma once
#include <cstddef>

namespace Lumo::Factor::Core::Internal {

// The window sums, or means, of a series of integers whose window sums are exact, four rows at a
// time. Exact sums come out the same in any order, so each row's sum is the sum before the block
// plus a prefix sum of the block's differences (entering value less leaving value): a few vector
// operations for four rows where the row-by-row walk takes a score of instructions a row, and one
// vector division for four means.
class IntegerWindowSums {
public:
    IntegerWindowSums() = delete;

    // The largest magnitude of the values walked here: four differences of them sum to at most
    // 2^53, so every partial sum of a block is exact too.
    static constexpr double Bound = 0x1p50;

    // Rows from .. to - 1 of a window of `window` rows (from >= window), in whole blocks of four
    // rows whose entering and leaving values are all finite: out[i] is the window sum, carried
    // in `sum`, or that divided by `rows` (the count of the window's values, which such rows keep)
    // when `mean`. Returns the first row not written: one of a block that holds a value not
    // finite, or of the rows after the last whole block.
    static std::size_t Into(const double* values, std::size_t window, std::size_t from, std::size_t to,
                            double& sum, double rows, bool mean, double* out) noexcept;
};

} // namespace Lumo::Factor::Core::Internal
