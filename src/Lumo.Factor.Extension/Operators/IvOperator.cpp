/*
 * Computes Iv(x, window): for each row, the mean of its trailing window of x divided by that
 * window's sample standard deviation, with the window length taken from window_.
 * NanFreeWindow::Map calls the per-row lambda with a row index i, whose window is rows i - w + 1
 * .. i. GetExtendedWindowSize reports the w - 1 earlier rows that such a window reaches back over.
 */
#include "Lumo.Factor.Extension/Operators/IvOperator.h"

#include "Lumo.Factor.Extension/Operators/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries IvOperator::Evaluate(const Core::FactorOperatorContext& context,
                                        std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Iv expects 2 expression arguments: Iv(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(NanFreeWindow::Map(x.span(), n, w, [&](int32_t i) {
        const std::span<const double> window = x.span().subspan(static_cast<std::size_t>(i - w + 1),
                                                                static_cast<std::size_t>(w));
        double sum = 0.0;
        for (double v : window) {
            sum += v;
        }
        const double mean = sum / w;
        double squares = 0.0;
        for (double v : window) {
            const double d = v - mean;
            squares += d * d;
        }
        // This is the sample deviation (divided by w - 1). For w = 3 and values 1, 2, 3 the mean
        // is 2, squares is 2 and sd is 1, so the row gives 2; with w = 1 this is 0 / 0.
        const double sd = std::sqrt(squares / (w - 1));
        // A constant window has no spread, so it yields NaN rather than an infinite ratio.
        return sd == 0.0 ? std::numeric_limits<double>::quiet_NaN() : mean / sd;
    }));
}

Core::FactorWindowSize IvOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Row i reads back to row i - w + 1, so every child's window is extended left by w - 1 rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
