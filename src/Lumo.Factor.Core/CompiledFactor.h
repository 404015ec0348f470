#pragma once
// An immutable compiled expression: the node tree, the fields it reads and how
// many rows of history and future a row's result depends on. Evaluates over one
// instrument, optionally inside a workspace and optionally for a range of rows.
// Several threads may evaluate one CompiledFactor at once.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Core/FactorValue.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/NodeList.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Lumo::Factor::Core {

class CompiledFactor final {
public:
    // Built by FactorEngine: collects the required fields and the extents of the tree.
    // nodes, when given, holds every node of the tree, so that a tall tree is torn down
    // without recursion.
    CompiledFactor(std::string expression, Internal::NodePtr root, int32_t nodeCount, Internal::NodeList nodes = {});
    CompiledFactor(const CompiledFactor&) = delete;
    CompiledFactor& operator=(const CompiledFactor&) = delete;

    const Internal::NodePtr& Root() const noexcept { return root_; }
    // The alias-expanded text that was compiled (the cache key).
    const std::string& Expression() const noexcept { return expression_; }
    // Normalised field names read by the tree, distinct ignoring case (first spelling kept),
    // in ignore-case ordinal order.
    const std::vector<std::string>& RequiredFields() const noexcept { return requiredFields_; }
    int32_t NodeCount() const noexcept { return nodeCount_; }
    // Int32Max means all earlier / all later rows.
    int32_t Lookback() const noexcept { return lookback_; }
    int32_t Lookahead() const noexcept { return lookahead_; }

    // Both indices given: EvaluateRange; both omitted: EvaluateFull; one alone:
    // ArgumentException "startIndex and endIndexInclusive must be both specified or both omitted.".
    // scope: what the operators share with the other evaluations of the same request; without
    // one, they share only within this evaluation.
    FactorValue Evaluate(const FactorDataPtr& data, const FactorWorkspacePtr& workspace = nullptr,
                         std::optional<int32_t> startIndex = std::nullopt,
                         std::optional<int32_t> endIndexInclusive = std::nullopt, bool float32Arithmetic = false,
                         FactorEvaluationScope* scope = nullptr) const;
    // Every row. The arrays may be shared with the engine or the request (a loaded column, a
    // panel row): never alter them.
    FactorValue EvaluateFull(const FactorDataPtr& data, const FactorWorkspacePtr& workspace, bool float32Arithmetic,
                             FactorEvaluationScope* scope = nullptr) const;
    // Rows startIndex..endIndexInclusive, always a copy. Without a workspace only the rows
    // that the extents require are evaluated.
    FactorValue EvaluateRange(const FactorDataPtr& data, int32_t startIndex, int32_t endIndexInclusive,
                              const FactorWorkspacePtr& workspace, bool float32Arithmetic,
                              FactorEvaluationScope* scope = nullptr) const;

    // A copy of count values from start, of the same kind. ArgumentOutOfRangeException for a
    // range outside the value.
    static FactorValue SliceValue(const FactorValue& value, int32_t start, int32_t count);
    // 1.0 for true, 0.0 for false. ArgumentNullException ("values") for a null array.
    static Platform::SharedArray<double> ToDoubleArray(const Platform::SharedArray<uint8_t>& values);

private:
    // Declared first, so it outlives root_ and releases the nodes newest first.
    Internal::NodeList nodes_;
    Internal::NodePtr root_;
    std::string expression_;
    std::vector<std::string> requiredFields_;
    int32_t nodeCount_;
    int32_t lookback_ = 0;
    int32_t lookahead_ = 0;
};

using CompiledFactorPtr = std::shared_ptr<const CompiledFactor>;

} // namespace Lumo::Factor::Core
