#pragma once
// Gathers a cross-sectional operator's argument for every instrument of the
// workspace and caches the result panel in the request's scope, so that the
// first instrument of a request pays for the cross section and every later one
// only picks its row; the panel is let go with the request. Two routes:
// row-aligned (a snapshot matrix of the current length, rows matched by
// position) and jagged (each instrument at its own length, grouped by timestamp
// through the jagged layout).
//
// Caches hold one entry each, keyed by the workspace's serial number and
// Version; each has its own lock, and no lock is held while evaluating: two
// threads that miss the same entry both compute it and the last Set wins.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Core/Internal/EvalContext.h"
#include "Lumo.Factor.Core/Internal/JaggedBucketEntry.h"
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Nodes/PanelBuffer.h"
#include "Lumo.Factor.Core/Internal/Series.h"
#include "Lumo.Factor.Core/Internal/WorkspaceDateProjection.h"
#include "Lumo.Factor.Core/Internal/WorkspaceJaggedCrossSectionLayout.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class CrossSectionEval final {
public:
    CrossSectionEval() = delete;

    // One double array per instrument.
    using Matrix = std::vector<Platform::SharedArray<double>>;
    using MatrixPtr = std::shared_ptr<const Matrix>;
    using Layout = WorkspaceJaggedCrossSectionLayout::Layout;
    using LayoutPtr = WorkspaceJaggedCrossSectionLayout::LayoutPtr;
    using NameList = WorkspaceDateProjection::NameList;
    using NameIndex = WorkspaceDateProjection::NameIndex;
    using WorkspaceMetadata = WorkspaceDateProjection::WorkspaceMetadata;

    // Workspaces from this many other instruments and this many values on evaluate in parallel.
    static constexpr int64_t ParallelMinOtherInstruments = 8;
    static constexpr int64_t ParallelMinValues = 250'000;

    struct Snapshot {
        MatrixPtr Matrix;
        int32_t CurrentIndex = 0;
    };

    struct JaggedSnapshot {
        LayoutPtr Layout;
        MatrixPtr Matrix;
        int32_t CurrentIndex = 0;
        // The block that holds every row of Matrix, when they all fit the layout's instruments: the
        // panel may then be computed into it in place. Null otherwise.
        std::shared_ptr<const PanelBuffer> Values;
    };

    // Workspace identity is its serial number, never its address.
    struct CacheKey {
        uint64_t Workspace = 0;
        int32_t Version = 0;
        int32_t Length = 0;
        bool Float32Arithmetic = false;

        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    struct JaggedCacheKey {
        uint64_t Workspace = 0;
        int32_t Version = 0;
        bool Float32Arithmetic = false;

        friend bool operator==(const JaggedCacheKey&, const JaggedCacheKey&) = default;
    };

    // The child's values (snapshot) or the node's results (panel), one row per indexed name.
    struct MatrixTemplate {
        std::shared_ptr<const NameIndex> IndexByName;
        MatrixPtr Matrix;
    };
    using SnapshotTemplate = MatrixTemplate;
    using PanelTemplate = MatrixTemplate;

    // A one-entry cache under its own lock.
    template <class Key>
    class SingleEntryCache final {
    public:
        bool TryGet(const Key& key, MatrixTemplate& value)
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!hasValue_ || !(key_ == key)) {
                return false;
            }
            value = value_;
            return true;
        }

        void Set(const Key& key, MatrixTemplate value)
        {
            std::lock_guard<std::mutex> guard(lock_);
            value_ = std::move(value);
            key_ = key;
            hasValue_ = true;
        }

    private:
        std::mutex lock_;
        MatrixTemplate value_;
        bool hasValue_ = false;
        Key key_;
    };

    using ExprSnapshotCache = SingleEntryCache<CacheKey>;
    using PanelCache = SingleEntryCache<CacheKey>;
    using JaggedPanelCache = SingleEntryCache<JaggedCacheKey>;

    // The caches of one cross-sectional node in one request (its object in the request's scope):
    // its panels and the snapshot of its argument.
    struct NodeCaches {
        ExprSnapshotCache Snapshot;
        PanelCache Panel;
        JaggedPanelCache JaggedPanel;
    };

    // The workspace metadata of the cross-section evaluation, in a cache of its own (one per workspace).
    class WorkspaceMetadataCache final {
    public:
        WorkspaceMetadataCache();
        WorkspaceMetadata Get(const FactorWorkspace& workspace);

    private:
        std::mutex lock_;
        WorkspaceMetadata metadata_;
        int32_t seenVersion_ = std::numeric_limits<int32_t>::min();
    };

    // What a cross-sectional node computes from the gathered values. parallel: whether the panel's
    // timestamps are computed on the thread pool (the decision taken for gathering the values).
    struct PanelFunctions {
        // target, when not null, is where the panel is written (see CrossSectionNode::EvaluateJaggedPanel).
        std::function<MatrixPtr(const Layout& layout, const Matrix& matrix, bool parallel, const PanelBuffer* target)>
            JaggedPanel;
        std::function<MatrixPtr(const Matrix& matrix, int32_t length, bool parallel)> Panel;
        std::function<Platform::SharedArray<double>(const Matrix& matrix, int32_t current, int32_t length)> CurrentOnly;
    };

    // The whole evaluation of a cross-sectional node for the context's instrument: cached jagged
    // panel, else a new jagged panel, else cached panel, else a new panel or the current row alone.
    static Series EvaluateNode(NodeCaches& caches, const Node& child, EvalContext& context,
                               const PanelFunctions& functions);

    static bool TryGetJaggedPanel(NodeCaches& caches, const EvalContext& context, Platform::SharedArray<double>& row);
    static bool TryBuildJaggedSnapshot(EvalContext& context, const Node& child, JaggedSnapshot& snapshot);
    static void SetJaggedPanel(NodeCaches& caches, const EvalContext& context, const Layout& layout,
                               const MatrixPtr& panel);
    static bool TryGetPanel(NodeCaches& caches, const EvalContext& context, Platform::SharedArray<double>& row);
    static Snapshot BuildSnapshot(NodeCaches& caches, EvalContext& context, const Node& child);
    static bool TryPrepareWorkspacePanelStore(const EvalContext& context, std::size_t rows,
                                              std::shared_ptr<const NameList>& names);
    static void SetPanel(NodeCaches& caches, const EvalContext& context, const std::shared_ptr<const NameList>& names,
                         const MatrixPtr& panel);

    // Writes value into every row of the entry's run.
    static void FillJaggedEntry(const PanelBuffer& panel, const JaggedBucketEntry& entry, double value)
    {
        double* row = panel.Row(static_cast<std::size_t>(entry.InstrumentIndex));
        for (int32_t r = entry.RowStart; r < entry.RowEndExclusive; ++r) {
            row[r] = value;
        }
    }

    // Writes NaN into every row of the bucket's entries: a panel computed into a buffer that is not
    // NaN-filled writes every cell.
    static void FillJaggedBucketNaN(const PanelBuffer& panel, const JaggedBucketEntry* bucket, int32_t size)
    {
        for (int32_t p = 0; p < size; ++p) {
            FillJaggedEntry(panel, bucket[p], std::numeric_limits<double>::quiet_NaN());
        }
    }

    // The value that represents the entry's instrument at its timestamp. InvalidOperationException
    // when the row lies outside the instrument's gathered values.
    static double ReadJaggedValue(const Layout& layout, const Matrix& matrix, const JaggedBucketEntry& entry)
    {
        const Platform::SharedArray<double>& values = matrix[static_cast<std::size_t>(entry.InstrumentIndex)];
        if (static_cast<std::size_t>(entry.LastRowIndex) >= values.size()) {
            ThrowJaggedRowOutside(layout, entry, values.size());
        }
        return values[static_cast<std::size_t>(entry.LastRowIndex)];
    }

    static Platform::SharedArray<double> EvaluateForInstrument(const EvalContext& context, const Node& child,
                                                               const std::string& name, const FactorDataPtr& data);
    static Platform::SharedArray<double> EvaluateJaggedForInstrument(const EvalContext& context, const Node& child,
                                                                     const FactorDataPtr& data);

    static CacheKey BuildCacheKey(const EvalContext& context);
    static JaggedCacheKey BuildJaggedCacheKey(const EvalContext& context);
    static std::shared_ptr<const NameIndex> BuildIndexByName(const NameList& names);
    static WorkspaceMetadata GetWorkspaceMetadata(const FactorWorkspace& workspace);

    // Whether the other instruments are evaluated (and the panel computed) on the thread pool.
    static bool UseParallelLoop(int64_t otherInstruments, int64_t values) noexcept;
    // The decision of the row-aligned route: rows - 1 other instruments of the current length.
    static bool UseParallelSnapshot(std::size_t rows, int32_t length) noexcept;
    // The decision of the jagged route: the other instruments' own lengths.
    static bool UseParallelJagged(const WorkspaceDateProjection::DataList& data, int32_t current) noexcept;

private:
    [[noreturn]] static void ThrowJaggedRowOutside(const Layout& layout, const JaggedBucketEntry& entry,
                                                   std::size_t length);
    // Runs evaluate(i) for every position but current, sequentially or on the thread pool.
    static void ForEachOther(int64_t count, int32_t current, bool parallel, bool warmFirst,
                             const std::function<void(int64_t)>& evaluate);
};

} // namespace Lumo::Factor::Core::Internal
