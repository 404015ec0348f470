#pragma once
// A small instrument made of named columns, as the operator tests of every set build it.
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

} // namespace Lumo::Factor::Extension::Testing
