#include "Platform/SortedUnion.h"

#include "Platform/Parallel.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace Lumo::Platform {

namespace {

// One round: pair k of lists merged into list k of the result. take(list) hands a list on as it
// stands: the odd one out, or one of two lists alike (instruments sharing one calendar).
template <class List, class Take>
std::vector<std::vector<int64_t>> MergePairs(std::span<List> lists, Take&& take)
{
    std::vector<std::vector<int64_t>> merged((lists.size() + 1) / 2);
    ParallelFor(0, static_cast<int64_t>(merged.size()), -1, [&](int64_t pair) {
        const auto a = static_cast<std::size_t>(pair) * 2;
        std::vector<int64_t>& out = merged[static_cast<std::size_t>(pair)];
        if (a + 1 == lists.size() || std::ranges::equal(lists[a], lists[a + 1])) {
            out = take(lists[a]);
            return;
        }
        out.reserve(lists[a].size() + lists[a + 1].size());
        std::set_union(lists[a].begin(), lists[a].end(), lists[a + 1].begin(), lists[a + 1].end(),
                       std::back_inserter(out));
    });
    return merged;
}

} // namespace

std::vector<int64_t> UnionOfSortedLists(std::vector<std::vector<int64_t>> lists)
{
    while (lists.size() > 1) {
        lists = MergePairs(std::span(lists), [](std::vector<int64_t>& list) { return std::move(list); });
    }
    return lists.empty() ? std::vector<int64_t>{} : std::move(lists.front());
}

std::vector<int64_t> UnionOfSortedLists(std::span<const std::span<const int64_t>> lists)
{
    if (lists.size() < 2) {
        return lists.empty() ? std::vector<int64_t>{} : std::vector<int64_t>(lists[0].begin(), lists[0].end());
    }
    // The first round merges the borrowed lists into lists of our own.
    return UnionOfSortedLists(MergePairs(lists, [](std::span<const int64_t> list) {
        return std::vector<int64_t>(list.begin(), list.end());
    }));
}

} // namespace Lumo::Platform
