/*
 * Implements the sliding-extreme deque. Slide pushes a row unless its value is NaN, popping from
 * the back every earlier row that the new value beats, then moves the front past rows older than
 * start. indexes_ is sized to the whole series, so head_ and tail_ only grow and no slot wraps.
 */
#include "Lumo.Factor.Extension/Operators/Shared/MonotonicIndexDeque.h"

#include <cmath>

namespace Lumo::Factor::Extension::Operators {

MonotonicIndexDeque::MonotonicIndexDeque(std::span<const double> values, bool keepMaximum)
    : values_(values), indexes_(values.size()), keepMaximum_(keepMaximum)
{
}

void MonotonicIndexDeque::Push(int32_t index) noexcept
{
    const double value = values_[static_cast<std::size_t>(index)];
    while (tail_ > head_) {
        const double last = values_[static_cast<std::size_t>(indexes_[tail_ - 1])];
        // keepMaximum_ selects the comparison. An equal value breaks the loop, keeping the earlier
        // row.
        if (keepMaximum_ ? !(last < value) : !(last > value)) {
            break;
        }
        --tail_;
    }
    indexes_[tail_++] = index;
}

void MonotonicIndexDeque::DropBefore(int64_t start) noexcept
{
    // Indexes sit in row order, so the expired rows are all at the front.
    while (head_ < tail_ && indexes_[head_] < start) {
        ++head_;
    }
}

void MonotonicIndexDeque::Slide(int32_t index, int64_t start) noexcept
{
    if (!std::isnan(values_[static_cast<std::size_t>(index)])) {
        Push(index);
    }
    DropBefore(start);
}

} // namespace Lumo::Factor::Extension::Operators
