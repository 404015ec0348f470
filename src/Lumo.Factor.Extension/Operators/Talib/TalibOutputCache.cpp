/*
 * Stores the shared computations with several outputs for one scope. The template is explicitly
 * instantiated for two and three outputs. Every operation holds the cache mutex. An entry that is
 * replaced or removed is destroyed only after that mutex is released.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCache.h"

#include <utility>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
std::shared_ptr<typename TalibOutputCache<N>::Entry> TalibOutputCache<N>::Find(const std::string& key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
}

template <std::size_t N>
typename TalibOutputCache<N>::Found TalibOutputCache<N>::FindOrBegin(
    const std::string& key, std::span<const Platform::SharedArray<double>> inputs, int32_t count)
{
    // The entry is allocated before the lock is taken; when a matching entry already exists, this
    // one is simply dropped.
    auto begun = std::make_shared<Entry>(inputs, count);
    // The entry it replaces is released after the lock, as the last owner may free its outputs.
    std::shared_ptr<Entry> replaced;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Entry>& slot = entries_[key];
    if (slot != nullptr && slot->Matches(inputs, count)) {
        return {slot, false};
    }
    // replaced is declared before lock, so it is destroyed after lock_guard unlocks. Any outputs
    // it frees are therefore freed outside the mutex.
    replaced = std::exchange(slot, begun);
    return {std::move(begun), true};
}

template <std::size_t N>
void TalibOutputCache<N>::Remove(const std::string& key, const Entry* entry)
{
    // Declared before the lock for the same reason as replaced in FindOrBegin.
    std::shared_ptr<Entry> removed;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(key);
    if (found != entries_.end() && found->second.get() == entry) {
        removed = std::move(found->second);
        entries_.erase(found);
    }
}

// The member definitions live only here, so only two and three outputs can be used.
template class TalibOutputCache<2>;
template class TalibOutputCache<3>;

} // namespace Lumo::Factor::Extension::Operators
