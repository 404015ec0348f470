/*
 * Writes the sequence 1, 2, ..., length_ into the first rows and NaN after them. The argument is
 * only counted; its values are never read.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaSequenceOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaSequenceOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 1,
                                      "TSSequence expects 1 expression argument: TSSequence(n).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (int32_t i = 0; i < n; ++i) {
            // A float holds integers exactly only up to 2^24, so the value 16777217 becomes
            // 16777216.
            out[i] = i < length_ ? static_cast<double>(static_cast<float>(i + 1)) : XaCompatMath::NaN;
        }
    });
}

} // namespace Lumo::Factor::Extension::Operators
