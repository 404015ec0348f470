/*
 * Clamps x row by row between the lower and upper series, all three read as n values from the
 * expression arguments, and builds the result as a new array in one pass.
 */
#include "Lumo.Factor.Extension/Operators/Default/ClipOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries ClipOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    // Exactly three arguments are accepted; any other count throws before any data is read.
    if (arguments.size() != 3) {
        throw Platform::FormatException("Clip expects 3 expression arguments: Clip(x, lower, upper).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const auto lower = OmbraOperatorMath::Values(arguments[1], n);
    const auto upper = OmbraOperatorMath::Values(arguments[2], n);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const double v = x[i];
            const double lo = lower[i];
            const double hi = upper[i];
            // A NaN in any of the three inputs gives NaN rather than a bound, so Clip(NaN, 0, 1)
            // is NaN, not 0, and Clip(5, NaN, 1) is NaN, not 1.
            if (std::isnan(v) || std::isnan(lo) || std::isnan(hi)) {
                out[i] = std::numeric_limits<double>::quiet_NaN();
            } else if (v < lo) {
                out[i] = lo;
            } else if (v > hi) {
                out[i] = hi;
            } else {
                out[i] = v;
            }
        }
    }));
}

} // namespace Lumo::Factor::Extension::Operators
