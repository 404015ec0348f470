#pragma once
// Conversion of input cells: instrument texts, numeric values and date-times
// (100-ns ticks). The checked readers test the column type and raise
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

    // Rows firstRow .. firstRow + count - 1 into out[0 .. count - 1], the column type tested once
    // (an empty range raises nothing); a failure is the first failing row's.
    // Doubles: float64, float32, int32/64, uint32/64, decimal128, numeric text; a null cell gives NaN.
    static void ReadArrowDoubles(const arrow::Array& array, int64_t firstRow, int64_t count, double* out,
                                 std::string_view columnName);
    // Date-times: timestamp (any unit, whole Unix milliseconds: sub-millisecond parts are dropped),
    // date32, date64, text. A null cell gives tick 0 (timestamp) or the epoch (dates).
    static void ReadArrowDateTimes(const arrow::Array& array, int64_t firstRow, int64_t count, int64_t* out,
                                   std::string_view columnName);

    // InvalidDataException "Column <name> contains a null date at row <rowBase + row>." for the first
    // null cell among rows firstRow .. firstRow + count - 1. The date readers give a null date
    // the epoch or tick 0; a load refuses it instead, since a row filed under a date nobody gave
    // joins the series (and sorts) where it does not belong.
    static void EnsureNoNullDates(const arrow::Array& array, int64_t firstRow, int64_t count,
                                  std::string_view columnName, int64_t rowBase);

    // The contract reading of a timestamp: every 100-ns tick kept; overflow -> OverflowException,
    // out of range -> ArgumentOutOfRangeException. unit: 0 second, 1 milli, 2 micro, 3 nano
    // (arrow::TimeUnit order).
    static int64_t UnixToDateTimeUnspecified(int64_t value, int unit);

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
    // Rows firstRow .. firstRow + count - 1 into out[0 .. count - 1]: timestamps by
    // UnixToDateTimeUnspecified, date32 / date64 and null cells as ReadArrowDateTimes reads them;
    // a failure is the first failing row's.
    static void ReadContractDates(const arrow::Array& array, ContractDateKind kind, int64_t firstRow, int64_t count,
                                  int64_t* out);
    // The contract instrument text: as it stands, a null cell reads as "".
    static std::string_view ReadContractString(const arrow::Array& array, int64_t row);

    // The index of the first field named `name` ignoring case.
    // InvalidDataException "Arrow column <name> not found.".
    static int FindArrowFieldIndex(const arrow::Schema& schema, std::string_view name);
    // Every field name except the two index columns, in schema order.
    static std::vector<std::string> DiscoverSourceFields(const arrow::Schema& schema, int dateIndex, int instrumentIndex);
};

} // namespace Lumo::Factor::Native::Arrow
