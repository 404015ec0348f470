#include "Lumo.Factor.Extension/Operators/Talib/TalibCompatOperators.h"
#include "Platform/CorrelationMath.h"
#include "Platform/InstructionSetClones.h"
#include "Platform/RunningSumPrecision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using Input = TalibCompatOperators::Input;
using Output = TalibCompatOperators::Output;

// Every input of one call should have the same row count; a caller that hands
// shorter spans must never make us read past them, so the computation stops at
// the shortest input while the result keeps the row count of the named input.
std::size_t Rows(std::initializer_list<Input> inputs) noexcept
{
    std::size_t rows = std::numeric_limits<std::size_t>::max();
    for (Input input : inputs) {
        rows = std::min(rows, input.size());
    }
    return rows;
}

// A new array of count rows, NaN until fill(double*) writes the computed ones.
template <class Fill>
Output NaNArrayWith(std::size_t count, Fill&& fill)
{
    return Output::Build(count, [&](double* out) {
        std::fill(out, out + count, NaN);
        fill(out);
    });
}

// max() that is NaN when either operand is.
double MaxOrNaN(double a, double b) noexcept
{
    if (std::isnan(a) || std::isnan(b)) {
        return NaN;
    }
    return std::max(a, b);
}

// The one-row return against the previous value of the same input; a previous
// value of (almost) zero gives no return rather than an explosion.
double OneRowReturn(double value, double previous) noexcept
{
    return TalibCompatOperators::IsZero(previous) ? 0.0 : (value - previous) / previous;
}

// Accumulation/distribution step of row i: the money-flow multiplier times the
// volume added to ad; flat (or NaN-ranged) bars add nothing.
double AdStep(Input high, Input low, Input close, Input volume, std::size_t i, double ad) noexcept
{
    const double range = high[i] - low[i];
    if (range > 0.0) {
        return std::fma(((close[i] - low[i]) - (high[i] - close[i])) / range, volume[i], ad);
    }
    return ad;
}

// VAR, CORREL and BETA slide running sums over their window: a term enters, the oldest term
// leaves. A term far beyond the others, or far from their level (a price in the wrong unit),
// leaves the rounding of every step made while it was in the sums behind, and no later row
// would shed it. So after each row's step, each side's sums (a sum and a sum of squares, which
// bound the cross products of their side) are measured against the square that left, by the
// rule of a second moment (RunningSumPrecision), and on a loss the sums are rebuilt from the
// window's rows, in row order from empty sums, with the running steps. Ordinary data never
// comes near the ratio and keeps every bit.
//
// An infinite sum of squares has overflowed, and finite removals never bring it back (nor
// does a fused removal of an overflowed square: its exact product is finite): what remains
// in it is unknown, which counts as lost.
double Known(double sumOfSquares) noexcept
{
    return sumOfSquares + (sumOfSquares - sumOfSquares);
}

// The precision rule for one side's sums (a sum and a sum of squares) after each row's step,
// given the spread of the window's values (their squared deviations from their mean, as the
// row's own result forms them, or formed without a division): a removal is measured by the
// largest square that left since the sums were last built afresh (the residue), against the
// ratio times the spread plus the squares (RunningSumPrecision::SecondMomentLost). The residue
// is never forgotten before that: values of falling sizes, each leaving beside the next within
// a few times it, hand every earlier one's rounding on (squares quartering from 4^10 to 1, then
// values near 1e-3), and a maximum is all a row adds to the test, without a branch. Ordinary
// data find a loss by it only in windows of 2 to 5 rows whose values nearly agree (at 2, 1 row
// in 1,000 of returns, up to 1 in 100 of heavy-tailed volumes), where the rounding of the
// largest square seen is a loss.
class SideRule {
public:
    explicit SideRule(std::size_t window) noexcept : rule_(window) {}

    // Whether the sums, whose spread is `spread` after the row's step, lost their precision to
    // the square that left (a NaN one measures as nothing: the sums then hold NaN, which
    // always counts as lost). Inlined into each build of the loops: a call would reach
    // baseline code from the AVX build (Platform/InstructionSetClones.h).
    [[gnu::always_inline]] bool Lost(double leftSquare, double squares, double spread) noexcept
    {
        return rule_.SecondMomentLost(residue_.Leave(leftSquare), spread, Known(squares));
    }

    void Rebuilt() noexcept { residue_.Rebuilt(); }

private:
    Platform::RunningSumPrecision rule_;
    Platform::RunningSumPrecision::Residue residue_;
};

