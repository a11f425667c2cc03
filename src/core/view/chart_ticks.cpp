/*
 * Chooses tick positions and label texts for plain number axes, elapsed-time axes and date axes.
 * For numbers, nice_tick_step finds a round step and its decimals, ticks_for_step places its
 * multiples and format_tick_number writes them. For times, time_tick_step works in seconds, takes
 * a clock step that the label text can show exactly and falls back to the numeric step where none
 * suits. For dates, concise_date_ticks picks a calendar unit and interval, places the ticks in
 * whole microseconds and hands them as day numbers to concise_date_labels, which works out the
 * label form from the ticks themselves. Apart from constant tables, nothing is kept between calls.
 */
#include "core/view/chart_ticks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "core/datetime.hpp"
#include "core/pynum.hpp"
#include "core/view/chart_model.hpp"
#include "core/view/time_axis.hpp"

namespace zorvik {

// --- round numeric steps ---------------------------------------------------------------------

namespace {

// Mantissa and exponent stay apart so that step_decimals can count decimals from them instead of
// from a rounded product.
struct StepChoice {
    double mantissa;  // 1, 2, 2.5, 5 or 10
    int exponent;
};

double step_value(const StepChoice& c) { return c.mantissa * std::pow(10.0, c.exponent); }

int step_decimals(const StepChoice& c) {
    const int extra = c.mantissa == 2.5 ? 1 : 0;
    return std::max(0, -c.exponent + extra);
}

constexpr std::array<double, 5> MANTISSAS = {1.0, 2.0, 2.5, 5.0, 10.0};

// Counts the multiples of step in [lo, hi], both ends included. The 1e-9, measured in steps, keeps
// a tick that rounding puts just outside: 0.3 / 0.1 comes out slightly below 3, yet 0.3 must
// count. ticks_for_step uses the same bounds, so the two agree.
std::size_t count_inside(double lo, double hi, double step) {
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    return last >= first ? static_cast<std::size_t>(last - first) + 1 : 0;
}

}  // namespace

// The ends may come in either order. The result can have more than max_intervals intervals,
// because seeing two ticks matters more than the limit.
TickStep nice_tick_step(double lo, double hi, int max_intervals) {
    if (lo > hi) std::swap(lo, hi);
    const double span = hi - lo;
    max_intervals = std::max(1, max_intervals);
    // A view without width has no raw step, so the power of ten at or below |lo| serves: 350 gives
    // a step of 100 with 0 decimals, 0.03 gives 0.01 with 2. Zero gives 1.
    if (!std::isfinite(span) || span <= 0.0) {
        const double magnitude = std::fabs(lo) > 0.0 ? std::pow(10.0, std::floor(std::log10(std::fabs(lo)))) : 1.0;
        return {magnitude, std::max(0, -static_cast<int>(std::floor(std::log10(magnitude))))};
    }
    const double raw = span / max_intervals;
    const int exponent = static_cast<int>(std::floor(std::log10(raw)));
    // Candidate steps around the raw step, smallest first.
    std::vector<StepChoice> candidates;
    // The list must rise, since the search below takes the first step that is large enough. The
    // mantissa 10 is left out because it equals 1 at the next exponent.
    for (int e = exponent - 1; e <= exponent + 1; ++e)
        for (double m : MANTISSAS)
            if (m != 10.0) candidates.push_back({m, e});
    candidates.push_back({1.0, exponent + 2});
    // Starts at the largest step in case none reaches the raw one. Example: 0.6 to 1.4 with one
    // interval has a raw step of 0.8, so 1 is picked; that shows a single tick, as does 0.5, and
    // the loop further down settles on 0.25 with ticks 0.75, 1 and 1.25.
    std::size_t pick = candidates.size() - 1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The tolerance keeps a raw step that rounding left just above a round number from
        // skipping to the next candidate.
        if (step_value(candidates[i]) >= raw * (1.0 - 1e-9)) {
            pick = i;
            break;
        }
    }
    // Smaller steps when fewer than two ticks would be seen.
    while (pick > 0 && count_inside(lo, hi, step_value(candidates[pick])) < 2) --pick;
    return {step_value(candidates[pick]), step_decimals(candidates[pick])};
}

