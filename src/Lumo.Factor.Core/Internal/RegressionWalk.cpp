#include "Lumo.Factor.Core/Internal/RegressionWalk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "Lumo.Factor.Core/Internal/ClearedBlockWalk.h"
#include "Lumo.Factor.Core/Internal/RollingWalk.h"
#include "Platform/CorrelationMath.h"
#include "Platform/RunningSumPrecision.h"

namespace Lumo::Factor::Core::Internal {

using Platform::RunningSumPrecision;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using RegressionResult = RegressionWalk::Result;

// Running sums of the regression of y on time. In the rolling form the newest row
// sits at x = N and every step ages the window by one (x - 1 for every slot).
struct RegressionSums {
    int64_t Valid = 0;
    double Sx = 0.0;
    double Sxx = 0.0;
    double Sy = 0.0;
    double Sxy = 0.0;
    double Syy = 0.0;

    // Every slot moves one step back in time (x - 1).
    void Age() noexcept
    {
        double valid = static_cast<double>(Valid);
        Sxy = Sxy - Sy;
        Sxx = (Sxx + valid) - (Sx + Sx);
        Sx = Sx - valid;
    }

    void Add(double x, double xx, double v) noexcept
    {
        ++Valid;
        Sx += x;
        Sxx += xx;
        Sy += v;
        Sxy += x * v;
        Syy += v * v;
    }

    // One row of a rolling window whose newest slot sits at x (xx its square): ages the window,
    // takes the leaving value (NaN: an empty slot, counted off `nanSlots`) and its square out and
    // the row's value v in (NaN: an empty slot counted in).
    void Step(double x, double xx, double leaving, double leavingSquare, double v, int64_t& nanSlots) noexcept
    {
        Age();
        if (std::isnan(leaving)) {
            --nanSlots;
        } else {
            --Valid;
            Sy -= leaving;
            Syy -= leavingSquare;
        }
        if (std::isnan(v)) {
            ++nanSlots;
        } else {
            Add(x, xx, v);
        }
    }

    // Step where every slot is full, no NaN enters or leaves, and Sx and Sxx are what Step leaves
    // them (Steady): the same operations on Sy, Syy and Sxy, without those that give Sx, Sxx and
    // the count back unchanged.
    void SteadyStep(double x, double leaving, double leavingSquare, double v) noexcept
    {
        Sxy = Sxy - Sy;
        Sy -= leaving;
        Syy -= leavingSquare;
        Sy += v;
        Sxy += x * v;
        Syy += v * v;
    }

