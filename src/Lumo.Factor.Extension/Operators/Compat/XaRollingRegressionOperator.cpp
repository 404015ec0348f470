/*
 * Computes a rolling least-squares slope of y on x, or the residual at each window's last row, as
 * residual_ selects. If x is detected as a static sequence, its length replaces window_ and x is
 * replaced by the fixed positions 1..k, so every window is fitted against the same abscissae.
 * Otherwise each window uses x's own rows.
 */
#include "Lumo.Factor.Extension/Operators/Compat/XaRollingRegressionOperator.h"

#include "Lumo.Factor.Extension/Operators/Compat/XaCompatMath.h"
#include "Lumo.Factor.Extension/Operators/Compat/XaOperatorArguments.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"

#include <cstddef>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XaRollingRegressionOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                         std::span<const Core::FactorSeries> arguments) const
{
    XaOperatorArguments::RequireCount(arguments, 3, 3,
                                      "TSRegBeta/TSRegResi expects 3 expression arguments: F(y, x, p).");
    const int32_t n = XaOperatorArguments::RowCount(context);
    const Platform::SharedArray<double> y = XaOperatorArguments::Raw(arguments[0], n);
    const Platform::SharedArray<double> x = XaOperatorArguments::Raw(arguments[1], n);
    int32_t sequenceLength = 0;
    const bool sequence = XaCompatMath::TryDetectStaticSequence(x.span(), sequenceLength);
    // In sequence mode the detected length is used and window_ is not.
    const int32_t window = sequence ? sequenceLength : window_;
    // Rows before window - 1 are NaN, so a window longer than the series needs no buffer.
    std::vector<double> positions;
    if (sequence && window <= n) {
        positions.resize(static_cast<std::size_t>(window));
        for (std::size_t k = 0; k < positions.size(); ++k) {
            positions[k] = static_cast<double>(k + 1);
        }
    }
    return XaOperatorArguments::Result(n, [&](double* out) {
        for (std::size_t i = 0; i < y.size(); ++i) {
            // A row is NaN until a full window ends at it. For window 3, rows 0 and 1 are NaN, and
            // row 4 fits rows 2 to 4.
            if (i + 1 < static_cast<std::size_t>(window)) {
                out[i] = XaCompatMath::NaN;
                continue;
            }
            const std::size_t start = i + 1 - static_cast<std::size_t>(window);
            const std::span<const double> yw = y.span().subspan(start, static_cast<std::size_t>(window));
            const std::span<const double> xw =
                sequence ? std::span<const double>(positions) : x.span().subspan(start, yw.size());
            const XaCompatMath::SlopeIntercept fit = XaCompatMath::OlsSlopeInterceptLikeNumpy(yw, xw);
            // xw.back() is the current row's x, or k in sequence mode, so the residual is y[i]
            // minus the fitted value at this row.
            out[i] = residual_ ? y[i] - (fit.Slope * xw.back() + fit.Intercept) : fit.Slope;
        }
    });
}

Core::FactorWindowSize XaRollingRegressionOperator::GetExtendedWindowSize(
    std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
