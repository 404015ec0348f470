#pragma once
// What the rolling walks (RollingOps, PairWalk, RegressionWalk) share: the count of the values
// beyond what their sums hold, the residue that a window emptied of values keeps, and where their
// loops are placed.
#include <cstddef>
#include <cstdint>

#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "Platform/RunningSumPrecision.h"

// GCC's vectoriser of straight-line code packs the pair walk's two sides into vectors that it
// must unpack again for every test of the rule, a third more instructions a row.
#if defined(__GNUC__) && !defined(__clang__)
#define LUMO_SCALAR_SIDES [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define LUMO_SCALAR_SIDES
#endif

// The plain sums' walk starts its loops on a cache line of their own: where GCC placed them by
// default, the same instructions ran up to a third slower at some windows, as the placement fell.
#if defined(__GNUC__) && !defined(__clang__)
#define LUMO_ALIGNED_LOOPS [[gnu::optimize("align-loops=64", "align-jumps=32")]]
#else
#define LUMO_ALIGNED_LOOPS
#endif

namespace Lumo::Factor::Core::Internal {

// The values in a window beyond what its running state holds: the infinities, and the finite
// values whose powers the sums cannot hold (RunningSumPrecision::RangeOfPower). A state that
// held one may keep inf - inf or an overflow after it leaves, so the kernels repair their
// state when the last one leaves; series without them never do.
class BeyondRangeCount {
public:
    void Enter(bool beyond) noexcept { count_ += beyond ? 1 : 0; }

    // True when the value leaving was the window's last one beyond the range.
    bool Leave(bool beyond) noexcept
    {
        count_ -= beyond ? 1 : 0;
        return beyond && count_ == 0;
    }

    bool Any() const noexcept { return count_ != 0; }

private:
    int64_t count_ = 0;
};

// The row of the first value at or after `from` for which valid(row) holds, or `end`.
template <class Valid>
std::size_t NextRow(std::size_t from, std::size_t end, Valid&& valid) noexcept
{
    while (from < end && !valid(from)) {
        ++from;
    }
    return from;
}

// True when a window left without any value in its sums keeps their residue after a term of
// magnitude `leaving` left: the sums are never reset, unless the next value to enter them after
// row `end` is itself too small to carry it. magnitude(v) is the magnitude of v's term, NaN for
// a value that does not enter the sums.
template <class Magnitude>
bool ResidueCarried(const Platform::RunningSumPrecision& rule, RollingOps::Values values, std::size_t end, double leaving,
                    Magnitude&& magnitude) noexcept
{
    for (std::size_t j = end + 1; j < values.size(); ++j) {
        double next = magnitude(values[j]);
        if (!std::isnan(next)) {
            return !rule.LostOnRemoval(leaving, next);
        }
    }
    return true;
}

} // namespace Lumo::Factor::Core::Internal
