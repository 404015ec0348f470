#include "Lumo.Factor.Extension/Operators/Default/VwapOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

namespace {

// A running sum: NaN when both infinities are in the window, the infinity when one is, else the sum.
double Resolve(const RawWindowState& state) noexcept
{
    if (state.PosInfCount > 0 && state.NegInfCount > 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (state.PosInfCount > 0) {
        return std::numeric_limits<double>::infinity();
    }
    if (state.NegInfCount > 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return state.Sum;
}

} // namespace

Core::FactorSeries VwapOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("Vwap expects 3 expression arguments: Vwap(price, volume, window).");
    }
    const int32_t n = context.Data->Length();
    const auto price = OmbraOperatorMath::Values(arguments[0], n);
    const auto volume = OmbraOperatorMath::Values(arguments[1], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        RawWindowState priceVolume;
        RawWindowState volumes;
        int32_t invalid = 0;
        // Valid rows enter both sums; 0 * infinity or a NaN makes a row invalid instead.
        const auto move = [&](int32_t row, bool entering) {
            const double p = price[static_cast<std::size_t>(row)];
            const double v = volume[static_cast<std::size_t>(row)];
            const double product = p * v;
            if (std::isnan(p) || std::isnan(v) || std::isnan(product)) {
                invalid += entering ? 1 : -1;
            } else if (entering) {
                OmbraOperatorMath::AddRawWindowValue(product, priceVolume);
                OmbraOperatorMath::AddRawWindowValue(v, volumes);
            } else {
                OmbraOperatorMath::RemoveRawWindowValue(product, priceVolume);
                OmbraOperatorMath::RemoveRawWindowValue(v, volumes);
            }
        };
        for (int32_t i = 0; i < n; ++i) {
            move(i, true);
            if (i >= w) {
                move(i - w, false);
            }
            double result = std::numeric_limits<double>::quiet_NaN();
            if (i >= w - 1 && invalid == 0) {
                const double denominator = Resolve(volumes);
                if (denominator != 0.0) {
                    result = Resolve(priceVolume) / denominator;
                }
            }
            out[i] = result;
        }
    }));
}

Core::FactorWindowSize VwapOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
