// The text parsers that read host data: date texts (exact formats, the general
// grammar, the import's and the round-trip rules) and number texts. Beyond "no
// crash", each accepted value must lie in range and finite numbers must survive a
// format/parse round trip bit for bit.
#include "Lumo.Factor.Native/Arrow/ArrowCellReader.h"
#include "Platform/DateTime.h"
#include "Platform/DateTimeParser.h"
#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using Lumo::Factor::Native::Arrow::ArrowCellReader;
using namespace Lumo::Platform;

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool InRange(int64_t ticks)
{
    return ticks >= MinTicks && ticks <= MaxTicks;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckDates(std::string_view text)
{
    int64_t ticks = 0;
    if (DateTimeParser::TryParseExact(text, ticks)) {
        Require(InRange(ticks));
    }
    ParsedDateTime parsed;
    if (DateTimeParser::TryParseGeneral(text, parsed)) {
        Require(InRange(parsed.ClockTicks));
    }
    try {
        Require(InRange(DateTimeParser::ParseImportedText(text)));
    } catch (const FormatException&) {
    }
    try {
        Require(InRange(DateTimeParser::ParseRoundTrip(text)));
    } catch (const FormatException&) {
    }
    try {
        Require(InRange(ArrowCellReader::ParseDateTime(text, "dt")));
    } catch (const FormatException&) {
    }
}

void CheckNumbers(std::string_view text)
{
    if (const auto value = ParseDouble(text); value && std::isfinite(*value)) {
        const auto again = ParseDouble(FormatDouble(*value));
        Require(again && SameBits(*again, *value));
    }
    if (const auto value = ParseInt64(text)) {
        Require(ParseInt64(FormatInt64(*value)) == value);
    }
    const double lenient = ArrowCellReader::ParseDoubleOrNaN(text);
    if (std::isfinite(lenient)) {
        const auto again = ParseDouble(FormatDouble(lenient));
        Require(again && SameBits(*again, lenient));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckDates(text);
    CheckNumbers(text);
    // A double's bits read back through its own text.
    if (size == sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value)) {
            const auto again = ParseDouble(FormatDouble(value));
            Require(again && SameBits(*again, value));
        }
    }
    return 0;
}
