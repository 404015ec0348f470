#include "Lumo.Factor.Native/Arrow/ResultTextColumn.h"

#include "Lumo.Factor.Native/Arrow/ResultArrowStatus.h"
#include "Lumo.Factor.Native/Arrow/SharedColumnBuffer.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"
#include "Platform/Parallel.h"
#include "Platform/SharedArrayBlock.h"

#include <arrow/array.h>
#include <arrow/array/concatenate.h>
#include <arrow/buffer.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Lumo::Factor::Native::Arrow {
namespace {

constexpr const char* LayoutMismatch = "Factor result layout does not match the loaded dataset.";

// Uninitialised memory for a chunk that many threads write at once (in huge pages when large).
template <class T>
std::pair<std::shared_ptr<arrow::Buffer>, T*> AllocateTextBuffer(int64_t count)
{
    const auto length = static_cast<std::size_t>(count);
    const Platform::SharedArrayBlock<T> block(std::span<const std::size_t>(&length, 1));
    const Platform::SharedArray<T> memory = block.Share(0);
    return {std::make_shared<SharedColumnBuffer>(memory.Buffer(), memory.data(), count * static_cast<int64_t>(sizeof(T))),
            block.Data(0)};
}

} // namespace

ResultTextColumn::ResultTextColumn(std::span<const int32_t> firstRows, std::span<const int32_t> rowCounts, int32_t totalRows,
                                   std::vector<int64_t> widths, const WriteTexts& write, int64_t maxTextBytes)
    : firstRows_(firstRows.begin(), firstRows.end()), rowCounts_(rowCounts.begin(), rowCounts.end()),
      widths_(std::move(widths)), totalRows_(totalRows), maxTextBytes_(std::clamp<int64_t>(maxTextBytes, 0, INT32_MAX))
{
    if (rowCounts_.size() != firstRows_.size() || widths_.size() != firstRows_.size()) {
        throw Platform::InvalidOperationException(LayoutMismatch);
    }
    int64_t next = 0;
    for (std::size_t k = 0; k < firstRows_.size(); ++k) {
        if (firstRows_[k] != next || rowCounts_[k] < 0 || widths_[k] < 0) {
            throw Platform::InvalidOperationException(LayoutMismatch);
        }
        next += rowCounts_[k];
    }
    if (next != totalRows_) {
        throw Platform::InvalidOperationException(LayoutMismatch);
    }
    for (int32_t first = 0; first < totalRows_;) {
        const int32_t rows = RowsWithinTextLimit(first, totalRows_ - first);
        if (rows == 0) {
            throw Platform::InvalidOperationException("Result text of one row holds more than " +
                                                      Platform::FormatInt64(maxTextBytes_) + " bytes.");
        }
        chunks_.push_back(BuildChunk(first, rows, write));
        // rows is at most totalRows_ - first.
        first += rows;
    }
}

std::size_t ResultTextColumn::InstrumentOfRow(int32_t row) const
{
    // The last instrument starting at or before row: instruments without rows share their successor's start.
    return static_cast<std::size_t>(std::upper_bound(firstRows_.begin(), firstRows_.end(), row) - firstRows_.begin() - 1);
}

int32_t ResultTextColumn::RowsWithinTextLimit(int32_t start, int32_t count) const
{
    const int64_t limit = maxTextBytes_;
    // Rows of one instrument are contiguous: the bytes grow by whole runs of one width.
    int64_t rows = 0;
    int64_t bytes = 0;
    for (std::size_t k = InstrumentOfRow(start); rows < count && k < firstRows_.size(); ++k) {
        const int64_t first = std::max<int64_t>(start, firstRows_[k]);
        const int64_t run = std::min<int64_t>(count - rows, firstRows_[k] + static_cast<int64_t>(rowCounts_[k]) - first);
        const int64_t width = widths_[k];
        // Compared by division: a product of run and width could pass 64 bits.
        if (width > 0 && run > (limit - bytes) / width) {
            rows += (limit - bytes) / width;
            break;
        }
        bytes += run * width;
        rows += run;
    }
    return static_cast<int32_t>(std::min<int64_t>(count, rows));
}

