/*
 * Replaces the NaN entries of x with the value series at the same row, in one pass over n rows.
 */
#include "Lumo.Factor.Extension/Operators/Default/FillNaOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries FillNaOperator::Evaluate(const Core::FactorOperatorContext& context,
                                            std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("FillNa expects 2 expression arguments: FillNa(x, value).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const auto value = OmbraOperatorMath::Values(arguments[1], n);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            // Only a NaN in x is replaced, so FillNa(NaN, 2) gives 2 and FillNa(1, NaN) stays 1.
            // The value series is read row by row, so each row can use a different fill.
            out[i] = std::isnan(x[i]) ? value[i] : x[i];
        }
    }));
}

} // namespace Lumo::Factor::Extension::Operators
