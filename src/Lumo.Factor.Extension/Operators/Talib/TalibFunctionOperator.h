#pragma once
// The one operator class of the TA-Lib set: a builder captures the indicator's
// constants in a function of the series inputs and the row count, and records how
// many rows of history a row needs.
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace Lumo::Factor::Extension::Operators {

class TalibFunctionOperator final : public Core::FactorOperatorBase {
public:
    using Array = Platform::SharedArray<double>;
    // The series inputs in argument order.
    using Inputs = std::span<const Array>;
    // (the inputs, the instrument's row count, what the operators of the request share, or
    // null) -> one value per row.
    using Function = std::function<Array(Inputs inputs, int32_t count, Core::FactorEvaluationScope* scope)>;

    TalibFunctionOperator(std::string name, Function function, int32_t expressionCount, int32_t seriesInputCount,
                          int32_t lookback);

    // FormatException "<name> expects <count> expression arguments." when the argument count
    // differs; the leading series inputs go to the function whole (a loaded column as itself).
    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    // The arguments' extents plus the lookback when it is positive.
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

    const std::string& Name() const noexcept { return name_; }
    int32_t ExpressionCount() const noexcept { return expressionCount_; }
    int32_t SeriesInputCount() const noexcept { return seriesInputCount_; }
    int32_t Lookback() const noexcept { return lookback_; }

private:
    std::string name_;
    Function function_;
    int32_t expressionCount_;
    int32_t seriesInputCount_;
    int32_t lookback_;
};

} // namespace Lumo::Factor::Extension::Operators
