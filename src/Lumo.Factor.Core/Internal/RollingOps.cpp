#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "Lumo.Factor.Core/Internal/IntegerWindowSums.h"
#include "Lumo.Factor.Core/Internal/WindowOrderMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Lumo.Factor.Core/Internal/OrderStatisticTree.h"
#include "Lumo.Factor.Core/Internal/SortedWindow.h"
#include "Platform/CorrelationMath.h"
#include "Platform/Exceptions.h"
#include "Platform/InterpolationMath.h"
#include "Platform/RunningSumPrecision.h"

namespace Lumo::Factor::Core::Internal {

using Platform::RunningSumPrecision;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// 2^-46: the relative size below which a running variance is cancellation noise.
constexpr double CancellationRatio = 1.4210854715202004e-14;

// Writes every element through fill(double*) before the array is shared.
template <class Fill>
RollingOps::Array NewArray(std::size_t size, Fill&& fill)
{
    return RollingOps::Array::Build(size, std::forward<Fill>(fill));
}

void CheckWindow(int32_t window)
{
    if (window < 0) {
        throw Platform::ArgumentOutOfRangeException("window", "window must be >= 0.");
    }
}

// First row of the window that ends at row (window > 0), or 0 for the expanding form.
std::size_t WindowStart(std::size_t row, int32_t window) noexcept
{
    if (window == 0) {
        return 0;
    }
    std::size_t span = static_cast<std::size_t>(window) - 1;
    return row > span ? row - span : 0;
}

// Number of slots a ring of the last `window` rows needs: no slot is reused
// before row `window`, so a ring longer than the input is never filled.
std::size_t RingSize(int32_t window, std::size_t length) noexcept
{
    return std::min(static_cast<std::size_t>(window), length);
}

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
bool ResidueCarried(const RunningSumPrecision& rule, RollingOps::Values values, std::size_t end, double leaving,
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

// The squared deviations of `count` values from their mean, from their plain sum and sum of
// squares (the mean taken first, so that the product stays finite wherever the sums are); 0 for
// no value. Out of line, so that the walks that rarely need it keep their sums in registers and
// never divide on the way.
[[gnu::noinline]] double SquaredDeviations(double sum, double squares, int64_t count) noexcept
{
    return count > 0 ? squares - sum * (sum / static_cast<double>(count)) : 0.0;
}

// 1 / count, NaN for no value: what RemovalClear multiplies by.
double InverseCount(int64_t count) noexcept
{
    return count > 0 ? 1.0 / static_cast<double>(count) : NaN;
}

// True when `v` is 0 or its square is a normal double: a square below them (subnormal or 0) tells
// the second-moment rule nothing of what the removal leaves in the plain sums (1e-200 leaving
// values near 1e-300 leaves about 1e-216 in their sum, and a square of 0).
bool SquareHolds(double v, double square) noexcept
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
[[gnu::always_inline]] inline bool RemovalClear(const RunningSumPrecision& rule, double measured, double v,
                                                double square, double sum, double squares, double inverse) noexcept
{
    const double spread = squares - sum * (sum * inverse);
    const bool reliable = (squares > 0x1p-900) & (spread >= 0.0);
    return SquareHolds(v, square)
        & ((measured <= squares) | (reliable & (measured < (rule.Ratio() * spread + squares) * (1.0 - 0x1p-20))));
}

// Where the values whose squares underflow sit in a series (RunningSumPrecision::
// FirstUnderflowingSquare), for the walks that pass blocks of rows unweighed: the removal of such
// a value is left to the rule. Looks forward only, so that its looks over a walk are linear in
// the rows.
class UnderflowingRows {
public:
    explicit UnderflowingRows(RollingOps::Values values) noexcept : values_(values) {}

    // True when none of rows from .. to - 1 holds such a value; rows before `from` are not asked again.
    bool NoneIn(std::size_t from, std::size_t to) noexcept
    {
        if (!looked_ || next_ < from) {
            next_ = from + RunningSumPrecision::FirstUnderflowingSquare(values_.subspan(from));
            looked_ = true;
        }
        return next_ >= to;
    }

private:
    RollingOps::Values values_;
    std::size_t next_ = 0;
    bool looked_ = false;
};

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
    bool Lost(const RunningSumPrecision& rule, double v) noexcept
    {
        return rule.LostOnRemoval(residue_.Leave(std::fabs(v)), magnitude_);
    }

    // The sums were built afresh from rows whose sum of |v| is `magnitude`.
    void Rebuilt(double magnitude) noexcept
    {
        magnitude_ = magnitude;
        residue_.Rebuilt();
    }

private:
    double magnitude_ = 0.0;
    RunningSumPrecision::Residue residue_;
};

// The plain running sum of a window's finite values and its magnitude, the sum of their |v|.
struct WindowSum {
    double Sum = 0.0;
    double Magnitude = 0.0;

    void Add(double v) noexcept
    {
        Sum += v;
        Magnitude += std::fabs(v);
    }

