#pragma once
// How the second-moment walks (PairWalk, RegressionWalk) weigh their removals by the precision
// rule: the removal tests, the first-power watch for values whose squares underflow, and the walk
// over blocks of rows taken as if the rule found nothing, which ordinary data pass. Its functions
// are static: each walk's file keeps a copy of its own, which the compiler fits to that walk's
// calls (with one copy shared, the rows the rule weighs ran a fifth slower).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "Platform/RunningSumPrecision.h"

namespace Lumo::Factor::Core::Internal {

// The squared deviations of `count` values from their mean, from their plain sum and sum of
// squares (the mean taken first, so that the product stays finite wherever the sums are); 0 for
// no value. Out of line, so that the walks that rarely need it keep their sums in registers and
// never divide on the way.
[[gnu::noinline]] static inline double SquaredDeviations(double sum, double squares, int64_t count) noexcept
{
    return count > 0 ? squares - sum * (sum / static_cast<double>(count)) : 0.0;
}

// 1 / count, NaN for no value: what RemovalClear multiplies by.
static inline double InverseCount(int64_t count) noexcept
{
    return count > 0 ? 1.0 / static_cast<double>(count) : std::numeric_limits<double>::quiet_NaN();
}

// True when `v` is 0 or its square is a normal double: a square below them (subnormal or 0) tells
// the second-moment rule nothing of what the removal leaves in the plain sums (1e-200 leaving
// values near 1e-300 leaves about 1e-216 in their sum, and a square of 0).
static inline bool SquareHolds(double v, double square) noexcept
{
    return (square >= 0x1p-1022) | (v == 0.0);
}

// True where the removal of v (square `square`), measured as `measured`, from one side's
// second-moment sums (`sum` and `squares` of the values whose count has the inverse `inverse`) is
// clearly not lost: its square holds, and the measured square is at most the remaining squares or
// below the loss bound (the ratio times the squared deviations, plus the squares) by 2^-20 of it.
// The deviations are formed with the inverse rather than the division SquaredDeviations makes;
// the two differ by a few roundings of the squares, which the ratio magnifies to far less than the
// margin: where this is true, SecondMomentRemovalLost finds nothing. Squares below 2^-900 and negative
// deviations (sums that lost their precision) are left to the rule. Inline and without a branch,
// for the rows the block walks (WalkClearedBlocks) leave to the rule.
[[gnu::always_inline]] inline bool RemovalClear(const Platform::RunningSumPrecision& rule, double measured, double v,
                                                double square, double sum, double squares, double inverse) noexcept
{
    const double spread = squares - sum * (sum * inverse);
    const bool reliable = (squares > 0x1p-900) & (spread >= 0.0);
    return SquareHolds(v, square)
        & ((measured <= squares) | (reliable & (measured < (rule.Ratio() * spread + squares) * (1.0 - 0x1p-20))));
}

// Where the values that First finds sit in a series, for the walks that pass blocks of rows
// unweighed or take a simpler step over them: the values whose squares underflow
// (UnderflowingRows), whose removal is left to the rule, and the NaN (NanRows). Looks forward
// only, each row once, so that its looks over a walk are linear in the rows; and a few hundred
// rows ahead of the rows asked at a time, not to the end of the series: a look over a long
// series would read it from memory once more, while one just ahead of the walk brings in the
// rows the walk then reads (a look to the end cost the second moments a tenth of their time).
template <std::size_t (*First)(std::span<const double>) noexcept>
class FoundRows {
public:
    explicit FoundRows(RollingOps::Values values) noexcept : values_(values) {}

    // True when none of rows from .. to - 1 holds such a value; rows before `from` are not asked again.
    bool NoneIn(std::size_t from, std::size_t to) noexcept
    {
        if (found_ < from) {
            found_ = None;
        }
        looked_ = std::max(looked_, from);
        if (found_ == None && looked_ < to) {
            LookAhead(to);
        }
        return found_ >= to;
    }

private:
    static constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

