#pragma once
// CSScale: each instrument's valid value divided by the sum of the absolute
// valid values at its timestamp, times the target sum. A zero sum (or no valid
// value) gives NaN for every instrument at that timestamp.
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionEval.h"

#include <cstdint>

namespace Lumo::Factor::Core::Internal {

class CrossSectionScaleNode final : public Node {
public:
    using Matrix = CrossSectionEval::Matrix;
    using MatrixPtr = CrossSectionEval::MatrixPtr;
    using Layout = CrossSectionEval::Layout;

    // ArgumentNullException for "x" when x is null.
    CrossSectionScaleNode(NodePtr x, double targetSum);

    const NodePtr& Child() const noexcept { return x_; }
    double TargetSum() const noexcept { return targetSum_; }

    // A Float64 array series: the instrument's row of the panel.
    Series EvaluateCore(EvalContext& context) const override;
    void CollectFields(FieldNameSet& fields) const override;
    FactorWindowSize GetExtendedWindowSize() const override;

    // The cached row-aligned panel scales as (target / sum) * v; the current-only and jagged
    // routes as (v * target) / sum. The last bit may differ between the routes. With parallel set,
    // the panels are computed over ranges of timestamps (buckets) on the thread pool, with
    // identical results.
    static MatrixPtr EvaluatePanel(const Matrix& matrix, int32_t length, double target, bool parallel = false);
    static Platform::SharedArray<double> EvaluateCurrentOnly(const Matrix& matrix, int32_t current, int32_t length,
                                                             double target);
    // into: as CrossSectionNode::EvaluateJaggedPanel's target.
    static MatrixPtr EvaluateJaggedPanel(const Layout& layout, const Matrix& matrix, double target,
                                         bool parallel = false, const PanelBuffer* into = nullptr);

private:
    NodePtr x_;
    double targetSum_;
};

} // namespace Lumo::Factor::Core::Internal
