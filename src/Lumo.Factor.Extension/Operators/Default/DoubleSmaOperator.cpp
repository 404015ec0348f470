/*
 * Computes, per row, the mean of the last fast rows of x minus the mean of the last slow rows,
 * keeping one running window state per length. Evaluate first asks ExactSums whether exact sums
 * hold over the longer window, then runs the matching instantiation of DoubleSmaRows. Rows before
 * both windows are full are NaN.
 */
#include "Lumo.Factor.Extension/Operators/Default/DoubleSmaOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <algorithm>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

namespace {

// The fast mean minus the slow mean of every row where both windows are full, each from a
// running state (OmbraOperatorMath::Enter / Leave).
template <bool Exact>
void DoubleSmaRows(std::span<const double> x, int32_t fast, int32_t slow, double* out) noexcept
{
    const int32_t n = static_cast<int32_t>(x.size());
    RawWindowState fastState;
    RawWindowState slowState;
    // One precision rule per window length, passed to every Leave on that window's state.
    const Platform::RunningSumPrecision fastRule(static_cast<std::size_t>(fast));
    const Platform::RunningSumPrecision slowRule(static_cast<std::size_t>(slow));
    // Row i's value `length` rows back leaves the state of that window length.
    const auto slide = [&](int32_t i, int32_t length, const Platform::RunningSumPrecision& rule, RawWindowState& state) {
        OmbraOperatorMath::Leave<Exact>(
            rule, x[static_cast<std::size_t>(i - length)],
            x.subspan(static_cast<std::size_t>(i - length + 1), static_cast<std::size_t>(length)), state);
    };
    for (int32_t i = 0; i < n; ++i) {
        const double v = x[static_cast<std::size_t>(i)];
        OmbraOperatorMath::Enter<Exact>(v, fastState);
        OmbraOperatorMath::Enter<Exact>(v, slowState);
        // The value at i - fast leaves only once the fast window has moved past it; with fast 3,
        // row 3 drops row 0, leaving rows 1 to 3.
        if (i >= fast) {
            slide(i, fast, fastRule, fastState);
        }
        if (i >= slow) {
            slide(i, slow, slowRule, slowState);
        }
        // Both windows must be full: with fast 3 and slow 5, rows 0 to 3 are NaN and row 4 is the
        // first value.
        out[i] = i < fast - 1 || i < slow - 1
                     ? std::numeric_limits<double>::quiet_NaN()
                     : OmbraOperatorMath::RawMeanFromWindowState(fastState, fast) -
                           OmbraOperatorMath::RawMeanFromWindowState(slowState, slow);
    }
}

} // namespace

Core::FactorSeries DoubleSmaOperator::Evaluate(const Core::FactorOperatorContext& context,
                                               std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("DoubleSma expects 3 expression arguments: DoubleSma(x, fast, slow).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    // Only the first n values are taken, so the running states never see values past the data
    // length.
    const auto rows = x.span().first(static_cast<std::size_t>(n));
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        if (OmbraOperatorMath::ExactSums(rows, std::max(fast_, slow_))) {
            DoubleSmaRows<true>(rows, fast_, slow_, out);
        } else {
            DoubleSmaRows<false>(rows, fast_, slow_, out);
        }
    }));
}

Core::FactorWindowSize DoubleSmaOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // The longer window sets how far back the children must reach; fast 3 and slow 5 need four
    // earlier rows.
    return OmbraOperatorMath::ExtendLeft(children, std::max(fast_, slow_) - 1);
}

} // namespace Lumo::Factor::Extension::Operators
