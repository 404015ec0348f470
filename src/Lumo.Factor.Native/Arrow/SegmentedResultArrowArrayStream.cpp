#include "Lumo.Factor.Native/Arrow/SegmentedResultArrowArrayStream.h"

#include "Lumo.Factor.Native/Arrow/ResultColumnBuilders.h"
#include "Platform/DateTime.h"
#include "Platform/Exceptions.h"
#include "Platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <span>
#include <utility>

namespace Lumo::Factor::Native::Arrow {

SegmentedResultArrowArrayStream::SegmentedResultArrowArrayStream(std::shared_ptr<arrow::Schema> schema,
                                                                 NativeLoadedStatePtr state,
                                                                 std::vector<Platform::SharedArray<double>> columns,
                                                                 int32_t rowsPerBatch)
    : schema_(std::move(schema)), state_(std::move(state)), columns_(std::move(columns)),
      rowsPerBatch_(std::max<int32_t>(1, rowsPerBatch))
{
    if (state_ == nullptr) {
        throw Platform::ArgumentNullException("state");
    }
    const auto totalRows = static_cast<std::size_t>(state_->TotalRows);
    if (state_->RowDates.size() != totalRows || state_->RowInstrumentIndexes.size() != totalRows
        || static_cast<std::size_t>(schema_->num_fields()) != columns_.size() + 2) {
        throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
    }
    for (const auto& column : columns_) {
        if (column.size() != totalRows) {
            throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
        }
    }
}

std::shared_ptr<arrow::Schema> SegmentedResultArrowArrayStream::schema() const
{
    return schema_;
}

arrow::Status SegmentedResultArrowArrayStream::ReadNext(std::shared_ptr<arrow::RecordBatch>* batch)
{
    batch->reset();
    if (position_ >= state_->TotalRows) {
        return arrow::Status::OK();
    }
    // Both operands are within [0, TotalRows], so neither the difference nor the advance overflows.
    const int32_t start = position_;
    int32_t count = std::min(state_->TotalRows - position_, rowsPerBatch_);
    try {
        count = RowsWithinTextLimit(start, count);
        *batch = BuildBatch(start, count);
    } catch (const std::bad_alloc&) {
        return arrow::Status::OutOfMemory("Out of memory while building a factor result batch.");
    } catch (const std::exception& error) {
        return arrow::Status::Invalid(error.what());
    } catch (...) {
        return arrow::Status::UnknownError("Unknown error while building a factor result batch.");
    }
    position_ = start + count;
    return arrow::Status::OK();
}

std::shared_ptr<arrow::RecordBatch> SegmentedResultArrowArrayStream::BuildBatch(int32_t start, int32_t count)
{
    std::vector<std::shared_ptr<arrow::Array>> arrays;
    arrays.reserve(columns_.size() + 2);
    arrays.push_back(BuildDateStringArray(start, count));
    arrays.push_back(ResultColumnBuilders::BuildStringArray(
        state_->Instruments, std::span<const int32_t>(state_->RowInstrumentIndexes).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count))));
    for (const auto& column : columns_) {
        arrays.push_back(ResultColumnBuilders::BuildDoubleArray(column, start, count));
    }
    return arrow::RecordBatch::Make(schema_, count, std::move(arrays));
}

void SegmentedResultArrowArrayStream::FormatDateTexts()
{
    const std::vector<int64_t>& dates = state_->AnalysisDates;
    if (!dateTexts_.empty() || dates.empty()) {
        return;
    }
    dateTexts_.resize(dates.size());
    constexpr int64_t BlockDates = 4096;
    const auto count = static_cast<int64_t>(dates.size());
    Platform::ParallelFor(0, (count + BlockDates - 1) / BlockDates, -1, [&](int64_t block) {
        const int64_t end = std::min(count, (block + 1) * BlockDates);
        for (int64_t i = block * BlockDates; i < end; ++i) {
            dateTexts_[static_cast<std::size_t>(i)] = Platform::FormatDateTime(dates[static_cast<std::size_t>(i)]);
        }
    });
    maxDateTextBytes_ = 0;
    for (const std::string& text : dateTexts_) {
        maxDateTextBytes_ = std::max<int64_t>(maxDateTextBytes_, static_cast<int64_t>(text.size()));
    }
}

