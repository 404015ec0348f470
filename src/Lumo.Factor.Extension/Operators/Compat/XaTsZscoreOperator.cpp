/*
 * Evaluates TSZScore over the normalised first argument. The rolling mean and the rolling variance
 * with ddof 1 are formed over the same window_ rows. Each row is then the row's deviation from its
 * window mean, divided by the root of that window's variance.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaTsZscoreOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include <cstddef>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaTsZscoreOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                std::span<const Core::FactorSeries> arguments) const
{
    // A second argument is accepted but never read. The window length comes from window_.
    XaOperatorArguments::RequireCount(arguments, 1, 2,
                                      "TSZScore expects 1 or 2 expression args: TSZScore(x[, p]).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> v = XaCompatMath::MaterializeNormalizedRollingSeries(arguments[0], n);
    // The mean and the variance use the same series and the same window, so row i's numerator and
    // denominator describe one window.
    const Platform::SharedArray<double> mean = XaCompatMath::RollingMeanLikePandas(v.span(), window_, 1);
    const Platform::SharedArray<double> variance = XaCompatMath::RollingVarLikePandas(v.span(), window_, 1, 1);
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            // A NaN value, mean or variance at row i makes that row NaN through ordinary IEEE
            // arithmetic.
            out[i] = (v[i] - mean[i]) / XaCompatMath::SqrtLikePandas(variance[i]);
        }
    });
}

Core::FactorWindowSize XaTsZscoreOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // A window of w rows needs w - 1 earlier rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
