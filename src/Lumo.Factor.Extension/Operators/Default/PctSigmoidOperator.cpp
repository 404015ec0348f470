/*
 * Passes each row's relative change from the row before through the logistic function, so each
 * output is in [0, 1] or is NaN. Row 0 has no predecessor and is NaN.
 */
#include "Lumo.Factor.Extension/Operators/Default/PctSigmoidOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries PctSigmoidOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 1) {
        throw Platform::FormatException("PctSigmoid expects 1 expression argument: PctSigmoid(x).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            if (i == 0) {
                out[i] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            // Example: x[i - 1] = 2 and x[i] = 3 give r = 0.5 and an output of about 0.622. A zero
            // previous row makes r infinite or NaN; r of +infinity gives 1 and -infinity gives 0.
            const double r = (x[i] - x[i - 1]) / x[i - 1];
            out[i] = 1.0 / (std::exp(-r) + 1.0);
        }
    }));
}

Core::FactorWindowSize PctSigmoidOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // One extra row to the left, the predecessor each row reads.
    return OmbraOperatorMath::ExtendLeft(children, 1);
}

} // namespace Lumo::Factor::Extension::Operators
