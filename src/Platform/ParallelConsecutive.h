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

// Runs body(item, first, end) for the units [first, end) of the items, in blocks of blockUnits
// consecutive units of all the items together (the last one shorter), on the pool
// (ParallelForFirstError, so the error thrown is that of the lowest block); a block's pieces run
// in item order on one thread. One long item then keeps every processor busy, as many short ones
// do; items without units are not visited.
void ParallelForBlocks(std::span<const std::size_t> lengths, std::size_t blockUnits,
                       const std::function<void(std::size_t item, std::size_t first, std::size_t end)>& body);

// Units of a huge page (2 MiB) of 8-byte values.
constexpr std::size_t EightByteValuesPerHugePage = (std::size_t{2} << 20) / 8;

} // namespace Lumo::Platform