// The smallest square that takes part in every overflow of a sum of fewer than 2^31 squares.
constexpr double OverflowingSquare = 0x1p992;

// SumRebuilds decides which losses lead to a rebuild, so that rebuilds stay worth their
// O(window) cost:
// - A NaN or an infinity in the input poisons the sums for good, as it does TA-Lib's: from the
//   first one on (whether a loss is reported there or later), nothing is rebuilt. Sums fed one
//   are NaN or infinite from then on (BETA's from the next row when the value before it is
//   zero, whose return counts as 0), so the inputs are searched for it only when the sums are
//   not finite, not on every loss of ordinary sums.
// - Sums rebuilt over a window whose squares overflow are not rebuilt again before the newest
//   row whose square exceeds 2^992 has left (until then they may not be finite): with runs of
//   such rows, at most two rebuilds per window length, and the rows between hold such values.
// - Losses of finite sums cannot follow each other for long: within one window length the
//   magnitudes that cause them shrink by 2^4 each but for the last two, which the range of
//   doubles allows about 265 times (RunningSumPrecision).
class SumRebuilds {
public:
    SumRebuilds(Input first, Input second) noexcept : inputs_{first, second} {}
    explicit SumRebuilds(Input only) noexcept : SumRebuilds(only, only) {}

    // True when sums that lost their precision at row `newest`, whose window starts at row
    // `start`, are to be rebuilt from rows start to newest; `finite`: whether the sums are.
    bool Due(std::size_t start, std::size_t newest, bool finite) noexcept
    {
        if (poisoned_) {
            return false;
        }
        for (; !finite && scanned_ <= newest; ++scanned_) {
            if (!std::isfinite(inputs_[0][scanned_]) || !std::isfinite(inputs_[1][scanned_])) {
                poisoned_ = true;
                return false;
            }
        }
        return start >= heldBelow_;
    }

    // After a rebuild: whether its sums of squares are finite, and one past the newest row of
    // its window whose square exceeds OverflowingSquare (0 when none does).
    void Rebuilt(bool finite, std::size_t pastNewestHuge) noexcept { heldBelow_ = finite ? 0 : pastNewestHuge; }

private:
    std::array<Input, 2> inputs_;
    std::size_t scanned_ = 0;
    bool poisoned_ = false;
    // No rebuild while the window starts below this row.
    std::size_t heldBelow_ = 0;
};

// The sums a rebuild replays: VAR's side, and both sides of BETA and CORREL with their cross
// products. The replays' steps are inlined into each build of the loops, as SideRule::Lost.
struct SideSums {
    double Sum = 0.0;
    double Squares = 0.0;
};

struct PairSums {
    double X = 0.0;
    double Y = 0.0;
    double XX = 0.0;
    double YY = 0.0;
    double XY = 0.0;
};

// Integers whose sums of squares over a window of `period` rows stay within 2^53, where the
// running sums are exact whatever leaves them: the precision rule has nothing to find. Inlined
// into each build of the loops, whose instruction set rounds without a call.
[[gnu::always_inline]] inline bool ExactSquares(Input values, int32_t period) noexcept
{
    return Platform::RunningSumPrecision::IntegersWithin(
        values, std::floor(std::sqrt(0x1p53 / (static_cast<double>(period) + 1.0))));
}

