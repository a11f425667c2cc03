/*
 * Converts between calendar fields and a single count of microseconds since 1970, and prints that
 * count as text. The formatters go through split_micros(), which cuts off the whole days and
 * leaves them to civil_from_days(); to_micros() is the way back. local_now() packs the local
 * wall-clock fields the same way.
 */
#include "core/datetime.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace zorvik {

namespace {

constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000;

// C++ division truncates toward zero, while this rounds down: floor_div(-1, 400) is -1, where -1 /
// 400 is 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(const CivilDate& date) {
    // Years are counted from March, so a leap day comes last and shifts no month. 1970-01-01 falls
    // in year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = date.month;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term keeps the era's final day,
    // 146096, in year 399 instead of 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

DateTimeMicros to_micros(const CivilDateTime& v) {
    const std::int64_t seconds = std::int64_t{v.hour} * 3600 + std::int64_t{v.minute} * 60 + v.second;
    return days_from_civil(v.date) * MICROS_PER_DAY + seconds * 1'000'000 + v.microsecond;
}

CivilDateTime split_micros(DateTimeMicros micros) {
    const std::int64_t days = floor_div(micros, MICROS_PER_DAY);
    // Within 0 to MICROS_PER_DAY - 1 for negative input too: -1 gives 1969-12-31 23:59:59.999999.
    std::int64_t rest = micros - days * MICROS_PER_DAY;
    CivilDateTime out;
    out.date = civil_from_days(days);
    out.hour = static_cast<int>(rest / 3'600'000'000);
    rest %= 3'600'000'000;
    out.minute = static_cast<int>(rest / 60'000'000);
    rest %= 60'000'000;
    out.second = static_cast<int>(rest / 1'000'000);
    out.microsecond = static_cast<int>(rest % 1'000'000);
    return out;
}

std::string format_datetime(DateTimeMicros micros) {
    const CivilDateTime v = split_micros(micros);
    std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", v.date.year, v.date.month, v.date.day,
                                  v.hour, v.minute, v.second);
    if (v.microsecond != 0) out += fmt::format(".{:06}", v.microsecond);
    return out;
}

std::string format_datetime_iso_seconds(DateTimeMicros micros) {
    const CivilDateTime v = split_micros(micros);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.date.year, v.date.month, v.date.day, v.hour,
                       v.minute, v.second);
}

std::string format_datetime_compact(DateTimeMicros micros) {
    const CivilDateTime v = split_micros(micros);
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", v.date.year, v.date.month, v.date.day, v.hour, v.minute,
                       v.second);
}

DateTimeMicros local_now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::int64_t us = duration_cast<microseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(floor_div(us, 1'000'000));
    std::tm local{};
    localtime_r(&secs, &local);
    CivilDateTime v;
    // tm_year counts from 1900 and tm_mon from 0.
    v.date = CivilDate{std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday};
    v.hour = local.tm_hour;
    v.minute = local.tm_min;
    v.second = local.tm_sec;
    // Taken from the same clock reading as the seconds, and kept from going negative by the
    // floor_div() above.
    v.microsecond = static_cast<int>(us - std::int64_t{secs} * 1'000'000);
    return to_micros(v);
}

}  // namespace zorvik