    void Remove(double v) noexcept
    {
        Sum -= v;
        Magnitude -= std::fabs(v);
    }
};

// The sums of the finite values of rows start..end, added in row order from nothing. Taken
// and given by value, so that the running sums stay in registers.
[[gnu::noinline]] WindowSum RebuildWindowSum(RollingOps::Values values, std::size_t start, std::size_t end) noexcept
{
    WindowSum sums;
    for (std::size_t j = start; j <= end; ++j) {
        if (std::isfinite(values[j])) {
            sums.Add(values[j]);
        }
    }
    return sums;
}

// After a removal measured as `measured` that the precision rule found lossy, with `finite`
// finite values left in rows start..end: the sums replayed from those rows. A window left
// without any keeps its sum's residue unless the next finite value is too small to carry it: the
// residue then goes with the state of an empty window. Nothing when the sums keep their residue
// (so does the precision rule's). Given by value, so that the walk's sums stay in registers.
[[gnu::noinline]] std::optional<WindowSum> RepairedWindowSum(const RunningSumPrecision& rule, RollingOps::Values values,
                                                             std::size_t start, std::size_t end, int64_t finite,
                                                             double measured) noexcept
{
    if (finite > 0) {
        return RebuildWindowSum(values, start, end);
    }
    if (ResidueCarried(rule, values, end, measured, [](double v) { return std::isfinite(v) ? std::fabs(v) : NaN; })) {
        return std::nullopt;
    }
    return WindowSum{};
}

// Fixed-capacity double-ended queue of row indices.
class IndexDeque {
public:
    explicit IndexDeque(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

    bool Empty() const noexcept { return size_ == 0; }
    std::size_t Front() const noexcept { return slots_[head_]; }
    std::size_t Back() const noexcept { return slots_[Wrap(head_ + size_ - 1)]; }
    void PushBack(std::size_t index) noexcept
    {
        slots_[Wrap(head_ + size_)] = index;
        ++size_;
    }
    void PopBack() noexcept { --size_; }
    void PopFront() noexcept
    {
        head_ = Wrap(head_ + 1);
        --size_;
    }
    void DropBelow(std::size_t start) noexcept
    {
        while (size_ > 0 && slots_[head_] < start) {
            PopFront();
        }
    }

private:
    std::size_t Wrap(std::size_t i) const noexcept { return i >= slots_.size() ? i - slots_.size() : i; }

    std::vector<std::size_t> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// True when `candidate` displaces `incumbent` as the window's extreme; equal
// values never displace, so the earliest of them stays in front.
bool Beats(double candidate, double incumbent, bool isMax) noexcept
{
    return isMax ? candidate > incumbent : candidate < incumbent;
}

// Power sums of the skewness (3 powers) and kurtosis (4 powers) walks, of the values less a
// shift, with their compensations. Skewness also keeps the plain sum of |x|³, the magnitude its
// precision rule weighs (its sum of cubes cancels; the sum of x⁴ is kurtosis's own). The run
// counts the equal values that end the window, compared before the shift, which may round
// distinct values to one.
struct PowerSums {
    int64_t Count = 0;
    double Sum[4] = {0.0, 0.0, 0.0, 0.0};
    double AddCompensation[4] = {0.0, 0.0, 0.0, 0.0};
    double RemoveCompensation[4] = {0.0, 0.0, 0.0, 0.0};
    double Magnitude = 0.0;
    int64_t Run = 0;
    double Previous = NaN;
};

template <int Powers>
void AddPowers(PowerSums& state, double v, double shift) noexcept
{
    if (std::isnan(v)) {
        return;
    }
    ++state.Count;
    double x = v - shift;
    double x2 = x * x;
    double x3 = x * x2;
    double terms[4] = {x, x2, x3, x * x3};
    for (int k = 0; k < Powers; ++k) {
        RollingOps::KahanAdd(state.Sum[k], state.AddCompensation[k], terms[k]);
    }
    if constexpr (Powers == 3) {
        state.Magnitude += std::fabs(x3);
    }
    state.Run = v == state.Previous ? state.Run + 1 : 1;
    state.Previous = v;
}

// Takes v out of the sums; returns the magnitude of its highest power (|x|³ or x⁴; 0 for a NaN),
// the term the precision rule weighs.
template <int Powers>
double RemovePowers(PowerSums& state, double v, double shift) noexcept
{
    if (std::isnan(v)) {
        return 0.0;
    }
    --state.Count;
    double x = v - shift;
    double x2 = x * x;
    double x3 = x * x2;
    double terms[4] = {x, x2, x3, x * x3};
    for (int k = 0; k < Powers; ++k) {
        RollingOps::KahanAdd(state.Sum[k], state.RemoveCompensation[k], -terms[k]);
    }
    if constexpr (Powers == 3) {
        state.Magnitude -= std::fabs(x3);
        return std::fabs(x3);
    } else {
        return terms[3];
    }
}

// The magnitude of the highest power sum: the sum of |x|³ or of x⁴.
template <int Powers>
double PowerSumsMagnitude(const PowerSums& state) noexcept
{
    return Powers == 3 ? state.Magnitude : state.Sum[3];
}

// The variance at or below which a window's skewness and kurtosis are NaN (pandas' bound).
constexpr double MomentVarianceFloor = 1e-14;

// A window's skewness or kurtosis and the magnitude its sums' precision is weighed against.
struct Moment {
    double Value;
    // n × variance^(k/2) (k = 3 or 4), the variance taken at least at the floor so that a NaN
    // decided there is weighed too; infinite where the value does not come from the sums.
    double Central;
};

// The window's skewness (3 powers) or excess kurtosis (4 powers), bias-corrected as pandas
// defines them, from its power sums: NaN below 3 (4) values or where the variance is at most
// the floor, 0 (-3) where they are all equal.
template <int Powers>
Moment MomentOf(const PowerSums& state) noexcept
{
    if (state.Count < Powers) {
        return {NaN, Inf};
    }
    if (state.Run >= state.Count) {
        return {Powers == 3 ? 0.0 : -3.0, Inf};
    }
    double n = static_cast<double>(state.Count);
    double a = state.Sum[0] / n;
    double b = state.Sum[1] / n - a * a;
    double floor = b > MomentVarianceFloor ? b : MomentVarianceFloor;
    double r = std::sqrt(floor);
    double central = n * floor * (Powers == 3 ? r : floor);
    if (b <= MomentVarianceFloor) {
        return {NaN, central};
    }
    double c = state.Sum[2] / n - a * a * a - 3 * a * b;
    if constexpr (Powers == 3) {
        return {std::sqrt((n - 1) * n) * c / ((n - 2) * r * r * r), central};
    } else {
        double d = state.Sum[3] / n - a * a * a * a - 6 * b * a * a - 4 * c * a;
        double k = (n * n - 1) * d / (b * b) - 3 * (n - 1) * (n - 1);
        return {k / ((n - 2) * (n - 3)), central};
    }
}

// The power sums of a skewness (3 powers) or kurtosis (4 powers) walk, of the values less a
// shift, and whether they hold the window's statistic. Its central moments come from the power
// sums by cancellation, which costs precision two ways. The sums round by about 2^-53 of the
// magnitude of their highest power (the sum of |x|^k): the statistic errs by up to 3e-14
// (kurtosis of 4 values; 1.5e-14 of 5, 6e-15 of 20, 5e-15 for skewness of 3) times that
// magnitude over the central magnitude n × variance^(k/2). Their ratio is at most n for a window
// centred on the shift (a window's kurtosis is below n) and grows with the k-th power of its
// distance from it, in its own deviations. And a term that left keeps its rounding, about
// 2^-53 × √(2 × window) of it (RunningSumPrecision), measured by the largest term that left since
// the sums were rebuilt (RunningSumPrecision::Residue, never forgotten before). Both are held to
// `limit` times the central magnitude: the window's loss ratio, at least 16 times its rows, which
// leaves a residue of 2^-30 of it and errs by cancellation by up to about 6e-8 at windows of 4
// values, 1e-8 at 20. A window beyond it is
// repaired from its rows: around the same shift where its power-sum magnitude is within 2^-16 of
// the limit times the central magnitude, before and after (its mean lies within an eighth of the
// bound from the shift, in its deviations: only a removal took the precision); around its own
// mean otherwise. The series' shift serves the windows at its level; one that wandered from it (a
// price, the bulk of the values once outliers that pulled the series' mean have left) gets its
// own.
//
// The repairs stay linear. After one, the power-sum magnitude is at most limit / 16 times the
// central one, and the window's mean lies within an eighth of L = (limit / 16)^(1/4) >= 8 of its
// deviations from the shift. Take the next repair within half a window's length. If a term that
// left called for it, the term was in the repaired window, so it was at most limit / 16 times
// that window's central magnitude, against more than `limit` times the new one: that fell by 16
// at least. If the level called for it, the new window's mean lies more than L of its deviations
// from the shift, while the values the two windows share, when they are half of each at least,
// have a mean within √2 deviations of either window's mean: the deviation fell below 0.37 of the
// repaired one's, the central magnitude by 27. Otherwise more than half of the window's values
// entered since the repair before, which doubles the values entered within the span each time
// (at most log2(window) + 1 times). The central magnitude lies between 2^-91 and 2^1021: at most
// about 280 × (log2(window) + 2) repairs within half a window's length, whatever the input.
template <int Powers>
class ShiftedPowerSums {
public:
    ShiftedPowerSums(double shift, double limit) noexcept : shift_(shift), limit_(limit) {}

    // True when v less the shift lies beyond the range whose powers the sums hold.
    bool Beyond(double v) const noexcept { return std::fabs(v - shift_) > Range; }

    // The values of the rows start..end - 1 beyond the range, counted afresh.
    BeyondRangeCount BeyondIn(RollingOps::Values values, std::size_t start, std::size_t end) const noexcept
    {
        return CountBeyond(values, start, end, shift_);
    }

    void Add(double v) noexcept { AddPowers<Powers>(sums_, v, shift_); }

    // Takes v out; the magnitude of its highest power, for Row.
    double Remove(double v) noexcept { return RemovePowers<Powers>(sums_, v, shift_); }

    // The sums of the window's rows start..end - 1 added from nothing.
    void Rebuild(RollingOps::Values values, std::size_t start, std::size_t end) noexcept
    {
        sums_ = Rebuilt(values, start, end, shift_, sums_.Previous);
        residue_.Rebuilt();
    }

    // The statistic of the window the sums hold, after a term of magnitude `leaving` (0: none)
    // left them; `trusted` false where the sums do not hold it to the walk's precision.
    double Row(double leaving, bool& trusted) noexcept
    {
        const double measured = residue_.Leave(leaving);
        const double held = PowerSumsMagnitude<Powers>(sums_);
        const Moment moment = MomentOf<Powers>(sums_);
        trusted = std::max(held, measured) <= limit_ * moment.Central;
        return moment.Value;
    }

    // The statistic of the window of rows start..end - 1, which Row did not trust and which
    // holds no value beyond the range, from its rows. A window spread over more than the range
    // may have values beyond it once centred (within twice the range, which the sums still
    // hold): the walk counts them again.
    double Repaired(RollingOps::Values values, std::size_t start, std::size_t end) noexcept
    {
        if (PowerSumsMagnitude<Powers>(sums_) <= limit_ * 0x1p-16 * MomentOf<Powers>(sums_).Central) {
            Rebuild(values, start, end);
            const Moment moment = MomentOf<Powers>(sums_);
            if (PowerSumsMagnitude<Powers>(sums_) <= limit_ * 0x1p-16 * moment.Central) {
                return moment.Value;
            }
        }
        shift_ = MeanOf(values, start, end);
        Rebuild(values, start, end);
        return MomentOf<Powers>(sums_).Value;
    }

private:
    static constexpr double Range = RunningSumPrecision::RangeOfPower(Powers);

    // The rare steps are out of line and take and give values, so that the walk keeps its sums in
    // registers (a call that took their address would send them through memory on every row).
    [[gnu::noinline]] static BeyondRangeCount CountBeyond(RollingOps::Values values, std::size_t start,
                                                          std::size_t end, double shift) noexcept
    {
        BeyondRangeCount count;
        for (std::size_t j = start; j < end; ++j) {
            count.Enter(std::fabs(values[j] - shift) > Range);
        }
        return count;
    }

    // The sums of the rows start..end - 1; the last value added before is kept for the run
    // counter.
    [[gnu::noinline]] static PowerSums Rebuilt(RollingOps::Values values, std::size_t start, std::size_t end,
                                               double shift, double previous) noexcept
    {
        PowerSums sums;
        sums.Previous = previous;
        for (std::size_t j = start; j < end; ++j) {
            AddPowers<Powers>(sums, values[j], shift);
        }
        return sums;
    }

    // The mean of the window's rows start..end - 1 (at least one value).
    [[gnu::noinline]] static double MeanOf(RollingOps::Values values, std::size_t start, std::size_t end) noexcept
    {
        double sum = 0.0;
        int64_t count = 0;
        for (std::size_t j = start; j < end; ++j) {
            if (!std::isnan(values[j])) {
                sum += values[j];
                ++count;
            }
        }
        return sum / static_cast<double>(count);
    }

    PowerSums sums_;
    RunningSumPrecision::Residue residue_;
    double shift_;
    double limit_;
};

// The shift the skewness and kurtosis walks make for values of this minimum and mean: the mean
// rounded (halves away from zero) when the minimum minus the mean exceeds `limit`; none
// otherwise.
std::optional<double> RoundedShift(double minimum, double mean, double limit)
{
    if (!std::isnan(minimum) && !std::isnan(mean) && minimum - mean > limit) {
        return std::round(mean);
    }
    return std::nullopt;
}

// The bulk of a series, for the shift: the values within 1024 median absolute deviations of the
// median. Ordinary heavy tails stay within it (the largest of a million log-normal volumes with
// a log-spread of 1 lies some 230 deviations out); a sentinel or a price in the wrong unit does
// not.
constexpr double BulkReach = 1024.0;
// A shift taken from the bulk replaces the mean's only where the mean's would leave the bulk more
// than 8 of its standard deviations from 0: at that level the sums of fourth powers lose about
// 8^4 times their rounding of the bulk's spread, some 1e-12 of it, nothing a caller sees.
constexpr double BulkLevel = 8.0;
// How near an end of the range a mean pulled by a few values lies: within FewValues / count.
constexpr double FewValues = 16.0;

// True when the mean of these `count` values lies within FewValues / count of their range from
// their minimum or their maximum. k values far on one side of the bulk that move the mean by p
// lie at least count × p / k from the bulk's mean, so the range is at least that, while the mean
// lies p plus the bulk's half-width h from the bulk's end: one such value is caught once p
// exceeds h / 15, up to 7 of them once p exceeds h. Where the shift matters p is many bulk
// standard deviations and h a few. A series spread over its range keeps its mean far inside it
// (a random walk near the middle; a million log-normal volumes with a log-spread of 1 about
// 1/85 of the range from their minimum, against 16 / 1,000,000), so on ordinary data the look
// costs a maximum in the pass that sums the values and no pass of its own.
bool FewValuesPullTheMean(double minimum, double maximum, double mean, int64_t count) noexcept
{
    double reach = FewValues * (maximum - minimum);
    double n = static_cast<double>(count);
    return n * (mean - minimum) < reach || n * (maximum - mean) < reach;
}

// The shift taken from the bulk of the finite values of magnitude at most `bound`, when values
// beyond it leave the bulk more than BulkLevel of its standard deviations from 0 under the
// shift `usual` (the mean's); `usual` otherwise. The bulk's mean is summed in row order, as a
// series without those values would sum it.
std::optional<double> BulkShift(RollingOps::Values values, double bound, double limit, std::optional<double> usual)
{
    std::vector<double> spread;
    for (double v : values) {
        if (std::isfinite(v) && std::fabs(v) <= bound) {
            spread.push_back(v);
        }
    }
    if (spread.empty()) {
        return usual;
    }
    auto middle = spread.begin() + static_cast<std::ptrdiff_t>(spread.size() / 2);
    std::nth_element(spread.begin(), middle, spread.end());
    double median = *middle;
    for (double& v : spread) {
        v = std::fabs(v - median);
    }
    std::nth_element(spread.begin(), middle, spread.end());
    double reach = BulkReach * *middle;
    // No spread around the median (most values equal): no bulk to measure a level against.
    if (!(reach > 0) || !std::isfinite(reach)) {
        return usual;
    }
    auto inBulk = [&](double v) { return std::isfinite(v) && std::fabs(v) <= bound && std::fabs(v - median) <= reach; };
    double minimum = Inf;
    double sum = 0.0;
    int64_t count = 0;
    for (double v : values) {
        if (inBulk(v)) {
            minimum = v < minimum ? v : minimum;
            sum += v;
            ++count;
        }
    }
    if (static_cast<std::size_t>(count) == spread.size()) {
        return usual;
    }
    double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (double v : values) {
        if (inBulk(v)) {
            squares += (v - mean) * (v - mean);
        }
    }
    double deviation = std::sqrt(squares / static_cast<double>(count));
    double level = usual ? mean - *usual : mean;
    if (!(std::fabs(level) > BulkLevel * deviation)) {
        return usual;
    }
    return RoundedShift(minimum, mean, limit);
}

// The integer shift the skewness and kurtosis walks start from: the mean of the valid values
// rounded (halves away from zero), when their minimum minus their mean exceeds `limit`; none
// otherwise. It keeps the power sums small and changes results only through rounding; a window
// far from it is centred on its own (ShiftedPowerSums), at the cost of a pass over its rows. A
// value beyond 2^26 times the median magnitude of the nonzero finite values (an infinity too)
// takes no part: one extreme value would otherwise move the mean of all the others, or leave
// the minimum so far below it that no shift is made, and so cost every window of the series
// that pass. Most series have no such value, and two cheap looks tell: no magnitude 2^26 times
// another, or fewer than half of them 2^26 times below the largest. A few values nearer than
// that still move the mean far from the rest (a price in the wrong unit, a feed's sentinel, the
// return into and out of it): where they leave the rest far from 0, the shift is taken from the
// rest (BulkShift); FewValuesPullTheMean tells the series that may hold such values.
std::optional<double> MomentShift(RollingOps::Values values, double limit)
{
    // 2^26: how many times the median magnitude a value may be and still set the shift.
    constexpr double FarRatio = 0x1p26;
    double minimum = Inf;
    double maximum = -Inf;
    double sum = 0.0;
    int64_t valid = 0;
    double smallest = Inf;
    double largest = 0.0;
    for (double v : values) {
        if (!std::isnan(v)) {
            minimum = v < minimum ? v : minimum;
            maximum = v > maximum ? v : maximum;
            sum += v;
            ++valid;
            double magnitude = std::fabs(v);
            // Zero counts as infinite, without a branch that 0/1 data would mispredict.
            double nonzero = magnitude != 0 ? magnitude : Inf;
            smallest = nonzero < smallest ? nonzero : smallest;
            largest = magnitude > largest ? magnitude : largest;
        }
    }
    double bound = Inf;
    if (largest > FarRatio * smallest) [[unlikely]] {
        // The median is below largest / 2^26 only if more than half of the nonzero finite
        // magnitudes are.
        double low = largest / FarRatio;
        int64_t nonzero = 0;
        int64_t below = 0;
        for (double v : values) {
            double magnitude = std::fabs(v);
            nonzero += magnitude != 0 && magnitude < Inf ? 1 : 0;
            below += magnitude != 0 && magnitude < low ? 1 : 0;
        }
        if (below > nonzero / 2) {
            std::vector<double> magnitudes;
            magnitudes.reserve(static_cast<std::size_t>(nonzero));
            for (double v : values) {
                if (std::isfinite(v) && v != 0) {
                    magnitudes.push_back(std::fabs(v));
                }
            }
            auto middle = magnitudes.begin() + nonzero / 2;
            std::nth_element(magnitudes.begin(), middle, magnitudes.end());
            bound = FarRatio * *middle;
            minimum = Inf;
            maximum = -Inf;
            sum = 0.0;
            valid = 0;
            for (double v : values) {
                if (std::fabs(v) <= bound) {
                    minimum = v < minimum ? v : minimum;
                    maximum = v > maximum ? v : maximum;
                    sum += v;
                    ++valid;
                }
            }
        }
    }
    double mean = valid == 0 ? NaN : sum / static_cast<double>(valid);
    std::optional<double> shift = RoundedShift(minimum, mean, limit);
    if (FewValuesPullTheMean(minimum, maximum, mean, valid)) [[unlikely]] {
        return BulkShift(values, bound, limit, shift);
    }
    return shift;
}

// The shifted, compensated walk shared by skewness (3 powers) and kurtosis (4). Values beyond
// the range of the highest power are counted, and the sums rebuilt when the last one leaves; a
// window whose sums do not hold its statistic is repaired from its rows (ShiftedPowerSums).
template <int Powers>
RollingOps::Array MomentWalk(RollingOps::Values values, int32_t window, double shiftLimit)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);

