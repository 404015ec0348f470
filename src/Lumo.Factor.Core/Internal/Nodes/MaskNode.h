#pragma once
// Mask(expression, 'name'): the same as ChangeInstrument with the arguments the
// other way round.
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Nodes/InstrumentNodeEval.h"

#include <string>
#include <string_view>

namespace Lumo::Factor::Core::Internal {

class MaskNode final : public Node {
public:
    // Checks the expression first: ArgumentNullException ("expr"), then ArgumentException
    // "Instrument cannot be empty." ("instrument"). The name is stored trimmed.
    MaskNode(NodePtr expression, std::string_view instrument);

    const std::string& Instrument() const noexcept { return instrument_; }
    const NodePtr& Expression() const noexcept { return expression_; }

    Series EvaluateCore(EvalContext& context) const override;
    void CollectFields(FieldNameSet& fields) const override;
    FactorWindowSize GetExtendedWindowSize() const override;

private:
    std::string instrument_;
    NodePtr expression_;
};

} // namespace Lumo::Factor::Core::Internal
