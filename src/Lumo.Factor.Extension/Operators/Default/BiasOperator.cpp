/*
 * Evaluates Bias(x, window) as (x - mean) / mean over each full window, choosing BiasRows' exact
 * or plain running-sum path from OmbraOperatorMath::ExactSums.
 */
#include "Lumo.Factor.Extension/Operators/Default/BiasOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <limits>

namespace Lumo::Factor::Extension::Operators {

namespace {

// (x - mean) / mean of every row whose window is full, the mean from a running state
// (OmbraOperatorMath::Enter / Leave).
template <bool Exact>
void BiasRows(std::span<const double> x, int32_t w, double* out) noexcept
{
    const int32_t n = static_cast<int32_t>(x.size());
    // The precision rule depends on the window length and is passed to every Leave.
    const Platform::RunningSumPrecision rule(static_cast<std::size_t>(w));
    RawWindowState state;
    for (int32_t i = 0; i < n; ++i) {
        OmbraOperatorMath::Enter<Exact>(x[static_cast<std::size_t>(i)], state);
        // Entering row i before removing row i - w keeps the state at exactly rows i - w + 1 to i
        // once the window is full.
        if (i >= w) {
            OmbraOperatorMath::Leave<Exact>(rule, x[static_cast<std::size_t>(i - w)],
                                            x.subspan(static_cast<std::size_t>(i - w + 1), static_cast<std::size_t>(w)),
                                            state);
        }
        // Rows before the first full window, and rows whose mean is zero, stay NaN.
        out[i] = std::numeric_limits<double>::quiet_NaN();
        if (i < w - 1) {
            continue;
        }
        const double mean = OmbraOperatorMath::RawMeanFromWindowState(state, w);
        // A zero mean would divide by zero. For example, x = 2, 4, 6 with w = 3 gives a mean of 4
        // and a result of (6 - 4) / 4 = 0.5.
        if (mean != 0.0) {
            out[i] = (x[static_cast<std::size_t>(i)] - mean) / mean;
        }
    }
}

} // namespace

Core::FactorSeries BiasOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Bias expects 2 expression arguments: Bias(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const auto rows = x.span().first(static_cast<std::size_t>(n));
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        if (OmbraOperatorMath::ExactSums(rows, window_)) {
            BiasRows<true>(rows, window_, out);
        } else {
            BiasRows<false>(rows, window_, out);
        }
    }));
}

Core::FactorWindowSize BiasOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // The first full window needs window - 1 earlier rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
