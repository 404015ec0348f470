#pragma once
// Which input arrays a cached TA-Lib computation was made from, without keeping
// them alive: each of the first three slots holds a weak reference to the array's
// buffer and the address its values start at. A slot matches a call's array only
// when both name the same owner (a freed buffer's owner can never be mistaken for a
// new one while the weak reference exists) and the same start address (two views into
// one shared block are different arrays). Content never matters. A weak reference still
// keeps the memory of an array whose values share one allocation with its reference counts
// (as make_shared lays them out), so an identity must not outlive the evaluation scope whose
// cache holds it.
#include "Platform/SharedArray.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class TalibInputIdentity final {
public:
    static constexpr std::size_t SlotCount = 3;

    // The first three of inputs; slots beyond inputs are none.
    explicit TalibInputIdentity(std::span<const Platform::SharedArray<double>> inputs);

    // Every slot names the very same array as the corresponding one of inputs (or both are none).
    bool Matches(std::span<const Platform::SharedArray<double>> inputs) const noexcept;

private:
    struct Slot {
        std::weak_ptr<const double[]> Owner;
        const double* Address = nullptr;
    };

    static bool SameArray(const Slot& slot, const Platform::SharedArray<double>* input) noexcept;

    std::array<Slot, SlotCount> slots_;
};

} // namespace Lumo::Factor::Extension::Operators
