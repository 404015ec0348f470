#pragma once
// Conversion of input cells: instrument texts, numeric values and date-times
// (100-ns ticks). The checked readers test each cell's column type and raise
// InvalidDataException for a type they do not read; the contract readers are
// chosen once per batch for columns whose types allow them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arrow {
class Array;
class Schema;
} // namespace arrow

namespace Lumo::Factor::Native::Arrow {

// How a contract date column is read.
enum class ContractDateKind { Timestamp, Date32, Date64 };

class ArrowCellReader final {
public:
    // utf8 / utf8 view; a null cell gives "".
    static std::string_view ReadArrowString(const arrow::Array& array, int64_t row, std::string_view columnName);
    // float64, float32, int32/64, uint32/64, decimal128, numeric text; a null cell gives NaN.
    static double ReadArrowDouble(const arrow::Array& array, int64_t row, std::string_view columnName);
    // timestamp (any unit), date32, date64, text.
    static int64_t ReadArrowDateTime(const arrow::Array& array, int64_t row, std::string_view columnName);

    // Rows firstRow .. firstRow + count - 1 read as ReadArrowDouble / ReadArrowDateTime read each
    // into out[0 .. count - 1], the column type tested once; a failure is the first failing row's.
    static void ReadArrowDoubles(const arrow::Array& array, int64_t firstRow, int64_t count, double* out,
                                 std::string_view columnName);
    static void ReadArrowDateTimes(const arrow::Array& array, int64_t firstRow, int64_t count, int64_t* out,
                                   std::string_view columnName);

    // InvalidDataException "Column <name> contains a null date at row <rowBase + row>." for the first
    // null cell among rows firstRow .. firstRow + count - 1. The cell readers below give a null date
    // the epoch or tick 0; a load refuses it instead, since a row filed under a date nobody gave
    // joins the series (and sorts) where it does not belong.
    static void EnsureNoNullDates(const arrow::Array& array, int64_t firstRow, int64_t count,
                                  std::string_view columnName, int64_t rowBase);

    // Whole Unix milliseconds (or seconds) by the unit: sub-millisecond parts are dropped.
    static int64_t ReadDateTimeFromTimestamp(const arrow::Array& array, int64_t row);
    // Every 100-ns tick kept; overflow -> OverflowException, out of range -> ArgumentOutOfRangeException.
    static int64_t ReadDateTimeFromTimestampFast(const arrow::Array& array, int64_t row);
    // unit: 0 second, 1 milli, 2 micro, 3 nano (arrow::TimeUnit order).
    static int64_t UnixToDateTimeUnspecified(int64_t value, int unit);
    static int64_t ReadDate32(const arrow::Array& array, int64_t row);
    static int64_t ReadDate64(const arrow::Array& array, int64_t row);

    // The exact formats, then the general grammar. FormatException when nothing parses.
    static int64_t ParseDateTime(std::string_view text, std::string_view columnName);
    // Invariant number text; anything else (blank included) gives NaN.
    static double ParseDoubleOrNaN(std::string_view text);
    // Ticks carry no time-zone kind, so nothing is left to drop.
    static int64_t NormalizeDateTimeKind(int64_t ticks) noexcept { return ticks; }

    // Contract readers: true when the instrument column is utf8 / utf8 view and the date
    // column timestamp / date32 / date64.
    static bool TryReadContractColumns(const arrow::Array& instrumentArray, const arrow::Array& dateArray,
                                       ContractDateKind& dateKind);
    // True when every value column has a numeric type of the value table.
    static bool TryBuildContractNumericReaders(const std::vector<const arrow::Array*>& valueArrays);
    static int64_t ReadContractDate(const arrow::Array& array, ContractDateKind kind, int64_t row);
    // Rows firstRow .. firstRow + count - 1 read as ReadContractDate reads each, into out[0 .. count - 1];
    // a failure is the first failing row's.
    static void ReadContractDates(const arrow::Array& array, ContractDateKind kind, int64_t firstRow, int64_t count,
                                  int64_t* out);
    // The contract instrument text: as it stands, a null cell reads as "".
    static std::string_view ReadContractString(const arrow::Array& array, int64_t row);
    // The value of a column already checked by TryBuildContractNumericReaders.
    static double ReadContractDouble(const arrow::Array& array, int64_t row);

    // The index of the first field named `name` ignoring case.
    // InvalidDataException "Arrow column <name> not found.".
    static int FindArrowFieldIndex(const arrow::Schema& schema, std::string_view name);
    // Every field name except the two index columns, in schema order.
    static std::vector<std::string> DiscoverSourceFields(const arrow::Schema& schema, int dateIndex, int instrumentIndex);
};

} // namespace Lumo::Factor::Native::Arrow
