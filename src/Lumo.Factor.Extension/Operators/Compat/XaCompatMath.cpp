#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"

#include "Platform/CorrelationMath.h"
#include "Platform/Exceptions.h"
#include "Platform/InstructionSetClones.h"
#include "Platform/RunningSumPrecision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace Lumo::Factor::Extension::Operators {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// 2^-52: the spread below which a window counts as constant for the moments.
constexpr double Epsilon = 2.220446049250313e-16;

bool IsValid(double value) noexcept
{
    return !std::isnan(value);
}

using Precision = Platform::RunningSumPrecision;

// The term a row puts into each kind of running sums, +0 for a row without one: |v| of every
// value but NaN (the compensated sums), |v| of the finite values (a plain sum of the finite
// values, the infinities counted apart), v² of every value but NaN (the running moments). In
// the first two a value beyond RangeOfPower(1) counts as an infinite term: the sums of fewer
// than 2^31 values within it stay finite, so that only a window with an infinite term may hold
// sums that are not.
constexpr double Range = Precision::RangeOfPower(1);

double Magnitude(double v) noexcept
{
    const double magnitude = std::fabs(v);
    return magnitude <= Range ? magnitude : (IsValid(v) ? Infinity : 0.0);
}

double FiniteMagnitude(double v) noexcept
{
    const double magnitude = std::fabs(v);
    return magnitude <= Range ? magnitude : (std::isfinite(v) ? Infinity : 0.0);
}

double Square(double v) noexcept
{
    return IsValid(v) ? v * v : 0.0;
}

// The precision rule for the removal of a term `leaving` from a window whose remaining rows are
// first .. end - 1: the remaining magnitude is the sum of their terms in row order from +0. The
// sum only grows and the rule holds less as it grows, so the answer is settled as soon as the
// rule no longer holds: a window is read no further than its first value of the leaving term's
// size.
//
// The work this adds is bounded on any input. A removal reads a row only while every term
// before it in the window is below 1 / ratio (at most 2^-16) times the leaving one, and
// rebuilds its state only when every other term of its window is; so the removals that read
// one row, like those that rebuild within any window's span of rows, have terms that fall by
// 2^16 from each to the next, and doubles (or their squares) hold at most 131 such steps. Each
// row is read at most 131 times by the rule, and rebuilds add at most 131 rows per row walked
// on average, whatever the window.
template <class Term>
[[gnu::noinline]] bool LostOnRemoval(const Precision& rule, double leaving, XaCompatMath::Values values,
                                     std::size_t first, std::size_t end, Term term) noexcept
{
    double remaining = 0.0;
    for (std::size_t j = first; rule.LostOnRemoval(leaving, remaining); ++j) {
        if (j == end) {
            return true;
        }
        remaining += term(values[j]);
    }
    return false;
}

void CountEqualRun(double value, int64_t& run, double& previous) noexcept
{
    run = value == previous ? run + 1 : 1;
    previous = value;
}

// The state that a fresh start at row first reaches after adding rows first .. last - 1. The
// replays read the rows through their pointer alone: a span held whole stays an argument of the
// call, which moves the registers of the walks around it (the sums' walk 5% slower).
template <class State, class Add>
[[gnu::noinline]] State Restarted(XaCompatMath::Values values, std::size_t first, std::size_t last, Add add) noexcept
{
    State state;
    state.Previous = values[first];
    return Precision::Replayed(state, first, last, [add, rows = values.data()](State& replayed, std::size_t j) {
        add(rows[j], replayed);
    });
}

// The state that the walk's steps reach from an empty one over rows first .. last - 1.
[[gnu::noinline]] XaCompatMath::RawWindowState RestartedRawWindow(XaCompatMath::Values values, std::size_t first,
                                                                 std::size_t last) noexcept
{
    return Precision::Replayed(XaCompatMath::RawWindowState{}, first, last,
                               [rows = values.data()](XaCompatMath::RawWindowState& state, std::size_t j) {
                                   XaCompatMath::AddRawWindowValue(rows[j], state);
                               });
}

// The magnitude of rows first .. last - 1 (the sum of their terms in row order from +0, which
// cannot cancel) and the last of them whose term is infinite, 0 for none (a window that a
// value has left never holds row 0).
struct WindowMagnitude {
    double Sum = 0.0;
    std::size_t LastInfinite = 0;
};

template <class Term>
[[gnu::noinline]] WindowMagnitude MagnitudeOf(XaCompatMath::Values values, std::size_t first, std::size_t last,
                                              Term term) noexcept
{
    WindowMagnitude magnitude;
    for (std::size_t j = first; j < last; ++j) {
        const double t = term(values[j]);
        magnitude.Sum += t;
        magnitude.LastInfinite = std::isinf(t) ? j : magnitude.LastInfinite;
    }
    return magnitude;
}

// True when sums whose window holds nothing of any magnitude may keep the residue of a removal
// measured as `measured`: the next nonzero term after row `row`, if any, carries it (the rule
// holds with that term alone as what remains).
template <class Term>
[[gnu::noinline]] bool ResidueCarried(const Precision& rule, XaCompatMath::Values values, std::size_t row,
                                      double measured, Term term) noexcept
{
    for (std::size_t j = row + 1; j < values.size(); ++j) {
        const double next = term(values[j]);
        if (next > 0.0) {
            return !rule.LostOnRemoval(measured, next);
        }
    }
    return true;
}

