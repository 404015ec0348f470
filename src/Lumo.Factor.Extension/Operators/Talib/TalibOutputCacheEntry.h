#pragma once
// One shared computation of a TA-Lib function with N outputs: which input arrays
// and row count it was made from, its outputs, and how many sibling outputs may
// still be taken from it (N - 1 at first). Immutable except for that count.
#include "Lumo.Factor.Extension/Operators/Talib/TalibInputIdentity.h"
#include "Platform/SharedArray.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
class TalibOutputCacheEntry final {
public:
    using Outputs = std::array<Platform::SharedArray<double>, N>;

    TalibOutputCacheEntry(std::span<const Platform::SharedArray<double>> inputs, int32_t count, Outputs outputs);

    // The outputs when count and the very same input arrays match, else nullptr.
    const Outputs* TryGet(std::span<const Platform::SharedArray<double>> inputs, int32_t count) const noexcept;
    // One atomic decrement; the remaining uses after it.
    int32_t TakeUse() noexcept;
    int32_t RemainingUses() const noexcept { return remainingUses_.load(std::memory_order_acquire); }

private:
    TalibInputIdentity inputs_;
    int32_t count_;
    Outputs outputs_;
    std::atomic<int32_t> remainingUses_;
};

using DoubleOutputCacheEntry = TalibOutputCacheEntry<2>;
using TripleOutputCacheEntry = TalibOutputCacheEntry<3>;

} // namespace Lumo::Factor::Extension::Operators
