#pragma once
// Groups the rows of a jagged workspace by timestamp: one bucket per distinct
// timestamp, ascending, listing for each instrument with rows at that timestamp
// the run of rows that carries it. Built once per workspace version and shared,
// immutable, by every cross-sectional operator evaluated on the workspace.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Core/Internal/JaggedBucketEntry.h"
#include "Lumo.Factor.Core/Internal/WorkspaceDateProjection.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class WorkspaceJaggedCrossSectionLayout final {
public:
    WorkspaceJaggedCrossSectionLayout() = delete;

    class Layout final {
    public:
        // The empty layout: no names, no entries, BucketOffsets [0].
        Layout();
        Layout(WorkspaceDateProjection::WorkspaceMetadata metadata, std::vector<int32_t> bucketOffsets,
               Platform::SharedArray<JaggedBucketEntry> entries, int32_t maxBucketSize);

        // The same objects as the workspace metadata's.
        const std::shared_ptr<const WorkspaceDateProjection::NameList>& Names() const noexcept { return names_; }
        const std::shared_ptr<const WorkspaceDateProjection::DataList>& Data() const noexcept { return data_; }
        const std::shared_ptr<const WorkspaceDateProjection::NameIndex>& IndexByName() const noexcept
        {
            return indexByName_;
        }
        // Bucket b holds Entries[BucketOffsets[b] .. BucketOffsets[b + 1]).
        const std::vector<int32_t>& BucketOffsets() const noexcept { return bucketOffsets_; }
        std::span<const JaggedBucketEntry> Entries() const noexcept { return entries_.span(); }
        int32_t BucketCount() const noexcept { return static_cast<int32_t>(bucketOffsets_.size()) - 1; }
        int32_t MaxBucketSize() const noexcept { return maxBucketSize_; }

    private:
        std::shared_ptr<const WorkspaceDateProjection::NameList> names_;
        std::shared_ptr<const WorkspaceDateProjection::DataList> data_;
        std::shared_ptr<const WorkspaceDateProjection::NameIndex> indexByName_;
        std::vector<int32_t> bucketOffsets_;
        Platform::SharedArray<JaggedBucketEntry> entries_;
        int32_t maxBucketSize_ = 0;
    };

    using LayoutPtr = std::shared_ptr<const Layout>;

    // One per workspace (FactorWorkspace::GetOrCreateCache); holds the layout of the last Version seen.
    class LayoutCache final {
    public:
        LayoutCache();
        LayoutPtr Get(const FactorWorkspace& workspace);

    private:
        std::mutex lock_;
        LayoutPtr layout_;
        int32_t seenVersion_ = std::numeric_limits<int32_t>::min();
    };

    // InvalidOperationException when the workspace is null or not jagged-projected.
    static LayoutPtr Get(const FactorWorkspace* workspace);
    // Built on the pool: the instruments' runs first, then blocks of timestamps, each of which
    // visits every instrument's runs at its timestamps in instrument order.
    static LayoutPtr Build(const FactorWorkspace& workspace);
};

} // namespace Lumo::Factor::Core::Internal
