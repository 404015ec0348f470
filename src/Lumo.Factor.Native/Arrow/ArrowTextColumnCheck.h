#pragma once
// Arrow's full validation of an input column whose cells are read through offsets
// (text), with the same outcome and text as Arrow's own serial check. A large utf8
// column is checked in blocks of rows on the pool first: offsets in order and within
// the data, every value valid UTF-8, the null count as declared. Only a column in
// which that finds a fault runs Arrow's serial check, which then names it exactly.
#include <arrow/status.h>

namespace arrow {
class Array;
class StringArray;
} // namespace arrow

namespace Lumo::Factor::Native::Arrow {

class ArrowTextColumnCheck final {
public:
    // A column of a batch whose (cheap) validation passed: its buffers have the sizes its
    // length and offset need.
    static arrow::Status ValidateFull(const arrow::Array& column);

private:
    // True when Arrow's full validation of the column passes for certain; false when it may not.
    static bool IsSoundUtf8(const arrow::StringArray& column);

    // Columns shorter than this are left to the serial check.
    static constexpr int64_t MinParallelRows = 1 << 16;
};

} // namespace Lumo::Factor::Native::Arrow
