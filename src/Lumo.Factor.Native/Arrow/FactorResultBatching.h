#pragma once
// Sizing and finishing of the factor result columns: how many rows one record
// batch carries, and the optional replacement of NaN cells.
#include <cstdint>
#include <span>

namespace Lumo::Factor::Native::Arrow {

class FactorResultBatching {
public:
    // Rows per record batch: a budget of 1,200,000,000 bytes with each row counted as
    // (factorCount + 1) * 8 + 16 bytes, never below 100,000 rows, and no more rows than
    // the result needs when it fits the budget. Always at least 1.
    static int32_t ResolveRowsPerBatch(int32_t totalRows, int32_t factorCount);

    // Copies values to out (values.size() of them), each NaN replaced by fill, so that a
    // column's rows are written once.
    static void CopyFillingNa(std::span<const double> values, double fill, double* out) noexcept;

    static constexpr int64_t BatchMemoryBudgetBytes = 1'200'000'000;
    static constexpr int64_t MinimumRowsPerBatch = 100'000;
};

} // namespace Lumo::Factor::Native::Arrow
