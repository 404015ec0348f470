#pragma once
// Helpers for the default-set tests: an engine whose registry holds the default set, and a
// formula's values over a small table of named columns, compiled as a host's formula is.
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Extension/ExtensionTestData.h"
#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorTable.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Testing::Ombra {

using Testing::Columns;
using Testing::MakeData;

inline std::shared_ptr<Core::FactorOperatorRegistry> DefaultSetRegistry()
{
    auto registry = std::make_shared<Core::FactorOperatorRegistry>();
    OmbraOperatorTable::Register(*registry);
    return registry;
}

inline Core::CompiledFactorPtr Compile(const std::string& formula)
{
    Core::FactorEngine engine(DefaultSetRegistry());
    return engine.Compile(formula);
}

inline std::vector<double> Evaluate(const std::string& formula, const Columns& columns)
{
    return ValuesOver(Compile(formula), columns);
}

} // namespace Lumo::Factor::Extension::Testing::Ombra
