/*
 * Computes the product of x over each trailing window of window_ rows, giving NaN whenever the
 * window holds a NaN. A running NaN count makes that decision without rescanning, while the
 * product itself is recomputed from the window's rows each time.
 */
#include "Lumo.Factor.Extension/Operators/XaRollingProductOperator.h"

#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/XaOperatorArguments.h"

#include <cmath>
#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaRollingProductOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                      std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 2, 2, "TSProd expects 2 expression arguments: TSProd(x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[0], n);
    const std::span<const double> v = x.span();
    return XaOperatorArguments::Result(n, [&](double* out) {
        int64_t nanCount = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::size_t start = XaOperatorArguments::WindowStart(i, window_);
            // The count adds the entering row and drops the row just before start, which assumes
            // the start moves by at most one row per step; if the start is 1 at i = 3, v[0]
            // leaves.
            nanCount += std::isnan(v[i]) ? 1 : 0;
            if (start > 0) {
                nanCount -= std::isnan(v[start - 1]) ? 1 : 0;
            }
            if (nanCount > 0) {
                out[i] = XaCompatMath::NaN;
                continue;
            }
            double product = 1.0;
            for (std::size_t r = start; r <= i; ++r) {
                product *= v[r];
            }
            out[i] = product;
        }
    });
}

Core::FactorWindowSize XaRollingProductOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