    const std::size_t rows = window == 0 ? n : RingSize(window, n);
    const double limit = std::max(RunningSumPrecision(RingSize(window, n)).Ratio(), 16.0 * static_cast<double>(rows));
    const double shift = MomentShift(values, shiftLimit).value_or(0.0);

    return NewArray(n, [&](double* out) {
        ShiftedPowerSums<Powers> sums(shift, limit);
        BeyondRangeCount beyond;
        std::size_t previousStart = 0;
        std::size_t previousEnd = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The window gains row i and loses at most one row, the previous start.
            std::size_t start = WindowStart(i, window);
            std::size_t end = i + 1;
            bool rebuild = i == 0 || start >= previousEnd;
            bool losing = start > previousStart;
            if (!rebuild) {
                beyond.Enter(sums.Beyond(values[i]));
                rebuild = losing && beyond.Leave(sums.Beyond(values[previousStart]));
            }
            double leaving = 0.0;
            if (!rebuild) {
                if (losing) {
                    leaving = sums.Remove(values[previousStart]);
                }
                sums.Add(values[i]);
            } else {
                sums.Rebuild(values, start, end);
                beyond = sums.BeyondIn(values, start, end);
            }
            bool trusted = true;
            double row = sums.Row(leaving, trusted);
            // Sums that hold a value beyond the range give what they give until it leaves.
            if (!trusted && !beyond.Any()) [[unlikely]] {
                row = sums.Repaired(values, start, end);
                beyond = sums.BeyondIn(values, start, end);
            }
            out[i] = row;
            previousStart = start;
            previousEnd = end;
        }
    });
}

// Running sums over the valid pairs of two series. Covariance keeps the sums of squares
// too, for the precision rule.
struct PairSums {
    int64_t Count = 0;
    double Sx = 0.0;
    double Sy = 0.0;
    double Sxy = 0.0;
    double Sxx = 0.0;
    double Syy = 0.0;

    // Squares: false where nothing reads the sums of squares (the covariance of series whose
    // sums are exact, which no rule watches).
    template <bool Squares = true>
    void Add(double x, double y) noexcept
    {
        ++Count;
        Sx += x;
        Sy += y;
        Sxy += x * y;
        if constexpr (Squares) {
            Sxx += x * x;
            Syy += y * y;
        }
    }

    // Takes out the pair (x, y) whose squares are xx and yy: the walks measure the removal by them.
    template <bool Squares = true>
    void Remove(double x, double y, double xx, double yy) noexcept
    {
        --Count;
        Sx -= x;
        Sy -= y;
        Sxy -= x * y;
        if constexpr (Squares) {
            Sxx -= xx;
            Syy -= yy;
        }
    }
};

double CovOf(const PairSums& s) noexcept
{
    if (s.Count < 2) {
        return NaN;
    }
    double n = static_cast<double>(s.Count);
    return (s.Sxy - s.Sx * s.Sy / n) / (n - 1);
}

double CorrOf(const PairSums& s) noexcept
{
    if (s.Count < 2) {
        return NaN;
    }
    double n = static_cast<double>(s.Count);
    double h = n * s.Sxx - s.Sx * s.Sx;
    double l = n * s.Syy - s.Sy * s.Sy;
    if (h < 0) {
        h = 0;
    }
    if (l < 0) {
        l = 0;
    }
    double m = h * l;
    if (!(m > 0)) {
        return NaN;
    }
    double sx = std::sqrt(h / ((n - 1) * n));
    double sy = std::sqrt(l / ((n - 1) * n));
    if (sx <= 2e-5 || sy <= 2e-5) {
        return NaN;
    }
    // h × l can overflow while h and l are finite (data near 1e78 and beyond): the roots are
    // then taken apart. Where h or l itself overflows (data beyond about 1e150, or sooner in a
    // long expanding window) no correlation is to be had: NaN.
    const double root = Platform::CorrelationMath::RootOfProduct(h, l);
    return Platform::CorrelationMath::Bounded((n * s.Sxy - s.Sx * s.Sy) / root);
}

bool BothValid(double x, double y) noexcept
{
    return !std::isnan(x) && !std::isnan(y);
}

// True when either value of a pair is beyond what the pair sums hold.
bool PairBeyondRange(double x, double y) noexcept
{
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    return std::fabs(x) > range || std::fabs(y) > range;
}

// The sums of the valid pairs of rows start..end, added in order.
[[gnu::noinline]] PairSums RebuildPairSums(RollingOps::Values x, RollingOps::Values y, std::size_t start,
                                           std::size_t end) noexcept
{
    PairSums sums;
    for (std::size_t j = start; j <= end; ++j) {
        if (BothValid(x[j], y[j])) {
            sums.Add(x[j], y[j]);
        }
    }
    return sums;
}

// The residues of the two sides' sums (RunningSumPrecision::Residue): each side's removal is
// measured by the largest square that left it since the sums were built.
class PairResidues {
public:
    PairResidues() noexcept = default;

    // Residues whose measures are measuredX and measuredY.
    PairResidues(double measuredX, double measuredY) noexcept
    {
        x_.Leave(measuredX);
        y_.Leave(measuredY);
    }

    // Takes in the squares of the pair leaving.
    void Leave(double xx, double yy) noexcept
    {
        x_.Leave(xx);
        y_.Leave(yy);
    }

    double MeasuredX() const noexcept { return x_.Largest(); }
    double MeasuredY() const noexcept { return y_.Largest(); }

    // After Leave: true when the removal of the pair (x, y), whose squares are xx and yy, from
    // sums (Sx, Sxx, Sy, Syy) whose count has the inverse `inverse` is clearly not lost on either
    // side (RemovalClear). The sums' values, not the sums, so that the walks keep theirs in
    // registers whatever the compiler inlines.
    bool Clear(const RunningSumPrecision& rule, double sx, double sxx, double sy, double syy, double x, double y,
               double xx, double yy, double inverse) const noexcept
    {
        return RemovalClear(rule, x_.Largest(), x, xx, sx, sxx, inverse)
            & RemovalClear(rule, y_.Largest(), y, yy, sy, syy, inverse);
    }

    // After Leave: true when either side's removal took the precision of its sums. Out of line,
    // the sums taken by value, so that the walks keep theirs in registers.
    [[gnu::noinline]] bool Lost(const RunningSumPrecision& rule, PairSums sums) const noexcept
    {
        return rule.SecondMomentRemovalLost(x_.Largest(), SquaredDeviations(sums.Sx, sums.Sxx, sums.Count), sums.Sxx)
            | rule.SecondMomentRemovalLost(y_.Largest(), SquaredDeviations(sums.Sy, sums.Syy, sums.Count), sums.Syy);
    }

private:
    RunningSumPrecision::Residue x_;
    RunningSumPrecision::Residue y_;
};

// True when a window left without any valid pair keeps its sums' residue after a removal
// measured by the squares measuredX and measuredY: the sums are never reset, unless the next
// valid pair to enter after row `end` is itself too small to carry it.
bool ResidueCarried(const RunningSumPrecision& rule, RollingOps::Values x, RollingOps::Values y, std::size_t end,
                    double measuredX, double measuredY) noexcept
{
    std::size_t next = NextRow(end + 1, x.size(), [&](std::size_t j) { return BothValid(x[j], y[j]); });
    return next == x.size()
        || !(rule.LostOnRemoval(measuredX, x[next] * x[next]) || rule.LostOnRemoval(measuredY, y[next] * y[next]));
}

// The pair sums and their residues after the update of row `Row` (-1: before the first row),
// kept for a repair to replay the walk from.
struct PairCheckpoint {
    std::ptrdiff_t Row = -1;
    PairSums Sums;
    PairResidues Residues;
};

// The two records a repair replays from, one every window + 1 rows, alternating.
struct PairRecords {
    PairCheckpoint Kept[2];
    // Indexes the later record.
    int Newest = 0;
    // The row of the next record.
    std::size_t Next = 0;

    // Records the state after row `row`.
    void Take(std::size_t row, const PairSums& sums, const PairResidues& residues, std::size_t window) noexcept
    {
        Newest ^= 1;
        Kept[Newest] = PairCheckpoint{static_cast<std::ptrdiff_t>(row), sums, residues};
        Next = row + window + 1;
    }

    void Reset(const PairCheckpoint& state) noexcept { Kept[0] = Kept[1] = state; }
};