// A value entering or leaving a compensated sum whose every step is exact
// (RunningSumPrecision::IntegersWithin, the infinities summed): the
// plain sum has the compensated one's bits.
template <class State>
void AddExactly(double value, State& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    ++state.Count;
    state.Sum += value;
    CountEqualRun(value, state.EqualRun, state.Previous);
    if constexpr (requires { state.Negatives; }) {
        state.Negatives += static_cast<int64_t>(std::bit_cast<uint64_t>(value) >> 63);
    }
}

template <class State>
void RemoveExactly(double value, State& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    --state.Count;
    state.Sum -= value;
    if constexpr (requires { state.Negatives; }) {
        state.Negatives -= static_cast<int64_t>(std::bit_cast<uint64_t>(value) >> 63);
    }
}

// The compensated sums and means: pandas' arithmetic, which takes every value but NaN (an
// infinity included, after which its sums are NaN until they are replayed) and removes the
// row that leaves before it adds the new one. The state of an empty window is a fresh one
// whose equal run starts at the window's first row. While a window holds nothing but zeros the
// result is its equal run's, which shows no residue.
template <class State, class Add, class Remove>
struct CompensatedSteps {
    Add Enter;
    Remove Leave;

    static constexpr bool ResidueHiddenByZeros = true;

    static double Term(double v) noexcept { return Magnitude(v); }

    // A row's part in the stand-in for the window's magnitude: |v|, +0 for NaN (an infinity or a
    // value beyond the range stands for more than the magnitude, but the sums that hold one are
    // not finite until it has left and they are replayed).
    static double StandInTerm(double v) noexcept { return IsValid(v) ? std::fabs(v) : 0.0; }

    // |sum|, NaN while it is not finite: at most the window's magnitude, within its rounding.
    static double SumMagnitude(const State& state) noexcept
    {
        return std::fabs(state.Sum + (state.Sum - state.Sum));
    }

    // The quiet test's stand-in: the newest rows' alone, since |sum| is read in the middle of
    // the compensated steps' latency.
    static double QuietStandIn(double newest, const State&) noexcept { return newest; }

    void Step(double leaving, double entering, State& state) const noexcept
    {
        Leave(leaving, state);
        Enter(entering, state);
    }

    // The step, and the entering row's stand-in term, taken on the addition's own branch.
    double StepWithStandIn(double leaving, double entering, State& state) const noexcept
    {
        Leave(leaving, state);
        if (!IsValid(entering)) {
            return 0.0;
        }
        Enter(entering, state);
        return std::fabs(entering);
    }

    static void StepExactly(double leaving, double entering, State& state) noexcept
    {
        RemoveExactly(leaving, state);
        AddExactly(entering, state);
    }

    State Replayed(XaCompatMath::Values values, std::size_t first, std::size_t last) const noexcept
    {
        return Restarted<State>(values, first, last, Enter);
    }
};

// The skip-NaN windows: a plain sum of the finite values, the infinities counted apart, which
// adds the new row before it removes the one that leaves. Its result is its sum, which shows
// any residue.
struct RawWindowSteps {
    static constexpr bool ResidueHiddenByZeros = false;

    static double Term(double v) noexcept { return FiniteMagnitude(v); }

    static double StandInTerm(double v) noexcept { return std::isfinite(v) ? std::fabs(v) : 0.0; }

    static double SumMagnitude(const XaCompatMath::RawWindowState& state) noexcept
    {
        return std::fabs(state.Sum + (state.Sum - state.Sum));
    }

    // The quiet test's stand-in: the newest rows' and |sum|, which also clears the windows whose
    // newest rows are zeros (a condition's products).
    static double QuietStandIn(double newest, const XaCompatMath::RawWindowState& state) noexcept
    {
        return std::max(newest, SumMagnitude(state));
    }

    static void Enter(double entering, XaCompatMath::RawWindowState& state) noexcept
    {
        XaCompatMath::AddRawWindowValue(entering, state);
    }

    static void Step(double leaving, double entering, XaCompatMath::RawWindowState& state) noexcept
    {
        XaCompatMath::AddRawWindowValue(entering, state);
        XaCompatMath::RemoveRawWindowValue(leaving, state);
    }

    static double StepWithStandIn(double leaving, double entering, XaCompatMath::RawWindowState& state) noexcept
    {
        Step(leaving, entering, state);
        return StandInTerm(entering);
    }

    static void StepExactly(double leaving, double entering, XaCompatMath::RawWindowState& state) noexcept
    {
        Step(leaving, entering, state);
    }

    static XaCompatMath::RawWindowState Replayed(XaCompatMath::Values values, std::size_t first,
                                                 std::size_t last) noexcept
    {
        return RestartedRawWindow(values, first, last);
    }
};

// The largest of `largest` and the stand-in terms of rows first .. last - 1.
template <class Steps>
double LargestStandIn(XaCompatMath::Values values, std::size_t first, std::size_t last, double largest) noexcept
{
    for (std::size_t j = first; j < last; ++j) {
        largest = std::max(largest, Steps::StandInTerm(values[j]));
    }
    return largest;
}