    // True when Step, taking one value out and one in with every slot full, leaves Sx and Sxx as
    // they are (sums of whole slot positions, exact), so that SteadyStep gives what Step gives:
    // one Step is taken to see.
    bool Steady(double x, double xx) const noexcept
    {
        RegressionSums stepped = *this;
        int64_t nanSlots = 0;
        stepped.Step(x, xx, 0.0, 0.0, 0.0, nanSlots);
        return stepped.Sx == Sx && stepped.Sxx == Sxx;
    }
};

// The same steps as the running sums over rows start..end from an empty state.
[[gnu::noinline]] RegressionSums RebuildRegressionSums(RollingOps::Values values, std::size_t start, std::size_t end,
                                                       double x, double xx) noexcept
{
    return RunningSumPrecision::Replayed(RegressionSums{}, start, end + 1, [&](RegressionSums& s, std::size_t j) {
        s.Age();
        if (!std::isnan(values[j])) {
            s.Add(x, xx, values[j]);
        }
    });
}

double RegressionValue(const RegressionSums& s, double m, double x, double v, RegressionResult kind) noexcept
{
    switch (kind) {
    case RegressionResult::Slope:
        return (m * s.Sxy - s.Sx * s.Sy) / (m * s.Sxx - s.Sx * s.Sx);
    case RegressionResult::Resi: {
        double slope = (m * s.Sxy - s.Sx * s.Sy) / (m * s.Sxx - s.Sx * s.Sx);
        return v - (slope * x + (s.Sy / m - s.Sx / m * slope));
    }
    case RegressionResult::Rsquare: {
        // Sums of squares that overflow (values beyond about 1e150) leave NaN. So do values
        // whose squares are subnormal (below about 1e-154): m × Syy could reach the normal
        // range and pass for an exact sum while carrying the squares' lost digits.
        if (Platform::CorrelationMath::LeftNormalRange(s.Syy)) {
            return NaN;
        }
        double r = Platform::CorrelationMath::Bounded(
            (m * s.Sxy - s.Sx * s.Sy) /
            Platform::CorrelationMath::RootOfProduct(m * s.Sxx - s.Sx * s.Sx, m * s.Syy - s.Sy * s.Sy));
        return r * r;
    }
    }
    return NaN;
}

// The rolling regression from row `window` on, for a window of `window` rows (the newest row at x =
// window, xx its square), while every value that entered is an integer whose sums stay exact
// (RunningSumPrecision::IntegersWithin, the first window's values looked at at once): there is
// nothing to watch. Returns the row after the last one walked, whose value is another. The state
// passed by reference and kept in locals, so that it stays in registers.
template <RegressionResult Kind>
LUMO_ALIGNED_LOOPS std::size_t IntegerRegressionRows(RollingOps::Values values, std::size_t window, double x,
                                                     double xx, RegressionSums& sums, int64_t& nanSlots,
                                                     BeyondRangeCount& beyond, double* out) noexcept
{
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    const std::size_t n = values.size();
    // The sums of x × y reach window × (window + 1) times the largest value.
    const double exact = std::min(0x1p53 / (x * (x + 1.0)), std::sqrt(0x1p53 / (x + 1.0)));
    std::size_t row = window;
    if (row >= n || !RunningSumPrecision::IntegersWithin(values.first(window), exact)) {
        return row;
    }
    RegressionSums s = sums;
    int64_t slots = nanSlots;
    BeyondRangeCount b = beyond;
    for (; row < n; ++row) {
        const double leaving = values[row - window];
        const double v = values[row];
        s.Step(x, xx, leaving, leaving * leaving, v, slots);
        b.Enter(std::fabs(v) > range);
        if (b.Any() && b.Leave(std::fabs(leaving) > range)) [[unlikely]] {
            s = RebuildRegressionSums(values, row + 1 - window, row, x, xx);
        }
        out[row] = RegressionValue(s, static_cast<double>(static_cast<int64_t>(window) - slots), x, v, Kind);
        if (!(RunningSumPrecision::IntegerWithin(v, exact) | std::isnan(v))) [[unlikely]] {
            ++row;
            break;
        }
    }
    sums = s;
    nanSlots = slots;
    beyond = b;
    return row;
}

// The state of a rolling regression walk: its sums, the count of empty slots in its window and
// the measure of its removals (RunningSumPrecision::Residue's largest square).
struct RegressionState {
    RegressionSums Sums;
    int64_t NanSlots = 0;
    double Measured = 0.0;
};

// The rolling regression over rows from .. to - 1 of a window of `window` rows (the newest row at
// x = window, xx its square) from `state`, each row's result into out, as the walk that weighs every
// removal by the precision rule gives them where the rule finds nothing at any of them. Where it is
// so, the state after the rows and how it was shown; else None, and nothing of the rows holds. It
// is so, as for the pair walk (ClearedPairRows), when no value beyond the range enters and the
// largest square measured over the rows is at most the least of the remaining squares or, with
// the Block or Rows test (ClearanceTest), a lower bound of the least remaining magnitude, with the
// same margin. The caller leaves the rows where a
// value whose square underflows leaves to the rule (UnderflowingRows). Without a branch for the
// rule and the state in registers: ordinary data pass on nearly every block of rows.
template <RegressionResult Kind, ClearanceTest Test, bool Steady>
LUMO_ALIGNED_LOOPS Clearance ClearedRegressionRows(const RunningSumPrecision& rule, RollingOps::Values values,
                                                   std::size_t window, double x, double xx, std::size_t from,
                                                   std::size_t to, RegressionState& state, double* out) noexcept
{
    RegressionSums s = state.Sums;
    int64_t nanSlots = state.NanSlots;
    double measured = state.Measured;
    double least = std::numeric_limits<double>::infinity();
    double entering = 0.0;
    double fewest = std::numeric_limits<double>::infinity();
    double farthest = 0.0;
    int64_t inverseOf = s.Valid;
    int64_t leastCount = s.Valid;
    double inverse = InverseCount(inverseOf);
    for (std::size_t row = from; row < to; ++row) {
        const double leaving = values[row - window];
        const double v = values[row];
        const double square = leaving * leaving;
        if constexpr (Steady) {
            s.SteadyStep(x, leaving, square, v);
        } else {
            s.Step(x, xx, leaving, square, v, nanSlots);
        }
        // NaN (no value leaving or entering) passes none of these comparisons: no branch.
        measured = square > measured ? square : measured;
        entering = v * v > entering ? v * v : entering;
        // The inverse changes only where a NaN enters or leaves.
        if (!Steady && s.Valid != inverseOf) [[unlikely]] {
            inverseOf = s.Valid;
            inverse = InverseCount(inverseOf);
            leastCount = std::min(leastCount, inverseOf);
        }
        // Taken at every row, a removal or not: a lower bound taken more often only bounds lower.
        if constexpr (Test == ClearanceTest::Rows || Test == ClearanceTest::RowsAndBlock) {
            const double spread = s.Syy - s.Sy * (s.Sy * inverse);
            const double remaining = rule.Ratio() * (spread > 0.0 ? spread : 0.0) + s.Syy;
            least = remaining < least ? remaining : least;
        }
        if constexpr (Test == ClearanceTest::Block || Test == ClearanceTest::RowsAndBlock) {
            const double offset = std::fabs(s.Sy);
            farthest = offset > farthest ? offset : farthest;
        }
        fewest = s.Syy < fewest ? s.Syy : fewest;
        const double m = static_cast<double>(static_cast<int64_t>(window) - nanSlots);
        out[row] = RegressionValue(s, m, x, v, Kind);
    }
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    // NaN (sums that lost every digit) fails the comparisons. Rounding is monotonic: the least
    // bound times the margin is the least of the bounds times it.
    // As for the pair walk (ClearedPairRows).
    const bool within = entering <= range * range;
    const bool bySquares = within & (measured <= fewest);
    const bool reliable = within & (fewest > 0x1p-900);
    const double spread = BlockSpread(fewest, farthest, leastCount);
    const double blockBound = rule.Ratio() * (spread > 0.0 ? spread : 0.0) + fewest;
    const bool byBlock = (Test == ClearanceTest::Block || Test == ClearanceTest::RowsAndBlock)
        && reliable && measured <= blockBound * (1.0 - 0x1p-20);
    const bool byRows = (Test == ClearanceTest::Rows || Test == ClearanceTest::RowsAndBlock)
        && reliable && measured <= least * (1.0 - 0x1p-20);
    const Clearance clearance = bySquares ? Clearance::BySquares
        : byBlock                         ? Clearance::ByBlock
        : byRows                          ? Clearance::ByRows
                                          : Clearance::None;
    if (clearance != Clearance::None) {
        state = RegressionState{s, nanSlots, measured};
    }
    return clearance;
}


// The rolling regression of every row into out, for 0 < window <= values.size(). The value leaving
// is read from the input, `window` rows back; the rows before the first one leaves are a loop of
// their own, and so are the rows while every value that entered is an integer whose sums stay exact
// (IntegerRegressionRows): they have nothing to watch. From the first other value on, the sums of
// y and of its squares give the precision rule the remaining spread and squares, against which
// each removal is measured by the largest square that left since the sums were built
// (RunningSumPrecision::Residue). Blocks of rows are walked first as if the rule found nothing
// (ClearedRegressionRows), which ordinary data pass; elsewhere the rule weighs each removal,
// testing first without a call or a division (RemovalClear); from the first removal of a value
// whose square underflows, the sum of |y| runs beside the sums for the first-power rule.
template <RegressionResult Kind>
void RollingRegressionInto(RollingOps::Values values, int32_t window, double* out) noexcept
{
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    std::size_t n = values.size();
    auto span = static_cast<std::size_t>(window);
    double x = static_cast<double>(window);
    double xx = x * x;
    RegressionSums s;
    BeyondRangeCount beyond;
    int64_t nanSlots = window;
    auto step = [&](std::size_t row, double leaving, double leavingSquare) {
        s.Step(x, xx, leaving, leavingSquare, values[row], nanSlots);
        beyond.Enter(std::fabs(values[row]) > range);
    };
    auto result = [&](std::size_t row) {
        double m = static_cast<double>(static_cast<int64_t>(window) - nanSlots);
        return RegressionValue(s, m, x, values[row], Kind);
    };
    for (std::size_t row = 0; row < span; ++row) {
        step(row, NaN, NaN);
        out[row] = result(row);
    }
    std::size_t row = IntegerRegressionRows<Kind>(values, span, x, xx, s, nanSlots, beyond, out);
    const RunningSumPrecision rule(span);
    RunningSumPrecision::Residue residue;
    bool firstPowers = false;
    FirstPowerWatch watch;
    // The sum of |y| over the window's values, after a repair.
    auto magnitude = [&](std::size_t end) {
        watch = RunningSumPrecision::Replayed(FirstPowerWatch{}, end + 1 - span, end + 1,
                                              [&](FirstPowerWatch& replayed, std::size_t j) {
                                                  replayed.Add(std::isnan(values[j]) ? 0.0 : values[j]);
                                              });
    };
    int64_t inverseOf = -1;
    double inverse = NaN;
    // Row `row` with the rule asked at its removal.
    auto weighed = [&](std::size_t row) __attribute__((always_inline)) {
        double leaving = values[row - span];
        double square = leaving * leaving;
        step(row, leaving, square);
        if (firstPowers) [[unlikely]] {
            watch.Remove(std::isnan(leaving) ? 0.0 : leaving);
            watch.Add(std::isnan(values[row]) ? 0.0 : values[row]);
        }
        if (!std::isnan(leaving)) {
            const double measured = residue.Leave(square);
            // The inverse changes only where a NaN enters or leaves.
            if (s.Valid != inverseOf) [[unlikely]] {
                inverseOf = s.Valid;
                inverse = InverseCount(inverseOf);
            }
            const bool clear = !beyond.Any() & !firstPowers
                & RemovalClear(rule, measured, leaving, square, s.Sy, s.Syy, inverse);
            if (!clear) [[unlikely]] {
                if (!firstPowers && !SquareHolds(leaving, square)) {
                    firstPowers = true;
                    magnitude(row);
                }
                bool lost = !beyond.Any()
                    && rule.SecondMomentRemovalLost(measured, SquaredDeviations(s.Sy, s.Syy, s.Valid), s.Syy)
                    && (s.Valid > 0 || !ResidueCarried(rule, values, row, measured, [](double v) { return v * v; }));
                lost = (firstPowers && !beyond.Any() && watch.Lost(rule, leaving)) || lost;
                if (beyond.Any() && beyond.Leave(std::fabs(leaving) > range)) {
                    lost = true;
                }
                if (lost) {
                    s = RebuildRegressionSums(values, row + 1 - span, row, x, xx);
                    residue.Rebuilt();
                    if (firstPowers) {
                        magnitude(row);
                    }
                }
            }
        }
        out[row] = result(row);
    };
    UnderflowingRows underflowing(values);
    // Where a NaN enters: a block without one, in a window without one, takes the steady step.
    NanRows entering(values);
    // Heavy tails (Student's t returns, fractional volumes) pass the Block test from windows of a
    // few hundred rows on; at 60 rows, volumes fail it as often as they pass.
    ClearanceChoice<true> clearanceChoice(span >= 128);
    WalkClearedBlocks(
        row, n, [&]() { return span >= 2 && !beyond.Any() && !firstPowers; },
        [&](std::size_t from, std::size_t to) {
            if (!underflowing.NoneIn(from - span, to - span)) {
                return false;
            }
            const bool steady = nanSlots == 0 && entering.NoneIn(from, to) && s.Steady(x, xx);
            return clearanceChoice.Cleared([&](auto test) {
                RegressionState state{s, nanSlots, residue.Largest()};
                const Clearance clearance = steady
                    ? ClearedRegressionRows<Kind, decltype(test)::value, true>(rule, values, span, x, xx, from, to,
                                                                               state, out)
                    : ClearedRegressionRows<Kind, decltype(test)::value, false>(rule, values, span, x, xx, from, to,
                                                                                state, out);
                if (clearance != Clearance::None) {
                    s = state.Sums;
                    nanSlots = state.NanSlots;
                    residue.Leave(state.Measured);
                }
                return clearance;
            });
        },
        [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
            for (std::size_t r = from; r < to; ++r) {
                weighed(r);
            }
        });
}

} // namespace

void RegressionWalk::RollingInto(RollingOps::Values values, int32_t window, Result kind, double* out) noexcept
{
    switch (kind) {
    case Result::Slope:
        RollingRegressionInto<Result::Slope>(values, window, out);
        break;
    case Result::Rsquare:
        RollingRegressionInto<Result::Rsquare>(values, window, out);
        break;
    case Result::Resi:
        RollingRegressionInto<Result::Resi>(values, window, out);
        break;
    }
}

void RegressionWalk::ExpandingInto(RollingOps::Values values, Result kind, double* out) noexcept
{
    const std::size_t n = values.size();
    RegressionSums s;
    int64_t nanRows = 0;
    for (std::size_t row = 0; row < n; ++row) {
        double x = static_cast<double>(row + 1);
        double v = values[row];
        if (std::isnan(v)) {
            ++nanRows;
        } else {
            s.Sx += x;
            s.Sxx += x * x;
            s.Sy += v;
            s.Sxy += x * v;
            s.Syy += v * v;
        }
        double m = static_cast<double>(static_cast<int64_t>(row + 1) - nanRows);
        out[row] = RegressionValue(s, m, x, v, kind);
    }
}

} // namespace Lumo::Factor::Core::Internal