// Population variance over the last period rows, written from row period - 1; sums that are
// not `Watched` are exact (ExactSquares).
template <bool Watched>
[[gnu::always_inline]] inline void VarianceRows(Input x, int32_t period, double* out) noexcept
{
    const std::size_t n = x.size();
    if (n == 0 || period <= 0 || static_cast<std::size_t>(period) > n) {
        return;
    }
    if (period == 1) {
        // A one-row window has no spread; the general form would keep the rounding error of x * x.
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = std::isfinite(x[i]) ? 0.0 : NaN;
        }
        return;
    }
    const std::size_t first = static_cast<std::size_t>(period) - 1;
    const double p = static_cast<double>(period);
    double s = 0.0;
    double q = 0.0;
    for (std::size_t i = 0; i < first; ++i) {
        s += x[i];
        q += x[i] * x[i];
    }
    SumRebuilds rebuilds(x);
    SideRule rule(static_cast<std::size_t>(period));
    // The square that left at the end of the previous row.
    double left = 0.0;
    for (std::size_t i = first; i < n; ++i) {
        s += x[i];
        q = x[i] * x[i] + q;
        const std::size_t start = i - first;
        double m1 = s / p;
        double m2 = q / p;
        if (Watched && rule.Lost(left, q, q - s * m1) && rebuilds.Due(start, i, std::isfinite(s + q)))
            [[unlikely]] {
            std::size_t pastHuge = 0;
            const SideSums rebuilt = Platform::RunningSumPrecision::Replayed(
                SideSums{}, start, i, [&](SideSums& sums, std::size_t k) __attribute__((always_inline)) {
                    sums.Sum += x[k];
                    sums.Squares += x[k] * x[k];
                    pastHuge = x[k] * x[k] > OverflowingSquare ? k + 1 : pastHuge;
                });
            s = rebuilt.Sum;
            q = rebuilt.Squares;
            s += x[i];
            q = x[i] * x[i] + q;
            pastHuge = x[i] * x[i] > OverflowingSquare ? i + 1 : pastHuge;
            rebuilds.Rebuilt(q < Inf, pastHuge);
            rule.Rebuilt();
            m1 = s / p;
            m2 = q / p;
        }
        out[i] = std::fma(-m1, m1, m2);
        s -= x[start];
        left = x[start] * x[start];
        q -= left;
    }
}

// This loop, CORREL's and BETA's are nearly all of their indicators' work, and without FMA
// instructions each fma of theirs is a call into the C library around which the running sums
// pass through memory: each is built for two instruction sets (Platform/InstructionSetClones.h).
LUMO_INSTRUCTION_SET_CLONES void VarInto(Input x, int32_t period, double* out) noexcept
{
    if (ExactSquares(x, period)) {
        VarianceRows<false>(x, period, out);
    } else {
        VarianceRows<true>(x, period, out);
    }
}

// VAR's rows in a new array, finish(rows, count) then applied to the computed ones: NaN before
// row period - 1, or in every row when the period leaves no room. Each row is written once: a
// pass that filled the array with NaN first would cost a tenth of the computation.
template <class Finish>
Output Variances(Input x, int32_t period, Finish&& finish)
{
    const std::size_t n = x.size();
    const bool computed = period > 0 && static_cast<std::size_t>(period) <= n;
    const std::size_t first = computed ? static_cast<std::size_t>(period) - 1 : n;
    return Output::Build(n, [&](double* out) {
        std::fill(out, out + first, NaN);
        if (computed) {
            VarInto(x, period, out);
            finish(out + first, n - first);
        }
    });
}

// The squared deviations of period values from their mean, as CORREL forms its variances.
[[gnu::always_inline]] inline double Deviations(double sum, double squares, double p) noexcept
{
    return squares - (sum * sum) / p;
}

// CorrelValue from its variances, inlined into each build of CORREL's loop.
[[gnu::always_inline]] inline double CorrelOfDeviations(double sx, double sy, double sxy, double varianceX,
                                                        double varianceY, double p) noexcept
{
    const double v = varianceX * varianceY;
    if (v < 1e-14) {
        return 0.0;
    }
    // v may overflow while both factors are finite. Variances that themselves overflow
    // (values beyond about 1e150) or are subnormal leave no correlation to be had: NaN.
    return Platform::CorrelationMath::Bounded((sxy - (sx * sy) / p) /
                                              Platform::CorrelationMath::RootOfProduct(varianceX, varianceY));
}

[[gnu::always_inline]] inline double CorrelOfSums(double sx, double sy, double sxx, double syy, double sxy,
                                                  int32_t period) noexcept
{
    const double p = static_cast<double>(period);
    return CorrelOfDeviations(sx, sy, sxy, Deviations(sx, sxx, p), Deviations(sy, syy, p), p);
}

