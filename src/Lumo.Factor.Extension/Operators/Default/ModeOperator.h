#pragma once
// Most frequent value of the window; among equally frequent values the one that occurs
// first wins, in the form of that occurrence.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>

namespace Lumo::Factor::Extension::Operators {

class ModeOperator final : public Core::FactorOperatorBase {
public:
    explicit ModeOperator(int32_t window) : window_(window) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
