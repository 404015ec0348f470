/*
 * Evaluates AutoCorr(x, window) over the data's length by letting NanFreeWindow::MapBlocks hand
 * out blocks of output rows, each filled by OmbraRollingMath::PairCorrelations from the lag-1
 * pairs of every row's window; GetExtendedWindowSize asks for window - 1 more rows of history to
 * the left.
 */
#include "Lumo.Factor.Extension/Operators/Default/AutoCorrOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

#include <algorithm>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries AutoCorrOperator::Evaluate(const Core::FactorOperatorContext& context,
                                              std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("AutoCorr expects 2 expression arguments: AutoCorr(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    return Core::FactorSeries::From(NanFreeWindow::MapBlocks(x.span(), n, w, [&](int32_t first, int32_t count,
                                                                                 double* out) {
        // A window under three rows has fewer than two lag-1 pairs, so its rows are NaN.
        if (w < 3) {
            std::fill(out, out + count, std::numeric_limits<double>::quiet_NaN());
            return;
        }
        // The w - 1 pairs (x[t], x[t - 1]) of each window, oldest first.
        const double* newer = x.data() + (first - w + 2);
        // With w = 5 and first = 10, the window is rows 6 to 10: newer starts at row 7 and older
        // at row 6, giving the four pairs (7,6) to (10,9).
        OmbraRollingMath::PairCorrelations(newer, newer - 1, w - 1, count, out);
    }));
}

Core::FactorWindowSize AutoCorrOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
