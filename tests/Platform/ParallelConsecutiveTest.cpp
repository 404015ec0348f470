#include "Platform/ParallelConsecutive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace Lumo::Platform {
namespace {

TEST(ParallelConsecutiveTest, RunsEveryItemOnceWhateverTheLengths)
{
    for (const std::vector<std::size_t>& lengths :
         {std::vector<std::size_t>{}, std::vector<std::size_t>{0, 0, 0}, std::vector<std::size_t>{5},
          std::vector<std::size_t>(3000, 2000), std::vector<std::size_t>{10'000'000, 1, 0, 3}}) {
        std::vector<std::atomic<int>> hits(lengths.size());
        ParallelForConsecutive(lengths, EightByteValuesPerHugePage, [&](std::size_t i) { hits[i].fetch_add(1); });
        EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h.load() == 1; }));
    }
}

} // namespace
} // namespace Lumo::Platform
