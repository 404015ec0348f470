/*
 * Out-of-line definition of XaCompatOperatorTable's static Register entry point, which takes the
 * operator registry.
 */
#include "Lumo.Factor.Extension/XaCompatOperatorTable.h"

namespace Lumo::Factor::Extension {

void XaCompatOperatorTable::Register(Core::FactorOperatorRegistry&) {}

} // namespace Lumo::Factor::Extension
