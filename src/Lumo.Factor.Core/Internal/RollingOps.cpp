#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "Lumo.Factor.Core/Internal/IntegerWindowSums.h"
#include "Lumo.Factor.Core/Internal/PairWalk.h"
#include "Lumo.Factor.Core/Internal/RegressionWalk.h"
#include "Lumo.Factor.Core/Internal/RollingWalk.h"
#include "Lumo.Factor.Core/Internal/WindowOrderMath.h"

#include <algorithm>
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
    return RunningSumPrecision::Replayed(WindowSum{}, start, end + 1, [&](WindowSum& sums, std::size_t j) {
        if (std::isfinite(values[j])) {
            sums.Add(values[j]);
        }
    });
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
        return RunningSumPrecision::Replayed(sums, start, end, [&](PowerSums& replayed, std::size_t j) {
            AddPowers<Powers>(replayed, values[j], shift);
        });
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

void CheckPair(RollingOps::Values x, RollingOps::Values y, int32_t window)
{
    if (x.size() != y.size()) {
        throw Platform::ArgumentException("x and y must have same length.");
    }
    CheckWindow(window);
}

RollingOps::Array Pairs(RollingOps::Values x, RollingOps::Values y, int32_t window, bool corr)
{
    CheckPair(x, y, window);
    return NewArray(x.size(), [&](double* out) { PairWalk::Into(x, y, window, corr, out); });
}

using RegressionResult = RegressionWalk::Result;

RollingOps::Array ExpandingRegression(RollingOps::Values values, RegressionResult kind)
{
    return NewArray(values.size(), [&](double* out) { RegressionWalk::ExpandingInto(values, kind, out); });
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
    return NewArray(n, [&](double* out) { RegressionWalk::RollingInto(values, window, kind, out); });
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
// Scalar: GCC's vectoriser packs the replay's mean and M2 into one vector, which holds each
// step's mean back until the M2 of the step before is formed (rebuilds a third slower).
[[gnu::noinline]] LUMO_SCALAR_SIDES RollingOps::Moment2 Moment2Of(RollingOps::Values values, std::size_t start,
                                                                  std::size_t end) noexcept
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
    state = RunningSumPrecision::Replayed(Moment2{}, start, end + 1, [&](Moment2& replayed, std::size_t i) {
        if (!std::isnan(values[i])) {
            AddMoment2(replayed, values[i]);
        }
    });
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
    return Pairs(x, y, window, false);
}

RollingOps::Array RollingOps::ExpandingCov(Values x, Values y)
{
    return Pairs(x, y, 0, false);
}

RollingOps::Array RollingOps::RollingCorr(Values x, Values y, int32_t window)
{
    return Pairs(x, y, window, true);
}

RollingOps::Array RollingOps::ExpandingCorr(Values x, Values y)
{
    return Pairs(x, y, 0, true);
}

void RollingOps::RollingCorrInto(Values x, Values y, int32_t window, double* out)
{
    CheckPair(x, y, window);
    PairWalk::Into(x, y, window, true, out);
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