// BETA from row period on: the slope of x1's one-row returns on x0's over period returns.
LUMO_INSTRUCTION_SET_CLONES void BetaInto(Input x0, Input x1, int32_t period, double* out)
{
    const std::size_t n = Rows({x0, x1});
    if (n == 0 || period <= 0 || static_cast<std::size_t>(period) >= n) {
        return;
    }
    const std::size_t window = static_cast<std::size_t>(period);
    const double p = static_cast<double>(period);
    // The returns of the window's rows, row r at r % window: the trailing row's returns
    // leave the sums as they entered, without dividing again, and a rebuild reads them.
    std::vector<double> returnsX(window);
    std::vector<double> returnsY(window);
    double sxx = 0.0;
    double sxy = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    // The y returns' sum of squares: no part of BETA, the magnitude the y side's sums are
    // measured against.
    double syy = 0.0;
    for (std::size_t i = 1; i < window; ++i) {
        const double rx = OneRowReturn(x0[i], x0[i - 1]);
        const double ry = OneRowReturn(x1[i], x1[i - 1]);
        returnsX[i] = rx;
        returnsY[i] = ry;
        sxx = std::fma(rx, rx, sxx);
        sxy = std::fma(rx, ry, sxy);
        sx += rx;
        sy += ry;
        syy = ry * ry + syy;
    }
    SumRebuilds rebuilds(x0, x1);
    SideRule ruleX(window);
    SideRule ruleY(window);
    // Each side's spread for its rule, formed without a division.
    const double reciprocal = 1.0 / p;
    std::size_t slot = 0;
    for (std::size_t i = window; i < n; ++i) {
        const std::size_t trailing = i - window + 1;
        const double rx = OneRowReturn(x0[i], x0[i - 1]);
        const double ry = OneRowReturn(x1[i], x1[i - 1]);
        double sxxWith = std::fma(rx, rx, sxx);
        double sxyWith = std::fma(rx, ry, sxy);
        sx += rx;
        double syWith = sy + ry;
        double syyWith = ry * ry + syy;
        // Row i takes the slot of the returns that left at the end of the previous row.
        const double leftX = returnsX[slot];
        const double leftY = returnsY[slot];
        returnsX[slot] = rx;
        returnsY[slot] = ry;
        const bool lostX = ruleX.Lost(leftX * leftX, sxxWith, sxxWith - sx * (sx * reciprocal));
        const bool lostY = ruleY.Lost(leftY * leftY, syyWith, syyWith - syWith * (syWith * reciprocal));
        if ((lostX || lostY) && rebuilds.Due(trailing, i, std::isfinite(sx + sxxWith + sxyWith + syWith + syyWith)))
            [[unlikely]] {
            std::size_t pastHuge = 0;
            const PairSums rebuilt = Platform::RunningSumPrecision::Replayed(
                PairSums{}, trailing, i + 1, [&](PairSums& sums, std::size_t k) __attribute__((always_inline)) {
                    const double kx = returnsX[k % window];
                    const double ky = returnsY[k % window];
                    sums.XX = std::fma(kx, kx, sums.XX);
                    sums.XY = std::fma(kx, ky, sums.XY);
                    sums.X += kx;
                    sums.Y += ky;
                    sums.YY = ky * ky + sums.YY;
                    pastHuge = kx * kx > OverflowingSquare || ky * ky > OverflowingSquare ? k + 1 : pastHuge;
                });
            sxxWith = rebuilt.XX;
            sxyWith = rebuilt.XY;
            sx = rebuilt.X;
            syWith = rebuilt.Y;
            syyWith = rebuilt.YY;
            rebuilds.Rebuilt(sxxWith < Inf && syyWith < Inf, pastHuge);
            ruleX.Rebuilt();
            ruleY.Rebuilt();
        }
        slot = slot + 1 == window ? 0 : slot + 1;
        // The trailing row's returns, in the slot the next row takes.
        const double tx = returnsX[slot];
        const double ty = returnsY[slot];
        const double d = p * sxxWith - sx * sx;
        out[i] = TalibCompatOperators::IsZero(d) ? 0.0 : (p * sxyWith - sx * syWith) / d;
        sxx = std::fma(-tx, tx, sxxWith);
        sxy = std::fma(-tx, ty, sxyWith);
        sx -= tx;
        sy = syWith - ty;
        syy = syyWith - ty * ty;
    }
}

