#pragma once
// The shared TA-Lib computations with N outputs of one evaluation scope (one request),
// keyed by the function and its parameters: it lives in the scope and goes with it, so
// nothing outlasts the request, and it holds at most one entry per key. Entries are held
// by shared pointer, so a reader keeps the entry it found even when another thread removes
// or replaces it; a removal takes out only the entry the remover holds, never a newer one
// stored under the same key.
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCacheEntry.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
class TalibOutputCache final {
public:
    using Entry = TalibOutputCacheEntry<N>;

    std::shared_ptr<Entry> Find(const std::string& key) const;
    // Replaces whatever is stored under key.
    void Store(const std::string& key, std::shared_ptr<Entry> entry);
    // Removes key only while it still maps to entry.
    void Remove(const std::string& key, const Entry* entry);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
};

} // namespace Lumo::Factor::Extension::Operators
