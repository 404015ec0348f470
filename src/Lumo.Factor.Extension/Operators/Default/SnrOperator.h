#pragma once
// Efficiency ratio: the net move over w rows divided by the path length (sum of
// absolute one-row moves) over the same rows.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class SnrOperator final : public Core::FactorOperatorBase {
public:
    explicit SnrOperator(int32_t window) : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