ResultTextColumn::Chunk ResultTextColumn::BuildChunk(int32_t first, int32_t rows, const WriteTexts& write) const
{
    const int32_t end = first + rows;
    const std::size_t firstInstrument = InstrumentOfRow(first);
    const std::size_t lastInstrument = InstrumentOfRow(end - 1);
    // Where each instrument's texts start in the chunk: its first row's text within the chunk.
    std::vector<int64_t> starts;
    starts.reserve(lastInstrument - firstInstrument + 2);
    starts.push_back(0);
    for (std::size_t k = firstInstrument; k <= lastInstrument; ++k) {
        const int32_t from = std::max(first, firstRows_[k]);
        const int32_t to = std::min(end, firstRows_[k] + rowCounts_[k]);
        starts.push_back(starts.back() + (to - from) * widths_[k]);
    }
    const int64_t bytes = starts.back();
    // Plain pointers, not structured bindings: the loop body below captures them.
    auto [offsets, offsetsMemory] = AllocateTextBuffer<int32_t>(static_cast<int64_t>(rows) + 1);
    auto [values, valuesMemory] = AllocateTextBuffer<uint8_t>(bytes);
    int32_t* const offsetsOut = offsetsMemory;
    uint8_t* const valuesOut = valuesMemory;
    // Every offset is at most bytes, which RowsWithinTextLimit kept within 32 bits.
    offsetsOut[rows] = static_cast<int32_t>(bytes);
    // A block's rows are written by one thread: the offsets and texts of neighbouring rows, which
    // share pages, are first touched together.
    const int64_t blocks = (static_cast<int64_t>(rows) + BlockRows - 1) / BlockRows;
    Platform::ParallelForFirstError(0, blocks, [&](int64_t block) {
        const auto blockFirst = static_cast<int32_t>(first + block * BlockRows);
        const int32_t blockEnd = blockFirst + std::min<int32_t>(BlockRows, end - blockFirst);
        for (std::size_t k = InstrumentOfRow(blockFirst); k < firstRows_.size() && firstRows_[k] < blockEnd; ++k) {
            const int32_t from = std::max(blockFirst, firstRows_[k]);
            const int32_t to = std::min(blockEnd, firstRows_[k] + rowCounts_[k]);
            if (to <= from) {
                continue;
            }
            const int64_t width = widths_[k];
            const int64_t start = starts[k - firstInstrument] + (from - std::max(first, firstRows_[k])) * width;
            int64_t offset = start;
            for (int32_t row = from; row < to; ++row) {
                offsetsOut[row - first] = static_cast<int32_t>(offset);
                offset += width;
            }
            write(k, from - firstRows_[k], to - from, valuesOut + start);
        }
    });
    return Chunk{first, rows, std::move(offsets), std::move(values)};
}

std::shared_ptr<arrow::Array> ResultTextColumn::ChunkRows(const Chunk& chunk, int32_t start, int32_t count) const
{
    // The offsets of the range, still counted from the chunk's first byte: the array views the whole chunk's text.
    auto offsets = arrow::SliceBuffer(chunk.Offsets, static_cast<int64_t>(start - chunk.FirstRow) * 4,
                                      (static_cast<int64_t>(count) + 1) * 4);
    return std::make_shared<arrow::StringArray>(count, std::move(offsets), chunk.Values);
}

std::shared_ptr<arrow::Array> ResultTextColumn::Slice(int32_t start, int32_t count) const
{
    if (start < 0 || count < 1 || count > totalRows_ - start) {
        throw Platform::InvalidOperationException("Result text range is out of bounds.");
    }
    const int32_t end = start + count;
    auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), start,
                                  [](int32_t row, const Chunk& c) { return row < c.FirstRow; }) - 1;
    if (end <= chunk->FirstRow + chunk->Rows) {
        return ChunkRows(*chunk, start, count);
    }
    arrow::ArrayVector pieces;
    for (int32_t row = start; row < end; ++chunk) {
        const int32_t rows = std::min(end, chunk->FirstRow + chunk->Rows) - row;
        pieces.push_back(ChunkRows(*chunk, row, rows));
        row += rows;
    }
    return ResultArrowStatus::ValueOrThrow(arrow::Concatenate(pieces));
}

} // namespace Lumo::Factor::Native::Arrow
