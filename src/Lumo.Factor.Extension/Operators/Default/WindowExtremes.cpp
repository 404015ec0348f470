/*
 * The constructor gives the minimum deque an empty span when the minimum is untracked. Advance
 * computes the window start in 64 bits, so it can go negative for early rows without overflow. It
 * then slides the maximum deque, and the minimum deque when tracked, and returns the NanFreeWindow
 * test.
 */
#include "Lumo.Factor.Extension/Operators/Default/WindowExtremes.h"

namespace Lumo::Factor::Extension::Operators {

WindowExtremes::WindowExtremes(std::span<const double> values, int32_t window, bool trackMinimum)
    : maximum_(values, true),
      minimum_(trackMinimum ? values : std::span<const double>(), false),
      window_(values, window),
      length_(window),
      trackMinimum_(trackMinimum)
{
}

bool WindowExtremes::Advance(int32_t row) noexcept
{
    start_ = static_cast<int64_t>(row) - length_ + 1;
    maximum_.Slide(row, start_);
    if (trackMinimum_) {
        minimum_.Slide(row, start_);
    }
    return window_.Advance(row);
}

} // namespace Lumo::Factor::Extension::Operators
