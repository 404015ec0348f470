/*
 * Declares a stateless operator that overrides only Evaluate and holds no fields, so the table's
 * Plain builder can construct it with no settings.
 */
#pragma once
// CSFloor(x): the floor of each row.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaFloorOperator final : public Core::FactorOperatorBase {
public:

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
};

} // namespace Lumo::Factor::Extension::Operators