// Rows from `i` of a walk while no removal needs the rule's attention: the measured term (the
// residue, which takes in each leaving row's term) is at most the loss ratio times a stand-in
// for the magnitude of the rows that stay, so that the removal is not lossy. The stand-in is
// the larger |v| of the newest two rows (the newest alone in a window of one row), with |sum|
// for the skip-NaN windows (QuietStandIn); where that does not clear a removal, the newest
// eight rows and |sum| are asked. It is read from the values, beside the compensated sums'
// steps, whose latency is all their time: |sum|, read in the middle of those steps, cost them
// about a tenth of their time. Returns the first row whose removal does not pass (after its
// step and result), or n.
template <bool Single, class State, class Steps, class Calc>
[[gnu::always_inline]] inline std::size_t QuietRows(XaCompatMath::Values values, std::size_t rows, std::size_t i,
                                                    const Steps& steps, Calc calc, double ratio,
                                                    Precision::Residue& residue, State& state, double* out) noexcept
{
    constexpr std::size_t Newest = 8;
    const std::size_t reach = std::min(rows, Newest);
    double before = Single ? 0.0 : Steps::StandInTerm(values[i - 1]);
    for (; i < values.size(); ++i) {
        const double leaving = values[i - rows];
        const double entering = steps.StepWithStandIn(leaving, values[i], state);
        out[i] = calc(state);
        const double standIn = std::max(entering, before);
        if constexpr (!Single) {
            before = entering;
        }
        const double measured = residue.Leave(Steps::Term(leaving));
        if (measured > ratio * Steps::QuietStandIn(standIn, state)) [[unlikely]] {
            const double newest = LargestStandIn<Steps>(values, i + 1 - reach, i + 1, 0.0);
            if (measured > ratio * std::max(newest, Steps::SumMagnitude(state))) {
                return i;
            }
        }
    }
    return i;
}

// Rows 0..n-1 of running window sums with the window [max(0, i - rows + 1), i] (rows >= 1),
// under the precision rule (Platform::RunningSumPrecision): a removal is measured by the
// residue, the largest term that left since the sums were last replayed; where that exceeds
// the loss ratio times the remaining magnitude (the sum of the window's terms), the sums are
// replayed from the window's rows. Steps says how a row enters and leaves and what its terms
// are.
//
// The walk keeps no magnitude while the quiet test clears its removals: QuietRows clears nearly
// every removal of prices, volumes and returns with one comparison. Past one it does not clear, the
// magnitude is summed from the window's rows and decides; it then runs beside the sums for a window
// length, and for as long as the newest row's |v| and |sum| do not clear the residue (a window of
// zeros that carries one, or an infinite term that waits to leave). While the window holds an
// infinite term its sums are not finite and the rule waits for the last one to leave. A window
// whose magnitude is 0 keeps the residue where its result does not show it and the next nonzero
// term carries it (a halted price's returns, a suspension), as pandas keeps it, and is replayed
// otherwise.
//
// The work stays linear whatever the input: the replays as RunningSumPrecision argues; the
// magnitude is summed at most once a window length outside the replays; a window holding an
// infinite term is summed once per such term that was its last; a window left without magnitude
// reads ahead to the next nonzero term once.
template <class State, class Steps, class Calc>
[[gnu::always_inline]] inline void WatchedWalk(XaCompatMath::Values values, std::size_t rows, const Steps& steps,
                                               Calc calc, double* out) noexcept
{
    const std::size_t n = values.size();
    if (n == 0) {
        return;
    }
    State state = steps.Replayed(values, 0, 0);
    const std::size_t first = std::min(rows, n);
    for (std::size_t i = 0; i < first; ++i) {
        steps.Enter(values[i], state);
        out[i] = calc(state);
    }
    if (first == n) {
        return;
    }
    // Integers whose window sums stay within 2^53 (counts, signs, 0/1 signals, most volumes) are
    // summed exactly: nothing to watch.
    if (Precision::IntegersWithin(values, 0x1p53 / static_cast<double>(first + 1),
                                  Precision::Infinities::Summed)) {
        for (std::size_t i = first; i < n; ++i) {
            Steps::StepExactly(values[i - rows], values[i], state);
            out[i] = calc(state);
        }
        return;
    }
    const Precision rule(rows);
    Precision::Residue residue;
    // The window's magnitude where it was last summed, and from there on while it runs.
    double magnitude = 0.0;
    // The last row known to hold an infinite term.
    std::size_t held = 0;
    const auto term = [](double v) { return Steps::Term(v); };
    // Past a removal of row k measured as `measured` that the test at hand did not clear.
    const auto settle = [&](std::size_t k, std::size_t i, double measured) {
        if (held > k) {
            magnitude = Infinity;
            return;
        }
        const WindowMagnitude window = MagnitudeOf(values, k + 1, i + 1, term);
        held = window.LastInfinite;
        magnitude = window.Sum;
        if (!rule.LostOnRemoval(measured, magnitude) ||
            (Steps::ResidueHiddenByZeros && magnitude == 0.0 && ResidueCarried(rule, values, i, measured, term))) {
            return;
        }
        state = steps.Replayed(values, k + 1, i + 1);
        residue.Rebuilt();
    };
    std::size_t i = first;
    while (true) {
        i = rows == 1 ? QuietRows<true>(values, rows, i, steps, calc, rule.Ratio(), residue, state, out)
                      : QuietRows<false>(values, rows, i, steps, calc, rule.Ratio(), residue, state, out);
        if (i == n) {
            return;
        }
        settle(i - rows, i, residue.Largest());
        out[i] = calc(state);
        const std::size_t until = i + rows;
        const auto carried = [&] {
            const double standIn = std::max(Steps::StandInTerm(values[i - 1]), Steps::SumMagnitude(state));
            return rule.LostOnRemoval(residue.Largest(), standIn);
        };
        for (++i; i < n && (i < until || carried()); ++i) {
            const std::size_t k = i - rows;
            const double leaving = term(values[k]);
            steps.Step(values[k], values[i], state);
            magnitude = magnitude + term(values[i]) - leaving;
            const double measured = residue.Leave(leaving);
            if ((leaving > 0.0) & rule.LostOnRemoval(measured, magnitude)) [[unlikely]] {
                settle(k, i, measured);
            }
            out[i] = calc(state);
        }
        if (i == n) {
            return;
        }
    }
}

