/*
 * Holds the state of one shared computation. A mutex and a condition variable move it once from
 * Running to Done or Failed and wake its waiters. A separate atomic counter gives out the
 * remaining sibling uses without taking the mutex.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCacheEntry.h"

#include <utility>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
TalibOutputCacheEntry<N>::TalibOutputCacheEntry(std::span<const Platform::SharedArray<double>> inputs, int32_t count)
    : inputs_(inputs), count_(count), remainingUses_(static_cast<int32_t>(N) - 1)
{
}

template <std::size_t N>
bool TalibOutputCacheEntry<N>::Matches(std::span<const Platform::SharedArray<double>> inputs,
                                       int32_t count) const noexcept
{
    return count == count_ && inputs_.Matches(inputs);
}

template <std::size_t N>
const typename TalibOutputCacheEntry<N>::Outputs* TalibOutputCacheEntry<N>::Wait() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and a Publish or Fail that happens before Wait, which
    // then returns at once.
    finished_.wait(lock, [this] { return state_ != State::Running; });
    return state_ == State::Done ? &outputs_ : nullptr;
}

template <std::size_t N>
void TalibOutputCacheEntry<N>::Publish(Outputs outputs)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        outputs_ = std::move(outputs);
        state_ = State::Done;
    }
    // Notified after the lock is released, so woken waiters need not block on the mutex straight
    // away.
    finished_.notify_all();
}

template <std::size_t N>
void TalibOutputCacheEntry<N>::Fail()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Failed;
    }
    finished_.notify_all();
}

template <std::size_t N>
int32_t TalibOutputCacheEntry<N>::TakeUse() noexcept
{
    // fetch_sub returns the value before the decrement, so 1 is subtracted to return the value
    // after it: 2 gives 1. Calls past zero return negative values.
    return remainingUses_.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

template class TalibOutputCacheEntry<2>;
template class TalibOutputCacheEntry<3>;

} // namespace Lumo::Factor::Extension::Operators
