#include "Lumo.Factor.Extension/Operators/IvOperator.h"

#include "Lumo.Factor.Extension/Operators/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries IvOperator::Evaluate(const Core::FactorOperatorContext& context,
                                        std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Iv expects 2 expression arguments: Iv(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        NanFreeWindow window(x.span(), w);
        for (int32_t i = 0; i < n; ++i) {
            out[i] = std::numeric_limits<double>::quiet_NaN();
            if (!window.Advance(i)) {
                continue;
            }
            const int32_t start = i - w + 1;
            double sum = 0.0;
            for (int32_t k = start; k <= i; ++k) {
                sum += x[static_cast<std::size_t>(k)];
            }
            const double mean = sum / w;
            double squares = 0.0;
            for (int32_t k = start; k <= i; ++k) {
                const double d = x[static_cast<std::size_t>(k)] - mean;
                squares += d * d;
            }
            const double sd = std::sqrt(squares / (w - 1));
            if (sd != 0.0) {
                out[i] = mean / sd;
            }
        }
    }));
}

Core::FactorWindowSize IvOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
