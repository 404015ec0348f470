#pragma once
// One instrument's imported rows in arrival order: a timestamp and one double
// per source field per row. Every list of Values has as many elements as Dates.
#include "Platform/UninitializedAllocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

class InstrumentBuffer final {
public:
    explicit InstrumentBuffer(std::size_t fieldCount);

    // Sized ahead of a batch's rows, which then fill them in place on the pool.
    Platform::UninitializedVector<int64_t> Dates;
    // One list per source field, in source-field order.
    std::vector<Platform::UninitializedVector<double>> Values;

    // Frees the lists once their contents were copied out.
    void Release() noexcept;

    static constexpr std::size_t InitialCapacity = 1024;
};

} // namespace Lumo::Factor::Native::Arrow