// The sums and residues at row `end` of a rolling walk whose pair of row `culprit` left and took
// the sums' precision with it. The walk is replayed from a recorded state before the culprit
// entered, leaving out the culprit and every pair beyond the range: the sums are then what they
// would hold had those pairs been missing, the rounding of every other pair kept (the sums are
// never reset), and so are the residues, so that a residue of an earlier pair still finds the
// replay lossy. The correlation's cancellation would magnify the difference between such a
// long-run state and sums built afresh from the window to far more than the rounding of one
// pair. Without a recorded state before the culprit, or when the replay meets another lossy
// removal, the sums are built afresh from the window's rows.
[[gnu::noinline]] PairCheckpoint RepairPairSums(const RunningSumPrecision& rule, RollingOps::Values x,
                                                RollingOps::Values y, std::size_t window,
                                                const PairCheckpoint& older, const PairCheckpoint& newer,
                                                std::size_t culprit, std::size_t end) noexcept
{
    auto before = static_cast<std::ptrdiff_t>(culprit);
    const PairCheckpoint* from = newer.Row < before ? &newer : (older.Row < before ? &older : nullptr);
    auto at = static_cast<std::ptrdiff_t>(end);
    if (from != nullptr) {
        auto kept = [&](std::size_t row) {
            return row != culprit && BothValid(x[row], y[row]) && !PairBeyondRange(x[row], y[row]);
        };
        PairSums sums = from->Sums;
        PairResidues residues = from->Residues;
        bool lossy = false;
        for (auto row = static_cast<std::size_t>(from->Row + 1); row <= end && !lossy; ++row) {
            bool leaving = row >= window && kept(row - window);
            double leavingX = leaving ? x[row - window] : 0.0;
            double leavingY = leaving ? y[row - window] : 0.0;
            double xx = leavingX * leavingX;
            double yy = leavingY * leavingY;
            if (leaving) {
                sums.Remove(leavingX, leavingY, xx, yy);
            }
            if (kept(row)) {
                sums.Add(x[row], y[row]);
            }
            if (leaving) {
                residues.Leave(xx, yy);
                lossy = residues.Lost(rule, sums)
                    && (sums.Count > 0
                        || !ResidueCarried(rule, x, y, row, residues.MeasuredX(), residues.MeasuredY()));
            }
        }
        if (!lossy) {
            return PairCheckpoint{at, sums, residues};
        }
    }
    return PairCheckpoint{at, RebuildPairSums(x, y, end + 1 - window, end), PairResidues{}};
}

void CheckPair(RollingOps::Values x, RollingOps::Values y, int32_t window)
{
    if (x.size() != y.size()) {
        throw Platform::ArgumentException("x and y must have same length.");
    }
    CheckWindow(window);
}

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
double BlockSpread(double fewest, double farthest, int64_t leastCount) noexcept
{
    return fewest - farthest * (farthest * InverseCount(leastCount));
}

// Both sides of a pair, one lane each: GCC's vector extensions build two-lane operations from
// them in either instruction set, and each lane rounds as the scalar operation does.
using PairLanes = double __attribute__((vector_size(16)));

// The pair walk over rows from .. to - 1 of a rolling window of `window` rows from `sums` and
// `residues`, each row's result into out and the records due over the rows taken, as the walk that
// weighs every removal by the precision rule gives them where the rule finds nothing at any of
// them. Where it is so, the sums and residues after the rows and how it was shown; else None, and
// nothing of the rows holds. It is so when no value beyond the range enters and, for each side,
// the largest square measured over the rows is at most the least of the remaining squares (the
// rule's first test, on the same sums to the bit), or, with the Rows test, the least remaining
// magnitude that SecondMomentRemovalLost weighs the removals against (the ratio times the squared
// deviations, plus the squares; squares alone below 2^-900), taken with a margin of 2^-20 beyond
// the few roundings by which forming the deviations with the inverse of the count rather than the
// division differs. The caller leaves the rows where a value whose square underflows leaves to the
// rule (UnderflowingRows). Without a branch for the rule, both sides in the lanes of one vector and
// the sums in registers: ordinary data pass on nearly every block of rows, whose removals then
// cost a few operations each.
template <bool Corr, ClearanceTest Test>
LUMO_ALIGNED_LOOPS Clearance ClearedPairRows(const RunningSumPrecision& rule, RollingOps::Values x,
                                             RollingOps::Values y, std::size_t window, std::size_t from,
                                             std::size_t to, PairSums& sums, PairResidues& residues,
                                             PairRecords& records, double* out) noexcept
{
    const PairLanes zero = {0.0, 0.0};
    const PairLanes infinity = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    const PairLanes ratio = {rule.Ratio(), rule.Ratio()};
    PairLanes sum = {sums.Sx, sums.Sy};
    PairLanes squares = {sums.Sxx, sums.Syy};
    double products = sums.Sxy;
    int64_t count = sums.Count;
    PairLanes measured = {residues.MeasuredX(), residues.MeasuredY()};
    PairLanes least = infinity;
    PairLanes entering = zero;
    PairLanes fewest = infinity;
    double inverse = InverseCount(count);
    auto pairSums = [&]() { return PairSums{count, sum[0], sum[1], products, squares[0], squares[1]}; };
    for (std::size_t i = from; i < to; ++i) {
        const PairLanes leaving = {x[i - window], y[i - window]};
        const bool left = BothValid(leaving[0], leaving[1]);
        if (left) {
            const PairLanes square = leaving * leaving;
            --count;
            sum -= leaving;
            products -= leaving[0] * leaving[1];
            squares -= square;
            measured = square > measured ? square : measured;
        }
        const PairLanes value = {x[i], y[i]};
        const bool entered = BothValid(value[0], value[1]);
        if (entered) {
            const PairLanes square = value * value;
            ++count;
            sum += value;
            products += value[0] * value[1];
            squares += square;
            entering = square > entering ? square : entering;
        }
        // The inverse changes only where a NaN enters or leaves.
        if (left != entered) [[unlikely]] {
            inverse = InverseCount(count);
        }
        // Taken at every row, a removal or not: a lower bound taken more often only bounds lower.
        if constexpr (Test == ClearanceTest::Rows) {
            const PairLanes spread = squares - sum * (sum * inverse);
            const PairLanes remaining = ratio * (spread > 0.0 ? spread : zero) + squares;
            least = remaining < least ? remaining : least;
        }
        fewest = squares < fewest ? squares : fewest;
        const PairSums row = pairSums();
        out[i] = Corr ? CorrOf(row) : CovOf(row);
        if (i == records.Next) [[unlikely]] {
            records.Take(i, row, PairResidues(measured[0], measured[1]), window);
        }
    }
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    // NaN (sums that lost every digit) fails the comparisons. Rounding is monotonic: the least
    // bound times the margin is the least of the bounds times it.
    // The squares are the rule's own, to the bit: at most them needs no margin. Rounding is
    // monotonic: the least bound times the margin is the least of the bounds times it.
    static_assert(Test == ClearanceTest::Squares || Test == ClearanceTest::Rows);
    const auto within = entering <= range * range;
    const auto bySquares = within & (measured <= fewest);
    const auto byRows = Test == ClearanceTest::Rows
        ? bySquares | (within & (fewest > 0x1p-900) & (measured <= least * (1.0 - 0x1p-20)))
        : bySquares;
    const Clearance clearance = (bySquares[0] & bySquares[1]) != 0 ? Clearance::BySquares
        : (byRows[0] & byRows[1]) != 0                             ? Clearance::ByRows
                                                                   : Clearance::None;
    if (clearance != Clearance::None) {
        sums = pairSums();
        residues = PairResidues(measured[0], measured[1]);
    }
    return clearance;
}

// The pair walk from row `from` of a rolling window of `window` rows while every value that
// entered is an integer whose sums stay exact (RunningSumPrecision::IntegersWithin, the values
// of the first window looked at at once): there is nothing to watch, and the covariance leaves out
// the sums of squares. Returns the row after the last one walked, whose value is another: the
// covariance's squares are then summed from the window. The sums passed by reference and kept in
// locals, so that they stay in registers.
template <bool Corr>
LUMO_ALIGNED_LOOPS std::size_t IntegerPairRows(RollingOps::Values x, RollingOps::Values y, std::size_t window,
                                               std::size_t from, PairSums& sums, BeyondRangeCount& beyond,
                                               PairRecords& records, double* out) noexcept
{
    const std::size_t n = x.size();
    const double exact = std::sqrt(0x1p53 / static_cast<double>(window + 1));
    if (from >= n || !RunningSumPrecision::IntegersWithin(x.first(window), exact)
        || !RunningSumPrecision::IntegersWithin(y.first(window), exact)) {
        return from;
    }
    PairSums s = sums;
    BeyondRangeCount b = beyond;
    std::size_t i = from;
    for (; i < n; ++i) {
        double leavingX = x[i - window];
        double leavingY = y[i - window];
        bool leaving = BothValid(leavingX, leavingY);
        if (leaving) {
            s.Remove<Corr>(leavingX, leavingY, leavingX * leavingX, leavingY * leavingY);
        }
        bool integers = true;
        if (BothValid(x[i], y[i])) {
            s.Add<Corr>(x[i], y[i]);
            b.Enter(PairBeyondRange(x[i], y[i]));
            integers =
                RunningSumPrecision::IntegerWithin(x[i], exact) & RunningSumPrecision::IntegerWithin(y[i], exact);
        }
        if (leaving && b.Any() && b.Leave(PairBeyondRange(leavingX, leavingY))) [[unlikely]] {
            s = RebuildPairSums(x, y, i + 1 - window, i);
            records.Reset(PairCheckpoint{static_cast<std::ptrdiff_t>(i), s, PairResidues{}});
        }
        out[i] = Corr ? CorrOf(s) : CovOf(s);
        if (!integers) [[unlikely]] {
            if constexpr (!Corr) {
                // The window's squares, exact but for the last one, as running sums hold them.
                const PairSums squares = RebuildPairSums(x, y, i + 1 - window, i);
                s.Sxx = squares.Sxx;
                s.Syy = squares.Syy;
            }
            ++i;
            break;
        }
    }
    sums = s;
    beyond = b;
    return i;
}