// CORREL from row period - 1 on; sums that are not `Watched` are exact (ExactSquares of both).
template <bool Watched>
[[gnu::always_inline]] inline void CorrelRows(Input x0, Input x1, int32_t period, double* out) noexcept
{
    const std::size_t n = Rows({x0, x1});
    if (n == 0 || period <= 0 || static_cast<std::size_t>(period) > n) {
        return;
    }
    const std::size_t window = static_cast<std::size_t>(period);
    const double p = static_cast<double>(period);
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
        const double x = x0[i];
        const double y = x1[i];
        sxx = std::fma(x, x, sxx);
        syy = std::fma(y, y, syy);
        sxy = std::fma(x, y, sxy);
        sx += x;
        sy += y;
    }
    out[window - 1] = CorrelOfSums(sx, sy, sxx, syy, sxy, period);
    SumRebuilds rebuilds(x0, x1);
    SideRule ruleX(window);
    SideRule ruleY(window);
    for (std::size_t i = window; i < n; ++i) {
        const std::size_t k = i - window;
        sxx = std::fma(x0[i], x0[i], std::fma(-x0[k], x0[k], sxx));
        syy = std::fma(x1[i], x1[i], std::fma(-x1[k], x1[k], syy));
        sxy = std::fma(x0[i], x1[i], std::fma(-x0[k], x1[k], sxy));
        sx = (sx - x0[k]) + x0[i];
        sy = (sy - x1[k]) + x1[i];
        double varianceX = Deviations(sx, sxx, p);
        double varianceY = Deviations(sy, syy, p);
        bool rebuild = false;
        if constexpr (Watched) {
            const bool lostX = ruleX.Lost(x0[k] * x0[k], sxx, varianceX);
            const bool lostY = ruleY.Lost(x1[k] * x1[k], syy, varianceY);
            rebuild = (lostX || lostY) && rebuilds.Due(k + 1, i, std::isfinite(sx + sy + sxx + syy + sxy));
        }
        if (rebuild) [[unlikely]] {
            std::size_t pastHuge = 0;
            const PairSums rebuilt = Platform::RunningSumPrecision::Replayed(
                PairSums{}, k + 1, i + 1, [&](PairSums& sums, std::size_t r) __attribute__((always_inline)) {
                    const double x = x0[r];
                    const double y = x1[r];
                    sums.XX = std::fma(x, x, sums.XX);
                    sums.YY = std::fma(y, y, sums.YY);
                    sums.XY = std::fma(x, y, sums.XY);
                    sums.X += x;
                    sums.Y += y;
                    pastHuge = x * x > OverflowingSquare || y * y > OverflowingSquare ? r + 1 : pastHuge;
                });
            sxx = rebuilt.XX;
            syy = rebuilt.YY;
            sxy = rebuilt.XY;
            sx = rebuilt.X;
            sy = rebuilt.Y;
            rebuilds.Rebuilt(sxx < Inf && syy < Inf, pastHuge);
            ruleX.Rebuilt();
            ruleY.Rebuilt();
            varianceX = Deviations(sx, sxx, p);
            varianceY = Deviations(sy, syy, p);
        }
        out[i] = CorrelOfDeviations(sx, sy, sxy, varianceX, varianceY, p);
    }
}

LUMO_INSTRUCTION_SET_CLONES void CorrelInto(Input x0, Input x1, int32_t period, double* out) noexcept
{
    if (ExactSquares(x0, period) && ExactSquares(x1, period)) {
        CorrelRows<false>(x0, x1, period, out);
    } else {
        CorrelRows<true>(x0, x1, period, out);
    }
}

// (highest of hi + lowest of lo) * 0.5 over the last window rows through two
// monotonic deques of row indexes. Every row is pushed, NaN included; comparisons
// with NaN are false, so a NaN is never dropped by a later value.
void MidRangeByDeques(Input hi, Input lo, std::size_t n, std::size_t window, double* out)
{
    // Each row enters each deque once, so n slots hold them without wrapping.
    std::vector<std::size_t> maxQueue(n);
    std::vector<std::size_t> minQueue(n);
    std::size_t maxHead = 0;
    std::size_t maxTail = 0;
    std::size_t minHead = 0;
    std::size_t minTail = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (maxTail > maxHead && hi[maxQueue[maxTail - 1]] <= hi[i]) {
            --maxTail;
        }
        maxQueue[maxTail++] = i;
        while (minTail > minHead && lo[minQueue[minTail - 1]] >= lo[i]) {
            --minTail;
        }
        minQueue[minTail++] = i;
        if (i + 1 < window) {
            continue;
        }
        const std::size_t oldest = i + 1 - window;
        while (maxQueue[maxHead] < oldest) {
            ++maxHead;
        }
        while (minQueue[minHead] < oldest) {
            ++minHead;
        }
        out[i] = (hi[maxQueue[maxHead]] + lo[minQueue[minHead]]) * 0.5;
    }
}

