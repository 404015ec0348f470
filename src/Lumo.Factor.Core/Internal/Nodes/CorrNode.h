#pragma once
#include "Lumo.Factor.Core/Internal/Nodes/PairWindowNode.h"

#include <cstddef>

namespace Lumo::Factor::Core::Internal {

// Pearson correlation of the valid pairs in the window; in a rolling window where
// either input's standard deviation is at most 2e-5 the row is NaN.
class CorrNode final : public PairWindowNode {
public:
    CorrNode(NodePtr x, NodePtr y, int32_t window);

    // From this many rows the correlation and the two deviations run on the thread pool side by side.
    static constexpr std::size_t ParallelMinRows = 100'000;

protected:
    Platform::SharedArray<double> Compute(std::span<const double> x, std::span<const double> y) const override;
};

} // namespace Lumo::Factor::Core::Internal
