/*
 * Out-of-line definition of TalibOperatorTable's static Register entry point, which takes the
 * operator registry.
 */
#include "Lumo.Factor.Extension/TalibOperatorTable.h"

namespace Lumo::Factor::Extension {

void TalibOperatorTable::Register(Core::FactorOperatorRegistry&) {}

} // namespace Lumo::Factor::Extension
