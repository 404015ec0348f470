#pragma once
// Counts, for a sliding window of one series, how many window values lie below and how
// many equal a row's value, in logarithmic time per row: a Fenwick tree over the series'
// distinct values. The counts are exact, so the ranks equal those of a scan of the window.
#include <cstdint>
#include <span>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

class RollingRankCounter final {
public:
    explicit RollingRankCounter(std::span<const double> values);

    // The row's value enters (leaves) the counted window; NaN rows are never counted.
    void Add(int32_t row) noexcept;
    void Remove(int32_t row) noexcept;
    // (equal + 1) * 0.5 + less over the counted values: the row's 1-based rank, ties averaged.
    // The row's value must not be NaN and must be counted.
    double AverageRank(int32_t row) const noexcept;

private:
    void Update(int32_t id, int32_t delta) noexcept;
    // The number of counted values whose id is below id.
    int32_t CountBelow(int32_t id) const noexcept;

    std::vector<int32_t> ids_;
    std::vector<int32_t> tree_;
};

} // namespace Lumo::Factor::Extension::Operators
