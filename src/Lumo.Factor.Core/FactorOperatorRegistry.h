#pragma once
// Operator name -> factory. Names keep only the part after the last '.', are
// trimmed and compared case-sensitively; a later registration replaces an earlier
// one. Safe for concurrent use; Version rises after the store, so a reader that
// sees the new Version also finds the new factory.
#include "Lumo.Factor.Core/FactorOperatorFactory.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Lumo::Factor::Core {

class FactorOperatorRegistry final {
public:
    FactorOperatorRegistry() = default;
    FactorOperatorRegistry(const FactorOperatorRegistry&) = delete;
    FactorOperatorRegistry& operator=(const FactorOperatorRegistry&) = delete;

    // ArgumentException "Operator name cannot be empty." ("name") for a blank name;
    // ArgumentNullException ("factory") for an empty factory.
    void Register(std::string_view name, FactorOperatorFactory factory);
    // False (and an empty factory) for a blank or unknown name; otherwise the case-sensitive
    // lookup of NormalizeName(name).
    bool TryGet(std::string_view name, FactorOperatorFactory& factory) const;
    // The registered names (normalised), in ordinal order.
    std::vector<std::string> Names() const;
    // Starts at 0, rises by one with every Register.
    int32_t Version() const noexcept { return version_.load(std::memory_order_acquire); }

    // Trim, then keep the part after the last '.' (nothing trimmed after the cut).
    static std::string NormalizeName(std::string_view rawName);

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, FactorOperatorFactory> factories_;
    std::atomic<int32_t> version_{0};
};

} // namespace Lumo::Factor::Core
