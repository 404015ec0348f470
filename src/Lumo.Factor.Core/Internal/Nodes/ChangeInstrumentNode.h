#pragma once
// ChangeInstrument('name', expression): the expression evaluated on another
// instrument, brought onto the current instrument's rows.
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Nodes/InstrumentNodeEval.h"

#include <string>
#include <string_view>

namespace Lumo::Factor::Core::Internal {

class ChangeInstrumentNode final : public Node {
public:
    // Checks the name first: ArgumentException "Instrument cannot be empty." ("instrument"), then
    // ArgumentNullException ("expr"). The name is stored trimmed.
    ChangeInstrumentNode(std::string_view instrument, NodePtr expression);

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
