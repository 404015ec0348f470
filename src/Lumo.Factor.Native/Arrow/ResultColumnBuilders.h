#pragma once
// The column builders of the result batches. Every cell they append is valid:
// a NaN stays a NaN value and never becomes a null.
#include "Platform/SharedArray.h"

#include <arrow/array.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Lumo::Factor::Native::Arrow {

class ResultColumnBuilders {
public:
    // The most bytes of text one utf8 array can hold (32-bit offsets, as Arrow's builders count them).
    static constexpr int64_t MaxTextBytes = 2'147'483'646;

    // UTF-8 texts, one cell each.
    static std::shared_ptr<arrow::Array> BuildStringArray(std::span<const std::string> texts);
    // Timestamps as "yyyy-MM-dd HH:mm:ss" (fractions of a second are not printed).
    static std::shared_ptr<arrow::Array> BuildDateTimeTextArray(std::span<const int64_t> ticks);
    // Timestamps as "yyyy-MM-dd".
    static std::shared_ptr<arrow::Array> BuildDateTextArray(std::span<const int64_t> ticks);
    static std::shared_ptr<arrow::Array> BuildDoubleArray(std::span<const double> values);
    // Rows [start, start + count) of a finished column, without copying: the array
    // keeps the column alive for as long as the host holds it.
    static std::shared_ptr<arrow::Array> BuildDoubleArray(const Platform::SharedArray<double>& column, int64_t start, int64_t count);
    static std::shared_ptr<arrow::Array> BuildInt32Array(std::span<const int32_t> values);
};

} // namespace Lumo::Factor::Native::Arrow