// Writes the covariance or correlation of every row into out (x.size() values). The pair leaving a
// rolling window is read from the inputs, `window` rows back; the rows before the first removal
// (all rows when expanding) are a loop of their own, and so are the rows while every value that
// entered is an integer whose sums stay exact (IntegerPairRows). From the first other value on,
// both keep the sums of squares, which give the precision rule each side's remaining spread and
// squares. Blocks of rows are walked first as if the rule found nothing (ClearedPairRows), which
// ordinary data pass; elsewhere the rule weighs each removal, testing first without a call or a
// division (RemovalClear); from the first removal of a value whose square underflows, each side's
// sum of |v| runs beside the sums for the first-power rule. Every window + 1 rows the sums are
// recorded (two records kept, none while a pair beyond the range is in the window), so that a
// repair finds one from before its culprit entered.
template <bool Corr>
LUMO_SCALAR_SIDES void PairWalkInto(RollingOps::Values x, RollingOps::Values y, int32_t window, double* out) noexcept
{
    std::size_t n = x.size();
    std::size_t first = window == 0 ? n : std::min(static_cast<std::size_t>(window), n);
    PairSums sums;
    BeyondRangeCount beyond;
    auto enter = [&](std::size_t i) {
        if (BothValid(x[i], y[i])) {
            sums.Add(x[i], y[i]);
            beyond.Enter(PairBeyondRange(x[i], y[i]));
        }
    };
    auto result = [&]() { return Corr ? CorrOf(sums) : CovOf(sums); };
    for (std::size_t i = 0; i < first; ++i) {
        enter(i);
        out[i] = result();
    }
    PairRecords records;
    std::size_t i = IntegerPairRows<Corr>(x, y, first, first, sums, beyond, records, out);
    const RunningSumPrecision rule(first);
    PairResidues residues;
    auto repaired = [&](std::size_t row) {
        records.Reset(RepairPairSums(rule, x, y, first, records.Kept[records.Newest ^ 1],
                                     records.Kept[records.Newest], row - first, row));
        residues = records.Kept[0].Residues;
        return records.Kept[0].Sums;
    };
    bool firstPowers = false;
    FirstPowerWatch watchX;
    FirstPowerWatch watchY;
    // Each side's sum of |v| over the window's valid pairs, after a repair.
    auto magnitudes = [&](std::size_t row) {
        double magnitudeX = 0.0;
        double magnitudeY = 0.0;
        for (std::size_t j = row + 1 - first; j <= row; ++j) {
            if (BothValid(x[j], y[j])) {
                magnitudeX += std::fabs(x[j]);
                magnitudeY += std::fabs(y[j]);
            }
        }
        watchX.Rebuilt(magnitudeX);
        watchY.Rebuilt(magnitudeY);
    };
    int64_t inverseOf = -1;
    double inverse = NaN;
    records.Next = i;
    // Row i with the rule asked at its removal.
    auto weighed = [&](std::size_t i) __attribute__((always_inline)) {
        double leavingX = x[i - first];
        double leavingY = y[i - first];
        bool leaving = BothValid(leavingX, leavingY);
        double xx = leavingX * leavingX;
        double yy = leavingY * leavingY;
        if (leaving) {
            sums.Remove(leavingX, leavingY, xx, yy);
        }
        enter(i);
        if (firstPowers) [[unlikely]] {
            if (leaving) {
                watchX.Remove(leavingX);
                watchY.Remove(leavingY);
            }
            if (BothValid(x[i], y[i])) {
                watchX.Add(x[i]);
                watchY.Add(y[i]);
            }
        }
        if (leaving) {
            residues.Leave(xx, yy);
            // The inverse changes only where a NaN enters or leaves.
            if (sums.Count != inverseOf) [[unlikely]] {
                inverseOf = sums.Count;
                inverse = InverseCount(inverseOf);
            }
            const bool clear = !beyond.Any() & !firstPowers
                & residues.Clear(rule, sums.Sx, sums.Sxx, sums.Sy, sums.Syy, leavingX, leavingY, xx, yy, inverse);
            if (!clear) [[unlikely]] {
                if (!firstPowers && !(SquareHolds(leavingX, xx) && SquareHolds(leavingY, yy))) {
                    firstPowers = true;
                    magnitudes(i);
                }
                bool rebuilt = false;
                if (beyond.Any()) {
                    if (beyond.Leave(PairBeyondRange(leavingX, leavingY))) {
                        sums = repaired(i);
                        rebuilt = true;
                    }
                } else {
                    const bool lost = residues.Lost(rule, sums)
                        && (sums.Count > 0
                            || !ResidueCarried(rule, x, y, i, residues.MeasuredX(), residues.MeasuredY()));
                    // Both sides' first powers are weighed, whatever the other side finds.
                    const bool lostFirst =
                        firstPowers && (watchX.Lost(rule, leavingX) | watchY.Lost(rule, leavingY));
                    if (lost) {
                        sums = repaired(i);
                    } else if (lostFirst) {
                        // Removals the squares do not see are not replayed: the sums are built afresh.
                        sums = RebuildPairSums(x, y, i + 1 - first, i);
                        residues = PairResidues{};
                        records.Reset(PairCheckpoint{static_cast<std::ptrdiff_t>(i), sums, residues});
                    }
                    rebuilt = lost || lostFirst;
                }
                if (rebuilt && firstPowers) {
                    magnitudes(i);
                }
            }
        }
        if (i == records.Next) [[unlikely]] {
            if (beyond.Any()) {
                records.Next += first + 1;
            } else {
                records.Take(i, sums, residues, first);
            }
        }
        out[i] = result();
    };
    UnderflowingRows underflowingX(x);
    UnderflowingRows underflowingY(y);
    // Both sides' deviations in the lanes of one vector cost little more than the Block test would.
    ClearanceChoice<false> clearanceChoice;
    WalkClearedBlocks(
        i, n, [&]() { return first >= 2 && !beyond.Any() && !firstPowers; },
        [&](std::size_t from, std::size_t to) {
            if (!(underflowingX.NoneIn(from - first, to - first)
                  && underflowingY.NoneIn(from - first, to - first))) {
                return false;
            }
            return clearanceChoice.Cleared([&](auto test) {
                const PairRecords kept = records;
                const Clearance clearance = ClearedPairRows<Corr, decltype(test)::value>(
                    rule, x, y, first, from, to, sums, residues, records, out);
                if (clearance == Clearance::None) {
                    records = kept;
                }
                return clearance;
            });
        },
        [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
            for (std::size_t row = from; row < to; ++row) {
                weighed(row);
            }
        });
}

RollingOps::Array PairWalk(RollingOps::Values x, RollingOps::Values y, int32_t window, bool corr)
{
    CheckPair(x, y, window);
    return NewArray(x.size(), [&](double* out) {
        if (corr) {
            PairWalkInto<true>(x, y, window, out);
        } else {
            PairWalkInto<false>(x, y, window, out);
        }
    });
}

enum class RegressionResult { Slope, Rsquare, Resi };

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
};

