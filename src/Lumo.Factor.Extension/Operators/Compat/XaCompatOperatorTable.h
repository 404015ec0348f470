#pragma once
// Registers the compatibility set: 43 names, one row each, in registration order.
// The rows' factories are made once per process and shared by every registry.
#include "Lumo.Factor.Core/FactorOperatorFactory.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

#include <string_view>

namespace Lumo::Factor::Extension {

class XaCompatOperatorTable final {
public:
    XaCompatOperatorTable() = delete;

    static void Register(Core::FactorOperatorRegistry& registry);
    // The factory registered under name; an empty factory for a name outside the set.
    static Core::FactorOperatorFactory Factory(std::string_view name);
};

} // namespace Lumo::Factor::Extension
