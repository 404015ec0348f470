#include "Lumo.Factor.Extension/Operators/Default/BiasOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries BiasOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Bias expects 2 expression arguments: Bias(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        RawWindowState state;
        const Platform::RunningSumPrecision rule(static_cast<std::size_t>(w));
        for (int32_t i = 0; i < n; ++i) {
            OmbraOperatorMath::AddRawWindowValue(x[static_cast<std::size_t>(i)], state);
            if (i >= w) {
                const double leaving = x[static_cast<std::size_t>(i - w)];
                if (OmbraOperatorMath::RemoveRawWindowValue(rule, leaving, state)) [[unlikely]] {
                    const auto window = x.span().subspan(static_cast<std::size_t>(i - w + 1), static_cast<std::size_t>(w));
                    state = OmbraOperatorMath::RepairedRawWindowState(rule, state, leaving, OmbraOperatorMath::RawWindowStateOf(window), w);
                }
            }
            out[i] = std::numeric_limits<double>::quiet_NaN();
            if (i < w - 1) {
                continue;
            }
            const double mean = OmbraOperatorMath::RawMeanFromWindowState(state, w);
            if (mean != 0.0) {
                out[i] = (x[static_cast<std::size_t>(i)] - mean) / mean;
            }
        }
    }));
}

Core::FactorWindowSize BiasOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
