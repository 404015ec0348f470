#include "Lumo.Factor.Core/Internal/WorkspaceJaggedCrossSectionLayout.h"

#include "Platform/Checked.h"
#include "Platform/Exceptions.h"
#include "Platform/Parallel.h"
#include "Platform/SortedUnion.h"

#include <algorithm>
#include <utility>

namespace Lumo::Factor::Core::Internal {

namespace {

const FactorData& RequireDates(const FactorDataPtr& data)
{
    if (!data->HasDates()) {
        throw Platform::InvalidOperationException("Jagged cross-sectional operators require dates to be provided.");
    }
    return *data;
}

// A run of rows [RowStart, RowEnd) of one instrument sharing one timestamp.
struct Run {
    int64_t Ticks;
    int32_t RowStart;
    int32_t RowEnd;
};

// Calls visit(ticks, rowStart, rowEndExclusive) for each run of equal timestamps.
template <class Visit>
void ForEachRun(const FactorData& data, Visit&& visit)
{
    const Platform::SharedArray<int64_t>& dates = data.Dates();
    const int32_t length = data.Length();
    int32_t k = 0;
    while (k < length) {
        const int64_t ticks = dates[static_cast<std::size_t>(k)];
        int32_t j = k + 1;
        while (j < length && dates[static_cast<std::size_t>(j)] == ticks) {
            ++j;
        }
        visit(ticks, k, j);
        k = j;
    }
}

} // namespace

WorkspaceJaggedCrossSectionLayout::Layout::Layout()
    : names_(std::make_shared<const WorkspaceDateProjection::NameList>()),
      data_(std::make_shared<const WorkspaceDateProjection::DataList>()),
      indexByName_(std::make_shared<const WorkspaceDateProjection::NameIndex>()),
      bucketOffsets_{0}
{
}

WorkspaceJaggedCrossSectionLayout::Layout::Layout(WorkspaceDateProjection::WorkspaceMetadata metadata,
                                                  std::vector<int32_t> bucketOffsets,
                                                  std::vector<JaggedBucketEntry> entries, int32_t maxBucketSize)
    : names_(std::move(metadata.Names)),
      data_(std::move(metadata.Data)),
      indexByName_(std::move(metadata.IndexByName)),
      bucketOffsets_(std::move(bucketOffsets)),
      entries_(std::move(entries)),
      maxBucketSize_(maxBucketSize)
{
}

WorkspaceJaggedCrossSectionLayout::LayoutCache::LayoutCache() : layout_(std::make_shared<const Layout>()) {}

WorkspaceJaggedCrossSectionLayout::LayoutPtr WorkspaceJaggedCrossSectionLayout::LayoutCache::Get(
    const FactorWorkspace& workspace)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int32_t version = workspace.Version();
    if (version != seenVersion_) {
        layout_ = Build(workspace);
        seenVersion_ = version;
    }
    return layout_;
}

WorkspaceJaggedCrossSectionLayout::LayoutPtr WorkspaceJaggedCrossSectionLayout::Get(const FactorWorkspace* workspace)
{
    if (workspace == nullptr || workspace->Mode() != WorkspaceCrossInstrumentMode::JaggedProjected) {
        throw Platform::InvalidOperationException(
            "Jagged cross-section layout requires a jagged-projected workspace.");
    }
    return workspace->GetOrCreateCache<LayoutCache>()->Get(*workspace);
}

