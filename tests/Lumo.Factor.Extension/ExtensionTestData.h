#pragma once
// A small instrument made of named columns, as the operator tests of every set build it,
// and a compiled formula's values over it.
#include "Lumo.Factor.Core/CompiledFactor.h"
#include "Lumo.Factor.Core/FactorData.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Testing {

using Columns = std::vector<std::pair<std::string, std::vector<double>>>;

inline Core::FactorDataPtr MakeData(const Columns& columns)
{
    Core::FactorData::FieldList fields;
    for (const auto& [name, values] : columns) {
        fields.emplace_back(name, Platform::SharedArray<double>::Copy(values));
    }
    return std::make_shared<const Core::FactorData>(fields);
}

inline std::vector<double> ValuesOver(const Core::CompiledFactorPtr& factor, const Columns& columns)
{
    const Core::FactorValue value = factor->Evaluate(MakeData(columns));
    return {value.Values.begin(), value.Values.end()};
}

} // namespace Lumo::Factor::Extension::Testing
