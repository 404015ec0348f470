/*
 * Declares an operator whose output depends only on the row count and the stored length.
 */
#pragma once
// TSSequence(n): 1, 2, ..., n (each rounded through single precision), then NaN.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaSequenceOperator final : public Core::FactorOperatorBase {
public:
    explicit XaSequenceOperator(int32_t length) noexcept : length_(length) {}

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;

private:
    // Rows from index length_ onward are NaN, so a length of 0 or less gives NaN on every row.
    int32_t length_;
};

} // namespace Lumo::Factor::Extension::Operators