// The compensated walks: a window of one row starts afresh on every row, as pandas' does (no
// row in common with the previous window); so does a window of none, which no operator asks for.
template <class State, class Add, class Remove, class Calc>
[[gnu::always_inline]] inline void CompensatedWalk(XaCompatMath::Values values, std::size_t rows, Add add,
                                                   Remove remove, Calc calc, double* out) noexcept
{
    if (rows <= 1) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            State state;
            state.Previous = values[i];
            add(values[i], state);
            out[i] = calc(state);
        }
        return;
    }
    WatchedWalk<State>(values, rows, CompensatedSteps<State, Add, Remove>{add, remove}, calc, out);
}

// The walks themselves, nearly all of their kernels' work. The skip-NaN walks are built for two
// instruction sets (Platform/InstructionSetClones.h); the compensated ones gain nothing there.
void SumWalk(XaCompatMath::Values values, std::size_t rows, int32_t minimumCount, double* out) noexcept
{
    using State = XaCompatMath::SumState;
    CompensatedWalk<State>(
        values, rows, [](double v, State& s) { XaCompatMath::AddSum(v, s); },
        [](double v, State& s) { XaCompatMath::RemoveSum(v, s); },
        [minimumCount](const State& s) { return XaCompatMath::CalcSum(minimumCount, s); }, out);
}

void MeanWalk(XaCompatMath::Values values, std::size_t rows, int32_t minimumCount, double* out) noexcept
{
    using State = XaCompatMath::MeanState;
    CompensatedWalk<State>(
        values, rows, [](double v, State& s) { XaCompatMath::AddMean(v, s); },
        [](double v, State& s) { XaCompatMath::RemoveMean(v, s); },
        [minimumCount](const State& s) { return XaCompatMath::CalcMean(minimumCount, s); }, out);
}

LUMO_INSTRUCTION_SET_CLONES void RawSumWalk(XaCompatMath::Values values, std::size_t rows, double* out) noexcept
{
    WatchedWalk<XaCompatMath::RawWindowState>(
        values, rows, RawWindowSteps{},
        [](const XaCompatMath::RawWindowState& s) { return XaCompatMath::CalcRawWindowSum(s); }, out);
}

LUMO_INSTRUCTION_SET_CLONES void RawMeanWalk(XaCompatMath::Values values, std::size_t rows, double* out) noexcept
{
    WatchedWalk<XaCompatMath::RawWindowState>(
        values, rows, RawWindowSteps{},
        [](const XaCompatMath::RawWindowState& s) { return XaCompatMath::CalcRawWindowMean(s); }, out);
}

template <class State>
void CompensatedAdd(double value, State& state) noexcept
{
    const double y = value - state.AddCompensation;
    const double t = state.Sum + y;
    state.AddCompensation = (t - state.Sum) - y;
    state.Sum = t;
}

template <class State>
void CompensatedRemove(double value, State& state) noexcept
{
    const double y = -value - state.RemoveCompensation;
    const double t = state.Sum + y;
    state.RemoveCompensation = (t - state.Sum) - y;
    state.Sum = t;
}