WorkspaceJaggedCrossSectionLayout::LayoutPtr WorkspaceJaggedCrossSectionLayout::Build(const FactorWorkspace& workspace)
{
    WorkspaceDateProjection::WorkspaceMetadata meta = WorkspaceDateProjection::GetMetadata(workspace);
    const WorkspaceDateProjection::DataList& data = *meta.Data;
    for (const FactorDataPtr& instrument : data) {
        RequireDates(instrument);
    }
    // Each instrument's runs ordered by timestamp (stably: equal timestamps keep row order) and
    // its distinct timestamps.
    std::vector<std::vector<Run>> runs(data.size());
    std::vector<std::vector<int64_t>> distinct(data.size());
    Platform::ParallelFor(0, static_cast<int64_t>(data.size()), -1, [&](int64_t i) {
        std::vector<Run>& own = runs[static_cast<std::size_t>(i)];
        own.reserve(static_cast<std::size_t>(data[static_cast<std::size_t>(i)]->Length()));
        ForEachRun(*data[static_cast<std::size_t>(i)],
                   [&](int64_t ticks, int32_t rowStart, int32_t rowEnd) { own.push_back(Run{ticks, rowStart, rowEnd}); });
        const auto earlier = [](const Run& a, const Run& b) { return a.Ticks < b.Ticks; };
        if (!std::is_sorted(own.begin(), own.end(), earlier)) {
            std::stable_sort(own.begin(), own.end(), earlier);
        }
        std::vector<int64_t>& dates = distinct[static_cast<std::size_t>(i)];
        for (const Run& run : own) {
            if (dates.empty() || dates.back() != run.Ticks) {
                dates.push_back(run.Ticks);
            }
        }
    });
    int64_t total = 0;
    for (const std::vector<Run>& own : runs) {
        total += static_cast<int64_t>(own.size());
    }
    if (total == 0) {
        return std::make_shared<const Layout>(std::move(meta), std::vector<int32_t>{0},
                                              std::vector<JaggedBucketEntry>{}, 0);
    }
    // Offsets and entry positions are 32-bit; a workspace with more runs cannot be laid out.
    Platform::CheckedToInt32(total, "The workspace has too many rows for a jagged cross-section layout.");

    const std::vector<int64_t> dates = Platform::UnionOfSortedLists(std::move(distinct));
    const std::size_t dateCount = dates.size();

    // Blocks of buckets: block k owns buckets [k * perBlock, (k + 1) * perBlock).
    constexpr std::size_t Blocks = 64;
    const std::size_t perBlock = (dateCount + Blocks - 1) / Blocks;
    const auto blockCount = static_cast<int64_t>((dateCount + perBlock - 1) / perBlock);
    auto forEachRunInBlock = [&](int64_t block, auto&& visit) {
        const std::size_t first = static_cast<std::size_t>(block) * perBlock;
        const std::size_t end = std::min(dateCount, first + perBlock);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::vector<Run>& own = runs[i];
            auto run = std::lower_bound(own.begin(), own.end(), dates[first],
                                        [](const Run& r, int64_t ticks) { return r.Ticks < ticks; });
            std::size_t bucket = first;
            for (; run != own.end(); ++run) {
                while (bucket < end && dates[bucket] < run->Ticks) {
                    ++bucket;
                }
                if (bucket == end) {
                    break;
                }
                visit(bucket, i, *run);
            }
        }
    };
    std::vector<int32_t> counts(dateCount, 0);
    Platform::ParallelFor(0, blockCount, -1, [&](int64_t block) {
        forEachRunInBlock(block, [&](std::size_t bucket, std::size_t, const Run&) { ++counts[bucket]; });
    });
    std::vector<int32_t> bucketOffsets(dateCount + 1);
    int32_t running = 0;
    int32_t largest = 0;
    for (std::size_t b = 0; b < dateCount; ++b) {
        bucketOffsets[b] = running;
        running += counts[b];
        largest = std::max(largest, counts[b]);
    }
    bucketOffsets[dateCount] = running;

    std::vector<int32_t> writePositions(bucketOffsets.begin(), bucketOffsets.end() - 1);
    std::vector<JaggedBucketEntry> entries(static_cast<std::size_t>(total));
    Platform::ParallelFor(0, blockCount, -1, [&](int64_t block) {
        forEachRunInBlock(block, [&](std::size_t bucket, std::size_t i, const Run& run) {
            const int32_t position = writePositions[bucket]++;
            entries[static_cast<std::size_t>(position)] =
                JaggedBucketEntry{static_cast<int32_t>(i), run.RowStart, run.RowEnd, run.RowEnd - 1};
        });
    });
    return std::make_shared<const Layout>(std::move(meta), std::move(bucketOffsets), std::move(entries), largest);
}

} // namespace Lumo::Factor::Core::Internal
