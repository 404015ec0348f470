#include "Lumo.Factor.Extension/Operators/AutoCorrOperator.h"

#include "Lumo.Factor.Extension/Operators/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries AutoCorrOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("AutoCorr expects 2 expression arguments: AutoCorr(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        NanFreeWindow window(x.span(), w);
        for (int32_t i = 0; i < n; ++i) {
            out[i] = std::numeric_limits<double>::quiet_NaN();
            if (!window.Advance(i) || w < 3) {
                continue;
            }
            // The w - 1 pairs (x[t], x[t - 1]) of the window, oldest first.
            const int32_t first = i - w + 2;
            const double pairs = w - 1;
            double sumA = 0.0;
            double sumB = 0.0;
            for (int32_t t = first; t <= i; ++t) {
                sumA += x[static_cast<std::size_t>(t)];
                sumB += x[static_cast<std::size_t>(t) - 1];
            }
            const double meanA = sumA / pairs;
            const double meanB = sumB / pairs;
            double saa = 0.0;
            double sbb = 0.0;
            double sab = 0.0;
            for (int32_t t = first; t <= i; ++t) {
                const double da = x[static_cast<std::size_t>(t)] - meanA;
                const double db = x[static_cast<std::size_t>(t) - 1] - meanB;
                saa += da * da;
                sbb += db * db;
                sab += da * db;
            }
            if (saa > 0.0 && sbb > 0.0) {
                out[i] = sab / std::sqrt(saa * sbb);
            }
        }
    }));
}

Core::FactorWindowSize AutoCorrOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
