#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"

#include "Platform/CorrelationMath.h"
#include "Platform/Exceptions.h"
#include "Platform/InstructionSetClones.h"
#include "Platform/RunningSumPrecision.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
// values, the infinities counted apart), v² of every value but NaN (the running moments).
double Magnitude(double v) noexcept
{
    return IsValid(v) ? std::fabs(v) : 0.0;
}

double FiniteMagnitude(double v) noexcept
{
    return std::isfinite(v) ? std::fabs(v) : 0.0;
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
// before it in the window is below 2^-26 times the leaving one, and rebuilds its state only
// when every other term of its window is; so the removals that read one row, like those that
// rebuild within any window's span of rows, have terms that fall by 2^26 from each to the next,
// and doubles (or their squares) hold at most 82 such steps. Each row is read at most 82 times
// by the rule, and rebuilds add at most 82 rows per row walked on average, whatever the window.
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

// A test on the removal path that holds wherever the rule may. The remaining magnitude is a sum
// of non-negative terms, and a rounded sum of such terms is never below one of them: a removal
// passes the rule whatever else its window holds when its term passes it against one term of
// the rows that remain. The walks keep the latest positive term they added (`recent`, of row
// `recentRow`), which on ordinary data is the newest row's or close to it; only where that row
// has left, or its term is 2^26 times smaller than the leaving one, is the rule itself asked.
// One branch for the three tests (bitwise, not short-circuit): on a series with zeros among its
// values, a branch on the first alone would be mispredicted on every other row.
bool MayLose(const Precision& rule, double leaving, std::size_t k, double recent, std::size_t recentRow) noexcept
{
    return (leaving > 0.0) & ((recentRow <= k) | !(leaving <= rule.Ratio() * recent));
}

// The state that a fresh start at row first reaches after adding rows first .. last - 1.
template <class State, class Add>
[[gnu::noinline]] State Restarted(XaCompatMath::Values values, std::size_t first, std::size_t last, Add add) noexcept
{
    State state;
    state.Previous = values[first];
    for (std::size_t j = first; j < last; ++j) {
        add(values[j], state);
    }
    return state;
}

// Rows 0..n-1 with the window [max(0, i - rows + 1), i]: row 0 starts from a fresh state, and
// so does every row of a window of 1 (no row in common with the previous window); otherwise the
// row that left the window is removed before the new row is added. Where MayLose holds for a
// removal's term (term(v): positive for a row with one), lost(k, i) tells whether it would
// leave the state without precision; if so the state starts afresh from the window's first row
// and adds its rows instead, as a fresh start does.
template <class State, class Add, class Remove, class Calc, class Term, class Lost>
void WalkRollingWindow(XaCompatMath::Values values, std::size_t rows, Add add, Remove remove, Calc calc, Term term,
                       Lost lost, double* out) noexcept
{
    State state;
    const Precision rule(rows);
    double recent = 0.0;
    std::size_t recentRow = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 0 || rows == 1) {
            state = State{};
            state.Previous = values[i];
        } else if (i >= rows) {
            const std::size_t k = i - rows;
            if (MayLose(rule, term(values[k]), k, recent, recentRow) && lost(rule, k, i)) [[unlikely]] {
                state = Restarted<State>(values, k + 1, i, add);
            } else {
                remove(values[k], state);
            }
        }
        add(values[i], state);
        const double added = term(values[i]);
        recent = added > 0.0 ? added : recent;
        recentRow = added > 0.0 ? i : recentRow;
        out[i] = calc(state);
    }
}

// The sum and mean families keep the rounding of every finite addition and removal in their two
// compensations: once a value of any finite size has left, their sums are back within the
// rounding of the values that remain, as pandas' are, whose arithmetic these keep to the bit.
// So finite values are not checked against the rule: the test on the removal path would cost
// these plainest kernels a fifth of their time on every series, for the one input the
// compensations do not bring back (a run of values, each far beyond the next, leaving one
// window). An infinity is another matter: its addition leaves a compensation that is not a
// number, so the sum stays NaN after it has left. Only a walk whose last sum is not finite (an
// infinity entered it) is walked again, with the rule checked where an infinity leaves: against
// the sum of |v| of the window's other rows, finite once no infinity is left. Such a removal
// reads no further than the next infinity, and rebuilds only when none follows within the
// window, so that walk costs at most about three plain ones.
template <class State, class Add, class Remove, class Calc>
XaCompatMath::Array CompensatedWalk(XaCompatMath::Values values, int32_t window, Add add, Remove remove, Calc calc)
{
    const std::size_t n = values.size();
    const auto rows = static_cast<std::size_t>(window);
    return XaCompatMath::Array::Build(n, [&](double* out) {
        State state;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == 0 || rows == 1) {
                state = State{};
                state.Previous = values[i];
            } else if (i >= rows) {
                remove(values[i - rows], state);
            }
            add(values[i], state);
            out[i] = calc(state);
        }
        if (!std::isfinite(state.Sum)) {
            WalkRollingWindow<State>(
                values, rows, add, remove, calc, [](double v) { return std::isinf(v) ? Infinity : 0.0; },
                [values](const Precision& rule, std::size_t k, std::size_t row) {
                    return LostOnRemoval(rule, Infinity, values, k + 1, row, Magnitude);
                },
                out);
        }
    });
}

