#pragma once
// The row indexes that can still become a sliding window's maximum (or minimum), oldest in
// front: amortised constant work per row. Only strictly smaller (larger) values are dropped
// when a row enters, so among equal extremes the oldest stays in front.
#include <cstdint>
#include <span>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

class MonotonicIndexDeque final {
public:
    // values: the whole series; room for every row of it (each row enters at most once).
    MonotonicIndexDeque(std::span<const double> values, bool keepMaximum);

    // Row index enters unless its value is NaN, then the window moves to begin at start.
    void Slide(int32_t index, int64_t start) noexcept;
    bool Empty() const noexcept { return head_ == tail_; }
    // The index of the window's extreme (the oldest among equals); the deque must not be empty.
    int32_t Front() const noexcept { return indexes_[head_]; }

private:
    void Push(int32_t index) noexcept;
    void DropBefore(int64_t start) noexcept;

    std::span<const double> values_;
    std::vector<int32_t> indexes_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    bool keepMaximum_;
};

} // namespace Lumo::Factor::Extension::Operators