// The same steps as the running sums over rows start..end from an empty state.
[[gnu::noinline]] RegressionSums RebuildRegressionSums(RollingOps::Values values, std::size_t start, std::size_t end,
                                                       double x, double xx) noexcept
{
    RegressionSums s;
    for (std::size_t j = start; j <= end; ++j) {
        s.Age();
        if (!std::isnan(values[j])) {
            s.Add(x, xx, values[j]);
        }
    }
    return s;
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

RollingOps::Array ExpandingRegression(RollingOps::Values values, RegressionResult kind);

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
template <RegressionResult Kind, ClearanceTest Test>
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
        s.Step(x, xx, leaving, square, v, nanSlots);
        // NaN (no value leaving or entering) passes none of these comparisons: no branch.
        measured = square > measured ? square : measured;
        entering = v * v > entering ? v * v : entering;
        // The inverse changes only where a NaN enters or leaves.
        if (s.Valid != inverseOf) [[unlikely]] {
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
        double sum = 0.0;
        for (std::size_t j = end + 1 - span; j <= end; ++j) {
            sum += std::isnan(values[j]) ? 0.0 : std::fabs(values[j]);
        }
        watch.Rebuilt(sum);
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
    // Heavy tails (Student's t returns, fractional volumes) pass the Block test from windows of a
    // few hundred rows on; at 60 rows, volumes fail it as often as they pass.
    ClearanceChoice<true> clearanceChoice(span >= 128);
    WalkClearedBlocks(
        row, n, [&]() { return span >= 2 && !beyond.Any() && !firstPowers; },
        [&](std::size_t from, std::size_t to) {
            if (!underflowing.NoneIn(from - span, to - span)) {
                return false;
            }
            return clearanceChoice.Cleared([&](auto test) {
                RegressionState state{s, nanSlots, residue.Largest()};
                const Clearance clearance = ClearedRegressionRows<Kind, decltype(test)::value>(
                    rule, values, span, x, xx, from, to, state, out);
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

RollingOps::Array RollingRegression(RollingOps::Values values, int32_t window, RegressionResult kind)
{
    CheckWindow(window);
    if (window == 0) {
        return ExpandingRegression(values, kind);
    }
    std::size_t n = values.size();
    if (static_cast<std::size_t>(window) > n) {
        // The newest row sits at x = window, so a window far beyond the rows would square
        // x past the precision of a double; every window from the row count up covers the
        // same rows, and the row count keeps x small.
        window = static_cast<int32_t>(n);
    }
    return NewArray(n, [&](double* out) {
        switch (kind) {
        case RegressionResult::Slope:
            RollingRegressionInto<RegressionResult::Slope>(values, window, out);
            break;
        case RegressionResult::Rsquare:
            RollingRegressionInto<RegressionResult::Rsquare>(values, window, out);
            break;
        case RegressionResult::Resi:
            RollingRegressionInto<RegressionResult::Resi>(values, window, out);
            break;
        }
    });
}

RollingOps::Array ExpandingRegression(RollingOps::Values values, RegressionResult kind)
{
    std::size_t n = values.size();
    return NewArray(n, [&](double* out) {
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
    });
}

RollingOps::Array Regression(RollingOps::Values values, int32_t window, RegressionResult kind)
{
    CheckWindow(window);
    return window > 0 ? RollingRegression(values, window, kind) : ExpandingRegression(values, kind);
}

} // namespace

// ---- shifts and differences ----

RollingOps::Array RollingOps::Ref(Values values, int32_t window)
{
    std::size_t n = values.size();
    return NewArray(n, [&](double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            if (window == 0) {
                out[i] = values[0];
                continue;
            }
            int64_t source = static_cast<int64_t>(i) - window;
            out[i] = source >= 0 && source < static_cast<int64_t>(n) ? values[static_cast<std::size_t>(source)] : NaN;
        }
    });
}

RollingOps::Array RollingOps::Delta(Values values, int32_t window)
{
    std::size_t n = values.size();
    return NewArray(n, [&](double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            if (window == 0) {
                out[i] = values[i] - values[0];
                continue;
            }
            int64_t source = static_cast<int64_t>(i) - window;
            out[i] = source >= 0 && source < static_cast<int64_t>(n)
                ? values[i] - values[static_cast<std::size_t>(source)]
                : NaN;
        }
    });
}

// ---- sums and counts ----

namespace {

// The state of the window sums' walk. The plain running sum of the finite values is never
// reset: its rounding residue is part of the result. The infinities are counted apart, so one
// leaving the window leaves no inf - inf behind. The finite values beyond the sum's range are
// counted too, and the sum rebuilt when the last of them leaves.
struct SumWalk {
    WindowSum Sums;
    int64_t Count = 0;
    int64_t Infinite = 0;
    int64_t Positive = 0;
    int64_t Beyond = 0;
    RunningSumPrecision::Residue Residue;
    // The row where the magnitude was last summed from the window's rows (0: never).
    std::size_t Summed = 0;
    // The sum of |v| runs beside the sum.
    bool Running = false;
    // The next row to walk.
    std::size_t Row = 0;

    static constexpr double Range = RunningSumPrecision::RangeOfPower(1);

    // `magnitude`: std::true_type once the sum of |v| runs beside the sum.
    template <class Magnitude>
    void Enter(double v, Magnitude) noexcept
    {
        if (std::fabs(v) <= Range) {
            Add(v, Magnitude{});
            ++Count;
        } else if (!std::isnan(v)) {
            ++Count;
            if (std::isinf(v)) {
                ++Infinite;
                Positive += v > 0 ? 1 : 0;
            } else {
                Add(v, Magnitude{});
                ++Beyond;
            }
        }
    }

    template <class Magnitude>
    void Add(double v, Magnitude) noexcept
    {
        if constexpr (Magnitude::value) {
            Sums.Add(v);
        } else {
            Sums.Sum += v;
        }
    }

    // Takes v out of the sums, not the count.
    template <class Magnitude>
    void Take(double v, Magnitude) noexcept
    {
        if constexpr (Magnitude::value) {
            Sums.Remove(v);
        } else {
            Sums.Sum -= v;
        }
    }

    template <class Magnitude>
    void Remove(double v, Magnitude) noexcept
    {
        Take(v, Magnitude{});
        --Count;
    }

    // A value the sum does not hold as an ordinary term leaves (`old` not NaN): true when the
    // sum was rebuilt (the window's last finite value beyond the range left).
    template <class Magnitude>
    bool LeaveBeyondRange(double old, RollingOps::Values values, std::size_t start, std::size_t end,
                          Magnitude) noexcept
    {
        if (std::isinf(old)) {
            --Count;
            --Infinite;
            Positive -= old > 0 ? 1 : 0;
            return false;
        }
        Remove(old, Magnitude{});
        if (--Beyond == 0) {
            Sums = RebuildWindowSum(values, start, end);
            return true;
        }
        return false;
    }

    // Takes in the finite value `old` that left (taken out of the sums already): true when the
    // largest |v| that left since the sum was last replayed, `measured`, is at most the loss ratio
    // times |sum| (times the magnitude once it runs), so that the removal is not lossy.
    template <class Magnitude>
    bool Cleared(double old, double ratio, double& measured, Magnitude) noexcept
    {
        measured = Residue.Leave(std::fabs(old));
        return measured <= ratio * (Magnitude::value ? Sums.Magnitude : std::fabs(Sums.Sum));
    }

    // Result where a finite value entered and one left: the count is that of the row before,
    // `rows` as a double.
    template <bool Mean>
    double ResultOfCount(double rows) const noexcept
    {
        if (Infinite != 0) [[unlikely]] {
            return Result<Mean>();
        }
        return Mean ? Sums.Sum / rows : Sums.Sum;
    }

    template <bool Mean>
    double Result() const noexcept
    {
        double total = Sums.Sum;
        if (Infinite != 0) [[unlikely]] {
            total = Positive == 0 ? -Inf : (Positive == Infinite ? Inf : NaN);
        }
        if (Count == 0) {
            return NaN;
        }
        return Mean ? total / static_cast<double>(Count) : total;
    }
};

// The rule asked of the removal at row i (its value entered and the finite one leaving taken
// out already), measured by `measured`, the largest |v| that left since the sum was last
// replayed, which did not pass against |sum| (or the magnitude once it runs). The rule weighs it
// against the remaining sum of |v|, which |sum| stands for (below it) until the magnitude runs:
// the magnitude is summed from the window's rows, and runs beside the sum from the second such
// row within a window length. Inlined into the walk, the state taken and given by value: out of
// line, its call cost returns at short windows a fifth of their time.
template <class Magnitude>
[[gnu::always_inline]] inline SumWalk AskedRow(SumWalk walk, const RunningSumPrecision& rule, RollingOps::Values values,
                                               int32_t window, std::size_t first, std::size_t i,
                                               double measured) noexcept
{
    const std::size_t start = WindowStart(i, window);
    if (!Magnitude::value) {
        walk.Running = walk.Summed != 0 && i < walk.Summed + first;
        walk.Summed = i;
        walk.Sums.Magnitude = RebuildWindowSum(values, start, i).Magnitude;
    }
    if (rule.LostOnRemoval(measured, walk.Sums.Magnitude)) {
        if (const std::optional<WindowSum> repaired =
                RepairedWindowSum(rule, values, start, i, walk.Count - walk.Infinite, measured)) {
            walk.Sums = *repaired;
            walk.Residue.Rebuilt();
        }
    }
    return walk;
}

// The rows of the walk from walk.Row on in one mode (`Magnitude`: whether the sum of |v| runs),
// until the last or until the rule makes the magnitude run. A removal is measured by the largest
// |v| that left since the sum was last replayed (one maximum a row) and first compared with the
// loss ratio times |sum|, or times the magnitude once it runs (SumWalk::Cleared): within that it is
// not lossy, and ordinary data nearly always are; past that the rule is asked (AskedRow).
template <bool Mean, class Magnitude>
LUMO_ALIGNED_LOOPS SumWalk SumRows(SumWalk walk, const RunningSumPrecision& rule, RollingOps::Values values,
                                   int32_t window, std::size_t first, double* out) noexcept
{
    const std::size_t n = values.size();
    const double ratio = rule.Ratio();
    double rows = static_cast<double>(walk.Count);
    for (std::size_t i = walk.Row; i < n; ++i) {
        const double v = values[i];
        const double old = values[i - first];
        double measured;
        if (std::fabs(v) <= SumWalk::Range && std::fabs(old) <= SumWalk::Range) [[likely]] {
            // A finite value in and one out, as on nearly every row: the count stays.
            walk.Add(v, Magnitude{});
            walk.Take(old, Magnitude{});
            if (walk.Cleared(old, ratio, measured, Magnitude{})) [[likely]] {
                out[i] = walk.ResultOfCount<Mean>(rows);
                continue;
            }
        } else {
            walk.Enter(v, Magnitude{});
            if (!(std::fabs(old) <= SumWalk::Range)) {
                if (!std::isnan(old)
                    && walk.LeaveBeyondRange(old, values, WindowStart(i, window), i, Magnitude{})) {
                    walk.Residue.Rebuilt();
                }
                rows = static_cast<double>(walk.Count);
                out[i] = walk.Result<Mean>();
                continue;
            }
            walk.Remove(old, Magnitude{});
            rows = static_cast<double>(walk.Count);
            if (walk.Cleared(old, ratio, measured, Magnitude{})) {
                out[i] = walk.Result<Mean>();
                continue;
            }
        }
        walk = AskedRow<Magnitude>(walk, rule, values, window, first, i, measured);
        out[i] = walk.Result<Mean>();
        if (walk.Running != Magnitude::value) {
            walk.Row = i + 1;
            return walk;
        }
    }
    walk.Row = n;
    return walk;
}

// The window sums (or means) of every row into out; the rows before the first removal (all rows
// when expanding) are a loop of their own.
template <bool Mean>
void WindowSumsInto(RollingOps::Values values, int32_t window, double* out) noexcept
{
    const std::size_t n = values.size();
    SumWalk walk;
    const std::size_t first = window == 0 ? n : std::min(static_cast<std::size_t>(window), n);
    for (std::size_t i = 0; i < first; ++i) {
        walk.Enter(values[i], std::false_type{});
        out[i] = walk.Result<Mean>();
    }
    walk.Row = first;
    // Integers whose window sums stay within 2^53 (0/1 signals, signs, counts, most volumes) sum
    // exactly: the rule has nothing to find in them. A series of fractions is told at its first
    // block of rows.
    if (first == n
        || !RunningSumPrecision::IntegersWithin(
            values, std::min(0x1p53 / static_cast<double>(first + 1), IntegerWindowSums::Bound))) {
        const RunningSumPrecision rule(first);
        walk = SumRows<Mean, std::false_type>(walk, rule, values, window, first, out);
        if (walk.Running) {
            walk = SumRows<Mean, std::true_type>(walk, rule, values, window, first, out);
        }
        return;
    }
    // Exact sums: blocks of rows whose values are all finite go four at a time, the rows between
    // them one by one.
    double rows = static_cast<double>(walk.Count);
    for (std::size_t i = walk.Row; i < n; ++i) {
        if (walk.Infinite == 0) {
            i = IntegerWindowSums::Into(values.data(), first, i, n, walk.Sums.Sum, rows, Mean, out);
            if (i == n) {
                break;
            }
        }
        walk.Enter(values[i], std::false_type{});
        const double old = values[i - first];
        if (std::fabs(old) <= SumWalk::Range) {
            walk.Remove(old, std::false_type{});
        } else if (!std::isnan(old)) {
            walk.LeaveBeyondRange(old, values, WindowStart(i, window), i, std::false_type{});
        }
        rows = static_cast<double>(walk.Count);
        out[i] = walk.Result<Mean>();
    }
}

} // namespace

RollingOps::Array RollingOps::RollingSumMeanCore(Values values, int32_t window, bool mean)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    return NewArray(n, [&](double* out) {
        if (mean) {
            WindowSumsInto<true>(values, window, out);
        } else {
            WindowSumsInto<false>(values, window, out);
        }
    });
}

RollingOps::Array RollingOps::Count(Values values, int32_t window)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    return NewArray(n, [&](double* out) {
        int64_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isnan(values[i])) {
                ++count;
            }
            if (window > 0 && i >= static_cast<std::size_t>(window)
                && !std::isnan(values[i - static_cast<std::size_t>(window)])) {
                --count;
            }
            out[i] = static_cast<double>(count);
        }
    });
}

// ---- variance ----

void RollingOps::AddMoment2(Moment2& state, double x) noexcept
{
    state.Count += 1;
    double d = x - state.Mean;
    state.Mean = state.Mean + d / static_cast<double>(state.Count);
    state.M2 = state.M2 + d * (x - state.Mean);
}

void RollingOps::RemoveMoment2(Moment2& state, double x) noexcept
{
    if (state.Count <= 0) {
        return;
    }
    if (state.Count == 1) {
        state = Moment2{};
        return;
    }
    state.Count -= 1;
    double d = x - state.Mean;
    state.Mean = state.Mean - d / static_cast<double>(state.Count);
    state.M2 = state.M2 - d * (x - state.Mean);
    if (state.M2 < 0) {
        state.M2 = 0;
    }
}

namespace {

double VarianceOf(const RollingOps::Moment2& state) noexcept
{
    double var = state.M2 / static_cast<double>(state.Count - 1);
    return var < 0 ? 0.0 : var;
}

double ScaleOf(const RollingOps::Moment2& state) noexcept
{
    return state.Mean * state.Mean + state.M2 / static_cast<double>(state.Count);
}

// Zero when the variance is below the noise level of its scale (or, without a
// usable scale, below 1e-300).
double SnapVariance(double var, double scale) noexcept
{
    if (scale > 0) {
        return var <= scale * CancellationRatio * 0.1 ? 0.0 : var;
    }
    return var < 1e-300 ? 0.0 : var;
}

} // namespace

double RollingOps::VarStdFromM2(const Moment2& state, bool std) noexcept
{
    if (state.Count < 2) {
        return NaN;
    }
    double var = SnapVariance(VarianceOf(state), ScaleOf(state));
    return std ? std::sqrt(var) : var;
}

namespace {

// The latest run of equal valid values, NaN rows not breaking it: a window whose rows
// reach no valid value of an earlier run holds equal valid values only. Answers the
// constant-window test of the rolling variance without scanning the window.
class EqualRun {
public:
    void Add(std::size_t row, double v) noexcept
    {
        if (std::isnan(v)) {
            return;
        }
        if (hasLast_ && v != last_) {
            // The previous run ends at the previous valid row.
            boundary_ = lastRow_;
            hasBoundary_ = true;
        }
        last_ = v;
        lastRow_ = row;
        hasLast_ = true;
    }

