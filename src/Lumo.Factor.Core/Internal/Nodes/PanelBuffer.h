#pragma once
// A result panel while it is being written: one writable row per instrument.
// Freeze hands the rows out as immutable shared arrays (no copy); the buffer
// must not be written afterwards.
#include "Platform/SharedArray.h"
#include "Platform/SharedArrayBlock.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class PanelBuffer final {
public:
    PanelBuffer() = default;
    // One uninitialised row per length, all in one block (see Platform::SharedArrayBlock).
    explicit PanelBuffer(std::span<const std::size_t> lengths) : rows_(lengths) {}

    std::size_t RowCount() const noexcept { return rows_.Count(); }
    double* Row(std::size_t index) const noexcept { return rows_.Data(index); }
    std::size_t RowLength(std::size_t index) const noexcept { return rows_.Length(index); }
    // The writable rows, in order.
    std::vector<double*> RowPointers() const;

    std::shared_ptr<const std::vector<Platform::SharedArray<double>>> Freeze() const;
    // Row index as a read-only view while the buffer is still being written: for a computation
    // that reads each cell before it overwrites it with its result (a panel computed in place).
    Platform::SharedArray<double> Share(std::size_t index) const { return rows_.Share(index); }

private:
    Platform::SharedArrayBlock<double> rows_;
};

} // namespace Lumo::Factor::Core::Internal
