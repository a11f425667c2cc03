/*
 * Pins the calendar conversions and text forms to known dates, with day 0 at 1970-01-01 and times
 * counted in microseconds from there.
 */
#include "core/datetime.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(DateTime, CivilDaysRoundTrip) {
    EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
    EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
    EXPECT_EQ(days_from_civil({1969, 12, 31}), -1);
    EXPECT_EQ(civil_from_days(days_from_civil({2024, 2, 29})), (CivilDate{2024, 2, 29}));
    // Covers about 2190 years either side of 1970, in steps of 997 days.
    for (std::int64_t d = -800'000; d <= 800'000; d += 997) EXPECT_EQ(days_from_civil(civil_from_days(d)), d) << d;
}

TEST(DateTime, TextForms) {
    const DateTimeMicros t = to_micros({{2024, 5, 1}, 14, 30, 5, 0});
    EXPECT_EQ(format_datetime(t), "2024-05-01 14:30:05");
    EXPECT_EQ(format_datetime(t + 123), "2024-05-01 14:30:05.000123");
    // The ISO form drops the fraction instead of rounding: 999999 microseconds past second 5 still
    // print 05.
    EXPECT_EQ(format_datetime_iso_seconds(t + 999'999), "2024-05-01T14:30:05");
    EXPECT_EQ(format_datetime_compact(t), "20240501_143005");
    // Before 1970 the split floors: one microsecond before the epoch is the last of 1969.
    EXPECT_EQ(format_datetime(-1), "1969-12-31 23:59:59.999999");
    EXPECT_EQ(split_micros(t + 42), (CivilDateTime{{2024, 5, 1}, 14, 30, 5, 42}));
}

}  // namespace
}  // namespace zorvik