template <class Less>
int32_t ArgExtreme(XaCompatMath::Values values, Less better) noexcept
{
    int32_t best = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) {
            return static_cast<int32_t>(i);
        }
        if (better(values[i], values[static_cast<std::size_t>(best)])) {
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

// Sum, count and sum of |v| of the valid values: the inputs of the window moments.
struct ValidSums {
    double Sum = 0.0;
    double AbsSum = 0.0;
    int64_t Count = 0;
};

ValidSums SumValid(XaCompatMath::Values values) noexcept
{
    ValidSums sums;
    for (const double v : values) {
        if (IsValid(v)) {
            sums.Sum += v;
            sums.AbsSum += std::fabs(v);
            ++sums.Count;
        }
    }
    return sums;
}

// Sums of the second, third and fourth powers of the valid values' deviations from mean.
struct DeviationPowers {
    double Squares = 0.0;
    double Cubes = 0.0;
    double Fourths = 0.0;
};

DeviationPowers PowersAbout(XaCompatMath::Values values, double mean) noexcept
{
    DeviationPowers sums;
    for (const double v : values) {
        if (IsValid(v)) {
            const double d = v - mean;
            const double d2 = d * d;
            sums.Squares += d2;
            sums.Cubes += d * d2;
            sums.Fourths += d2 * d2;
        }
    }
    return sums;
}

// The second central moment, or nothing when the spread is lost in the rounding of the
// values' magnitude.
std::optional<double> Spread(double count, double absSum, double squares) noexcept
{
    const double m2 = squares / count;
    const double floor = absSum / count * Epsilon;
    if (m2 <= floor * floor || m2 <= 0.0) {
        return std::nullopt;
    }
    return m2;
}

void RequireWindow(int32_t window)
{
    if (window < 1) {
        throw Platform::ArgumentOutOfRangeException("window", "window must be > 0.");
    }
}

// The skip-NaN windows, walk being RawSumWalk or RawMeanWalk.
template <class Walk>
XaCompatMath::Array RawWindowWalk(XaCompatMath::Values values, int32_t window, Walk walk)
{
    RequireWindow(window);
    const auto rows = static_cast<std::size_t>(window);
    return XaCompatMath::Array::Build(values.size(), [&](double* out) { walk(values, rows, out); });
}

void RequireSameLength(XaCompatMath::Values x, XaCompatMath::Values y)
{
    if (x.size() != y.size()) {
        throw Platform::ArgumentException("x/y lengths must match.");
    }
}

// The five running passes that covariance and correlation share.
struct PairwiseMeans {
    XaCompatMath::Array X;
    XaCompatMath::Array Y;
    XaCompatMath::Array MeanX;
    XaCompatMath::Array MeanY;
    XaCompatMath::Array Covariance;
};

PairwiseMeans PairwiseCovariance(XaCompatMath::Values x, XaCompatMath::Values y, int32_t window,
                                 int32_t minimumCount, int32_t ddof)
{
    RequireSameLength(x, y);
    const std::size_t n = x.size();
    // Written once here and read by the running passes: no zeroing, no copies.
    const auto buffer = [n] { return std::make_shared_for_overwrite<double[]>(n == 0 ? 1 : n); };
    const std::shared_ptr<double[]> xs = buffer();
    const std::shared_ptr<double[]> ys = buffer();
    const std::shared_ptr<double[]> xys = buffer();
    const std::shared_ptr<double[]> mask = buffer();
    XaCompatMath::PreparePairwiseRollingInputs(x, y, {xs.get(), n}, {ys.get(), n}, {xys.get(), n}, {mask.get(), n});
    PairwiseMeans result;
    result.X = XaCompatMath::Array::Adopt(xs, n);
    result.Y = XaCompatMath::Array::Adopt(ys, n);
    result.MeanX = XaCompatMath::RollingMeanLikePandas(result.X.span(), window, minimumCount);
    result.MeanY = XaCompatMath::RollingMeanLikePandas(result.Y.span(), window, minimumCount);
    const XaCompatMath::Array meanXy = XaCompatMath::RollingMeanLikePandas({xys.get(), n}, window, minimumCount);
    const XaCompatMath::Array counts = XaCompatMath::RollingSumLikePandas({mask.get(), n}, window, 0);
    result.Covariance = XaCompatMath::Array::Build(n, [&](double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            const double c = counts[i];
            out[i] = (meanXy[i] - result.MeanX[i] * result.MeanY[i]) * (c / (c - ddof));
        }
    });
    return result;
}

} // namespace

double XaCompatMath::NormalizeRollingValue(double value) noexcept
{
    return std::isfinite(value) ? value : NaN;
}

double XaCompatMath::SqrtLikePandas(double value) noexcept
{
    if (std::isnan(value)) {
        return NaN;
    }
    return value < 0.0 ? 0.0 : std::sqrt(value);
}

XaCompatMath::Array XaCompatMath::StdFromVarianceLikePandas(Values variances)
{
    return Array::Build(variances.size(), [&](double* out) {
        for (std::size_t i = 0; i < variances.size(); ++i) {
            out[i] = SqrtLikePandas(variances[i]);
        }
    });
}

XaCompatMath::Array XaCompatMath::MaterializeNormalizedRollingSeries(const Core::FactorSeries& series, int32_t n)
{
    const Array values = series.ToDoubleArray();
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    return Array::Build(count, [&](double* out) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = i < values.size() ? NormalizeRollingValue(values[i]) : NaN;
        }
    });
}