void CountEqualRun(double value, int64_t& run, double& previous) noexcept
{
    run = value == previous ? run + 1 : 1;
    previous = value;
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

// The state that the walk's steps reach from an empty one over rows first .. last - 1.
[[gnu::noinline]] XaCompatMath::RawWindowState RestartedRawWindow(XaCompatMath::Values values, std::size_t first,
                                                                 std::size_t last) noexcept
{
    XaCompatMath::RawWindowState state;
    for (std::size_t j = first; j < last; ++j) {
        XaCompatMath::AddRawWindowValue(values[j], state);
    }
    return state;
}

// A plain running sum of the finite values (the infinities counted apart) keeps the rounding of
// a value that passed through it after the value has left: the rule with the magnitudes of the
// finite values, against the window's rows after the leaving one (each row enters before the
// oldest leaves). When it holds, the state is built afresh from the window's rows, adding them
// in order as the walk does. calc is a lambda, which the walk inlines (a function pointer
// would cost a call on every row).
template <class Calc>
XaCompatMath::Array RawWindowWalk(XaCompatMath::Values values, int32_t window, Calc calc)
{
    RequireWindow(window);
    const auto rows = static_cast<std::size_t>(window);
    // (v - v) is +0 for a finite v and +0 + |v| is |v|; NaN for NaN and the infinities.
    const auto term = [](double v) { return (v - v) + std::fabs(v); };
    return XaCompatMath::Array::Build(values.size(), [&](double* out) {
        XaCompatMath::RawWindowState state;
        const Precision rule(rows);
        double recent = 0.0;
        std::size_t recentRow = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            XaCompatMath::AddRawWindowValue(values[i], state);
            const double added = term(values[i]);
            recent = added > 0.0 ? added : recent;
            recentRow = added > 0.0 ? i : recentRow;
            if (i >= rows) {
                const std::size_t k = i - rows;
                const double leaving = term(values[k]);
                if (MayLose(rule, leaving, k, recent, recentRow) &&
                    LostOnRemoval(rule, leaving, values, k + 1, i + 1, FiniteMagnitude)) [[unlikely]] {
                    state = RestartedRawWindow(values, k + 1, i + 1);
                } else {
                    XaCompatMath::RemoveRawWindowValue(values[k], state);
                }
            }
            out[i] = calc(state);
        }
    });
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
    return CompensatedWalk<MeanState>(
        values, window, [](double v, MeanState& s) { AddMean(v, s); }, [](double v, MeanState& s) { RemoveMean(v, s); },
        [minimumCount](const MeanState& s) { return CalcMean(minimumCount, s); });
}

XaCompatMath::Array XaCompatMath::RollingSumLikePandas(Values values, int32_t window, int32_t minimumCount)
{
    return CompensatedWalk<SumState>(
        values, window, [](double v, SumState& s) { AddSum(v, s); }, [](double v, SumState& s) { RemoveSum(v, s); },
        [minimumCount](const SumState& s) { return CalcSum(minimumCount, s); });
}

// The running moments keep the rounding of a value's square in their sum of squared deviations
// after the value has left (a value of 1e12 among values near 1 leaves a variance of -1e5 or
// 3e7 where it is 1e-4; a price of 1e7 among prices near 1e4 that move by 10 leaves it 0.1%
// off; one whose square overflows leaves NaN), and the rounding of the value itself in their
// mean's compensations, also across a window that empties. So after each row's step the
// removal is measured (RunningSumPrecision, the rule of a second moment) against what the state
// holds of the window's rows: its sum of squared deviations, and its squares, that sum plus
// count * mean². The state at hand makes the rule a few operations in the shadow of the
// update's division, and on ordinary data its branch is never taken. A state that is not finite
// (a square beyond the double range or an infinity passed through it) tells nothing of the
// window: then its rows are read instead, their squares against the leaving one, which hold an
// overflow for as long as the window holds its cause. A loss builds the state afresh from the
// window's rows.
//
// The rebuilds stay linear in the rows (RunningSumPrecision), and the reading of rows whose
// state is not finite is bounded as the first powers' (LostOnRemoval above).
namespace {

// Whether the removal measured after the row's step took the state's precision with it.
bool MomentsLost(const Precision& rule, double leavingSquare, const XaCompatMath::VarState& s,
                 Precision::Residue& residue) noexcept
{
    const double squares = s.SumSquaredDeviations + s.Count * s.Mean * s.Mean;
    // An overflowed state tells nothing of what remains in it: NaN.
    const double known = squares + (squares - squares);
    const double measured = residue.Measure(leavingSquare);
    const bool settled = residue.Settled(measured, known);
    return !settled & rule.LostOnRemoval(measured, rule.SecondMomentMagnitude(s.SumSquaredDeviations, known));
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

void XaCompatMath::AddMean(double value, MeanState& state) noexcept
{
    AddSum(value, state);
    if (IsValid(value) && std::signbit(value)) {
        ++state.Negatives;
    }
}

void XaCompatMath::RemoveMean(double value, MeanState& state) noexcept
{
    RemoveSum(value, state);
    if (IsValid(value) && std::signbit(value)) {
        --state.Negatives;
    }
}

double XaCompatMath::CalcMean(int32_t minimumCount, const MeanState& state) noexcept
{
    if (state.Count < minimumCount || state.Count <= 0) {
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
    return RawWindowWalk(values, window, [](const RawWindowState& s) { return CalcRawWindowSum(s); });
}

XaCompatMath::Array XaCompatMath::RollingMeanSkipNaNPreserveInf(Values values, int32_t window)
{
    return RawWindowWalk(values, window, [](const RawWindowState& s) { return CalcRawWindowMean(s); });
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
