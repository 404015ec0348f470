/*
 * Out-of-line parts of the window helpers: the extent rule that widens the children's largest
 * window to the left, the full-window test, and the slow paths of the raw window state.
 * AddRawWindowValue falls into AddedOutsideTheSum for a NaN or an infinity, or for the first
 * finite value after a deferred loss. Leave calls RawWindowStateOf and then RepairedRawWindowState
 * once RemoveRawWindowValue reports lost precision. The repaired state is either the rebuilt one,
 * or the old sum kept with a deferred threshold.
 */
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include "Platform/Checked.h"
#include "Platform/Exceptions.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

namespace {

// Starts from a default-constructed size and folds in each child with Max, so an empty span
// returns that default unchanged.
Core::FactorWindowSize ChildrenMaximum(std::span<const Core::FactorWindowSize> children) noexcept
{
    Core::FactorWindowSize result;
    for (const Core::FactorWindowSize& child : children) {
        result = Core::FactorWindowSize::Max(result, child);
    }
    return result;
}

} // namespace

Core::FactorWindowSize OmbraOperatorMath::ExtendLeft(std::span<const Core::FactorWindowSize> children,
                                                     int32_t extra) noexcept
{
    Core::FactorWindowSize result = ChildrenMaximum(children);
    // A zero or negative extra adds nothing, and only the lookback grows; SaturatingAdd stops a
    // long lookback from wrapping past Int32Max.
    if (extra > 0) {
        result.Lookback = Platform::SaturatingAdd(result.Lookback, extra);
    }
    return result;
}

Core::FactorWindowSize OmbraOperatorMath::ExtendLeftWide(std::span<const Core::FactorWindowSize> children,
                                                         int64_t extra) noexcept
{
    // Above Int32Max the children's maximum is returned as is rather than saturated; smaller
    // values go through ExtendLeft unchanged.
    if (extra > Platform::Int32Max) {
        return ChildrenMaximum(children);
    }
    return ExtendLeft(children, static_cast<int32_t>(extra));
}

bool OmbraOperatorMath::HasFullWindow(const Core::FactorSeries& series, int32_t index, int32_t window)
{
    // Computed in 64 bits so that index - window + 1 cannot overflow; for example, index 3 and
    // window 5 give start -1, and the test is false.
    const int64_t start = static_cast<int64_t>(index) - window + 1;
    if (start < 0) {
        return false;
    }
    // The first NaN ends the scan; infinities pass, so a window of infinities still counts as
    // full.
    for (int64_t k = start; k <= index; ++k) {
        if (std::isnan(series.GetDouble(static_cast<int32_t>(k)))) {
            return false;
        }
    }
    return true;
}

RawWindowState OmbraOperatorMath::AddedOutsideTheSum(RawWindowState state, double value) noexcept
{
    const double magnitude = std::fabs(value);
    // Written negated so that a NaN magnitude also takes the counting path, along with both
    // infinities.
    if (!(magnitude < Infinity)) {
        CountNonFinite(value, 1, state);
        return state;
    }
    // The only finite value of its window: the state afresh is this value alone, unless it
    // carries the deferred loss's rounding within the ratio.
    const double scaled = magnitude * MagnitudeScale;
    // A waiting Deferred loss larger than this value's scaled magnitude means the old rounding is
    // too large to keep, so Sum, Magnitude and the residue restart from this value alone. With
    // Deferred at 0, nothing is reset.
    if (!(state.Deferred <= scaled)) {
        state.Sum = 0.0;
        state.Magnitude = 0.0;
        state.Residue.Rebuilt();
    }
    state.Sum += value;
    state.Magnitude += scaled;
    // Clearing Deferred and setting DirectBelow back to infinity returns later finite additions to
    // the fast path of AddRawWindowValue.
    state.Deferred = 0.0;
    state.DirectBelow = Infinity;
    return state;
}

RawWindowState OmbraOperatorMath::RepairedRawWindowState(const Platform::RunningSumPrecision& rule,
                                                         RawWindowState state, RawWindowState rebuilt,
                                                         int32_t values) noexcept
{
    // A sum that overflowed has nothing left to keep.
    if (rebuilt.NanCount + rebuilt.PosInfCount + rebuilt.NegInfCount < values || !(std::fabs(state.Sum) < Infinity)) {
        // The rebuilt state wins when any value of the window is finite (the non-finite counts
        // fall short of values) or when the old sum is no longer finite.
        return rebuilt;
    }
    // Otherwise the window holds only NaN and infinities. The old sum stays, Deferred becomes the
    // largest departed scaled magnitude over the loss ratio, and DirectBelow 0 sends the next
    // finite value through AddedOutsideTheSum to be measured against it.
    state.Deferred = state.Residue.Largest() / rule.Ratio();
    state.DirectBelow = 0.0;
    return state;
}

RawWindowState OmbraOperatorMath::RawWindowStateOf(std::span<const double> values) noexcept
{
    // An empty state and the rows 0 .. size go to RunningSumPrecision::Replayed, with
    // AddRawWindowValue as the step for each row.
    return Platform::RunningSumPrecision::Replayed(RawWindowState{}, std::size_t{0}, values.size(),
                                                   [&](RawWindowState& state, std::size_t row) {
                                                       AddRawWindowValue(values[row], state);
                                                   });
}

Platform::SharedArray<double> OmbraOperatorMath::Values(const Core::FactorSeries& series, int32_t rows)
{
    Platform::SharedArray<double> values = series.ToDoubleArray();
    // A negative rows counts as 0, so only a series shorter than a positive rows throws; the array
    // returned may hold more than rows values.
    if (values.size() < static_cast<std::size_t>(rows < 0 ? 0 : rows)) {
        throw Platform::ArgumentOutOfRangeException("index");
    }
    return values;
}

} // namespace Lumo::Factor::Extension::Operators
