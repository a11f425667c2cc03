#pragma once
// Elapsed-time parsing, the decimal-comma tolerant number reading of columns, and the standard
// time columns that every imported table with a time base carries.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/table.hpp"

namespace zorvik {

// Names of the standard time columns, in the order augment_elapsed_time_columns() puts them.
inline constexpr std::string_view TIME_S = "Time_s";
inline constexpr std::string_view TIME_MS = "Time_ms";
inline constexpr std::string_view TIME_FROM_START_S = "Time_from_start_s";
inline constexpr std::string_view TIME_FROM_START_MS = "Time_from_start_ms";
inline constexpr std::string_view TIME_REL = "Time_rel";
inline constexpr std::string_view SAMPLE_INDEX = "SampleIndex";

// A column of numbers, same length and row order. Float64, Int64 and Bool columns come back
// unchanged (read them with to_doubles()); other kinds become Float64: each value's text read as
// a plain number, or with the decimal-comma reading ("1.234,5") when that reads more values and
// at least half of them.
Column coerce_numeric_like(const Column& column);

// HH:MM:SS.mmm, hours not wrapped at 24; negative values give 00:00:00.000.
std::string format_relative_time_ms(std::int64_t milliseconds);
// The fraction is dropped toward zero first; NaN gives an empty text.
std::string format_relative_time_ms(double milliseconds);
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
std::string format_relative_time_ms(T milliseconds) {
    return format_relative_time_ms(static_cast<std::int64_t>(milliseconds));
}

// Seconds from a text such as "12:30", "1:02:03", "1,5", "1 Std. 5 Min.", "1h30m", "250 ms";
// NaN when nothing reads.
double parse_elapsed_time_to_seconds(std::string_view text);
// A number is its own value (NaN stays NaN).
double parse_elapsed_time_to_seconds(double value);
// One cell of a column: numbers and true/false as they are, texts parsed, missing values and
// date-times NaN.
double parse_elapsed_time_to_seconds(const Column& column, std::size_t row);

// How much a column name looks like an elapsed time: 0 for no time at all, 12 for "time_s".
int _time_like_column_score(std::string_view column_name);

// The table with the missing standard time columns added in front, taken from its most time-like
// column that reads to seconds in at least 80 % of its rows (and in two rows at least); that
// column then holds its seconds. Otherwise the table comes back unchanged.
Table augment_elapsed_time_columns(const Table& table);

}  // namespace zorvik
