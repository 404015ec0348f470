#pragma once
// The shared TA-Lib computations with N outputs of one evaluation scope (one request),
// keyed by the function and its parameters: it lives in the scope and goes with it, so
// nothing outlasts the request, and it holds at most one entry per key. An entry is stored
// as its computation begins, so that siblings asked for at the same time find it and wait
// for it rather than each running TA-Lib. Entries are held by shared pointer, so a reader
// keeps the entry it found even when another thread removes or replaces it; a removal
// takes out only the entry the remover holds, never a newer one stored under the same key.
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCacheEntry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace Lumo::Factor::Extension::Operators {

template <std::size_t N>
class TalibOutputCache final {
public:
    using Entry = TalibOutputCacheEntry<N>;

    struct Found {
        std::shared_ptr<Entry> Computation;
        // True when the caller has just begun the computation and must Publish or Fail it.
        bool Begun;
    };

    std::shared_ptr<Entry> Find(const std::string& key) const;
    // The computation under key on the very same inputs and count, finished or still
    // running; else a new one begun by the caller, which replaces whatever key held.
    Found FindOrBegin(const std::string& key, std::span<const Platform::SharedArray<double>> inputs, int32_t count);
    // Removes key only while it still maps to entry.
    void Remove(const std::string& key, const Entry* entry);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
};

} // namespace Lumo::Factor::Extension::Operators
