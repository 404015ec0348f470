#include "Lumo.Factor.Extension/Operators/Default/DoubleSmaOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <algorithm>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries DoubleSmaOperator::Evaluate(const Core::FactorOperatorContext& context,
                                               std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("DoubleSma expects 3 expression arguments: DoubleSma(x, fast, slow).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        RawWindowState fastState;
        RawWindowState slowState;
        const Platform::RunningSumPrecision fastRule(static_cast<std::size_t>(fast_));
        const Platform::RunningSumPrecision slowRule(static_cast<std::size_t>(slow_));
        // Row i's value `length` rows back leaves the state of that window length.
        const auto slide = [&](int32_t i, int32_t length, const Platform::RunningSumPrecision& rule,
                               RawWindowState& state) {
            const double leaving = x[static_cast<std::size_t>(i - length)];
            if (OmbraOperatorMath::RemoveRawWindowValue(rule, leaving, state)) [[unlikely]] {
                const auto window =
                    x.span().subspan(static_cast<std::size_t>(i - length + 1), static_cast<std::size_t>(length));
                state = OmbraOperatorMath::RepairedRawWindowState(rule, state, leaving,
                                                                 OmbraOperatorMath::RawWindowStateOf(window), length);
            }
        };
        for (int32_t i = 0; i < n; ++i) {
            const double v = x[static_cast<std::size_t>(i)];
            OmbraOperatorMath::AddRawWindowValue(v, fastState);
            OmbraOperatorMath::AddRawWindowValue(v, slowState);
            if (i >= fast_) {
                slide(i, fast_, fastRule, fastState);
            }
            if (i >= slow_) {
                slide(i, slow_, slowRule, slowState);
            }
            out[i] = i < fast_ - 1 || i < slow_ - 1
                         ? std::numeric_limits<double>::quiet_NaN()
                         : OmbraOperatorMath::RawMeanFromWindowState(fastState, fast_) -
                               OmbraOperatorMath::RawMeanFromWindowState(slowState, slow_);
        }
    }));
}

Core::FactorWindowSize DoubleSmaOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, std::max(fast_, slow_) - 1);
}

} // namespace Lumo::Factor::Extension::Operators
