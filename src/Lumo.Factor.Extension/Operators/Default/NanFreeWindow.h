#pragma once
// Slides a window of w rows over one or two series and tells, in constant time per row,
// whether the window is full and holds no NaN: a running count replaces a rescan of the
// window, so only windows that will produce a value are ever visited.
#include "Lumo.Factor.Extension/Operators/Shared/WindowLanes.h"
#include "Platform/SharedArray.h"

#include <cstdint>
#include <limits>
#include <span>

namespace Lumo::Factor::Extension::Operators {

class NanFreeWindow final {
public:
    NanFreeWindow(std::span<const double> x, int32_t window) noexcept : NanFreeWindow(x, x, window) {}
    // A row counts as missing when x or y is NaN there.
    NanFreeWindow(std::span<const double> x, std::span<const double> y, int32_t window) noexcept
        : x_(x), y_(y), window_(window)
    {
    }

    // Moves the window to end at row; rows must come in order 0, 1, 2, ... True when the
    // window of row (rows row - w + 1 .. row) exists and no row of it is missing.
    bool Advance(int32_t row) noexcept;

    // A new array of rows values, NaN wherever the window is not full or holds a NaN (in x or
    // y). The other rows come in blocks of consecutive rows, at most WindowLanes::Width long:
    // block(first, count, out) fills out[0 .. count - 1] for rows first .. first + count - 1.
    template <class Block>
    static Platform::SharedArray<double> MapBlocks(std::span<const double> x, std::span<const double> y,
                                                   int32_t rows, int32_t window, Block block)
    {
        return Platform::SharedArray<double>::Build(static_cast<std::size_t>(rows), [&](double* out) {
            NanFreeWindow slider(x, y, window);
            int32_t blockStart = -1;
            for (int32_t i = 0; i < rows; ++i) {
                if (slider.Advance(i)) {
                    blockStart = blockStart < 0 ? i : blockStart;
                    if (i - blockStart + 1 == WindowLanes::Width) {
                        block(blockStart, WindowLanes::Width, out + blockStart);
                        blockStart = -1;
                    }
                    continue;
                }
                if (blockStart >= 0) {
                    block(blockStart, i - blockStart, out + blockStart);
                    blockStart = -1;
                }
                out[i] = std::numeric_limits<double>::quiet_NaN();
            }
            if (blockStart >= 0) {
                block(blockStart, rows - blockStart, out + blockStart);
            }
        });
    }
    template <class Block>
    static Platform::SharedArray<double> MapBlocks(std::span<const double> x, int32_t rows, int32_t window,
                                                   Block block)
    {
        return MapBlocks(x, x, rows, window, block);
    }

private:
    bool Missing(int32_t row) const noexcept;

    std::span<const double> x_;
    std::span<const double> y_;
    int32_t window_;
    int32_t missing_ = 0;
};

} // namespace Lumo::Factor::Extension::Operators