std::size_t SegmentedResultArrowArrayStream::InstrumentOfRow(int32_t row) const
{
    const auto& offsets = state_->RowOffsets;
    const auto found = std::upper_bound(offsets.begin(), offsets.end(), row) - offsets.begin() - 1;
    if (found < 0 || static_cast<std::size_t>(found) >= state_->DateIndexes.size()) {
        throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
    }
    return static_cast<std::size_t>(found);
}

int32_t SegmentedResultArrowArrayStream::RowsWithinTextLimit(int32_t start, int32_t count)
{
    FormatDateTexts();
    const NativeLoadedState& state = *state_;
    const int64_t limit = ResultColumnBuilders::MaxTextBytes;
    // Rows of one instrument are contiguous: its name's bytes grow by whole runs.
    int64_t rows = 0;
    int64_t nameBytes = 0;
    for (std::size_t k = InstrumentOfRow(start); rows < count && k < state.RowOffsets.size(); ++k) {
        const int64_t first = std::max<int64_t>(start, state.RowOffsets[k]);
        const int64_t run = std::min<int64_t>(count - rows, state.RowOffsets[k] + static_cast<int64_t>(state.RowCounts[k]) - first);
        const auto length = static_cast<int64_t>(state.Instruments[k].size());
        if (length > 0 && nameBytes + run * length > limit) {
            rows += (limit - nameBytes) / length;
            break;
        }
        nameBytes += run * length;
        rows += run;
    }
    count = static_cast<int32_t>(std::min<int64_t>(count, rows));
    // The date texts all have the same length unless the calendar reaches beyond four-digit years.
    if (maxDateTextBytes_ * count > limit) {
        int64_t dateBytes = 0;
        int32_t row = start;
        for (std::size_t k = InstrumentOfRow(start); row < start + count && k < state.DateIndexes.size(); ++k) {
            const auto& indexes = state.DateIndexes[k];
            for (; row < start + count && row - state.RowOffsets[k] < static_cast<int32_t>(indexes.size()); ++row) {
                dateBytes += static_cast<int64_t>(dateTexts_[static_cast<std::size_t>(indexes[static_cast<std::size_t>(row - state.RowOffsets[k])])].size());
                if (dateBytes > limit) {
                    count = row - start;
                    break;
                }
            }
        }
    }
    // A single row always goes out; its texts alone cannot pass the limit.
    return std::max<int32_t>(1, count);
}

std::shared_ptr<arrow::Array> SegmentedResultArrowArrayStream::BuildDateStringArray(int32_t start, int32_t count)
{
    const NativeLoadedState& state = *state_;
    FormatDateTexts();
    // The rows of the range belong to consecutive instruments; their date positions come from DateIndexes.
    std::vector<int32_t> positions(static_cast<std::size_t>(count));
    const int32_t end = start + count;
    const std::size_t firstInstrument = InstrumentOfRow(start);
    const std::size_t lastInstrument = InstrumentOfRow(end - 1);
    std::atomic<bool> mismatch = false;
    Platform::ParallelFor(static_cast<int64_t>(firstInstrument), static_cast<int64_t>(lastInstrument) + 1, -1, [&](int64_t instrument) {
        const auto k = static_cast<std::size_t>(instrument);
        const int32_t offset = state.RowOffsets[k];
        const auto& indexes = state.DateIndexes[k];
        const int32_t from = std::max(start, offset);
        const int32_t to = std::min(end, offset + state.RowCounts[k]);
        if (static_cast<std::size_t>(to - offset) > indexes.size()) {
            mismatch = true;
            return;
        }
        for (int32_t row = from; row < to; ++row) {
            positions[static_cast<std::size_t>(row - start)] = indexes[static_cast<std::size_t>(row - offset)];
        }
    });
    if (mismatch) {
        throw Platform::InvalidOperationException("Factor result layout does not match the loaded dataset.");
    }
    return ResultColumnBuilders::BuildStringArray(dateTexts_, positions);
}

} // namespace Lumo::Factor::Native::Arrow
