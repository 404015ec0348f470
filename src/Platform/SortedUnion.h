#pragma once
// The union of many ascending lists of distinct values, such as the dates of
// every instrument of a dataset.
#include <cstdint>
#include <span>
#include <vector>

namespace Lumo::Platform {

// Ascending and distinct, merged pairwise in rounds on the thread pool.
std::vector<int64_t> UnionOfSortedLists(std::vector<std::vector<int64_t>> lists);
// The same, for lists owned elsewhere.
std::vector<int64_t> UnionOfSortedLists(std::span<const std::span<const int64_t>> lists);

} // namespace Lumo::Platform
