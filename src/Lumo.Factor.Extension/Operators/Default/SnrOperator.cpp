/*
 * Divides the net change of the first argument over window_ rows by the summed absolute one-row
 * changes over the same rows. Evaluate first builds the vector of one-row moves.
 * NanFreeWindow::MapBlocks then hands over blocks of consecutive output rows; each block gets its
 * path lengths from OmbraRollingMath::WindowSums.
 */
#include "Lumo.Factor.Extension/Operators/Default/SnrOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries SnrOperator::Evaluate(const Core::FactorOperatorContext& context,
                                         std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 2) {
        throw Platform::FormatException("Snr expects 2 expression arguments: Snr(x, window).");
    }
    const int32_t n = context.Data->Length();
    const auto x = OmbraOperatorMath::Values(arguments[0], n);
    const int32_t w = window_;
    // The one-row moves; NaN where a neighbour is missing (or infinity meets infinity).
    std::vector<double> moves(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < moves.size(); ++k) {
        moves[k] = k == 0 ? std::numeric_limits<double>::quiet_NaN() : std::fabs(x[k] - x[k - 1]);
    }
    // moves[0] is NaN, so a window free of NaN starts at row 1 or later and x[i - w] exists.
    return Core::FactorSeries::From(NanFreeWindow::MapBlocks(moves, n, w, [&](int32_t first, int32_t count,
                                                                             double* out) {
        double paths[WindowLanes::Width];
        // The w moves ending at row i are moves i - w + 1 .. i, exactly the steps from x[i - w] to
        // x[i]. paths holds WindowLanes::Width sums, so a block's count must not exceed that
        // width.
        OmbraRollingMath::WindowSums(moves.data() + (first - w + 1), w, count, paths);
        for (int32_t j = 0; j < count; ++j) {
            const std::size_t i = static_cast<std::size_t>(first + j);
            // A zero path, which means a flat window, gives NaN. Example: x = 1, 2, 1, 3 with w =
            // 3 gives 2 / 4 = 0.5 at row 3.
            out[j] = paths[j] == 0.0 ? std::numeric_limits<double>::quiet_NaN() : (x[i] - x[i - w]) / paths[j];
        }
    }));
}

Core::FactorWindowSize SnrOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_);
}

} // namespace Lumo::Factor::Extension::Operators
