#pragma once
// The union of many ascending lists of distinct values, such as the dates of
// every instrument of a dataset.
#include <cstdint>
#include <vector>

namespace Lumo::Platform {

// Ascending and distinct, merged pairwise in rounds on the thread pool.
std::vector<int64_t> UnionOfSortedLists(std::vector<std::vector<int64_t>> lists);

} // namespace Lumo::Platform
