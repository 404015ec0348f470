#pragma once
// One utf8 text per row of a loaded dataset's row model, where the rows of one
// instrument all have texts of one width (a date text, the instrument's name).
// Built once; a result batch then views the shared buffers, which its array keeps
// alive, instead of copying them. The text is held in chunks of at most
// what one utf8 array holds, so that 32-bit offsets reach every byte: only a
// range that spans two chunks is copied.
#include <arrow/type_fwd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

class ResultTextColumn {
public:
    // Writes the texts of rows [first, first + count) of instrument k (positions within the
    // instrument), widths[k] bytes each, one after another from out.
    using WriteTexts = std::function<void(std::size_t k, int32_t first, int32_t count, uint8_t* out)>;

    // The rows one task of the build writes: blocks cut across instruments, so that one long
    // instrument keeps every processor busy as well as many short ones do.
    static constexpr int32_t BlockRows = 32768;

    // firstRows and rowCounts: the row model (instrument k owns rows firstRows[k] onward), which must
    // tile [0, totalRows); InvalidOperationException otherwise, or when one row's text alone passes
    // maxTextBytes, the most bytes one utf8 array holds. write runs on the pool, for disjoint ranges
    // at once, each within one block of BlockRows rows; an error it throws leaves the constructor as it
    // was thrown (the one of the lowest block when several fail).
    ResultTextColumn(std::span<const int32_t> firstRows, std::span<const int32_t> rowCounts, int32_t totalRows,
                     std::vector<int64_t> widths, const WriteTexts& write, int64_t maxTextBytes);

    // The most rows from start, at most count, whose texts together fit one utf8 array.
    int32_t RowsWithinTextLimit(int32_t start, int32_t count) const;
    // Rows [start, start + count) as one utf8 array; count at least 1.
    std::shared_ptr<arrow::Array> Slice(int32_t start, int32_t count) const;

private:
    struct Chunk {
        int32_t FirstRow;
        int32_t Rows;
        // Rows + 1 offsets into Values, from 0.
        std::shared_ptr<arrow::Buffer> Offsets;
        std::shared_ptr<arrow::Buffer> Values;
    };

    std::size_t InstrumentOfRow(int32_t row) const;
    Chunk BuildChunk(int32_t first, int32_t rows, const WriteTexts& write) const;
    std::shared_ptr<arrow::Array> ChunkRows(const Chunk& chunk, int32_t start, int32_t count) const;

    std::vector<int32_t> firstRows_;
    std::vector<int32_t> rowCounts_;
    std::vector<int64_t> widths_;
    int32_t totalRows_;
    int64_t maxTextBytes_;
    std::vector<Chunk> chunks_;
};

} // namespace Lumo::Factor::Native::Arrow
