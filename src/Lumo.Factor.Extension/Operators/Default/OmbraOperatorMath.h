#pragma once
// Window helpers shared by the extension operators of every set: the extent rule,
// the full-window test, and the raw window state (a sum of the finite values plus
// counts of NaN and of each infinity) that running means keep while sliding, rebuilt
// from the window's rows when a value far beyond the rest leaves it.
#include "Lumo.Factor.Core/FactorSeries.h"
#include "Lumo.Factor.Core/FactorWindowSize.h"
#include "Platform/RunningSumPrecision.h"
#include "Platform/SharedArray.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace Lumo::Factor::Extension::Operators {

struct RawWindowState {
    double Sum = 0.0;
    // The sum of |v| over the values in Sum, times 2^-32 so that no window of them can
    // overflow (fewer than 2^31 values below 2^1024): what a leaving value is measured against.
    double Magnitude = 0.0;
    // Magnitudes below it enter Sum directly: infinity, or 0 while Deferred waits.
    double DirectBelow = std::numeric_limits<double>::infinity();
    // The scaled magnitude of a removal that lost the sum's precision while its window held
    // no finite value, over the loss ratio; the next finite value to enter is measured
    // against it instead.
    double Deferred = 0.0;
    // The largest scaled magnitude that left since the state was last built afresh: what a
    // removal is measured by (RemoveRawWindowValue).
    Platform::RunningSumPrecision::Residue Residue;
    int32_t NanCount = 0;
    int32_t PosInfCount = 0;
    int32_t NegInfCount = 0;
};

class OmbraOperatorMath final {
public:
    OmbraOperatorMath() = delete;

    // (max(0, children's lookbacks) + extra saturating at Int32Max when extra > 0,
    //  max(0, children's lookaheads)).
    static Core::FactorWindowSize ExtendLeft(std::span<const Core::FactorWindowSize> children, int32_t extra) noexcept;
    // The same with a 64-bit extra (a product of two 32-bit constants); above Int32Max
    // nothing is added, as a rule that a saturated 32-bit product would have hit.
    static Core::FactorWindowSize ExtendLeftWide(std::span<const Core::FactorWindowSize> children,
                                                 int64_t extra) noexcept;

    // index - window + 1 >= 0 and no NaN among rows index - window + 1 .. index (infinities allowed).
    static bool HasFullWindow(const Core::FactorSeries& series, int32_t index, int32_t window);

    // Inline: the running means slide one state per row, and it stays in registers.
    static void AddRawWindowValue(double value, RawWindowState& state) noexcept
    {
        const double magnitude = std::fabs(value);
        if (magnitude < state.DirectBelow) [[likely]] {
            state.Sum += value;
            state.Magnitude += magnitude * MagnitudeScale;
        } else {
            state = AddedOutsideTheSum(state, value);
        }
    }

    // The exact inverse of AddRawWindowValue. True when taking a finite value out left the
    // sum without precision: the caller then hands the state of its window's rows to
    // RepairedRawWindowState. A value far beyond the others leaves the rounding of every
    // addition made while it was in the sum behind, which no later row would shed. The removal
    // is measured by the largest value that left since the state was built afresh (the
    // residue, RunningSumPrecision), against the magnitude of the values that remain, the
    // entering one included (RunningSumPrecision::LostOnRemoval): so a chain of values each
    // below the loss ratio times the next, or a sum that overflowed, is seen once the window
    // holds only ordinary values. The residue is never forgotten before that: a chain whose
    // steps are each within 2^6 (outliers of falling sizes) hands every earlier one's rounding
    // to the next; kept, it costs one maximum a row, and ordinary data, whose largest value
    // stays within the ratio times any window's magnitude, never find a loss by it.
    [[nodiscard]] static bool RemoveRawWindowValue(const Platform::RunningSumPrecision& rule, double value,
                                                   RawWindowState& state) noexcept
    {
        const double magnitude = std::fabs(value);
        if (magnitude < Infinity) [[likely]] {
            state.Sum -= value;
            const double leaving = magnitude * MagnitudeScale;
            state.Magnitude -= leaving;
            return rule.LostOnRemoval(state.Residue.Leave(leaving), state.Magnitude);
        }
        CountNonFinite(value, -1, state);
        return false;
    }