    bool CoversFrom(std::size_t start) const noexcept { return !hasBoundary_ || boundary_ < start; }

private:
    double last_ = 0.0;
    std::size_t lastRow_ = 0;
    std::size_t boundary_ = 0;
    bool hasLast_ = false;
    bool hasBoundary_ = false;
};

// The Welford state of the valid values of rows start..end, given by value: out of line, and the
// walks' own state never passed to it, so that they keep it in registers (a state that went
// through memory made every row half as slow again).
// A window whose values are all one finite number (0/1 signals in a window of zeros, a halted
// price), the rebuild the rule most often asks for, is given without Welford's divisions: the
// state its steps reach, the count, the first step's mean 0 + v (so that -0 gives +0) and M2 0.
[[gnu::noinline]] RollingOps::Moment2 Moment2Of(RollingOps::Values values, std::size_t start, std::size_t end) noexcept
{
    RollingOps::Moment2 state;
    double first = NaN;
    bool equal = true;
    for (std::size_t i = start; i <= end && equal; ++i) {
        const double v = values[i];
        if (!std::isnan(v)) {
            first = state.Count == 0 ? v : first;
            equal = v == first;
            ++state.Count;
        }
    }
    if (equal && state.Count > 0 && std::isfinite(first)) {
        state.Mean = 0.0 + first;
        state.M2 = 0.0;
        return state;
    }
    RollingOps::RecomputeMoment2Window(values, start, end, state);
    return state;
}

// One row of the rolling variance; isConstant(start) is the constant-window test.
template <class ConstantTest>
double RollingVarianceRow(RollingOps::Values values, int32_t window, std::size_t row, RollingOps::Moment2& state,
                          bool std, ConstantTest&& isConstant) noexcept
{
    if (state.Count < 2) {
        return NaN;
    }
    std::size_t start = WindowStart(row, window);
    double var = VarianceOf(state);
    double scale = ScaleOf(state);
    if (scale > 0) {
        double threshold = scale * CancellationRatio;
        if (var <= threshold * 0.1) {
            var = 0;
        } else if (var <= threshold) {
            // Cancellation suspected: rebuild the state from the window itself.
            state = Moment2Of(values, start, row);
            if (state.Count < 2) {
                return NaN;
            }
            var = SnapVariance(VarianceOf(state), ScaleOf(state));
        }
    } else if (var < 1e-300) {
        var = 0;
    }
    if (var > 0 && var <= 1e-16 && isConstant(start)) {
        var = 0;
    }
    return std ? std::sqrt(var) : var;
}

// The rolling sample variance (Std: its root) of every row into out, for window > 0 but 2. The
// value leaving is read from the input, `window` rows back; the rows before the first one
// leaves are a loop of their own. The running state gives the precision rule the remaining
// values' spread (M2) and squares (n × mean² + M2), against which each removal is measured by
// the largest square that left since the state was built (RunningSumPrecision::Residue).
template <bool Std>
LUMO_ALIGNED_LOOPS void RollingVarianceInto(RollingOps::Values values, int32_t window, double* out) noexcept
{
    constexpr double range = RunningSumPrecision::RangeOfPower(2);
    std::size_t n = values.size();
    std::size_t first = std::min(static_cast<std::size_t>(window), n);
    RollingOps::Moment2 state;
    EqualRun run;
    BeyondRangeCount beyond;
    auto enter = [&](std::size_t i) {
        double v = values[i];
        if (!std::isnan(v)) {
            RollingOps::AddMoment2(state, v);
        }
        beyond.Enter(std::fabs(v) > range);
    };
    auto result = [&](std::size_t i) {
        run.Add(i, values[i]);
        // The state counts the window's valid values, so the test is IsConstantWindow's
        // answer without its scan.
        return RollingVarianceRow(values, window, i, state, Std, [&](std::size_t start) {
            return state.Count >= 2 && run.CoversFrom(start);
        });
    };
    for (std::size_t i = 0; i < first; ++i) {
        enter(i);
        out[i] = result(i);
    }
    const RunningSumPrecision rule(first);
    RunningSumPrecision::Residue residue;
    for (std::size_t i = first; i < n; ++i) {
        enter(i);
        double old = values[i - first];
        if (!std::isnan(old)) {
            RollingOps::RemoveMoment2(state, old);
            const double squares = static_cast<double>(state.Count) * (state.Mean * state.Mean) + state.M2;
            const double measured = residue.Leave(old * old);
            // One branch for both repairs, which ordinary data do not take. A window with a value
            // beyond the range is repaired when the last of those values leaves (the residue
            // meanwhile is moot: the repair forgets it); otherwise the rule decides. A window
            // emptied by the removal holds no residue: Welford's state is then reset.
            if (beyond.Any() | rule.SecondMomentRemovalLost(measured, state.M2, squares)) [[unlikely]] {
                const bool repair = !beyond.Any() || beyond.Leave(std::fabs(old) > range);
                if (repair) {
                    if (state.Count > 0) {
                        state = Moment2Of(values, i + 1 - first, i);
                    }
                    residue.Rebuilt();
                }
            }
        }
        out[i] = result(i);
    }
}

// The sample variance (std: its root) of every two rows, from their difference, into out.
LUMO_ALIGNED_LOOPS void PairVarianceInto(RollingOps::Values values, bool std, double* out) noexcept
{
    out[0] = NaN;
    for (std::size_t i = 1; i < values.size(); ++i) {
        double a = values[i];
        double b = values[i - 1];
        if (std::isnan(a) || std::isnan(b)) {
            out[i] = NaN;
            continue;
        }
        double d = a - b;
        double var = d * d * 0.5;
        out[i] = std ? std::sqrt(var) : var;
    }
}

} // namespace

double RollingOps::VarStdFromM2Rolling(Values values, int32_t window, std::size_t row, Moment2& state, bool std) noexcept
{
    return RollingVarianceRow(values, window, row, state, std,
                              [&](std::size_t start) { return IsConstantWindow(values, start, row); });
}

bool RollingOps::IsConstantWindow(Values values, std::size_t start, std::size_t end) noexcept
{
    if (start > end) {
        return false;
    }
    int64_t valid = 0;
    double first = NaN;
    for (std::size_t i = start; i <= end; ++i) {
        double v = values[i];
        if (std::isnan(v)) {
            continue;
        }
        if (valid == 0) {
            first = v;
        } else if (v != first) {
            return false;
        }
        ++valid;
    }
    return valid >= 2;
}

void RollingOps::RecomputeMoment2Window(Values values, std::size_t start, std::size_t end, Moment2& state) noexcept
{
    state = Moment2{};
    for (std::size_t i = start; i <= end; ++i) {
        if (!std::isnan(values[i])) {
            AddMoment2(state, values[i]);
        }
    }
}

RollingOps::Array RollingOps::RollingVarStdCore(Values values, int32_t window, bool std)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    return NewArray(n, [&](double* out) {
        if (window == 2) {
            PairVarianceInto(values, std, out);
            return;
        }
        if (window == 0) {
            Moment2 state;
            for (std::size_t i = 0; i < n; ++i) {
                if (!std::isnan(values[i])) {
                    AddMoment2(state, values[i]);
                }
                out[i] = VarStdFromM2(state, std);
            }
        } else if (std) {
            RollingVarianceInto<true>(values, window, out);
        } else {
            RollingVarianceInto<false>(values, window, out);
        }
    });
}

// ---- skewness and kurtosis ----

void RollingOps::KahanAdd(double& sum, double& compensation, double value) noexcept
{
    double y = value - compensation;
    double t = sum + y;
    compensation = (t - sum) - y;
    sum = t;
}

RollingOps::Array RollingOps::RollingSkewPandas(Values values, int32_t window)
{
    return MomentWalk<3>(values, window, -1e5);
}

RollingOps::Array RollingOps::RollingKurtPandas(Values values, int32_t window)
{
    return MomentWalk<4>(values, window, -1e4);
}

// ---- covariance and correlation ----

RollingOps::Array RollingOps::Cov(Values x, Values y, int32_t window)
{
    CheckPair(x, y, window);
    return window > 0 ? RollingCov(x, y, window) : ExpandingCov(x, y);
}

RollingOps::Array RollingOps::Corr(Values x, Values y, int32_t window)
{
    CheckPair(x, y, window);
    return window > 0 ? RollingCorr(x, y, window) : ExpandingCorr(x, y);
}

RollingOps::Array RollingOps::RollingCov(Values x, Values y, int32_t window)
{
    return PairWalk(x, y, window, false);
}

RollingOps::Array RollingOps::ExpandingCov(Values x, Values y)
{
    return PairWalk(x, y, 0, false);
}

RollingOps::Array RollingOps::RollingCorr(Values x, Values y, int32_t window)
{
    return PairWalk(x, y, window, true);
}

RollingOps::Array RollingOps::ExpandingCorr(Values x, Values y)
{
    return PairWalk(x, y, 0, true);
}

void RollingOps::RollingCorrInto(Values x, Values y, int32_t window, double* out)
{
    CheckPair(x, y, window);
    PairWalkInto<true>(x, y, window, out);
}

// ---- extrema ----

namespace {

// The window extreme by blocks of `window` rows from row 0 (van Herk, Gil and Werman): a window
// that is not a block itself starts inside one block and ends inside the next, so its extreme is
// that of the first block's rows from its start (a suffix extreme) and the second block's rows up
// to its end (a prefix extreme). Three comparisons a row whatever the data, where the queue of
// candidates takes a branch the random walk of a price cannot predict on nearly every row.
// Runs of extremes start from the identity (-inf for the maximum), which no NaN displaces and
// which only an equal infinity matches, bit for bit; a window without a valid value is told
// apart by its count. Of equal values the earliest is kept, as the queue keeps it, so of +0 and
// -0 the earlier one gives the row its sign.
template <bool IsMax>
class BlockExtreme {
public:
    // Writes the extreme of every row's window of `window` > 0 rows into out.
    static void Into(RollingOps::Values values, std::size_t window, double* out)
    {
        std::size_t n = values.size();
        BlockExtreme walk(values.data(), window, out);
        if (window >= n) {
            walk.Block<false, false>(0, n);
            return;
        }
        walk.previous_.assign(window + 1, Identity);
        walk.following_.assign(window + 1, Identity);
        walk.Block<false, true>(0, window);
        std::size_t block = window;
        for (; n - block > window; block += window) {
            walk.Block<true, true>(block, window);
        }
        walk.Block<true, false>(block, n - block);
    }

private:
    static constexpr double Identity = IsMax ? -Inf : Inf;

    BlockExtreme(const double* x, std::size_t window, double* out) noexcept : x_(x), window_(window), out_(out) {}

    // The extreme of an earlier and a later candidate, the earlier on ties; a NaN later
    // candidate never wins, an earlier one must not be NaN.
    static double Later(double earlier, double later) noexcept
    {
        return (IsMax ? later > earlier : later < earlier) ? later : earlier;
    }

    // A NaN taken as the identity, so that the suffix run keeps the earlier of equal values.
    static double Valid(double v) noexcept { return std::isnan(v) ? Identity : v; }

    // The rows of one block. WithPrevious: a block comes before it, whose rows its windows
    // reach and whose values leave them; WithSuffix: a block follows it. The suffix extremes
    // for the next block are walked in the loop of this block's prefix, so that the two chains
    // of comparisons overlap.
    template <bool WithPrevious, bool WithSuffix>
    void Block(std::size_t block, std::size_t rows) noexcept
    {
        const double* first = x_ + block;
        // Row j of the previous block leaves the window of row j of this one.
        const double* leaving = WithPrevious ? first - window_ : first;
        double prefix = Identity;
        double suffix = Identity;
        for (std::size_t j = 0; j < rows; ++j) {
            double v = first[j];
            prefix = Later(prefix, v);
            count_ += std::isnan(v) ? 0 : 1;
            double extreme = prefix;
            if constexpr (WithPrevious) {
                count_ -= std::isnan(leaving[j]) ? 0 : 1;
                extreme = Later(previous_[j + 1], prefix);
            }
            out_[block + j] = count_ > 0 ? extreme : NaN;
            if constexpr (WithSuffix) {
                std::size_t back = window_ - 1 - j;
                suffix = Later(Valid(first[back]), suffix);
                following_[back] = suffix;
            }
        }
        previous_.swap(following_);
    }

    const double* x_;
    std::size_t window_;
    double* out_;
    // previous_[j]: the extreme of the previous block's rows from its row j on; previous_[window]
    // stands for no row at all, for the window that is a whole block. following_: the same of
    // the block being walked, for the next one.
    std::vector<double> previous_;
    std::vector<double> following_;
    // Valid values in the window of the row being walked.
    int64_t count_ = 0;
};

} // namespace

RollingOps::Array RollingOps::RollingExtrema(Values values, int32_t window, bool isMax)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    if (window == 0) {
        return NewArray(n, [&](double* out) {
            double best = NaN;
            for (std::size_t i = 0; i < n; ++i) {
                double v = values[i];
                if (!std::isnan(v) && (std::isnan(best) || Beats(v, best, isMax))) {
                    best = v;
                }
                out[i] = best;
            }
        });
    }
    return NewArray(n, [&](double* out) {
        if (isMax) {
            BlockExtreme<true>::Into(values, static_cast<std::size_t>(window), out);
        } else {
            BlockExtreme<false>::Into(values, static_cast<std::size_t>(window), out);
        }
    });
}

