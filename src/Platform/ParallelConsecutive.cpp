#include "Platform/ParallelConsecutive.h"

#include "Platform/Parallel.h"

#include <algorithm>
#include <vector>

namespace Lumo::Platform {

void ParallelForConsecutive(std::span<const std::size_t> lengths, std::size_t maxUnitsPerTask,
                            const std::function<void(std::size_t)>& body)
{
    std::size_t total = 0;
    for (const std::size_t length : lengths) {
        total += length;
    }
    const auto processors = static_cast<std::size_t>(ProcessorCount());
    const std::size_t unitsPerTask = std::clamp<std::size_t>(total / (16 * processors), 1, std::max<std::size_t>(maxUnitsPerTask, 1));
    std::vector<std::size_t> starts;
    std::size_t units = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (starts.empty() || units >= unitsPerTask) {
            starts.push_back(i);
            units = 0;
        }
        units += lengths[i];
    }
    starts.push_back(lengths.size());
    ParallelFor(0, static_cast<int64_t>(starts.size()) - 1, -1, [&](int64_t task) {
        for (std::size_t i = starts[static_cast<std::size_t>(task)]; i < starts[static_cast<std::size_t>(task) + 1]; ++i) {
            body(i);
        }
    });
}

} // namespace Lumo::Platform