std::vector<double> ticks_for_step(double lo, double hi, double step) {
    if (lo > hi) std::swap(lo, hi);
    std::vector<double> ticks;
    // Written as a negation so that a NaN step is refused as well as zero and negative ones.
    if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    // Guards against a step far too small for the range; the caller then gets no ticks rather than
    // a huge list.
    if (last - first > 10000.0) return ticks;
    for (double k = first; k <= last; k += 1.0) {
        // Each tick is a product, not a running sum, so rounding errors do not build up along the
        // axis.
        double tick = k * step;
        if (tick == 0.0) tick = 0.0;  // no "-0"
        ticks.push_back(tick);
    }
    return ticks;
}

std::vector<double> nice_ticks(double lo, double hi, int max_intervals) {
    return ticks_for_step(lo, hi, nice_tick_step(lo, hi, max_intervals).step);
}

std::string format_tick_number(double value, const TickStep& step) {
    if (!std::isfinite(value)) return {};
    const double magnitude = std::fabs(value);
    // Very large and very small values, and steps needing more than 8 decimals, are written with 6
    // significant digits, as fixed notation would be too long or read as zero.
    if (magnitude >= 1e6 || (magnitude > 0.0 && magnitude < 1e-5) || step.decimals > 8) return format_g(value, 6);
    std::string text = format_fixed(value, step.decimals);
    // A tick at zero never reads "-0.00".
    if (!text.empty() && text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

namespace {

// The unit and decimals of the time text for a span in seconds (the forms of the adaptive time
// text): minutes with 2, 1 or 0 decimals, whole seconds, seconds with one decimal, milliseconds
// with 0 or 1 decimals.
struct TimeTextForm {
    double unit_seconds;
    int decimals;
};

TimeTextForm time_text_form(double span_seconds) {
    if (span_seconds >= 180.0) return {60.0, span_seconds >= 1800.0 ? 0 : span_seconds >= 600.0 ? 1 : 2};
    if (span_seconds >= 10.0) return {1.0, 0};
    if (span_seconds >= 1.0) return {1.0, 1};
    return {0.001, span_seconds >= 0.1 ? 0 : 1};
}

// Every multiple of the step reads exactly in that form.
bool exact_in(double step_seconds, const TimeTextForm& form) {
    // Scales the step to units of the last shown digit and asks for a whole number. In minutes
    // with 2 decimals, 15 s is 0.25 min and gives 25, so it passes; 10 s gives 16.67 and fails,
    // because its labels would be rounded.
    const double scaled = step_seconds / form.unit_seconds * std::pow(10.0, form.decimals);
    return std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::fabs(scaled));
}

// The steps must stay in rising order, since time_tick_step takes the first that fits. From one
// day on they are 1, 2 and 5 times powers of ten in days.
const std::vector<double>& time_steps_seconds() {
    static const std::vector<double> steps = [] {
        std::vector<double> out = {1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                   1, 2, 5, 10, 15, 30,
                                   60, 120, 300, 600, 900, 1800,
                                   3600, 7200, 10800, 21600, 43200};
        for (double days = 1.0; days <= 1e7; days *= 10.0)
            for (double m : {1.0, 2.0, 5.0}) out.push_back(m * days * 86400.0);
        return out;
    }();
    return steps;
}

}  // namespace

// The factor turns axis units into seconds, and the step is returned in axis units. Example: 0 to
// 10 with factor 60 and 5 intervals spans 600 s, the raw step is 120 s, and the result is 2.
double time_tick_step(double lo, double hi, double factor, int max_intervals) {
    if (lo > hi) std::swap(lo, hi);
    const double span_seconds = (hi - lo) * std::fabs(factor);
    // Without a usable span in seconds there is no time form to choose, so the numeric rule
    // decides.
    if (!(factor != 0.0) || !std::isfinite(span_seconds) || span_seconds <= 0.0)
        return nice_tick_step(lo, hi, max_intervals).step;
    max_intervals = std::max(1, max_intervals);
    const double unit = std::fabs(factor);
    const TimeTextForm form = time_text_form(span_seconds);
    const double raw = span_seconds / max_intervals;
    // The allowed steps depend on the span through its text form. A span of 180 s allows nothing
    // below 15 s; with 30 intervals the raw step is 6 s, less than half of that, and the plain
    // numeric step is used instead.
    std::vector<double> allowed;
    for (double step : time_steps_seconds())
        if (exact_in(step, form)) allowed.push_back(step);
    // Tiny spans: the round steps of plain numbers.
    if (allowed.empty() || raw < allowed.front() * 0.5) return nice_tick_step(lo, hi, max_intervals).step;
    // As in nice_tick_step, the largest step stands when none reaches the raw one.
    std::size_t pick = allowed.size() - 1;
    for (std::size_t i = 0; i < allowed.size(); ++i)
        if (allowed[i] >= raw * (1.0 - 1e-9)) {
            pick = i;
            break;
        }
    // Smaller steps when fewer than two ticks would be seen.
    while (pick > 0 && count_inside(lo, hi, allowed[pick] / unit) < 2) --pick;
    return allowed[pick] / unit;
}

// The view's span goes along with the value, both in seconds, so the ticks of one view are
// formatted for the same span.
std::string format_time_tick(double value, double factor, double view_span) {
    if (!std::isfinite(value)) return {};
    return _format_auto_time_seconds(value * factor, std::fabs(view_span) * factor);
}

// --- concise date ticks ----------------------------------------------------------------------

namespace {

// The order from coarse to fine matters: concise_date_ticks indexes its counts by these values,
// and the label code compares levels with < and >=.
enum Level { YEAR = 0, MONTH = 1, DAY = 2, HOUR = 3, MINUTE = 4, SECOND = 5, MICROSECOND = 6 };

constexpr std::int64_t US_PER_SECOND = 1'000'000;
constexpr std::int64_t US_PER_MINUTE = 60 * US_PER_SECOND;
constexpr std::int64_t US_PER_HOUR = 60 * US_PER_MINUTE;
constexpr std::int64_t US_PER_DAY = 24 * US_PER_HOUR;

// Each list rises, because the caller takes the first interval that fits. The month, hour, minute
// and second intervals divide their next larger unit evenly, so ticks fall on the same months each
// year and the same times each day.
const std::vector<std::int64_t>& intervals_of(int level) {
    static const std::vector<std::int64_t> years = {1,   2,   4,    5,    10,   20,   40,   50,  100,
                                                    200, 400, 500, 1000, 2000, 4000, 5000, 10000};
    static const std::vector<std::int64_t> months = {1, 2, 3, 4, 6};
    static const std::vector<std::int64_t> days = {1, 2, 3, 7, 14, 21};
    static const std::vector<std::int64_t> hours = {1, 2, 3, 4, 6, 12};
    static const std::vector<std::int64_t> minutes = {1, 2, 5, 10, 15, 30};
    static const std::vector<std::int64_t> micros = {1,     2,     5,      10,     20,     50,     100,
                                                     200,   500,   1000,   2000,   5000,   10000,  20000,
                                                     50000, 100000, 200000, 500000, 1000000};
    switch (level) {
        case YEAR: return years;
        case MONTH: return months;
        case DAY: return days;
        case HOUR: return hours;
        case MINUTE:
        case SECOND: return minutes;
        default: return micros;
    }
}

// The date plus whole months, the day kept within the target month.
CivilDateTime add_months(const CivilDateTime& t, std::int64_t months) {
    CivilDateTime out = t;
    // Months are counted from January of year 0, so that crossing a year is plain arithmetic.
    std::int64_t index = t.date.year * 12 + (t.date.month - 1) + months;
    // Rounds down for negative indexes too: -1 gives year -1 and, on the next line, December.
    out.date.year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    out.date.month = static_cast<int>(index - out.date.year * 12) + 1;
    const std::int64_t first = days_from_civil({out.date.year, out.date.month, 1});
    const std::int64_t next = days_from_civil({out.date.month == 12 ? out.date.year + 1 : out.date.year,
                                               out.date.month == 12 ? 1 : out.date.month + 1, 1});
    // Without this limit January 31 plus one month would be no valid date; it becomes February 28
    // or 29.
    out.date.day = std::min<int>(t.date.day, static_cast<int>(next - first));
    return out;
}

// Whole calendar months from a to b (a <= b).
std::int64_t months_between(DateTimeMicros a, DateTimeMicros b) {
    const CivilDateTime ta = split_micros(a);
    const CivilDateTime tb = split_micros(b);
    // The calendar difference may be one too many, because it ignores day and time. January 31 to
    // March 1 starts at 2, but two months on is March 31, past b, so the result is 1.
    std::int64_t months = (tb.date.year - ta.date.year) * 12 + (tb.date.month - ta.date.month);
    while (months > 0 && to_micros(add_months(ta, months)) > b) --months;
    return months;
}

// Plain division rounds toward zero, which would be wrong for moments before 1970: -7 / 2 must
// give -4, not -3. The divisor is positive in the calls here.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Ticks at multiples of `unit` microseconds since 1970 (hours, minutes and seconds divide a day).
std::vector<DateTimeMicros> multiples(DateTimeMicros lo, DateTimeMicros hi, std::int64_t unit) {
    std::vector<DateTimeMicros> out;
    // The floor can lie before lo; one step up then gives the first multiple inside the view.
    std::int64_t k = floor_div(lo, unit);
    if (k * unit < lo) ++k;
    for (; k * unit <= hi && out.size() < 5000; ++k) out.push_back(k * unit);
    return out;
}

// Walks day by day and keeps the midnights whose day of the month is listed, so the pattern starts
// anew on the 1st of each month.
std::vector<DateTimeMicros> day_ticks(DateTimeMicros lo, DateTimeMicros hi, const std::vector<int>& month_days) {
    std::vector<DateTimeMicros> out;
    for (std::int64_t day = floor_div(lo, US_PER_DAY); day * US_PER_DAY <= hi && out.size() < 5000; ++day) {
        const DateTimeMicros t = day * US_PER_DAY;
        if (t < lo) continue;
        const int dom = civil_from_days(day).day;
        if (std::find(month_days.begin(), month_days.end(), dom) != month_days.end()) out.push_back(t);
    }
    return out;
}

std::vector<DateTimeMicros> month_ticks(DateTimeMicros lo, DateTimeMicros hi, std::int64_t interval) {
    std::vector<DateTimeMicros> out;
    const CivilDateTime start = split_micros(lo);
    // Starts at the first of lo's month, which may lie before lo and is then not emitted.
    CivilDateTime t{{start.date.year, start.date.month, 1}, 0, 0, 0, 0};
    for (int guard = 0; guard < 5000; ++guard) {
        const DateTimeMicros m = to_micros(t);
        if (m > hi) break;
        // Counts from January: an interval of 3 gives January, April, July and October.
        if (m >= lo && (t.date.month - 1) % interval == 0) out.push_back(m);
        t = add_months(t, 1);
    }
    return out;
}

std::vector<DateTimeMicros> year_ticks(DateTimeMicros lo, DateTimeMicros hi, std::int64_t interval) {
    std::vector<DateTimeMicros> out;
    const std::int64_t first_year = split_micros(lo).date.year;
    // Aligns to multiples of the interval, not to the view's start: from 2023 with interval 5 the
    // walk begins at 2020, and years starting before lo are skipped.
    std::int64_t year = floor_div(first_year, interval) * interval;
    for (int guard = 0; guard < 5000; ++guard, year += interval) {
        const DateTimeMicros t = to_micros({{year, 1, 1}, 0, 0, 0, 0});
        if (t > hi) break;
        if (t >= lo) out.push_back(t);
    }
    return out;
}

const char* const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string year_text(const CivilDateTime& t) { return fmt::format("{:04d}", t.date.year); }
std::string month_text(const CivilDateTime& t) { return MONTH_NAMES[(t.date.month - 1) % 12]; }
std::string day_text(const CivilDateTime& t) { return fmt::format("{:02d}", t.date.day); }
std::string hour_minute_text(const CivilDateTime& t) { return fmt::format("{:02d}:{:02d}", t.hour, t.minute); }
// Always six decimals here; concise_date_labels cuts the zeros that no label of the axis needs.
std::string second_text(const CivilDateTime& t) { return fmt::format("{:02d}.{:06d}", t.second, t.microsecond); }

// The label of a tick at a level: the start of the next larger unit shows that unit instead.
std::string tick_label(const CivilDateTime& t, int level) {
    switch (level) {
        case YEAR: return year_text(t);
        case MONTH: return t.date.month == 1 ? year_text(t) : month_text(t);
        case DAY: return t.date.day == 1 ? month_text(t) : day_text(t);
        case HOUR: return t.hour == 0 ? month_text(t) + "-" + day_text(t) : hour_minute_text(t);
        case MINUTE: return hour_minute_text(t);
        default: return t.second == 0 && t.microsecond == 0 ? hour_minute_text(t) : second_text(t);
    }
}

// The offset carries the larger fields that the tick labels at this level leave out.
std::string offset_text(const CivilDateTime& t, int level) {
    switch (level) {
        case YEAR: return {};
        case MONTH: return year_text(t);
        case DAY: return year_text(t) + "-" + month_text(t);
        case HOUR:
        case MINUTE: return year_text(t) + "-" + month_text(t) + "-" + day_text(t);
        default: return year_text(t) + "-" + month_text(t) + "-" + day_text(t) + " " + hour_minute_text(t);
    }
}

}  // namespace

DateTicks concise_date_labels(std::span<const double> ticks) {
    DateTicks out;
    std::vector<CivilDateTime> times;
    for (double tick : ticks) {
        const auto micros = micros_from_day_number(tick);
        // A tick that has no date is dropped from the positions too, so ticks and labels keep
        // matching by index.
        if (!micros) continue;
        out.ticks.push_back(tick);
        times.push_back(split_micros(*micros));
    }
    if (times.empty()) return out;

    // The finest field (year .. second) that differs among the ticks.
    auto field = [](const CivilDateTime& t, int level) -> std::int64_t {
        switch (level) {
            case YEAR: return t.date.year;
            case MONTH: return t.date.month;
            case DAY: return t.date.day;
            case HOUR: return t.hour;
            case MINUTE: return t.minute;
            default: return t.second;
        }
    };
    // Stays at SECOND when no field differs, as with a single tick or ticks that differ only in
    // their microseconds.
    int level = SECOND;
    bool show_offset = true;
    for (int candidate = SECOND; candidate >= YEAR; --candidate) {
        bool differs = false;
        bool has_one = false;
        for (const CivilDateTime& t : times) {
            if (field(t, candidate) != field(times.front(), candidate)) differs = true;
            if (field(t, candidate) == 1) has_one = true;
        }
        // The search runs from fine to coarse, so the first hit is the finest. Ticks on the first
        // of November, December and January differ in the month and read "Nov", "Dec", "2024"
        // without an offset; March and May read "Mar", "May" with the offset "2024".
        if (differs) {
            level = candidate;
            // Ticks that show a year (January, the first) need no offset.
            if (candidate < DAY && has_one) show_offset = false;
            break;
        }
        if (candidate == YEAR) level = SECOND;
    }

    for (const CivilDateTime& t : times) out.labels.push_back(tick_label(t, level));
    if (level >= SECOND) {
        // The same number of decimals on every second label, as few as they need.
        std::optional<std::size_t> strip;
        for (const std::string& label : out.labels) {
            if (label.find('.') == std::string::npos) continue;
            // The decimal point ends the run of zeros, so digits before it are not counted.
            // "05.250000" has 4 and "05.500000" has 5; the smaller count is cut from both, leaving
            // "05.25" and "05.50".
            const std::size_t zeros = label.size() - 1 - label.find_last_not_of('0');
            strip = strip ? std::min(*strip, zeros) : zeros;
        }
        if (strip && *strip > 0)
            for (std::string& label : out.labels) {
                if (label.find('.') == std::string::npos) continue;
                label.erase(label.size() - *strip);
                if (label.back() == '.') label.pop_back();
            }
    }
    // One offset stands for the whole axis, so where the ticks cross a day or month it names that
    // of the last tick.
    if (show_offset) out.offset = offset_text(times.back(), level);
    return out;
}

// Gives no ticks when an end of the view cannot be expressed as a date-time.
DateTicks concise_date_ticks(double lo, double hi, int min_ticks, int max_ticks) {
    if (lo > hi) std::swap(lo, hi);
    const auto lo_us = micros_from_day_number(lo);
    const auto hi_us = micros_from_day_number(hi);
    if (!lo_us || !hi_us) return {};
    const DateTimeMicros a = *lo_us;
    const DateTimeMicros b = *hi_us;
    const std::int64_t span = b - a;

    const std::int64_t months = months_between(a, b);
    // Whole units that fit in the view, in the order of Level. Years and months follow the
    // calendar because their lengths vary; the others are plain divisions.
    const std::array<std::int64_t, 7> counts = {months / 12,        months,
                                                span / US_PER_DAY,  span / US_PER_HOUR,
                                                span / US_PER_MINUTE, span / US_PER_SECOND,
                                                span};
    // The coarsest unit that gives at least min_ticks ticks, with the first interval that gives
    // at most max_ticks.
    int level = MICROSECOND;
    std::int64_t interval = 1;
    for (int candidate = YEAR; candidate <= MICROSECOND; ++candidate) {
        if (counts[candidate] < min_ticks) continue;
        const auto& intervals = intervals_of(candidate);
        // The largest interval stands when even that would give more than max_ticks.
        interval = intervals.back();
        for (std::int64_t step : intervals) {
            // n ticks have n - 1 gaps. Two days with min_ticks 5 and max_ticks 9 have too few
            // days, but 48 hours; 4 * 8 is below 48 and 6 * 8 reaches it, so a tick falls every 6
            // hours.
            if (counts[candidate] <= step * (max_ticks - 1)) {
                interval = step;
                break;
            }
        }
        level = candidate;
        break;
    }

    std::vector<DateTimeMicros> ticks;
    switch (level) {
        case YEAR: ticks = year_ticks(a, b, interval); break;
        case MONTH: ticks = month_ticks(a, b, interval); break;
        case DAY: {
            std::vector<int> month_days;
            // Weekly and two-weekly ticks are listed by hand to leave out the 29th, which would
            // crowd the 1st of the next month.
            if (interval == 7)
                month_days = {1, 8, 15, 22};
            else if (interval == 14)
                month_days = {1, 15};
            else
                for (int d = 1; d <= 31; d += static_cast<int>(interval)) month_days.push_back(d);
            ticks = day_ticks(a, b, month_days);
            break;
        }
        case HOUR: ticks = multiples(a, b, interval * US_PER_HOUR); break;
        case MINUTE: ticks = multiples(a, b, interval * US_PER_MINUTE); break;
        case SECOND: ticks = multiples(a, b, interval * US_PER_SECOND); break;
        default: ticks = multiples(a, b, interval); break;
    }
    std::vector<double> days;
    days.reserve(ticks.size());
    for (DateTimeMicros t : ticks) days.push_back(day_number_from_micros(t));
    // The label level comes from the ticks, not from the unit chosen above, so it fits what really
    // differs between them.
    return concise_date_labels(days);
}

}  // namespace zorvik
