#pragma once
// Calendar arithmetic and the text forms of the naive date-times the table holds
// (microseconds since 1970-01-01 00:00:00 of a local wall clock, no time zone).

#include <cstdint>
#include <string>

#include "core/table.hpp"

namespace zorvik {

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

// Proleptic Gregorian calendar; day 0 is 1970-01-01.
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

struct CivilDateTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    bool operator==(const CivilDateTime&) const = default;
};

DateTimeMicros to_micros(const CivilDateTime& value);
// Floors toward the past, so times before 1970 split correctly.
CivilDateTime split_micros(DateTimeMicros micros);

// "YYYY-MM-DD HH:MM:SS", with ".ffffff" only when the microseconds are not zero.
std::string format_datetime(DateTimeMicros micros);
// "YYYY-MM-DDTHH:MM:SS", microseconds dropped.
std::string format_datetime_iso_seconds(DateTimeMicros micros);
// "YYYYMMDD_HHMMSS", microseconds dropped.
std::string format_datetime_compact(DateTimeMicros micros);

// The computer's local date and time now, as a naive wall-clock value.
DateTimeMicros local_now();

}  // namespace zorvik