bool XaCompatMath::TryDetectStaticSequence(Values values, int32_t& length) noexcept
{
    length = 0;
    if (values.empty()) {
        return false;
    }
    std::size_t k = 0;
    while (k < values.size() && !std::isnan(values[k])) {
        ++k;
    }
    if (k < 2 || k > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    for (std::size_t j = k; j < values.size(); ++j) {
        if (IsValid(values[j])) {
            return false;
        }
    }
    for (std::size_t j = 0; j < k; ++j) {
        if (std::fabs(values[j] - static_cast<double>(j + 1)) > 1e-12) {
            return false;
        }
    }
    length = static_cast<int32_t>(k);
    return true;
}

double XaCompatMath::MeanOmitNaN(Values values) noexcept
{
    const ValidSums sums = SumValid(values);
    return sums.Count == 0 ? NaN : sums.Sum / static_cast<double>(sums.Count);
}

XaCompatMath::Array XaCompatMath::RollingMeanLikePandas(Values values, int32_t window, int32_t minimumCount)
{
    const auto rows = static_cast<std::size_t>(window);
    return Array::Build(values.size(), [&](double* out) { MeanWalk(values, rows, minimumCount, out); });
}

XaCompatMath::Array XaCompatMath::RollingSumLikePandas(Values values, int32_t window, int32_t minimumCount)
{
    const auto rows = static_cast<std::size_t>(window);
    return Array::Build(values.size(), [&](double* out) { SumWalk(values, rows, minimumCount, out); });
}

// The running moments keep the rounding of a value's square in their sum of squared deviations
// after the value has left (a value of 1e12 among values near 1 leaves a variance of -1e5 or
// 3e7 where it is 1e-4; a price of 1e7 among prices near 1e4 that move by 10 leaves it 0.1%
// off; one whose square overflows leaves NaN), and the rounding of the value itself in their
// mean's compensations, also across a window that empties. So after each row's step the
// removal is measured (RunningSumPrecision, the rule of a second moment) against what the state
// holds of the window's rows: its sum of squared deviations, and its squares, that sum plus
// count * mean². The state at hand makes the rule a few operations in the shadow of the
// update's division, and on ordinary data its branch is almost never taken (at a window of two
// rows, whose values may lie within 2^-10 of the largest that left: 2 rows in 1,000 of normal
// returns). A state that is not finite (a square beyond the double range or an infinity passed
// through it) tells nothing of the window: then its rows are read instead, their squares
// against the leaving one, which hold an overflow for as long as the window holds its cause. A
// loss builds the state afresh from the window's rows.
//
// The rebuilds stay linear in the rows (RunningSumPrecision), and the reading of rows whose
// state is not finite is bounded as the first powers' (LostOnRemoval above).
namespace {

// Whether the removal measured after the row's step took the state's precision with it: the
// largest square that left since the last rebuild, beyond the state's squares (never lossy
// below them) and then beyond the loss ratio times its second-moment magnitude.
bool MomentsLost(const Precision& rule, double leavingSquare, const XaCompatMath::VarState& s,
                 Precision::Residue& residue) noexcept
{
    const double squares = s.SumSquaredDeviations + s.Count * s.Mean * s.Mean;
    // An overflowed state tells nothing of what remains in it: NaN.
    const double known = squares + (squares - squares);
    return rule.SecondMomentRemovalLost(residue.Leave(leavingSquare), s.SumSquaredDeviations, known);
}

// Past MomentsLost: a finite state lost its precision; one that is not finite has, once the
// window's rows after the leaving one no longer hold the overflow (their squares are finite).
// The state is not handed over: a reference to it would keep it in memory on every row.
[[gnu::noinline]] bool WindowLost(const Precision& rule, XaCompatMath::Values values, std::size_t k, std::size_t i,
                                  bool finite) noexcept
{
    return finite || LostOnRemoval(rule, Square(values[k]), values, k + 1, i + 1, Square);
}

// The walk itself, nearly all of the kernel's work and two fused products a row: built for two
// instruction sets (Platform/InstructionSetClones.h).
LUMO_INSTRUCTION_SET_CLONES void VarianceWalk(XaCompatMath::Values values, std::size_t rows, int32_t minimum,
                                              int32_t ddof, double* out) noexcept
{
    using VarState = XaCompatMath::VarState;
    VarState state;
    const Precision rule(rows);
    Precision::Residue residue;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 0 || rows == 1) {
            state = VarState{};
            state.Previous = values[i];
            XaCompatMath::AddVar(values[i], state);
        } else if (i < rows) {
            XaCompatMath::AddVar(values[i], state);
        } else {
            const std::size_t k = i - rows;
            XaCompatMath::RemoveVar(values[k], state);
            XaCompatMath::AddVar(values[i], state);
            if (MomentsLost(rule, Square(values[k]), state, residue) &&
                WindowLost(rule, values, k, i,
                           std::isfinite(state.SumSquaredDeviations + state.Count * state.Mean * state.Mean)))
                [[unlikely]] {
                state = Restarted<VarState>(values, k + 1, i + 1,
                                            [](double v, VarState& s) { XaCompatMath::AddVar(v, s); });
                residue.Rebuilt();
            }
        }
        out[i] = XaCompatMath::CalcVar(minimum, ddof, state);
    }
}

} // namespace

XaCompatMath::Array XaCompatMath::RollingVarLikePandas(Values values, int32_t window, int32_t minimumCount,
                                                       int32_t ddof)
{
    const int32_t minimum = std::max(minimumCount, 1);
    const auto rows = static_cast<std::size_t>(window);
    return Array::Build(values.size(), [&](double* out) { VarianceWalk(values, rows, minimum, ddof, out); });
}

XaCompatMath::Array XaCompatMath::RollingCovLikePandas(Values x, Values y, int32_t window, int32_t minimumCount,
                                                       int32_t ddof)
{
    return PairwiseCovariance(x, y, window, minimumCount, ddof).Covariance;
}

XaCompatMath::Array XaCompatMath::RollingCorrLikePandas(Values x, Values y, int32_t window, int32_t minimumCount,
                                                        int32_t ddof)
{
    const PairwiseMeans pairs = PairwiseCovariance(x, y, window, minimumCount, ddof);
    const Array varX = RollingVarLikePandas(pairs.X.span(), window, minimumCount, ddof);
    const Array varY = RollingVarLikePandas(pairs.Y.span(), window, minimumCount, ddof);
    return Array::Build(x.size(), [&](double* out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            // A side that is constant over the window has no correlation. Its variance is exactly
            // 0 (equal-run rule) while the covariance may keep a rounding residue, which would
            // otherwise turn into an infinite correlation. Two positive variances whose product
            // leaves the double range still give their correlation; variances that overflow
            // (values beyond about 1e150) or are subnormal leave NaN.
            const double root = Platform::CorrelationMath::RootOfProduct(varX[i], varY[i]);
            out[i] = root <= 0.0 ? NaN : Platform::CorrelationMath::Bounded(pairs.Covariance[i] / root);
        }
    });
}

void XaCompatMath::PreparePairwiseRollingInputs(Values x, Values y, std::span<double> xOut, std::span<double> yOut,
                                                std::span<double> xyOut, std::span<double> mask) noexcept
{
    for (std::size_t i = 0; i < x.size(); ++i) {
        double a = NormalizeRollingValue(x[i]);
        double b = NormalizeRollingValue(y[i]);
        if (std::isnan(a) || std::isnan(b)) {
            a = NaN;
            b = NaN;
            mask[i] = 0.0;
        } else {
            mask[i] = 1.0;
        }
        xOut[i] = a;
        yOut[i] = b;
        xyOut[i] = b * a;
    }
}

