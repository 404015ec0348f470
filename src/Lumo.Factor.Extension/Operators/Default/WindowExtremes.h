#pragma once
// The maximum and minimum rows of a window of w rows sliding over a series, with the
// test that the window is full and holds no NaN: the state every operator that reads a
// window's extremes keeps, advanced in amortised constant work per row.
#include "Lumo.Factor.Extension/Operators/Default/NanFreeWindow.h"
#include "Lumo.Factor.Extension/Operators/Shared/MonotonicIndexDeque.h"

#include <cstdint>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class WindowExtremes final {
public:
    // trackMinimum false leaves the minimum untracked (MinimumRow must then not be read).
    WindowExtremes(std::span<const double> values, int32_t window, bool trackMinimum);

    // Moves the window to end at row; rows must come in order 0, 1, 2, ... True when the
    // window (rows Start() .. row) exists and holds no NaN, so that both extremes are defined.
    bool Advance(int32_t row) noexcept;
    int64_t Start() const noexcept { return start_; }
    // The rows of the window's largest and smallest value (the oldest among equals).
    int32_t MaximumRow() const noexcept { return maximum_.Front(); }
    int32_t MinimumRow() const noexcept { return minimum_.Front(); }

private:
    MonotonicIndexDeque maximum_;
    MonotonicIndexDeque minimum_;
    NanFreeWindow window_;
    int32_t length_;
    bool trackMinimum_;
    int64_t start_ = 0;
};

} // namespace Lumo::Factor::Extension::Operators
