#pragma once
// One shared computation of a TA-Lib function with N outputs: which input arrays and
// row count it is made from, its outputs once they exist, and how many sibling outputs
// may still be taken from it (N - 1 at first). It is stored while it is still running, so
// that a sibling asked for at the same time on another thread waits for its outputs
// instead of running TA-Lib again; it ends either with its outputs, immutable from then
// on, or failed, with no outputs.
#include "Lumo.Factor.Extension/Operators/Talib/TalibInputIdentity.h"
#include "Platform/SharedArray.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
class TalibOutputCacheEntry final {
public:
    using Outputs = std::array<Platform::SharedArray<double>, N>;

    // A computation on inputs and count that has just begun.
    TalibOutputCacheEntry(std::span<const Platform::SharedArray<double>> inputs, int32_t count);

    // True when count and the very same input arrays are the computation's.
    bool Matches(std::span<const Platform::SharedArray<double>> inputs, int32_t count) const noexcept;
    // Blocks while the computation runs; then its outputs, or nullptr when it failed.
    const Outputs* Wait() const;
    // Ends the computation with its outputs and wakes every waiter.
    void Publish(Outputs outputs);
    // Ends the computation without outputs and wakes every waiter.
    void Fail();
    // One atomic decrement; the remaining uses after it.
    int32_t TakeUse() noexcept;
    int32_t RemainingUses() const noexcept { return remainingUses_.load(std::memory_order_acquire); }

private:
    enum class State : uint8_t { Running, Done, Failed };

    TalibInputIdentity inputs_;
    int32_t count_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    State state_ = State::Running;
    // Written once, before state_ leaves Running; read only after a waiter has seen it leave.
    Outputs outputs_;
    std::atomic<int32_t> remainingUses_;
};

using DoubleOutputCacheEntry = TalibOutputCacheEntry<2>;
using TripleOutputCacheEntry = TalibOutputCacheEntry<3>;

} // namespace Lumo::Factor::Extension::Operators
