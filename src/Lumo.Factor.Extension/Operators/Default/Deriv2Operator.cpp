/*
 * Fits a least-squares parabola to each window of w rows of x and returns its leading coefficient,
 * with NaN where the window is not full or holds a NaN.
 */
#include "Lumo.Factor.Extension/Operators/Default/Deriv2Operator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraAdvancedMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries Deriv2Operator::Evaluate(const Core::FactorOperatorContext& context,
                                            std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Deriv2 expects 2 expression arguments: Deriv2(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(
        NanFreeWindow::MapBlocks(x.span(), n, w, [&](int32_t first, int32_t count, double* out) {
            OmbraAdvancedMath::QuadraticLeadingCoeffs(x.span(), first, w, count, out);
        }));
}

Core::FactorWindowSize Deriv2Operator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // Each row needs the window_ - 1 rows before it; a window of 5 asks the children for four
    // earlier rows.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
