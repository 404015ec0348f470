/*
 * Computes the squared correlation of x and y over trailing windows of window_ rows. A
 * NanFreeWindow slides along both series and decides for each row whether its window is used. Only
 * those rows get a two-pass computation of means and then centered sums; the rest stay NaN.
 */
#include "Lumo.Factor.Extension/Operators/XyRsquareOperator.h"

#include "Lumo.Factor.Extension/Operators/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries XyRsquareOperator::Evaluate(const Core::FactorOperatorContext& context,
                                               std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("XyRsquare expects 3 expression arguments: XyRsquare(x, y, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const auto y = OmbraOperatorMath::Values(arguments[1], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        NanFreeWindow window(x.span(), y.span(), w);
        for (int32_t i = 0; i < n; ++i) {
            out[i] = std::numeric_limits<double>::quiet_NaN();
            // Rows where Advance returns false keep the NaN set just above.
            if (!window.Advance(i)) {
                continue;
            }
            const int32_t start = i - w + 1;
            double sumX = 0.0;
            double sumY = 0.0;
            for (int32_t k = start; k <= i; ++k) {
                sumX += x[static_cast<std::size_t>(k)];
                sumY += y[static_cast<std::size_t>(k)];
            }
            const double meanX = sumX / w;
            const double meanY = sumY / w;
            double sxx = 0.0;
            double syy = 0.0;
            double sxy = 0.0;
            for (int32_t k = start; k <= i; ++k) {
                const double dx = x[static_cast<std::size_t>(k)] - meanX;
                const double dy = y[static_cast<std::size_t>(k)] - meanY;
                sxx += dx * dx;
                syy += dy * dy;
                sxy += dx * dy;
            }
            // A constant x or y in the window leaves the row NaN. For x = 1, 2, 3 and y = 2, 4, 7:
            // sxy is 5, sxx is 2 and syy is 114/9, so r squared is 225/228, about 0.987.
            if (sxx > 0.0 && syy > 0.0) {
                const double r = sxy / std::sqrt(sxx * syy);
                out[i] = r * r;
            }
        }
    }));
}

Core::FactorWindowSize XyRsquareOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Each row reads window_ - 1 earlier rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
