#pragma once
// Parsing of date texts with the invariant culture, independent of the locale.
// The local time zone is the C library's (TZ honoured).
#include <cstdint>
#include <string_view>

namespace Lumo::Platform {

// A text read by the general grammar: the clock as written and its zone, if any.
struct ParsedDateTime {
    int64_t ClockTicks = 0;
    // True for "Z" and for a numeric offset.
    bool HasOffset = false;
    // Offset east of UTC ("+08:00" is 8 hours); 0 for "Z".
    int64_t OffsetTicks = 0;
};

class DateTimeParser final {
public:
    // "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd", "yyyyMMdd", tried in
    // that order: fixed-width digits, white space allowed before, after and between the
    // parts; the blank of the first format stands for any run of white space, none included.
    static bool TryParseExact(std::string_view text, int64_t& ticks);

    // The general grammar, white space allowed around and between the parts:
    //   date: yyyy-M-d or yyyy/M/d, or the invariant M/d/yyyy (also with "-");
    //   then optionally, after "T" (year-first dates only) or white space, a time
    //   H:m[:s[.f]] (fraction digits beyond the seventh, below one tick, are dropped), an optional AM/PM designator and
    //   an optional zone: "Z" or an offset +H, +HH, +HHmm, +HH:mm (also "-", at most 14:00).
    static bool TryParseGeneral(std::string_view text, ParsedDateTime& result);

    // The date text of an imported cell: the exact formats give the clock as written;
    // otherwise the general grammar gives the instant as UTC clock (texts without a zone
    // are local time); when that instant is out of range, the text is read once more as
    // written (a zone converting it to local time).
    // FormatException "String '<text>' was not recognized as a valid DateTime.".
    static int64_t ParseImportedText(std::string_view text);

    // The general grammar with the round-trip rule, the zone then dropped: "Z" keeps the
    // clock, an offset converts to local time, no zone keeps the clock as written.
    // FormatException as ParseImportedText.
    static int64_t ParseRoundTrip(std::string_view text);

    // Local wall clock <-> UTC through the C library (localtime_r). A clock in the hour
    // repeated in autumn is standard time; one in the hour skipped in spring takes the
    // offset in effect before it. False when the result leaves 0001-01-01 .. 9999-12-31
    // or the C library cannot convert it.
    static bool TryLocalToUniversal(int64_t localTicks, int64_t& utcTicks);
    static bool TryUniversalToLocal(int64_t utcTicks, int64_t& localTicks);
};

} // namespace Lumo::Platform
