/*
 * Computes an RSI for one instrument. Price changes between neighbouring rows are split into gains
 * and losses, each is smoothed by an adjusted exponential mean of span_, and the ratio of the two
 * means gives the index. Because the means reach back to the first row, the history request is
 * unbounded.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaRsiOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Platform/Checked.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaRsiOperator::Evaluate(const Core::FactorOperatorContext& context,
                                           std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 1, 2,
                                      "TSRsiCompat expects 1 or 2 expression args: TSRsiCompat(price[, window]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> price = XaOperatorArguments::Raw(arguments[0], n);
    // Row 0 has no previous price, and any NaN change stays NaN in both vectors. A change of -2
    // gives gain 0 and loss 2.
    std::vector<double> gains(price.size(), XaCompatMath::NaN);
    std::vector<double> losses(price.size(), XaCompatMath::NaN);
    for (std::size_t i = 1; i < price.size(); ++i) {
        const double d = price[i] - price[i - 1];
        if (!std::isnan(d)) {
            gains[i] = d > 0.0 ? d : 0.0;
            losses[i] = d < 0.0 ? -d : 0.0;
        }
    }
    const Platform::SharedArray<double> averageGain = XaCompatMath::EwmSpanAdjustTrue(gains, span_);
    const Platform::SharedArray<double> averageLoss = XaCompatMath::EwmSpanAdjustTrue(losses, span_);
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < price.size(); ++i) {
            // An average loss of 0 with a positive average gain makes the ratio infinite and the
            // result 100; both averages at 0 give NaN.
            out[i] = 100.0 - 100.0 / (1.0 + averageGain[i] / averageLoss[i]);
        }
    });
}

Core::FactorWindowSize XaRsiOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize>) const
{
    return {Platform::Int32Max, 0};
}

} // namespace Lumo::Factor::Extension::Operators