RollingOps::Array RollingOps::RollingIdxExtrema(Values values, int32_t window, bool isMax)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    if (window == 0) {
        return NewArray(n, [&](double* out) {
            std::size_t best = 0;
            bool anyValid = false;
            bool anyNaN = false;
            std::size_t firstNaN = 0;
            for (std::size_t i = 0; i < n; ++i) {
                double v = values[i];
                if (std::isnan(v)) {
                    if (!anyNaN) {
                        anyNaN = true;
                        firstNaN = i;
                    }
                } else if (!anyValid || Beats(v, values[best], isMax)) {
                    anyValid = true;
                    best = i;
                }
                out[i] = !anyValid ? NaN : static_cast<double>((anyNaN ? firstNaN : best) + 1);
            }
        });
    }
    return NewArray(n, [&](double* out) {
        std::size_t capacity = RingSize(window, n);
        IndexDeque extremes(capacity);
        IndexDeque nanRows(capacity);
        int64_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t start = WindowStart(i, window);
            extremes.DropBelow(start);
            nanRows.DropBelow(start);
            double v = values[i];
            if (std::isnan(v)) {
                nanRows.PushBack(i);
            } else {
                while (!extremes.Empty() && Beats(v, values[extremes.Back()], isMax)) {
                    extremes.PopBack();
                }
                extremes.PushBack(i);
                ++count;
            }
            if (i >= static_cast<std::size_t>(window) && !std::isnan(values[i - static_cast<std::size_t>(window)])) {
                --count;
            }
            if (count == 0) {
                out[i] = NaN;
            } else {
                // A NaN in the window takes the extreme's place, as NaN compares highest in an arg-max.
                std::size_t position = nanRows.Empty() ? extremes.Front() : nanRows.Front();
                out[i] = static_cast<double>(position - start + 1);
            }
        }
    });
}

// ---- quantiles, ranks and deviations ----

namespace {

// The longest rolling window kept in a sorted buffer rather than in the tree.
// Up to here the buffer is faster even on its worst input (a steady trend, where
// every row moves the whole window) than the tree on its best, and several
// times faster on ordinary data; beyond it the moves of the buffer cost more.
constexpr int32_t SortedWindowLimit = 512;

// Checks the arguments of Quantile; true when there is nothing to compute.
bool QuantileOfNothing(RollingOps::Values values, int32_t window, double q)
{
    if (std::isnan(q) || q < 0 || q > 1) {
        throw Platform::ArgumentOutOfRangeException("q", "q must be in [0, 1].");
    }
    if (values.empty()) {
        return true;
    }
    CheckWindow(window);
    return false;
}

// Checks the arguments of Rank; true when there is nothing to compute.
bool RankOfNothing(RollingOps::Values values, int32_t window)
{
    if (values.empty()) {
        return true;
    }
    CheckWindow(window);
    return false;
}

// The room a sorted buffer needs: the longest window the rows allow.
std::size_t SortedWindowCapacity(RollingOps::Values values, int32_t window) noexcept
{
    return window == 0 ? values.size() : std::min(values.size(), static_cast<std::size_t>(window));
}

// Moves the order (OrderStatisticTree or SortedWindow) to the window that ends
// at row i: the row that leaves goes out and row i comes in (NaN rows are never
// in it). The order never holds more than the window.
template <class Order>
void Slide(Order& order, RollingOps::Values values, int32_t window, std::size_t i) noexcept
{
    bool enters = !std::isnan(values[i]);
    if (window > 0 && i >= static_cast<std::size_t>(window)) {
        std::size_t old = i - static_cast<std::size_t>(window);
        if (!std::isnan(values[old])) {
            if (enters) {
                order.Replace(old, i);
                return;
            }
            order.Remove(old);
        }
    }
    if (enters) {
        order.Add(i);
    }
}

// The q-quantile of the values in the order, linearly interpolated.
template <class Order>
double QuantileOf(const Order& order, double q) noexcept
{
    if (order.Count() == 0) {
        return NaN;
    }
    return Platform::InterpolationMath::LinearQuantile(order.Count(), q, [&](int64_t k) { return order.ValueOfKth(k); });
}

// The percentile rank of values[i] (valid, and in the order) among the order's values.
template <class Order>
double RankOf(const Order& order, std::size_t i) noexcept
{
    return WindowOrderMath::AverageRank(order.CountBelow(i), order.CountAt(i), order.Count());
}

template <class Order>
RollingOps::Array QuantileWalk(Order& order, RollingOps::Values values, int32_t window, double q)
{
    return NewArray(values.size(), [&](double* out) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            Slide(order, values, window, i);
            out[i] = QuantileOf(order, q);
        }
    });
}

template <class Order>
RollingOps::Array RankWalk(Order& order, RollingOps::Values values, int32_t window)
{
    return NewArray(values.size(), [&](double* out) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            Slide(order, values, window, i);
            out[i] = std::isnan(values[i]) ? NaN : RankOf(order, i);
        }
    });
}

} // namespace

RollingOps::Array RollingOps::Quantile(Values values, int32_t window, double q)
{
    if (window > 0 && window <= SortedWindowLimit) {
        return QuantileBySortedWindow(values, window, q);
    }
    return QuantileByTree(values, window, q);
}

RollingOps::Array RollingOps::QuantileBySortedWindow(Values values, int32_t window, double q)
{
    if (QuantileOfNothing(values, window, q)) {
        return NewArray(0, [](double*) {});
    }
    SortedWindow order(values, SortedWindowCapacity(values, window));
    return QuantileWalk(order, values, window, q);
}

RollingOps::Array RollingOps::QuantileByTree(Values values, int32_t window, double q)
{
    if (QuantileOfNothing(values, window, q)) {
        return NewArray(0, [](double*) {});
    }
    OrderStatisticTree order(values);
    return QuantileWalk(order, values, window, q);
}

RollingOps::Array RollingOps::Mad(Values values, int32_t window)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    return NewArray(n, [&](double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t start = WindowStart(i, window);
            double sum = 0.0;
            int64_t k = 0;
            for (std::size_t j = start; j <= i; ++j) {
                if (!std::isnan(values[j])) {
                    sum += values[j];
                    ++k;
                }
            }
            if (k == 0) {
                out[i] = NaN;
                continue;
            }
            double mean = sum / static_cast<double>(k);
            double deviation = 0.0;
            for (std::size_t j = start; j <= i; ++j) {
                if (!std::isnan(values[j])) {
                    deviation += std::fabs(values[j] - mean);
                }
            }
            out[i] = deviation / static_cast<double>(k);
        }
    });
}

RollingOps::Array RollingOps::Rank(Values values, int32_t window)
{
    if (window > 0 && window <= SortedWindowLimit) {
        return RankBySortedWindow(values, window);
    }
    return RankByTree(values, window);
}

RollingOps::Array RollingOps::RankBySortedWindow(Values values, int32_t window)
{
    if (RankOfNothing(values, window)) {
        return NewArray(0, [](double*) {});
    }
    SortedWindow order(values, SortedWindowCapacity(values, window));
    return RankWalk(order, values, window);
}

RollingOps::Array RollingOps::RankByTree(Values values, int32_t window)
{
    if (RankOfNothing(values, window)) {
        return NewArray(0, [](double*) {});
    }
    OrderStatisticTree order(values);
    return RankWalk(order, values, window);
}

// ---- weighted and exponential means ----

RollingOps::Array RollingOps::Wma(Values values, int32_t window)
{
    std::size_t n = values.size();
    if (n == 0) {
        return NewArray(0, [](double*) {});
    }
    CheckWindow(window);
    return NewArray(n, [&](double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t start = WindowStart(i, window);
            int64_t rows = static_cast<int64_t>(i - start + 1);
            double total = static_cast<double>((rows + 1) * rows) * 0.5;
            double sum = 0.0;
            int64_t k = 0;
            for (std::size_t j = start; j <= i; ++j) {
                if (!std::isnan(values[j])) {
                    double weight = static_cast<double>(j - start + 1) / total;
                    sum += values[j] * weight;
                    ++k;
                }
            }
            out[i] = k == 0 ? NaN : sum / static_cast<double>(k);
        }
    });
}

RollingOps::Array RollingOps::Ema(Values values, double x)
{
    if (values.empty()) {
        return NewArray(0, [](double*) {});
    }
    if (x == 0) {
        return ExpandingCustomEma(values);
    }
    if (x > 0 && x < 1) {
        return EwmMean(values, x);
    }
    if (x < 0) {
        throw Platform::ArgumentOutOfRangeException("n", "N must be >= 0.");
    }
    return EwmMean(values, 2 / (x + 1));
}

RollingOps::Array RollingOps::EwmMean(Values values, double alpha)
{
    if (std::isnan(alpha) || alpha <= 0 || alpha > 1) {
        throw Platform::ArgumentOutOfRangeException("alpha", "alpha must be in (0, 1].");
    }
    std::size_t n = values.size();
    double decay = 1 - alpha;
    return NewArray(n, [&](double* out) {
        double p = 0.0;
        double q = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            p *= decay;
            q *= decay;
            double v = values[i];
            if (!std::isnan(v)) {
                p += v;
                q += 1;
            }
            out[i] = q != 0 ? p / q : NaN;
        }
    });
}

RollingOps::Array RollingOps::ExpandingCustomEma(Values values)
{
    std::size_t n = values.size();
    return NewArray(n, [&](double* out) {
        for (std::size_t i = 0; i < n; ++i) {
            double rows = static_cast<double>(i + 1);
            double b = 1 - 2 / (rows + 1);
            double total = b == 1 ? rows : (1 - std::pow(b, rows)) / (1 - b);
            double sum = 0.0;
            bool any = false;
            for (std::size_t k = 0; k <= i; ++k) {
                if (!std::isnan(values[k])) {
                    sum += std::pow(b, static_cast<double>(i - k)) / total * values[k];
                    any = true;
                }
            }
            out[i] = any ? sum : NaN;
        }
    });
}

// ---- regression against time ----

RollingOps::Array RollingOps::Slope(Values values, int32_t window)
{
    return Regression(values, window, RegressionResult::Slope);
}

RollingOps::Array RollingOps::Rsquare(Values values, int32_t window)
{
    return Regression(values, window, RegressionResult::Rsquare);
}

RollingOps::Array RollingOps::Resi(Values values, int32_t window)
{
    return Regression(values, window, RegressionResult::Resi);
}

RollingOps::Array RollingOps::RollingSlope(Values values, int32_t window)
{
    return RollingRegression(values, window, RegressionResult::Slope);
}

RollingOps::Array RollingOps::RollingRsquare(Values values, int32_t window)
{
    return RollingRegression(values, window, RegressionResult::Rsquare);
}

RollingOps::Array RollingOps::RollingResi(Values values, int32_t window)
{
    return RollingRegression(values, window, RegressionResult::Resi);
}

RollingOps::Array RollingOps::ExpandingSlope(Values values)
{
    return ExpandingRegression(values, RegressionResult::Slope);
}

RollingOps::Array RollingOps::ExpandingRsquare(Values values)
{
    return ExpandingRegression(values, RegressionResult::Rsquare);
}

RollingOps::Array RollingOps::ExpandingResi(Values values)
{
    return ExpandingRegression(values, RegressionResult::Resi);
}

} // namespace Lumo::Factor::Core::Internal
