#pragma once
// A parallel loop over items that write consecutive stretches of shared memory
// (instruments laid out one after the other in a column).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace Lumo::Platform {

// Runs body(i) for every i in [0, lengths.size()) on the pool (ParallelFor), in tasks of
// consecutive items holding at most maxUnitsPerTask units together (at least one item), fewer
// when that leaves under sixteen tasks per processor, so the last tasks to finish leave the
// other processors little time idle. A huge page of memory written in item order
// is then first touched by one thread, not raced for by several, each zeroing a page of its own.
void ParallelForConsecutive(std::span<const std::size_t> lengths, std::size_t maxUnitsPerTask,
                            const std::function<void(std::size_t)>& body);

// Units of a huge page (2 MiB) of 8-byte values.
constexpr std::size_t EightByteValuesPerHugePage = (std::size_t{2} << 20) / 8;

} // namespace Lumo::Platform
