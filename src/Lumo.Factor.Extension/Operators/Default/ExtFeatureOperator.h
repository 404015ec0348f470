#pragma once
// Hands out a loaded column named by a string literal, without a copy; the engine learns
// of the field through CollectAdditionalFields.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <string>
#include <utility>

namespace Lumo::Factor::Extension::Operators {

class ExtFeatureOperator final : public Core::FactorOperatorBase {
public:
    explicit ExtFeatureOperator(std::string field) : field_(std::move(field)) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    void CollectAdditionalFields(Core::FieldNameSet& fields) const override;

private:
    std::string field_;
};

} // namespace Lumo::Factor::Extension::Operators
