#pragma once
// Fills an engine's operator registry with the three extension operator sets:
// the default set, then the TA-Lib set, then the compatibility set. A later
// registration of a name replaces an earlier one, so the compatibility set ends
// up owning the names it shares with the default set ("CSInv", "TSZScore").
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

namespace Lumo::Factor::Extension {

class FactorExtensionRegistry final {
public:
    FactorExtensionRegistry() = delete;

    // ArgumentNullException "registry" for a null registry; otherwise every set, in order.
    static void RegisterDefaults(Core::FactorOperatorRegistry* registry);

    static void RegisterOmbraDefaults(Core::FactorOperatorRegistry& registry);
    static void RegisterTalibDefaults(Core::FactorOperatorRegistry& registry);
    static void RegisterXaCompatDefaults(Core::FactorOperatorRegistry& registry);
};

} // namespace Lumo::Factor::Extension
