#pragma once
// TSCorr(x, y[, p]): the rolling correlation of the pairs where both sides are finite, or,
// when y is the static sequence 1, 2, ..., k, x's window of k rows against the positions.
#include "Lumo.Factor.Core/FactorOperatorBase.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class XaTsCorrOperator final : public Core::FactorOperatorBase {
public:
    explicit XaTsCorrOperator(int32_t window) noexcept : window_(window) {}

    // Correlation of xs (double precision) with the sequence values ss (single precision).
    // ArgumentException "x/y window lengths must match."; NaN below 2 values.
    static double CorrelationLikeXaSequencePath(std::span<const double> xs, std::span<const double> ss);
    // The sequence path's value from its centred sums: the cross sum, x's squares and the
    // sequence's squares (single precision). 0 when either side is flat; within [-1, 1].
    static double SequenceCorrelationFromSums(double sxy, double sxx, float sss) noexcept;

    Core::FactorSeries Evaluate(const Core::FactorOperatorContext& context,
                                std::span<const Core::FactorSeries> arguments) const override;
    Core::FactorWindowSize GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const override;

private:
    // CorrelationLikeXaSequencePath of every row's window of x (rows max(0, i - k + 1) .. i)
    // against the first values of the sequence of length k, into out (x's length).
    static void SequenceCorrelations(std::span<const double> x, std::span<const double> sequence, double* out);

    int32_t window_;
};

} // namespace Lumo::Factor::Extension::Operators
