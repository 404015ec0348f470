#pragma once
// Moves a series computed on one instrument of a jagged workspace onto another
// instrument's rows by matching timestamps, and keeps the workspace metadata
// (ordinal name order, data in that order, ignore-case index) that the jagged
// cross-section layout builds on. Row maps of (source, target) pairs are cached
// for one request only: a map costs 4 bytes a target row, and kept on the
// workspace they would grow by a whole dataset's rows with every instrument that
// some formula names.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Core/Internal/Series.h"
#include "Platform/SharedArray.h"
#include "Platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class WorkspaceDateProjection final {
public:
    WorkspaceDateProjection() = delete;

    using NameList = std::vector<std::string>;
    using DataList = std::vector<FactorDataPtr>;
    using NameIndex = std::unordered_map<std::string, int32_t, Platform::IgnoreCaseHash, Platform::IgnoreCaseEqual>;
    // Entry r: the source row whose value belongs at target row r, or -1.
    using ProjectionMap = Platform::SharedArray<int32_t>;

    // Built once and never modified: a refresh replaces the three objects, so a copy
    // handed out stays consistent after the cache lock is released.
    struct WorkspaceMetadata {
        std::shared_ptr<const NameList> Names;
        std::shared_ptr<const DataList> Data;
        std::shared_ptr<const NameIndex> IndexByName;
    };

    // Names kept exactly as the caller wrote them (ordinal, case-sensitive equality).
    struct InstrumentPairKey {
        std::string SourceInstrument;
        std::string TargetInstrument;

        friend bool operator==(const InstrumentPairKey&, const InstrumentPairKey&) = default;
    };

    struct InstrumentPairKeyHash {
        std::size_t operator()(const InstrumentPairKey& key) const noexcept;
    };

    // One per workspace (FactorWorkspace::GetOrCreateCache); every member is guarded by the lock.
    class WorkspaceMetadataCache final {
    public:
        WorkspaceMetadataCache();

        WorkspaceMetadata Get(const FactorWorkspace& workspace);

    private:
        std::mutex lock_;
        int32_t seenVersion_ = std::numeric_limits<int32_t>::min();
        WorkspaceMetadata metadata_;
    };

    // The row maps of one request (FactorEvaluationScope::ForRequest), one per (source, target)
    // pair as written, for one workspace version: another workspace or version drops them. A
    // missing map is built under its pair's own lock, so each is built once however many
    // instruments and formulas of the request ask for it at once, while the maps of other pairs
    // (every current instrument needs its own) are built beside it.
    class ProjectionMapCache final {
    public:
        // False (map empty) when either name is not in meta, or either instrument has no dates.
        // meta is the workspace's current metadata.
        bool TryGet(const FactorWorkspace& workspace, const WorkspaceMetadata& meta, const std::string& sourceName,
                    const std::string& targetName, ProjectionMap& map);

    private:
        struct Entry {
            std::mutex Lock;
            bool Built = false;
            ProjectionMap Map;
        };

        // Guards the members below, never a build.
        std::mutex lock_;
        uint64_t workspace_ = 0;
        int32_t seenVersion_ = std::numeric_limits<int32_t>::min();
        std::unordered_map<InstrumentPairKey, std::shared_ptr<Entry>, InstrumentPairKeyHash> maps_;
    };

    static WorkspaceMetadata GetMetadata(const FactorWorkspace& workspace);
    // Names in ordinal order, each instrument's stored data, and the ignore-case index.
    static WorkspaceMetadata BuildMetadata(const FactorWorkspace& workspace);
    static std::shared_ptr<const NameIndex> BuildIndexByName(const NameList& names);

    // False (projected left empty) when either instrument has no dates. maps: the request's.
    static bool TryProjectSeriesToCurrent(const FactorWorkspace& workspace, ProjectionMapCache& maps,
                                          const std::string& sourceInstrument, const FactorData& source,
                                          const Series& sourceSeries, const FactorData& target, Series& projected);

    // Every target row whose timestamp occurs in the source maps to the last source row
    // with that timestamp; both arrays in non-decreasing order.
    static ProjectionMap BuildProjectionMap(const Platform::SharedArray<int64_t>& targetDates,
                                            const Platform::SharedArray<int64_t>& sourceDates);
    static Series ProjectSeries(const Series& series, const ProjectionMap& map);
    static Platform::SharedArray<double> ProjectDoubles(const Series& series, const ProjectionMap& map);
    static Platform::SharedArray<uint8_t> ProjectBools(const Series& series, const ProjectionMap& map);

    // The map of the pair from the request's maps, only when target is the workspace's own data
    // for its name.
    static bool TryGetCanonicalProjectionMap(const FactorWorkspace& workspace, ProjectionMapCache& maps,
                                             const std::string& sourceInstrument, const FactorData& target,
                                             ProjectionMap& map);
};

} // namespace Lumo::Factor::Core::Internal
