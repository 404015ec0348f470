#pragma once
// Registers the compatibility set: 43 names, one row each, in registration order.
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

namespace Lumo::Factor::Extension {

class XaCompatOperatorTable final {
public:
    XaCompatOperatorTable() = delete;

    static void Register(Core::FactorOperatorRegistry& registry);
};

} // namespace Lumo::Factor::Extension
