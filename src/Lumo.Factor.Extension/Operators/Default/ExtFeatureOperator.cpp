/*
 * Returns a named field of the loaded data as the operator's series, and reports that field,
 * normalized, among the fields to load.
 */
#include "Lumo.Factor.Extension/Operators/Default/ExtFeatureOperator.h"

#include "Platform/Exceptions.h"

namespace Lumo::Factor::Extension::Operators {

Core::FactorSeries ExtFeatureOperator::Evaluate(const Core::FactorOperatorContext& context,
                                                std::span<const Core::FactorSeries> arguments) const
{
    // The field comes from the constructor, so any expression argument is an error.
    if (!arguments.empty()) {
        throw Platform::FormatException("ExtFeature expects 0 expression arguments: ExtFeature('field').");
    }
    return Core::FactorSeries::From(context.Data->GetField(field_));
}

void ExtFeatureOperator::CollectAdditionalFields(Core::FieldNameSet& fields) const
{
    fields.insert(Core::FactorData::NormalizeFieldName(field_));
}

} // namespace Lumo::Factor::Extension::Operators