    // Looks on from looked_ to row `to` at least, a few hundred rows at a time, until a value is
    // found. Out of line, so that the walks that ask keep their state in registers.
    [[gnu::noinline]] void LookAhead(std::size_t to) noexcept
    {
        constexpr std::size_t ahead = 512;
        while (found_ == None && looked_ < to) {
            const std::size_t end = std::min(values_.size(), std::max(to, looked_ + ahead));
            const std::size_t at = looked_ + First(values_.subspan(looked_, end - looked_));
            found_ = at < end ? at : None;
            looked_ = at < end ? at + 1 : end;
        }
    }

    RollingOps::Values values_;
    // Rows before looked_ were looked at; found_ is the one found among them not yet passed, or None.
    std::size_t looked_ = 0;
    std::size_t found_ = None;
};

using UnderflowingRows = FoundRows<&Platform::RunningSumPrecision::FirstUnderflowingSquare>;
using NanRows = FoundRows<&Platform::RunningSumPrecision::FirstNaN>;

// How a walk whose precision rule finds nothing on ordinary data visits its rows: blocks of rows
// are walked first as if the rule found nothing at any removal (cleared(from, to), true when it
// was so; else it leaves nothing of the rows behind), while clears() holds (no value beyond the
// range or whose square underflows in the window). Where a block fails, it is walked again in
// pieces of a few rows, and the piece that holds the removal with the rule weighing each
// (weigh(from, to)), so that a window of a few rows whose rule fires now and then pays for a few
// rows each time; after such a block, the next starts with the pieces. After one whose every
// piece was weighed, the next blocks are weighed from the start, twice as many each time up to
// 16, so that data on which the rule fires all the time pay little for the attempts.
template <class Clears, class Cleared, class Weigh>
[[gnu::always_inline]] inline void WalkClearedBlocks(std::size_t from, std::size_t to, Clears&& clears,
                                                     Cleared&& cleared, Weigh&& weigh)
{
    constexpr std::size_t block = 64;
    constexpr std::size_t piece = 8;
    bool pieces = false;
    std::size_t weighedBlocks = 0;
    std::size_t backOff = 1;
    std::size_t i = from;
    while (i < to) {
        const std::size_t end = std::min(i + block, to);
        if (!clears() || weighedBlocks > 0) {
            weighedBlocks -= weighedBlocks > 0 ? 1 : 0;
            weigh(i, end);
            i = end;
            continue;
        }
        if (!pieces && cleared(i, end)) [[likely]] {
            i = end;
            backOff = 1;
            continue;
        }
        bool anyCleared = false;
        pieces = false;
        while (i < end) {
            const std::size_t next = std::min(i + piece, end);
            if (clears() && cleared(i, next)) {
                anyCleared = true;
            } else {
                pieces = true;
                weigh(i, next);
            }
            i = next;
        }
        if (anyCleared) {
            backOff = 1;
        } else {
            weighedBlocks = backOff;
            backOff = std::min<std::size_t>(2 * backOff, 16);
        }
    }
}

// The first-power rule of a second moment's plain sum, for series that hold values whose squares
// underflow: a removal is measured by the largest |v| that left since the sums were built
// (Residue) against the remaining sum of |v|, which runs beside the sums from the first such
// removal on.
class FirstPowerWatch {
public:
    void Add(double v) noexcept { magnitude_ += std::fabs(v); }
    void Remove(double v) noexcept { magnitude_ -= std::fabs(v); }

