#pragma once
// One instrument's imported rows in arrival order: a timestamp and one double
// per source field per row. Every list of Values has as many elements as Dates.
#include "Platform/ArenaAllocator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

class InstrumentBuffer final {
public:
    // The lists take their memory from the import's arena.
    InstrumentBuffer(std::size_t fieldCount, Platform::BlockArena& arena);

    // Sized ahead of a batch's rows, which then fill them in place on the pool.
    Platform::ArenaVector<int64_t> Dates;
    // One list per source field, in source-field order.
    std::vector<Platform::ArenaVector<double>> Values;

    // Frees the lists once their contents were copied out.
    void Release() noexcept;
};

} // namespace Lumo::Factor::Native::Arrow
