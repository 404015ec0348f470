#include "Platform/SortedUnion.h"

#include "Platform/Parallel.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Lumo::Platform {

std::vector<int64_t> UnionOfSortedLists(std::vector<std::vector<int64_t>> lists)
{
    while (lists.size() > 1) {
        std::vector<std::vector<int64_t>> merged((lists.size() + 1) / 2);
        ParallelFor(0, static_cast<int64_t>(merged.size()), -1, [&](int64_t pair) {
            const auto a = static_cast<std::size_t>(pair) * 2;
            std::vector<int64_t>& out = merged[static_cast<std::size_t>(pair)];
            if (a + 1 == lists.size()) {
                out = std::move(lists[a]);
                return;
            }
            // Lists alike (instruments sharing one calendar) need no merge.
            if (lists[a] == lists[a + 1]) {
                out = std::move(lists[a]);
                return;
            }
            out.reserve(lists[a].size() + lists[a + 1].size());
            std::set_union(lists[a].begin(), lists[a].end(), lists[a + 1].begin(), lists[a + 1].end(),
                           std::back_inserter(out));
        });
        lists = std::move(merged);
    }
    return lists.empty() ? std::vector<int64_t>{} : std::move(lists.front());
}

std::vector<int64_t> UnionOfSortedLists(std::span<const std::span<const int64_t>> lists)
{
    if (lists.size() < 2) {
        return lists.empty() ? std::vector<int64_t>{} : std::vector<int64_t>(lists[0].begin(), lists[0].end());
    }
    // The first round merges the borrowed lists into lists of our own.
    std::vector<std::vector<int64_t>> merged((lists.size() + 1) / 2);
    ParallelFor(0, static_cast<int64_t>(merged.size()), -1, [&](int64_t pair) {
        const auto a = static_cast<std::size_t>(pair) * 2;
        std::vector<int64_t>& out = merged[static_cast<std::size_t>(pair)];
        if (a + 1 == lists.size()) {
            out.assign(lists[a].begin(), lists[a].end());
            return;
        }
        if (std::ranges::equal(lists[a], lists[a + 1])) {
            out.assign(lists[a].begin(), lists[a].end());
            return;
        }
        out.reserve(lists[a].size() + lists[a + 1].size());
        std::set_union(lists[a].begin(), lists[a].end(), lists[a + 1].begin(), lists[a + 1].end(),
                       std::back_inserter(out));
    });
    return UnionOfSortedLists(std::move(merged));
}

} // namespace Lumo::Platform
