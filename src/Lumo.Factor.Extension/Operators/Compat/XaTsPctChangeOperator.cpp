/*
 * Evaluates TSPctChange by comparing each row with the row period_ away. The result is the
 * relative change from that base row, and rows whose base falls outside the series get NaN. The
 * operator also widens the children's window so that base rows before the first output row are
 * available.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaTsPctChangeOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsPctChangeOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                   std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2,
                                      "TSPctChange expects 2 expression arguments: TSPctChange(x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    // The loop runs over int64_t, so i - period_ cannot overflow for any int32_t period, negative
    // ones included.
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (int64_t i = 0; i < n; ++i) {
            // Both bounds are checked because a negative period looks ahead. With n = 5 and period
            // 2, rows 0 and 1 get NaN and row 4 is (x[4] - x[2]) / x[2]. With period -1, row 4
            // gets NaN because j = 5.
            const int64_t j = i - period_;
            // A zero base follows IEEE division: the result is ±infinity, or NaN when x[i] is also
            // 0.
            out[i] = j >= 0 && j < n ? (x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)]) /
                                           x[static_cast<std::size_t>(j)]
                                     : XaCompatMath::NaN;
        }
    });
}

Core::FactorWindowSize XaTsPctChangeOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    // Extends the children left by period_ rows, so the base x[i - p] of the first output row can
    // be read.
    return OmbraOperatorMath::ExtendLeft(children, period_);
}

} // namespace Lumo::Factor::Extension::Operators
