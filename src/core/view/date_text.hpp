#pragma once
// Reading date and time texts of text columns into date-times. Each value is read on its own;
// what does not read is missing:
//   ISO dates "YYYY-MM-DD", date-times with "T" or a blank and optional fractions of a second;
//   "DD.MM.YYYY" (day first) and "YYYY/MM/DD", each with an optional time after a blank;
//   "A/B/YYYY" month first, unless A is above 12 (then day first);
//   a time of day "HH:MM[:SS[.fff]]" alone, on the given day.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/table.hpp"

namespace zorvik {

// `today` is the day (days since 1970-01-01) that a time of day alone falls on.
std::optional<DateTimeMicros> parse_date_text(std::string_view text, std::int64_t today);

// A text column read value by value; a date-time column unchanged; any other kind all missing.
Column texts_to_datetimes(const Column& column, std::int64_t today);

// The day of a date-time (days since 1970-01-01).
std::int64_t day_of(DateTimeMicros micros);

}  // namespace zorvik