// The same values without NaN in the input: then each deque's front is the last
// row of the window that holds its extreme (an equal value, -0 against +0 too,
// pushes the earlier row out). Running extremes from each block of window rows'
// start and, for the previous block, towards its end (van Herk / Gil-Werman) find
// that row with two selections per row instead of the deques' unpredictable
// branches; on ties they keep the later row as well.
void MidRangeByBlocks(Input hi, Input lo, std::size_t n, std::size_t window, double* out)
{
    // Extremes of the previous block from each of its rows to its end.
    std::vector<double> tailMax(window);
    std::vector<double> tailMin(window);
    double headMax = 0.0;
    double headMin = 0.0;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < n; ++i, ++offset) {
        if (offset == window) {
            offset = 0;
        }
        if (offset == 0) {
            if (i >= window) {
                const std::size_t start = i - window;
                double top = hi[i - 1];
                double bottom = lo[i - 1];
                tailMax[window - 1] = top;
                tailMin[window - 1] = bottom;
                for (std::size_t k = window - 1; k-- > 0;) {
                    top = hi[start + k] > top ? hi[start + k] : top;
                    bottom = lo[start + k] < bottom ? lo[start + k] : bottom;
                    tailMax[k] = top;
                    tailMin[k] = bottom;
                }
            }
            headMax = hi[i];
            headMin = lo[i];
        } else {
            headMax = hi[i] >= headMax ? hi[i] : headMax;
            headMin = lo[i] <= headMin ? lo[i] : headMin;
        }
        if (i + 1 < window) {
            continue;
        }
        if (offset == window - 1) {
            out[i] = (headMax + headMin) * 0.5;
            continue;
        }
        // The window starts at this offset + 1 in the previous block.
        const double top = headMax >= tailMax[offset + 1] ? headMax : tailMax[offset + 1];
        const double bottom = headMin <= tailMin[offset + 1] ? headMin : tailMin[offset + 1];
        out[i] = (top + bottom) * 0.5;
    }
}

bool HasNaN(Input values) noexcept
{
    return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// (highest of hi + lowest of lo) * 0.5 over the last period rows.
Output MidRange(Input hi, Input lo, int32_t period)
{
    return NaNArrayWith(hi.size(), [&](double* out) {
        const std::size_t n = Rows({hi, lo});
        if (n == 0 || period < 2 || static_cast<std::size_t>(period) > n) {
            return;
        }
        const std::size_t window = static_cast<std::size_t>(period);
        if (HasNaN(hi.first(n)) || HasNaN(lo.first(n))) {
            MidRangeByDeques(hi, lo, n, window, out);
        } else {
            MidRangeByBlocks(hi, lo, n, window, out);
        }
    });
}

// Wilder-smoothed +DI and -DI over rows of one instrument: visit(k, plusDi,
// minusDi) for every row k from period on. Nothing is visited unless 0 < period < rows.
template <class Visit>
void ForEachDirectionalIndicator(Input high, Input low, Input close, std::size_t rows, int32_t period,
                                 Visit&& visit)
{
    if (period <= 0 || static_cast<std::size_t>(period) >= rows) {
        return;
    }
    const std::size_t first = static_cast<std::size_t>(period);
    const double p = static_cast<double>(period);
    double tr = 0.0;
    double pdm = 0.0;
    double mdm = 0.0;
    for (std::size_t k = 1; k < first; ++k) {
        const auto [plusDm, minusDm] = TalibCompatOperators::OnePeriodDm(high, low, k);
        tr += TalibCompatOperators::TrueRange(high, low, close, k);
        pdm += plusDm;
        mdm += minusDm;
    }
    for (std::size_t k = first; k < rows; ++k) {
        const auto [plusDm, minusDm] = TalibCompatOperators::OnePeriodDm(high, low, k);
        tr = (tr - tr / p) + TalibCompatOperators::TrueRange(high, low, close, k);
        mdm = (mdm - mdm / p) + minusDm;
        pdm = (pdm - pdm / p) + plusDm;
        if (tr == 0.0) {
            visit(k, 0.0, 0.0);
        } else {
            visit(k, (pdm / tr) * 100.0, (mdm / tr) * 100.0);
        }
    }
}

// DX of one row from finite +DI and -DI; no movement at all is 0, not NaN.
double DxValue(double plusDi, double minusDi) noexcept
{
    const double sum = plusDi + minusDi;
    return sum == 0.0 ? 0.0 : (std::fabs(plusDi - minusDi) * 100.0) / sum;
}

} // namespace

Output TalibCompatOperators::CreateNaNArray(std::size_t count)
{
    return Output::Filled(count, NaN);
}

bool TalibCompatOperators::IsZero(double v) noexcept
{
    return -1e-14 < v && v < 1e-14;
}

