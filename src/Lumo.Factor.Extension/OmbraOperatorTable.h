#pragma once
// Registers the default set: 29 names, one row each, in registration order.
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

namespace Lumo::Factor::Extension {

class OmbraOperatorTable final {
public:
    OmbraOperatorTable() = delete;

    static void Register(Core::FactorOperatorRegistry& registry);
};

} // namespace Lumo::Factor::Extension