void XaCompatMath::AddSum(double value, SumState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    ++state.Count;
    CompensatedAdd(value, state);
    CountEqualRun(value, state.EqualRun, state.Previous);
}

void XaCompatMath::RemoveSum(double value, SumState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    --state.Count;
    CompensatedRemove(value, state);
}

double XaCompatMath::CalcSum(int32_t minimumCount, const SumState& state) noexcept
{
    if (state.Count == 0 && minimumCount == 0) {
        return 0.0;
    }
    if (state.Count < minimumCount) {
        return NaN;
    }
    if (state.EqualRun >= state.Count) {
        return state.Previous * static_cast<double>(state.Count);
    }
    return state.Sum;
}

// The sign bit counted without a branch: on returns it changes from row to row.
void XaCompatMath::AddMean(double value, MeanState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    AddSum(value, state);
    state.Negatives += static_cast<int64_t>(std::bit_cast<uint64_t>(value) >> 63);
}

void XaCompatMath::RemoveMean(double value, MeanState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    RemoveSum(value, state);
    state.Negatives -= static_cast<int64_t>(std::bit_cast<uint64_t>(value) >> 63);
}

double XaCompatMath::CalcMean(int32_t minimumCount, const MeanState& state) noexcept
{
    if (state.Count < std::max<int64_t>(minimumCount, 1)) {
        return NaN;
    }
    if (state.EqualRun >= state.Count) {
        return state.Previous;
    }
    const double r = state.Sum / static_cast<double>(state.Count);
    if ((state.Negatives == 0 && r < 0.0) || (state.Negatives == state.Count && r > 0.0)) {
        return 0.0;
    }
    return r;
}

void XaCompatMath::AddVar(double value, VarState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    state.Count += 1.0;
    CountEqualRun(value, state.EqualRun, state.Previous);
    const double previousMean = state.Mean - state.AddCompensation;
    const double y = value - state.AddCompensation;
    const double t = y - state.Mean;
    state.AddCompensation = (state.Mean + t) - y;
    state.Mean = state.Count != 0.0 ? state.Mean + t / state.Count : 0.0;
    state.SumSquaredDeviations = std::fma(value - previousMean, value - state.Mean, state.SumSquaredDeviations);
}

void XaCompatMath::RemoveVar(double value, VarState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    state.Count -= 1.0;
    if (state.Count == 0.0) {
        state.Mean = 0.0;
        state.SumSquaredDeviations = 0.0;
        return;
    }
    const double previousMean = state.Mean - state.RemoveCompensation;
    const double y = value - state.RemoveCompensation;
    const double t = y - state.Mean;
    state.RemoveCompensation = (state.Mean + t) - y;
    state.Mean = state.Mean - t / state.Count;
    state.SumSquaredDeviations = std::fma(-(value - previousMean), value - state.Mean, state.SumSquaredDeviations);
}

double XaCompatMath::CalcVar(int32_t minimumCount, int32_t ddof, const VarState& state) noexcept
{
    if (!(state.Count >= minimumCount && state.Count > ddof)) {
        return NaN;
    }
    if (state.Count == 1.0 || static_cast<double>(state.EqualRun) >= state.Count) {
        return 0.0;
    }
    return state.SumSquaredDeviations / (state.Count - ddof);
}

XaCompatMath::Array XaCompatMath::EwmAdjustTrue(Values values, double alpha)
{
    if (std::isnan(alpha) || alpha <= 0.0 || alpha > 1.0) {
        throw Platform::ArgumentOutOfRangeException("alpha", "alpha must be in (0, 1].");
    }
    return Array::Build(values.size(), [&](double* out) {
        if (values.empty()) {
            return;
        }
        const double decay = 1.0 - alpha;
        double weighted = values[0];
        double oldWeight = 1.0;
        out[0] = IsValid(weighted) ? weighted : NaN;
        for (std::size_t i = 1; i < values.size(); ++i) {
            const double v = values[i];
            if (IsValid(weighted)) {
                oldWeight = oldWeight * decay;
                if (IsValid(v)) {
                    if (weighted != v) {
                        weighted = std::fma(oldWeight, weighted, v) / (oldWeight + 1.0);
                    }
                    oldWeight = oldWeight + 1.0;
                }
            } else if (IsValid(v)) {
                weighted = v;
            }
            out[i] = IsValid(weighted) ? weighted : NaN;
        }
    });
}

XaCompatMath::Array XaCompatMath::EwmSpanAdjustTrue(Values values, int32_t span)
{
    if (span <= 0) {
        throw Platform::ArgumentOutOfRangeException("span", "span must be > 0.");
    }
    return EwmAdjustTrue(values, 2.0 / (static_cast<double>(span) + 1.0));
}

XaCompatMath::Array XaCompatMath::RollingSumSkipNaNPreserveInf(Values values, int32_t window)
{
    return RawWindowWalk(values, window, RawSumWalk);
}

XaCompatMath::Array XaCompatMath::RollingMeanSkipNaNPreserveInf(Values values, int32_t window)
{
    return RawWindowWalk(values, window, RawMeanWalk);
}

void XaCompatMath::AddRawWindowValue(double value, RawWindowState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    ++state.ValidCount;
    if (value == Infinity) {
        ++state.PosInfCount;
    } else if (value == -Infinity) {
        ++state.NegInfCount;
    } else {
        state.Sum += value;
    }
}