std::pair<double, double> TalibCompatOperators::OnePeriodDm(Input high, Input low, std::size_t i) noexcept
{
    if (i == 0 || i >= high.size() || i >= low.size()) {
        return {0.0, 0.0};
    }
    const double up = high[i] - high[i - 1];
    const double down = low[i - 1] - low[i];
    const double plus = up > down && up > 0.0 ? up : 0.0;
    const double minus = up < down && down > 0.0 ? down : 0.0;
    return {plus, minus};
}

double TalibCompatOperators::TrueRange(Input high, Input low, Input close, std::size_t i) noexcept
{
    if (i == 0 || i >= Rows({high, low, close})) {
        return NaN;
    }
    const double previousClose = close[i - 1];
    return MaxOrNaN(high[i] - low[i],
                    MaxOrNaN(std::fabs(high[i] - previousClose), std::fabs(low[i] - previousClose)));
}

double TalibCompatOperators::CorrelValue(double sx, double sy, double sxx, double syy, double sxy,
                                         int32_t period) noexcept
{
    return CorrelOfSums(sx, sy, sxx, syy, sxy, period);
}

Output TalibCompatOperators::Ad(Input high, Input low, Input close, Input volume)
{
    return NaNArrayWith(close.size(), [&](double* out) {
        const std::size_t n = Rows({high, low, close, volume});
        double ad = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            ad = AdStep(high, low, close, volume, i, ad);
            out[i] = ad;
        }
    });
}

Output TalibCompatOperators::AdOsc(Input high, Input low, Input close, Input volume, int32_t fastPeriod,
                                   int32_t slowPeriod)
{
    return NaNArrayWith(close.size(), [&](double* out) {
        const std::size_t n = Rows({high, low, close, volume});
        if (n == 0 || fastPeriod <= 0 || slowPeriod <= 0) {
            return;
        }
        const std::size_t lookback = static_cast<std::size_t>(std::max(fastPeriod, slowPeriod)) - 1;
        if (lookback >= n) {
            return;
        }
        const double kf = 2.0 / (static_cast<double>(fastPeriod) + 1.0);
        const double ks = 2.0 / (static_cast<double>(slowPeriod) + 1.0);
        double ad = AdStep(high, low, close, volume, 0, 0.0);
        double emaFast = ad;
        double emaSlow = ad;
        for (std::size_t i = 1; i < n; ++i) {
            ad = AdStep(high, low, close, volume, i, ad);
            emaFast = std::fma(kf, ad, (1.0 - kf) * emaFast);
            emaSlow = std::fma(ks, ad, (1.0 - ks) * emaSlow);
            if (i >= lookback) {
                out[i] = emaFast - emaSlow;
            }
        }
    });
}

Output TalibCompatOperators::Beta(Input x0, Input x1, int32_t period)
{
    return NaNArrayWith(x0.size(), [&](double* out) { BetaInto(x0, x1, period, out); });
}

Output TalibCompatOperators::Correl(Input x0, Input x1, int32_t period)
{
    return NaNArrayWith(x0.size(), [&](double* out) { CorrelInto(x0, x1, period, out); });
}

Output TalibCompatOperators::Var(Input x, int32_t period)
{
    return Variances(x, period, [](double*, std::size_t) {});
}

Output TalibCompatOperators::StdDev(Input x, int32_t period, double nbDev)
{
    return Variances(x, period, [&](double* rows, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!std::isnan(rows[i])) {
                rows[i] = rows[i] < 1e-14 ? 0.0 : std::sqrt(rows[i]) * nbDev;
            }
        }
    });
}

Output TalibCompatOperators::Sar(Input high, Input low, double acceleration, double maximum)
{
    return NaNArrayWith(high.size(), [&](double* out) {
        const std::size_t n = Rows({high, low});
        if (n < 2) {
            return;
        }
        if (acceleration > maximum) {
            acceleration = maximum;
        }
        bool isLong = OnePeriodDm(high, low, 1).second <= 0.0;
        double sar = isLong ? low[0] : high[0];
        double ep = isLong ? high[1] : low[1];
        double af = acceleration;
        double prevHigh = high[1];
        double prevLow = low[1];
        for (std::size_t i = 1; i < n; ++i) {
            const double newHigh = high[i];
            const double newLow = low[i];
            // A short sar never sits below the two bars' highs, a long one never above their lows.
            const auto keepOutsideBars = [&](double& value) {
                if (isLong) {
                    value = value > prevLow ? prevLow : value;
                    value = value > newLow ? newLow : value;
                } else {
                    value = value < prevHigh ? prevHigh : value;
                    value = value < newHigh ? newHigh : value;
                }
            };
            if (isLong ? newLow <= sar : newHigh >= sar) {
                // Reversal: the new trend starts from the old trend's extreme.
                isLong = !isLong;
                af = acceleration;
                sar = ep;
                keepOutsideBars(sar);
                out[i] = sar;
                const double extreme = isLong ? newHigh : newLow;
                sar = std::fma(af, extreme - sar, sar);
                ep = extreme;
                keepOutsideBars(sar);
            } else {
                out[i] = sar;
                if (isLong ? newHigh > ep : newLow < ep) {
                    ep = isLong ? newHigh : newLow;
                    af = std::min(af + acceleration, maximum);
                }
                sar = std::fma(af, ep - sar, sar);
                keepOutsideBars(sar);
            }
            prevHigh = newHigh;
            prevLow = newLow;
        }
    });
}

