#pragma once
// Registers the default set: one row per name, in registration order, each row a name and
// the factory that checks a call and builds its operator.
#include "Lumo.Factor.Core/FactorOperatorFactory.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

#include <span>
#include <string_view>

namespace Lumo::Factor::Extension {

struct OmbraOperatorRow {
    std::string_view Name;
    Core::FactorOperatorFactory Factory;
};

class OmbraOperatorTable final {
public:
    OmbraOperatorTable() = delete;

    // The rows in registration order; made once per process.
    static std::span<const OmbraOperatorRow> Rows();
    static void Register(Core::FactorOperatorRegistry& registry);
};

} // namespace Lumo::Factor::Extension
