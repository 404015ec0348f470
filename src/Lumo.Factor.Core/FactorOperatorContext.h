#pragma once
// What a custom operator's Evaluate receives besides its arguments.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"

namespace Lumo::Factor::Core {

struct FactorOperatorContext {
    // The instrument being evaluated; never null. Its Length is the row count of the result.
    FactorDataPtr Data;
    // The workspace of the evaluation, or null.
    FactorWorkspacePtr Workspace;
    // What the operators of the current request share; null when they share nothing.
    FactorEvaluationScope* Scope = nullptr;
};

} // namespace Lumo::Factor::Core
