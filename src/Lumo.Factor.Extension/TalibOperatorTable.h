#pragma once
// Registers the TA-Lib set: 54 names bound to one shared factory that dispatches on the name.
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"

namespace Lumo::Factor::Extension {

class TalibOperatorTable final {
public:
    TalibOperatorTable() = delete;

    static void Register(Core::FactorOperatorRegistry& registry);
};

} // namespace Lumo::Factor::Extension
