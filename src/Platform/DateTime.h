#pragma once
// Timestamps are int64 counts of 100-ns ticks since 0001-01-01 00:00:00, with
// no time zone (the runtime's DateTime ticks).
#include <cstddef>
#include <cstdint>
#include <string>

namespace Lumo::Platform {

inline constexpr int64_t TicksPerMillisecond = 10'000;
inline constexpr int64_t TicksPerSecond = 10'000'000;
inline constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
inline constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
inline constexpr int64_t TicksPerDay = 24 * TicksPerHour;
inline constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000;
inline constexpr int64_t MinTicks = 0;
inline constexpr int64_t MaxTicks = 3'155'378'975'999'999'999; // 9999-12-31 23:59:59.9999999

struct CivilDateTime {
    int Year = 1;   // 1..9999
    int Month = 1;  // 1..12
    int Day = 1;    // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int64_t FractionTicks = 0; // 0..9'999'999
};

// False when a field is out of range (or the date does not exist).
bool TryTicksFromCivil(const CivilDateTime& civil, int64_t& ticks);
// Throws ArgumentOutOfRangeException when a field is out of range.
int64_t TicksFromCivil(const CivilDateTime& civil);
// ticks must lie in [MinTicks, MaxTicks].
CivilDateTime CivilFromTicks(int64_t ticks);

// 0 = Sunday .. 6 = Saturday.
int DayOfWeek(int64_t ticks);
int64_t DatePart(int64_t ticks);
int64_t FirstDayOfMonth(int64_t ticks);
int64_t FirstDayOfQuarter(int64_t ticks);
int64_t FirstDayOfYear(int64_t ticks);
// Adds whole months to a date's year/month, clamping the day to the month's length.
int64_t AddMonths(int64_t ticks, int months);

// "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd".
std::string FormatDateTime(int64_t ticks);
// The length of every FormatDateTime text: years have four digits.
inline constexpr std::size_t DateTimeTextLength = 19;
std::string FormatDate(int64_t ticks);

// Writes FormatDateTime's texts straight into place, so that a column of them needs no string per
// row. A timestamp on the same day as the one written before reuses that day's date digits: bars
// within a day cost no civil-date conversion each.
class DateTimeTextWriter {
public:
    // Writes DateTimeTextLength bytes at out. ticks must lie in [MinTicks, MaxTicks]
    // (ArgumentOutOfRangeException otherwise, with nothing written).
    void Write(int64_t ticks, char* out);

private:
    int64_t day_ = -1;
    char date_[10] = {};
};

} // namespace Lumo::Platform
