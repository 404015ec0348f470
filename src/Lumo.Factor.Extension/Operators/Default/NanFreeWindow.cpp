/*
 * Keeps the running count of missing rows behind NanFreeWindow::Advance, so each row costs two
 * lookups instead of a window rescan.
 */
#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

bool NanFreeWindow::Advance(int32_t row) noexcept
{
    missing_ += Missing(row) ? 1 : 0;
    // Before row window_ nothing has slid out; at row w, row 0 leaves.
    if (row >= window_) {
        missing_ -= Missing(row - window_) ? 1 : 0;
    }
    // The int64 cast keeps row - window_ + 1 from overflowing for large windows.
    return static_cast<int64_t>(row) - window_ + 1 >= 0 && missing_ == 0;
}

bool NanFreeWindow::Missing(int32_t row) const noexcept
{
    const std::size_t k = static_cast<std::size_t>(row);
    return std::isnan(x_[k]) || std::isnan(y_[k]);
}

} // namespace Lumo::Factor::Extension::Operators
