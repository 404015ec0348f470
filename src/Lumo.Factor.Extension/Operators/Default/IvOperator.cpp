/*
 * Divides each window's mean by its sample standard deviation, for windows that are full and free
 * of NaN. MapBlocks passes runs of such rows, and WindowMoments fills the sums and squared terms
 * for up to WindowLanes::Width rows at once.
 */
#include "Lumo.Factor.Extension/Operators/Default/IvOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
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
    return Core::FactorSeries::From(NanFreeWindow::MapBlocks(x.span(), n, w, [&](int32_t first, int32_t count,
                                                                                 double* out) {
        // These arrays are sized for the widest block MapBlocks hands over, so count never exceeds
        // them.
        double sums[WindowLanes::Width];
        double squares[WindowLanes::Width];
        // The pointer starts at the oldest row of the first window in the block, w - 1 rows before
        // first.
        OmbraRollingMath::WindowMoments(x.data() + (first - w + 1), w, count, sums, squares);
        for (int32_t j = 0; j < count; ++j) {
            const double mean = sums[j] / w;
            const double sd = std::sqrt(squares[j] / (w - 1));
            // A zero deviation, as in a window of equal values, gives NaN instead of an infinite
            // ratio.
            out[j] = sd == 0.0 ? std::numeric_limits<double>::quiet_NaN() : mean / sd;
        }
    }));
}

Core::FactorWindowSize IvOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
