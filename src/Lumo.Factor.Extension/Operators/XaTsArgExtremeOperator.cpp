/*
 * Finds where the maximum or minimum of x lies in each trailing window and reports it as a
 * distance back from the current row. A running count of non-NaN rows gives NaN when the whole
 * window is NaN.
 */
#include "Lumo.Factor.Extension/Operators/XaTsArgExtremeOperator.h"

#include "Lumo.Factor.Extension/Operators/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include <cmath>
#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsArgExtremeOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                    std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2,
                                      "TSArgMax/TSArgMin/TSHighDay/TSLowDay expects 2 expression arguments: F(x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> v = XaCompatMath::MaterializeNormalizedRollingSeries(arguments[0], n);
    return XaOperatorArguments::Result(n, [&](double* out) {
        int64_t valid = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::size_t start = XaOperatorArguments::WindowStart(i, window_);
            valid += std::isnan(v[i]) ? 0 : 1;
            if (start > 0) {
                valid -= std::isnan(v[start - 1]) ? 0 : 1;
            }
            // Only an all-NaN window gives NaN; a partly NaN window still goes to the argmax or
            // argmin.
            if (valid == 0) {
                out[i] = XaCompatMath::NaN;
                continue;
            }
            const std::span<const double> window = v.span().subspan(start, i - start + 1);
            const int32_t extreme =
                maximum_ ? XaCompatMath::ArgMaxLikeNumpy(window) : XaCompatMath::ArgMinLikeNumpy(window);
            const auto count = static_cast<double>(window.size());
            // The extreme's index from the window start becomes rows back from the current row. A
            // 5-row window with its extreme at index 1 gives 3, or 4 in day form; an extreme on
            // the current row gives 0, or 1 in day form.
            out[i] = dayForm_ ? count - extreme : count - extreme - 1.0;
        }
    });
}

Core::FactorWindowSize XaTsArgExtremeOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