void XaCompatMath::RemoveRawWindowValue(double value, RawWindowState& state) noexcept
{
    if (!IsValid(value)) {
        return;
    }
    --state.ValidCount;
    if (value == Infinity) {
        --state.PosInfCount;
    } else if (value == -Infinity) {
        --state.NegInfCount;
    } else {
        state.Sum -= value;
    }
}

double XaCompatMath::CalcRawWindowSum(const RawWindowState& state) noexcept
{
    if (state.ValidCount <= 0 || (state.PosInfCount > 0 && state.NegInfCount > 0)) {
        return NaN;
    }
    if (state.PosInfCount > 0) {
        return Infinity;
    }
    if (state.NegInfCount > 0) {
        return -Infinity;
    }
    return state.Sum;
}

double XaCompatMath::CalcRawWindowMean(const RawWindowState& state) noexcept
{
    const double sum = CalcRawWindowSum(state);
    return std::isfinite(sum) ? sum / state.ValidCount : sum;
}

int32_t XaCompatMath::ArgMaxLikeNumpy(Values values) noexcept
{
    return ArgExtreme(values, [](double candidate, double best) { return candidate > best; });
}

int32_t XaCompatMath::ArgMinLikeNumpy(Values values) noexcept
{
    return ArgExtreme(values, [](double candidate, double best) { return candidate < best; });
}

double XaCompatMath::SampleStd(Values values) noexcept
{
    const ValidSums sums = SumValid(values);
    if (sums.Count < 2) {
        return NaN;
    }
    const double count = static_cast<double>(sums.Count);
    const double mean = sums.Sum / count;
    double squares = 0.0;
    for (const double v : values) {
        if (IsValid(v)) {
            const double d = v - mean;
            squares += d * d;
        }
    }
    return std::sqrt(squares / (count - 1.0));
}

double XaCompatMath::SkewBias(Values values) noexcept
{
    const ValidSums sums = SumValid(values);
    if (sums.Count < 3) {
        return NaN;
    }
    const double count = static_cast<double>(sums.Count);
    const DeviationPowers powers = PowersAbout(values, sums.Sum / count);
    return SkewBiasOfSums(count, sums.AbsSum, powers.Squares, powers.Cubes);
}

double XaCompatMath::KurtosisBias(Values values) noexcept
{
    const ValidSums sums = SumValid(values);
    if (sums.Count < 4) {
        return NaN;
    }
    const double count = static_cast<double>(sums.Count);
    const DeviationPowers powers = PowersAbout(values, sums.Sum / count);
    return KurtosisBiasOfSums(count, sums.AbsSum, powers.Squares, powers.Fourths);
}

double XaCompatMath::SkewBiasOfSums(double count, double absSum, double squares, double cubes) noexcept
{
    const std::optional<double> m2 = Spread(count, absSum, squares);
    return m2 ? cubes / count / std::pow(*m2, 1.5) : NaN;
}

double XaCompatMath::KurtosisBiasOfSums(double count, double absSum, double squares, double fourths) noexcept
{
    const std::optional<double> m2 = Spread(count, absSum, squares);
    return m2 ? fourths / count / (*m2 * *m2) - 3.0 : NaN;
}

double XaCompatMath::SpreadTestBound(double largestMagnitude) noexcept
{
    // The test's floor is fl(fl(absSum / n) * Epsilon) with a rounded absSum below 2 * n * m
    // (n < 2^31 values of magnitude at most m); rounding is monotonic, so the floor is at most
    // fl(2m * Epsilon) and its square at most that squared. Magnitudes whose n-fold sum could
    // overflow give no bound.
    if (!(largestMagnitude <= 0x1p900)) {
        return Infinity;
    }
    const double floor = 2.0 * largestMagnitude * Epsilon;
    return floor * floor;
}

double XaCompatMath::QuantileLinear(std::span<double> buffer, int32_t count, double q)
{
    if (count <= 0) {
        return NaN;
    }
    const std::size_t c = std::min(static_cast<std::size_t>(count), buffer.size());
    // -0 before +0: a quantile that lands on a zero then has one sign, the one the moving
    // window orders give, instead of whichever an unstable sort leaves in place.
    std::sort(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c), [](double a, double b) {
        return a < b || (a == b && std::signbit(a) && !std::signbit(b));
    });
    return QuantileLinearOfSorted(static_cast<int64_t>(c), q,
                                  [&](int64_t k) { return buffer[static_cast<std::size_t>(k)]; });
}

XaCompatMath::SlopeIntercept XaCompatMath::OlsSlopeInterceptLikeNumpy(Values y, Values x)
{
    if (x.size() != y.size()) {
        throw Platform::ArgumentException("x/y window lengths must match.");
    }
    if (x.empty()) {
        return {NaN, NaN};
    }
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double xi = std::isnan(x[i]) ? 0.0 : x[i];
        const double yi = std::isnan(y[i]) ? 0.0 : y[i];
        sx += xi;
        sy += yi;
        sxx += xi * xi;
        sxy += xi * yi;
    }
    const double n = static_cast<double>(x.size());
    const double d = sxx * n - sx * sx;
    if (std::fabs(d) > 1e-12) {
        return {(n * sxy - sx * sy) / d, (sxx * sy - sx * sxy) / d};
    }
    const double mx = sx / n;
    const double my = sy / n;
    const double scale = mx * mx + 1.0;
    return {mx * my / scale, my / scale};
}

} // namespace Lumo::Factor::Extension::Operators
