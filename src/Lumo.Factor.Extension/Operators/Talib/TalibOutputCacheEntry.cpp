#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCacheEntry.h"

#include <utility>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
TalibOutputCacheEntry<N>::TalibOutputCacheEntry(std::span<const Platform::SharedArray<double>> inputs, int32_t count,
                                                Outputs outputs)
    : inputs_(inputs), count_(count), outputs_(std::move(outputs)), remainingUses_(static_cast<int32_t>(N) - 1)
{
}

template <std::size_t N>
const typename TalibOutputCacheEntry<N>::Outputs*
TalibOutputCacheEntry<N>::TryGet(std::span<const Platform::SharedArray<double>> inputs, int32_t count) const noexcept
{
    if (count != count_ || !inputs_.Matches(inputs)) {
        return nullptr;
    }
    return &outputs_;
}

template <std::size_t N>
int32_t TalibOutputCacheEntry<N>::TakeUse() noexcept
{
    return remainingUses_.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

template class TalibOutputCacheEntry<2>;
template class TalibOutputCacheEntry<3>;

} // namespace Lumo::Factor::Extension::Operators