    // After v was taken out (and the row's value added): true when its removal took the plain
    // sum's precision with it.
    bool Lost(const Platform::RunningSumPrecision& rule, double v) noexcept
    {
        return rule.LostOnRemoval(residue_.Leave(std::fabs(v)), magnitude_);
    }

private:
    double magnitude_ = 0.0;
    Platform::RunningSumPrecision::Residue residue_;
};

// The tests a walk over a block of rows as if the rule found nothing (ClearedPairRows,
// ClearedRegressionRows) can take, cheapest first. The measure is weighed against: the least of the
// remaining squares alone (Squares); or the least remaining magnitude the rule weighs against (the
// ratio times the squared deviations, plus the squares) with a bound of every row's squared
// deviations from the block as a whole, its least squares less its largest sum squared over its
// least count, two operations a row more (Block: long windows); or each row's own (Rows, a few
// operations more; RowsAndBlock takes both, so that a long window can return to Block).
enum class ClearanceTest { Squares, Block, Rows, RowsAndBlock };

// What such a walk found: the rule finds nothing at any removal, and the cheapest of the tests it
// took that shows it; or it may find something (None).
enum class Clearance { None, ByRows, ByBlock, BySquares };

// Which test a walk first takes a block of rows with: the cheapest that cleared the block before.
// A block that test does not clear is walked again with the next; a cheaper test that failed is
// then left out for the next 1, 2, 4, ... up to 64 blocks (half as many again each time it
// passes), so that data on which it fails now and then do not walk blocks twice. Either way the
// rows come out the same.
template <bool BlockTest>
class ClearanceChoice {
public:
    // `block`: whether the Block test is worth trying (a block of rows a small part of the window);
    // walks without it leave it out altogether (BlockTest false).
    explicit ClearanceChoice(bool block = false) noexcept : long_(BlockTest && block) {}

    // walk(test) walks a block with a test (std::integral_constant<ClearanceTest, ...>); true when
    // the block was cleared.
    template <class Walk>
    bool Cleared(Walk&& walk)
    {
        if (first_ == Clearance::BySquares && squares_.Open()) {
            if (walk(std::integral_constant<ClearanceTest, ClearanceTest::Squares>{}) != Clearance::None) {
                squares_.Passed();
                return true;
            }
            squares_.Failed();
        }
        if constexpr (BlockTest) {
            if (first_ != Clearance::ByRows && long_ && block_.Open()) {
                const Clearance clearance = walk(std::integral_constant<ClearanceTest, ClearanceTest::Block>{});
                if (clearance != Clearance::None) {
                    block_.Passed();
                    first_ = clearance;
                    return true;
                }
                block_.Failed();
            }
        }
        const Clearance clearance = [&] {
            if constexpr (BlockTest) {
                if (long_) {
                    return walk(std::integral_constant<ClearanceTest, ClearanceTest::RowsAndBlock>{});
                }
            }
            return walk(std::integral_constant<ClearanceTest, ClearanceTest::Rows>{});
        }();
        first_ = clearance == Clearance::None ? Clearance::ByRows : clearance;
        return clearance != Clearance::None;
    }

private:
    // A cheaper test's turns: left out for a number of blocks after it failed, twice as many each
    // time, half as many again after it passed.
    class Turns {
    public:
        bool Open() noexcept
        {
            if (skip_ == 0) {
                return true;
            }
            --skip_;
            return false;
        }

        void Passed() noexcept { backOff_ = std::max<std::size_t>(1, backOff_ / 2); }

        void Failed() noexcept
        {
            skip_ = backOff_;
            backOff_ = std::min<std::size_t>(2 * backOff_, 64);
        }

    private:
        std::size_t skip_ = 0;
        std::size_t backOff_ = 1;
    };

    bool long_;
    Clearance first_ = Clearance::ByRows;
    Turns squares_;
    Turns block_;
};

// The bound of every row's squared deviations that the Block test takes: the least squares less
// the largest |sum| squared over the least count (the squares are at least the least, the sum's
// square at most the largest, the count at least the least); NaN for no value.
static inline double BlockSpread(double fewest, double farthest, int64_t leastCount) noexcept
{
    return fewest - farthest * (farthest * InverseCount(leastCount));
}

} // namespace Lumo::Factor::Core::Internal
