/*
 * Computes the rolling product over window_ rows in two passes into one output. A running product
 * fills the leading rows whose windows start at row 0. Then WindowLanes finds runs of full windows
 * free of NaN, and XaWindowLaneMath multiplies those in place, while the other callback writes NaN
 * at the rows it reports.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaRollingProductOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaWindowLaneMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"

#include <algorithm>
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
        const auto rows = static_cast<std::size_t>(window_);
        // partial is capped at the series length, so a window longer than the data never reads
        // past its end.
        const std::size_t partial = std::min(rows, v.size());
        // A window that starts at row 0 is the previous row's product times its own row; once a
        // NaN has come, every such window holds it.
        double product = 1.0;
        int64_t nanCount = 0;
        // For window 3 and v = [2, 3, NaN, 4], rows 0 to 2 get 2, 6 and NaN.
        for (std::size_t i = 0; i < partial; ++i) {
            product *= v[i];
            nanCount += std::isnan(v[i]) ? 1 : 0;
            out[i] = nanCount > 0 ? XaCompatMath::NaN : product;
        }
        // Full windows without NaN, read in place in runs of consecutive rows.
        WindowLanes::NanFreeRuns(
            v, rows,
            [&](std::size_t start, std::size_t end) {
                // start + 1 - rows is the first row of the window that ends at start; for rows = 3
                // and start = 5, the read begins at row 3.
                XaWindowLaneMath::Products(v.data() + (start + 1 - rows), window_, static_cast<int32_t>(end - start),
                                           out + start);
            },
            [out](std::size_t i) { out[i] = XaCompatMath::NaN; });
    });
}

Core::FactorWindowSize XaRollingProductOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
