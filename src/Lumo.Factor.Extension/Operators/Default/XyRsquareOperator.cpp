/*
 * Squares the rolling correlation of x and y over window_ rows. It writes only the blocks of rows
 * that NanFreeWindow::MapBlocks hands to the lambda; the third argument is not read.
 */
#include "Lumo.Factor.Extension/Operators/Default/XyRsquareOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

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
    return Core::FactorSeries::From(NanFreeWindow::MapBlocks(x.span(), y.span(), n, w, [&](int32_t first,
                                                                                          int32_t count, double* out) {
        // start is the oldest row of the window of the block's first row, so PairCorrelations
        // reads w rows for each output.
        const int32_t start = first - w + 1;
        OmbraRollingMath::PairCorrelations(x.data() + start, y.data() + start, w, count, out);
        for (int32_t j = 0; j < count; ++j) {
            // Squaring drops the sign: correlations of -0.8 and 0.8 both give 0.64.
            out[j] = out[j] * out[j];
        }
    }));
}

Core::FactorWindowSize XyRsquareOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    // A window ending at a row reaches window_ - 1 rows back.
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
