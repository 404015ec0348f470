#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include "Platform/Checked.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

namespace {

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
    if (extra > 0) {
        result.Lookback = Platform::SaturatingAdd(result.Lookback, extra);
    }
    return result;
}

Core::FactorWindowSize OmbraOperatorMath::ExtendLeftWide(std::span<const Core::FactorWindowSize> children,
                                                         int64_t extra) noexcept
{
    if (extra > Platform::Int32Max) {
        return ChildrenMaximum(children);
    }
    return ExtendLeft(children, static_cast<int32_t>(extra));
}

bool OmbraOperatorMath::HasFullWindow(const Core::FactorSeries& series, int32_t index, int32_t window)
{
    const int64_t start = static_cast<int64_t>(index) - window + 1;
    if (start < 0) {
        return false;
    }
    for (int64_t k = start; k <= index; ++k) {
        if (std::isnan(series.GetDouble(static_cast<int32_t>(k)))) {
            return false;
        }
    }
    return true;
}

void OmbraOperatorMath::AddRawWindowValue(double value, RawWindowState& state) noexcept
{
    if (std::isnan(value)) {
        ++state.NanCount;
    } else if (value == std::numeric_limits<double>::infinity()) {
        ++state.PosInfCount;
    } else if (value == -std::numeric_limits<double>::infinity()) {
        ++state.NegInfCount;
    } else {
        state.Sum += value;
    }
}

void OmbraOperatorMath::RemoveRawWindowValue(double value, RawWindowState& state) noexcept
{
    if (std::isnan(value)) {
        --state.NanCount;
    } else if (value == std::numeric_limits<double>::infinity()) {
        --state.PosInfCount;
    } else if (value == -std::numeric_limits<double>::infinity()) {
        --state.NegInfCount;
    } else {
        state.Sum -= value;
    }
}

double OmbraOperatorMath::RawMeanFromWindowState(double sum, int32_t window, int32_t nanCount, int32_t posInfCount,
                                                 int32_t negInfCount) noexcept
{
    if (window <= 0 || nanCount > 0 || (posInfCount > 0 && negInfCount > 0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (posInfCount > 0) {
        return std::numeric_limits<double>::infinity();
    }
    if (negInfCount > 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return sum / window;
}

double OmbraOperatorMath::RawMeanFromWindowState(const RawWindowState& state, int32_t window) noexcept
{
    return RawMeanFromWindowState(state.Sum, window, state.NanCount, state.PosInfCount, state.NegInfCount);
}

Platform::SharedArray<double> OmbraOperatorMath::Values(const Core::FactorSeries& series, int32_t rows)
{
    Platform::SharedArray<double> values = series.ToDoubleArray();
    if (values.size() < static_cast<std::size_t>(rows < 0 ? 0 : rows)) {
        throw Platform::ArgumentOutOfRangeException("index");
    }
    return values;
}

} // namespace Lumo::Factor::Extension::Operators
