#pragma once
// The record-batch source behind a factor result stream: it owns the finished
// factor columns and its own reference to the loaded state, so it keeps serving
// the same rows after the engine reloads or is disposed. Batches are cut lazily,
// RowsPerBatch rows each (the last one shorter), and a batch ends early where its
// date or instrument text would pass what one utf8 array can hold. The text
// columns are the dataset's shared ones, viewed rather than copied.
#include "Lumo.Factor.Native/Arrow/NativeLoadedState.h"
#include "Platform/SharedArray.h"

#include <arrow/record_batch.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

class SegmentedResultArrowArrayStream final : public arrow::RecordBatchReader {
public:
    // columns: one array of state->TotalRows doubles per factor field of the schema.
    SegmentedResultArrowArrayStream(std::shared_ptr<arrow::Schema> schema, NativeLoadedStatePtr state,
                                    std::vector<Platform::SharedArray<double>> columns, int32_t rowsPerBatch);

    std::shared_ptr<arrow::Schema> schema() const override;
    // End of stream (no batch) once every row was delivered, and on every later call.
    arrow::Status ReadNext(std::shared_ptr<arrow::RecordBatch>* batch) override;

    int32_t RowsPerBatch() const noexcept { return rowsPerBatch_; }

private:
    std::shared_ptr<arrow::RecordBatch> BuildBatch(const ResultTextColumns::Columns& texts, int32_t start, int32_t count);

    std::shared_ptr<arrow::Schema> schema_;
    NativeLoadedStatePtr state_;
    std::vector<Platform::SharedArray<double>> columns_;
    int32_t rowsPerBatch_;
    int32_t position_ = 0;
};

} // namespace Lumo::Factor::Native::Arrow