Output TalibCompatOperators::MidPoint(Input x, int32_t period)
{
    return MidRange(x, x, period);
}

Output TalibCompatOperators::MidPrice(Input high, Input low, int32_t period)
{
    return MidRange(high, low, period);
}

Output TalibCompatOperators::DirectionalMovement(Input high, Input low, int32_t period, bool plus)
{
    return NaNArrayWith(high.size(), [&](double* out) {
        const std::size_t n = Rows({high, low});
        if (n == 0 || period <= 0) {
            return;
        }
        const auto dm = [&](std::size_t k) {
            const std::pair<double, double> both = OnePeriodDm(high, low, k);
            return plus ? both.first : both.second;
        };
        if (period == 1) {
            for (std::size_t k = 1; k < n; ++k) {
                out[k] = dm(k);
            }
            return;
        }
        const std::size_t first = static_cast<std::size_t>(period) - 1;
        const double p = static_cast<double>(period);
        double s = 0.0;
        for (std::size_t k = 1; k <= first && k < n; ++k) {
            s += dm(k);
        }
        if (first >= n) {
            return;
        }
        out[first] = s;
        for (std::size_t k = first + 1; k < n; ++k) {
            s = (s - s / p) + dm(k);
            out[k] = s;
        }
    });
}

Output TalibCompatOperators::DirectionalIndicator(Input high, Input low, Input close, int32_t period, bool plus)
{
    return NaNArrayWith(close.size(), [&](double* out) {
        ForEachDirectionalIndicator(high, low, close, Rows({high, low, close}), period,
                                    [&](std::size_t k, double plusDi, double minusDi) {
                                        out[k] = plus ? plusDi : minusDi;
                                    });
    });
}

Output TalibCompatOperators::Dx(Input high, Input low, Input close, int32_t period)
{
    return NaNArrayWith(close.size(), [&](double* out) {
        ForEachDirectionalIndicator(high, low, close, Rows({high, low, close}), period,
                                    [&](std::size_t k, double plusDi, double minusDi) {
                                        if (std::isfinite(plusDi) && std::isfinite(minusDi)) {
                                            out[k] = DxValue(plusDi, minusDi);
                                        }
                                    });
    });
}

Output TalibCompatOperators::Adx(Input high, Input low, Input close, int32_t period)
{
    return NaNArrayWith(close.size(), [&](double* out) {
        const std::size_t n = Rows({high, low, close});
        if (n == 0 || period <= 0 || 2 * static_cast<int64_t>(period) - 1 >= static_cast<int64_t>(n)) {
            return;
        }
        const std::size_t first = static_cast<std::size_t>(period);
        const std::size_t seeded = 2 * first - 1;
        const double p = static_cast<double>(period);
        double sum = 0.0;
        bool seedFinite = true;
        double adx = NaN;
        ForEachDirectionalIndicator(high, low, close, n, period, [&](std::size_t k, double plusDi, double minusDi) {
            const bool finite = std::isfinite(plusDi) && std::isfinite(minusDi);
            if (k <= seeded) {
                seedFinite = seedFinite && finite;
                if (!seedFinite) {
                    return;
                }
                sum = k == first ? DxValue(plusDi, minusDi) : sum + DxValue(plusDi, minusDi);
                if (k == seeded) {
                    adx = sum / p;
                    out[k] = adx;
                }
                return;
            }
            if (seedFinite && finite) {
                adx = (adx * (p - 1.0) + DxValue(plusDi, minusDi)) / p;
                out[k] = adx;
            }
        });
    });
}

} // namespace Lumo::Factor::Extension::Operators
