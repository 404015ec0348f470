/*
 * Reads Arrow array cells into the engine's forms: string views, doubles with NaN for nulls and
 * unparsable text, and 64-bit tick counts for dates and timestamps. Typed numeric and date columns
 * go through ConvertCells, which reads raw values and the validity bitmap for a row range; decimal
 * and text cells are parsed one at a time. Timestamps take two paths: ReadArrowDateTimes truncates
 * to whole milliseconds and checks Unix bounds, while UnixToDateTimeUnspecified keeps finer units
 * and checks the tick range. Column lookup is case-insensitive.
 */
#include "Lumo.Factor.Native/Arrow/ArrowCellReader.h"

#include "Platform/DateTime.h"
#include "Platform/DateTimeParser.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"
#include "Platform/Text.h"

#include <arrow/array.h>
#include <arrow/type.h>
#include <arrow/util/bit_util.h>
#include <arrow/util/decimal.h>

#include <algorithm>
#include <limits>
#include <string>

namespace Lumo::Factor::Native::Arrow {

namespace {

using Platform::TicksPerMillisecond;
using Platform::TicksPerSecond;
using Platform::UnixEpochTicks;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Inclusive bounds the converters below accept, in seconds, milliseconds and days from the Unix
// epoch; values outside them throw before any scaling to ticks.
constexpr int64_t kMinUnixSeconds = -62'135'596'800;
constexpr int64_t kMaxUnixSeconds = 253'402'300'799;
constexpr int64_t kMinUnixMilliseconds = -62'135'596'800'000;
constexpr int64_t kMaxUnixMilliseconds = 253'402'300'799'999;
constexpr int64_t kMinUnixDays = -719'162;
constexpr int64_t kMaxUnixDays = 2'932'896;

[[noreturn]] void ThrowUnrepresentable()
{
    throw Platform::ArgumentOutOfRangeException("value",
                                                "The added or subtracted value results in an un-representable DateTime.");
}

// Uses the same bounds as Date64Ticks but throws a different exception, one that names the
// milliseconds parameter.
int64_t FromUnixMilliseconds(int64_t milliseconds)
{
    if (milliseconds < kMinUnixMilliseconds || milliseconds > kMaxUnixMilliseconds) {
        throw Platform::ArgumentOutOfRangeException(
            "milliseconds", "Valid values are between -62135596800000 and 253402300799999, inclusive.");
    }
    return UnixEpochTicks + milliseconds * TicksPerMillisecond;
}

int64_t FromUnixSeconds(int64_t seconds)
{
    if (seconds < kMinUnixSeconds || seconds > kMaxUnixSeconds) {
        throw Platform::ArgumentOutOfRangeException("seconds",
                                                    "Valid values are between -62135596800 and 253402300799, inclusive.");
    }
    return UnixEpochTicks + seconds * TicksPerSecond;
}

int64_t Date32Ticks(int64_t days)
{
    if (days < kMinUnixDays || days > kMaxUnixDays) {
        ThrowUnrepresentable();
    }
    return UnixEpochTicks + days * Platform::TicksPerDay;
}

int64_t Date64Ticks(int64_t milliseconds)
{
    if (milliseconds < kMinUnixMilliseconds || milliseconds > kMaxUnixMilliseconds) {
        ThrowUnrepresentable();
    }
    return UnixEpochTicks + milliseconds * TicksPerMillisecond;
}

bool IsString(arrow::Type::type id)
{
    return id == arrow::Type::STRING || id == arrow::Type::STRING_VIEW;
}

// A null cell reads as an empty view, so callers cannot tell it from an empty string;
// ParseDoubleOrNaN turns both into NaN.
std::string_view StringCell(const arrow::Array& array, int64_t row)
{
    if (array.IsNull(row)) {
        return {};
    }
    if (array.type_id() == arrow::Type::STRING) {
        return static_cast<const arrow::StringArray&>(array).GetView(row);
    }
    return static_cast<const arrow::StringViewArray&>(array).GetView(row);
}

// Exactly the nine types ReadArrowDoubles reads without throwing; the two lists must change
// together.
bool IsNumericValueType(arrow::Type::type id)
{
    switch (id) {
    case arrow::Type::DOUBLE:
    case arrow::Type::FLOAT:
    case arrow::Type::INT32:
    case arrow::Type::INT64:
    case arrow::Type::UINT32:
    case arrow::Type::UINT64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::STRING:
    case arrow::Type::STRING_VIEW:
        return true;
    default:
        return false;
    }
}

// The double nearest unscaled * 10^-scale: the unscaled integer's digits with the negated scale
// as the exponent, read by the correctly rounded parser. Arrow's own text of the value gives up
// beyond scale 38, while the type allows any 32-bit scale; past the double range the value
// rounds to 0 or an infinity, as a numeric text does.
double DecimalCell(const arrow::Decimal128Array& array, int64_t row)
{
    const int64_t scale = static_cast<const arrow::Decimal128Type&>(*array.type()).scale();
    // For unscaled 12345 with scale 2 the text is "12345E-2", which parses as 123.45; scale -3
    // gives "12345E3".
    const std::string text = arrow::Decimal128(array.GetValue(row)).ToIntegerString() + "E" + std::to_string(-scale);
    // Text the parser rejects gives NaN.
    return Platform::ParseDouble(text).value_or(kNaN);
}

// The value of a decimal128 or text cell.
double ParsedNumericCell(const arrow::Array& array, int64_t row)
{
    if (array.IsNull(row)) {
        return kNaN;
    }
    if (array.type_id() == arrow::Type::DECIMAL128) {
        return DecimalCell(static_cast<const arrow::Decimal128Array&>(array), row);
    }
    return ArrowCellReader::ParseDoubleOrNaN(StringCell(array, row));
}

int TimestampUnit(const arrow::Array& array)
{
    return static_cast<int>(static_cast<const arrow::TimestampType&>(*array.type()).unit());
}

// out[i] = the null value for a null cell, else convert(the cell's stored value), for the rows
// firstRow .. firstRow + count - 1 in order. Validity as Array::IsNull tells it.
template <class ArrayType, class T, class Convert>
void ConvertCells(const arrow::Array& array, int64_t firstRow, int64_t count, T* out, T nullValue, Convert convert)
{
    if (count <= 0) {
        return;
    }
    // raw_values already accounts for the array's offset, so only firstRow is added here.
    const auto* values = static_cast<const ArrayType&>(array).raw_values() + firstRow;
    const uint8_t* validity = array.null_bitmap_data();
    if (validity == nullptr) {
        // Without a validity bitmap every cell is null or none is.
        if (array.IsNull(firstRow)) {
            std::fill_n(out, count, nullValue);
            return;
        }
        for (int64_t i = 0; i < count; ++i) {
            out[i] = convert(values[i]);
        }
        return;
    }
    // The bitmap is not offset, so bit positions need array.offset() added to the row.
    const int64_t first = array.offset() + firstRow;
    for (int64_t i = 0; i < count; ++i) {
        // convert runs only on non-null cells. If a date converter throws on an out-of-range
        // value, the range stops partway with earlier rows already written.
        out[i] = arrow::bit_util::GetBit(validity, first + i) ? convert(values[i]) : nullValue;
    }
}

template <class ArrayType>
void ConvertNumericCells(const arrow::Array& array, int64_t firstRow, int64_t count, double* out)
{
    // 64-bit integers beyond 2^53 round to the nearest double.
    ConvertCells<ArrayType>(array, firstRow, count, out, kNaN, [](auto value) { return static_cast<double>(value); });
}

} // namespace

std::string_view ArrowCellReader::ReadArrowString(const arrow::Array& array, int64_t row, std::string_view columnName)
{
    if (!IsString(array.type_id())) {
        throw Platform::InvalidDataException("Column " + std::string(columnName) + " expects string, got " +
                                             array.type()->ToString());
    }
    return StringCell(array, row);
}

void ArrowCellReader::ReadArrowDoubles(const arrow::Array& array, int64_t firstRow, int64_t count, double* out,
                                       std::string_view columnName)
{
    switch (array.type_id()) {
    case arrow::Type::DOUBLE:
        return ConvertNumericCells<arrow::DoubleArray>(array, firstRow, count, out);
    case arrow::Type::FLOAT:
        return ConvertNumericCells<arrow::FloatArray>(array, firstRow, count, out);
    case arrow::Type::INT32:
        return ConvertNumericCells<arrow::Int32Array>(array, firstRow, count, out);
    case arrow::Type::INT64:
        return ConvertNumericCells<arrow::Int64Array>(array, firstRow, count, out);
    case arrow::Type::UINT32:
        return ConvertNumericCells<arrow::UInt32Array>(array, firstRow, count, out);
    case arrow::Type::UINT64:
        return ConvertNumericCells<arrow::UInt64Array>(array, firstRow, count, out);
    case arrow::Type::DECIMAL128:
    case arrow::Type::STRING:
    case arrow::Type::STRING_VIEW:
        // Decimal and text cells are parsed one by one, and nulls become NaN.
        for (int64_t i = 0; i < count; ++i) {
            out[i] = ParsedNumericCell(array, firstRow + i);
        }
        return;
    // An unsupported type throws only when cells are requested; count 0 passes for any type.
    default:
        if (count > 0) {
            throw Platform::InvalidDataException("Column " + std::string(columnName) + " expects numeric, got " +
                                                 array.type()->ToString());
        }
    }
}

void ArrowCellReader::ReadArrowDateTimes(const arrow::Array& array, int64_t firstRow, int64_t count, int64_t* out,
                                         std::string_view columnName)
{
    switch (array.type_id()) {
    case arrow::Type::TIMESTAMP:
        switch (static_cast<arrow::TimeUnit::type>(TimestampUnit(array))) {
        case arrow::TimeUnit::SECOND:
            return ConvertCells<arrow::TimestampArray>(array, firstRow, count, out, int64_t{0}, FromUnixSeconds);
        case arrow::TimeUnit::MILLI:
            return ConvertCells<arrow::TimestampArray>(array, firstRow, count, out, int64_t{0}, FromUnixMilliseconds);
        // Microseconds, and nanoseconds in the default branch, are cut to whole milliseconds by
        // integer division, which truncates toward zero: 1999 microseconds give 1 millisecond and
        // -1999 give -1.
        case arrow::TimeUnit::MICRO:
            return ConvertCells<arrow::TimestampArray>(array, firstRow, count, out, int64_t{0},
                                                       [](int64_t value) { return FromUnixMilliseconds(value / 1000); });
        default:
            return ConvertCells<arrow::TimestampArray>(
                array, firstRow, count, out, int64_t{0}, [](int64_t value) { return FromUnixMilliseconds(value / 1'000'000); });
        }
    // Null timestamps above become 0 ticks, while null dates become UnixEpochTicks.
    case arrow::Type::DATE32:
        return ConvertCells<arrow::Date32Array>(array, firstRow, count, out, UnixEpochTicks,
                                                [](int32_t days) { return Date32Ticks(days); });
    case arrow::Type::DATE64:
        return ConvertCells<arrow::Date64Array>(array, firstRow, count, out, UnixEpochTicks, Date64Ticks);
    case arrow::Type::STRING:
    case arrow::Type::STRING_VIEW:
        // Text cells go through ParseDateTime, and a null cell reaches it as an empty view.
        for (int64_t i = 0; i < count; ++i) {
            out[i] = ParseDateTime(StringCell(array, firstRow + i), columnName);
        }
        return;
    default:
        if (count > 0) {
            throw Platform::InvalidDataException("Column " + std::string(columnName) +
                                                 " expects datetime-like values, got " + array.type()->ToString());
        }
    }
}

void ArrowCellReader::EnsureNoNullDates(const arrow::Array& array, int64_t firstRow, int64_t count,
                                        std::string_view columnName, int64_t rowBase)
{
    // The null count skips the row scan when the array has no nulls.
    if (count <= 0 || array.null_count() == 0) {
        return;
    }
    for (int64_t row = firstRow; row < firstRow + count; ++row) {
        if (array.IsNull(row)) {
            // The message reports rowBase + row, the row offset by the caller's base.
            throw Platform::InvalidDataException("Column " + std::string(columnName) + " contains a null date at row " +
                                                 Platform::FormatInt64(rowBase + row) + ".");
        }
    }
}

// Unlike the ReadArrowDateTimes path, this keeps sub-millisecond precision: seconds and
// milliseconds scale by their tick factors, microseconds multiply by 10, and nanoseconds divide by
// 100. For 1234567 nanoseconds the offset is 12345.
int64_t ArrowCellReader::UnixToDateTimeUnspecified(int64_t value, int unit)
{
    int64_t offset = 0;
    bool overflow = false;
    switch (static_cast<arrow::TimeUnit::type>(unit)) {
    case arrow::TimeUnit::SECOND:
        overflow = __builtin_mul_overflow(value, TicksPerSecond, &offset);
        break;
    case arrow::TimeUnit::MILLI:
        overflow = __builtin_mul_overflow(value, TicksPerMillisecond, &offset);
        break;
    case arrow::TimeUnit::MICRO:
        overflow = __builtin_mul_overflow(value, int64_t{10}, &offset);
        break;
    default:
        offset = value / 100;
        break;
    }
    int64_t ticks = 0;
    // Overflow in the scaling or in the epoch addition throws OverflowException; a sum that fits
    // but falls outside MinTicks .. MaxTicks throws a range exception instead.
    if (overflow || __builtin_add_overflow(UnixEpochTicks, offset, &ticks)) {
        throw Platform::OverflowException("Arithmetic operation resulted in an overflow.");
    }
    if (ticks < Platform::MinTicks || ticks > Platform::MaxTicks) {
        throw Platform::ArgumentOutOfRangeException(
            "ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    }
    return ticks;
}

int64_t ArrowCellReader::ParseDateTime(std::string_view text, std::string_view)
{
    return NormalizeDateTimeKind(Platform::DateTimeParser::ParseImportedText(text));
}

double ArrowCellReader::ParseDoubleOrNaN(std::string_view text)
{
    // Text is trimmed first, so " 1.5 " reads as 1.5 and blank text as NaN. The special words
    // match in any case, and anything else the parser rejects, such as "abc", becomes NaN.
    const std::string_view trimmed = Platform::Trim(text);
    if (trimmed.empty()) {
        return kNaN;
    }
    if (Platform::EqualsIgnoreCase(trimmed, "NaN")) {
        return kNaN;
    }
    if (Platform::EqualsIgnoreCase(trimmed, "Infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (Platform::EqualsIgnoreCase(trimmed, "-Infinity")) {
        return -std::numeric_limits<double>::infinity();
    }
    return Platform::ParseDouble(trimmed).value_or(kNaN);
}

bool ArrowCellReader::TryReadContractColumns(const arrow::Array& instrumentArray, const arrow::Array& dateArray,
                                             ContractDateKind& dateKind)
{
    // Fails when the instrument column is not text or the date column has no supported type;
    // dateKind is written only on success.
    if (!IsString(instrumentArray.type_id())) {
        return false;
    }
    switch (dateArray.type_id()) {
    case arrow::Type::TIMESTAMP:
        dateKind = ContractDateKind::Timestamp;
        return true;
    case arrow::Type::DATE32:
        dateKind = ContractDateKind::Date32;
        return true;
    case arrow::Type::DATE64:
        dateKind = ContractDateKind::Date64;
        return true;
    default:
        return false;
    }
}

bool ArrowCellReader::TryBuildContractNumericReaders(const std::vector<const arrow::Array*>& valueArrays)
{
    // An empty list passes, while one unsupported column fails the whole set.
    for (const arrow::Array* array : valueArrays) {
        if (!IsNumericValueType(array->type_id())) {
            return false;
        }
    }
    return true;
}

void ArrowCellReader::ReadContractDates(const arrow::Array& array, ContractDateKind kind, int64_t firstRow,
                                        int64_t count, int64_t* out)
{
    switch (kind) {
    case ContractDateKind::Timestamp: {
        // The unit is read once per call and captured, not looked up per cell.
        const int unit = TimestampUnit(array);
        return ConvertCells<arrow::TimestampArray>(array, firstRow, count, out, int64_t{0},
                                                   [unit](int64_t value) { return UnixToDateTimeUnspecified(value, unit); });
    }
    case ContractDateKind::Date32:
        return ConvertCells<arrow::Date32Array>(array, firstRow, count, out, UnixEpochTicks,
                                                [](int32_t days) { return Date32Ticks(days); });
    // Any kind other than Timestamp and Date32 is read as Date64.
    default:
        return ConvertCells<arrow::Date64Array>(array, firstRow, count, out, UnixEpochTicks, Date64Ticks);
    }
}

std::string_view ArrowCellReader::ReadContractString(const arrow::Array& array, int64_t row)
{
    return StringCell(array, row);
}

// Returns the first case-insensitive match, so of two names differing only in case the earlier
// wins; no match throws.
int ArrowCellReader::FindArrowFieldIndex(const arrow::Schema& schema, std::string_view name)
{
    const int count = schema.num_fields();
    for (int i = 0; i < count; ++i) {
        if (Platform::EqualsIgnoreCase(schema.field(i)->name(), name)) {
            return i;
        }
    }
    throw Platform::InvalidDataException("Arrow column " + std::string(name) + " not found.");
}

// Returns every field name except the date and instrument columns, in schema order; an index of -1
// excludes nothing.
std::vector<std::string> ArrowCellReader::DiscoverSourceFields(const arrow::Schema& schema, int dateIndex,
                                                               int instrumentIndex)
{
    std::vector<std::string> fields;
    const int count = schema.num_fields();
    for (int i = 0; i < count; ++i) {
        if (i != dateIndex && i != instrumentIndex) {
            fields.push_back(schema.field(i)->name());
        }
    }
    return fields;
}

} // namespace Lumo::Factor::Native::Arrow