    // Sums of integers that RunningSumPrecision::IntegersWithin bounds are exact whatever
    // leaves them: they slide the sum and the counts alone, with nothing to watch.
    static bool ExactSums(std::span<const double> values, int32_t window) noexcept
    {
        return Platform::RunningSumPrecision::IntegersWithin(values, 0x1p53 / (static_cast<double>(window) + 1.0));
    }

    // One value into a running state: watched (AddRawWindowValue) unless Exact (ExactSums).
    template <bool Exact>
    static void Enter(double value, RawWindowState& state) noexcept
    {
        if constexpr (Exact) {
            if (std::fabs(value) < Infinity) [[likely]] {
                state.Sum += value;
            } else {
                CountNonFinite(value, 1, state);
            }
        } else {
            AddRawWindowValue(value, state);
        }
    }

    // The value `leaving` out of a running state, whose window then holds the values of
    // `remaining`: a watched state that lost its precision becomes theirs
    // (RepairedRawWindowState).
    template <bool Exact>
    static void Leave(const Platform::RunningSumPrecision& rule, double leaving, std::span<const double> remaining,
                      RawWindowState& state) noexcept
    {
        if constexpr (Exact) {
            if (std::fabs(leaving) < Infinity) [[likely]] {
                state.Sum -= leaving;
            } else {
                CountNonFinite(leaving, -1, state);
            }
        } else if (RemoveRawWindowValue(rule, leaving, state)) [[unlikely]] {
            state = RepairedRawWindowState(rule, state, RawWindowStateOf(remaining),
                                           static_cast<int32_t>(remaining.size()));
        }
    }

    // The state of a window's values added in row order to an empty state.
    static RawWindowState RawWindowStateOf(std::span<const double> values) noexcept;

    // The state after RemoveRawWindowValue reported a loss on `state`: `rebuilt`, the state of
    // the `values` values of the window's rows added afresh. Unless none of them is finite and
    // the sum did not overflow: a window emptied by NaN or infinities is no window of zeros, no
    // row reads its sum, and the loss (the residue) is judged against the next finite value to
    // enter: the sum and its residue stay when that value is within the ratio. Taken and given
    // by value, so that the running state stays out of memory in the callers' loops.
    [[nodiscard]] static RawWindowState RepairedRawWindowState(const Platform::RunningSumPrecision& rule,
                                                               RawWindowState state, RawWindowState rebuilt,
                                                               int32_t values) noexcept;

    // NaN unless window > 0, no NaN and not both infinities; then +/-inf when one
    // infinity is present, else sum / window (the window length, not the value count).
    static double RawMeanFromWindowState(double sum, int32_t window, int32_t nanCount, int32_t posInfCount,
                                         int32_t negInfCount) noexcept
    {
        if (window <= 0 || nanCount > 0 || (posInfCount > 0 && negInfCount > 0)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (posInfCount > 0) {
            return Infinity;
        }
        if (negInfCount > 0) {
            return -Infinity;
        }
        return sum / window;
    }

    static double RawMeanFromWindowState(const RawWindowState& state, int32_t window) noexcept
    {
        return RawMeanFromWindowState(state.Sum, window, state.NanCount, state.PosInfCount, state.NegInfCount);
    }

    // The series' values over rows rows, read once (a double array series hands out its own
    // array); ArgumentOutOfRangeException "index" when it has fewer rows, as a row read would.
    static Platform::SharedArray<double> Values(const Core::FactorSeries& series, int32_t rows);

private:
    static constexpr double Infinity = std::numeric_limits<double>::infinity();
    // 2^-32.
    static constexpr double MagnitudeScale = 2.3283064365386963e-10;

    // NaN and the infinities are counted (sign +1 entering, -1 leaving), never summed.
    static void CountNonFinite(double value, int32_t sign, RawWindowState& state) noexcept
    {
        if (std::isnan(value)) {
            state.NanCount += sign;
        } else if (value > 0.0) {
            state.PosInfCount += sign;
        } else {
            state.NegInfCount += sign;
        }
    }

    // The state with a NaN or an infinity entered, or the first finite value after a
    // deferred loss (by value, as RepairedRawWindowState).
    static RawWindowState AddedOutsideTheSum(RawWindowState state, double value) noexcept;
};

} // namespace Lumo::Factor::Extension::Operators
