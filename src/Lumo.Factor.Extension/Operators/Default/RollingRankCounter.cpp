/*
 * Implements the Fenwick tree behind RollingRankCounter. The constructor gives every row an id
 * from DenseValueIds; Add and Remove skip negative ids. Add, Remove and AverageRank look up the
 * row's id and walk tree_, a 1-based array with slot 0 unused, in steps of the index's lowest set
 * bit, k & (~k + 1).
 */
#include "Lumo.Factor.Extension/Operators/Default/RollingRankCounter.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraRollingMath.h"

namespace Lumo::Factor::Extension::Operators {

RollingRankCounter::RollingRankCounter(std::span<const double> values)
{
    const int32_t distinct = OmbraRollingMath::DenseValueIds(values, ids_);
    tree_.assign(static_cast<std::size_t>(distinct) + 1, 0);
}

void RollingRankCounter::Add(int32_t row) noexcept
{
    const int32_t id = ids_[static_cast<std::size_t>(row)];
    if (id >= 0) {
        Update(id, 1);
    }
}

void RollingRankCounter::Remove(int32_t row) noexcept
{
    const int32_t id = ids_[static_cast<std::size_t>(row)];
    if (id >= 0) {
        Update(id, -1);
    }
}

double RollingRankCounter::AverageRank(int32_t row) const noexcept
{
    const int32_t id = ids_[static_cast<std::size_t>(row)];
    const int32_t less = CountBelow(id);
    const int32_t equal = CountBelow(id + 1) - less;
    // Example: counted values 2, 5, 5, 7 and a row value of 5 give less = 1 and equal = 2. That
    // yields (2 + 1) * 0.5 + 1 = 2.5, the mean of ranks 2 and 3.
    return static_cast<double>(equal + 1) * 0.5 + less;
}

void RollingRankCounter::Update(int32_t id, int32_t delta) noexcept
{
    for (std::size_t k = static_cast<std::size_t>(id) + 1; k < tree_.size(); k += k & (~k + 1)) {
        tree_[k] += delta;
    }
}

int32_t RollingRankCounter::CountBelow(int32_t id) const noexcept
{
    int32_t count = 0;
    for (std::size_t k = static_cast<std::size_t>(id); k > 0; k -= k & (~k + 1)) {
        count += tree_[k];
    }
    return count;
}

} // namespace Lumo::Factor::Extension::Operators
