#pragma once
// One evaluation of one instrument: its data, the workspace (if any), the
// single-precision flag, a memo with one slot per node id and the scope of the request
// it belongs to (its own when given none). Used by one thread.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Core/Internal/Series.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class EvalContext final {
public:
    // ArgumentNullException for "data" when data is null; ArgumentOutOfRangeException for
    // "nodeCount" when it is negative. scope, when given, outlives the context; without one the
    // context makes its own, which lives as long as the context.
    EvalContext(FactorDataPtr data, FactorWorkspacePtr workspace, int32_t nodeCount, bool float32Arithmetic,
                FactorEvaluationScope* scope = nullptr);
    EvalContext(const EvalContext&) = delete;
    EvalContext& operator=(const EvalContext&) = delete;

    // The same evaluation over other data (another instrument's): the same workspace,
    // precision, node count and scope, with a memo of its own.
    EvalContext ForData(FactorDataPtr data) const;

    const FactorData& Data() const noexcept { return *data_; }
    const FactorDataPtr& DataPtr() const noexcept { return data_; }
    // Null when the evaluation has no workspace.
    const FactorWorkspace* Workspace() const noexcept { return workspace_.get(); }
    const FactorWorkspacePtr& WorkspacePtr() const noexcept { return workspace_; }
    bool Float32Arithmetic() const noexcept { return float32Arithmetic_; }
    // Never null: the given scope or the context's own.
    FactorEvaluationScope* Scope() const noexcept { return scope_; }
    int32_t Length() const noexcept { return data_->Length(); }
    int32_t NodeCount() const noexcept { return static_cast<int32_t>(memo_.size()); }

    // ArgumentOutOfRangeException for "id" when id is outside the memo.
    bool TryGetCached(int32_t id, Series& series) const;
    void SetCached(int32_t id, const Series& series);

    // The data of a named instrument: the workspace member first, else this context's own
    // data when its Instrument matches ignoring case.
    FactorDataPtr ResolveInstrument(std::string_view instrument) const;

private:
    void CheckId(int32_t id) const;

    std::vector<Series> memo_;
    std::vector<uint8_t> memoFilled_;
    FactorDataPtr data_;
    FactorWorkspacePtr workspace_;
    bool float32Arithmetic_;
    std::unique_ptr<FactorEvaluationScope> ownScope_;
    FactorEvaluationScope* scope_;
};

} // namespace Lumo::Factor::Core::Internal
