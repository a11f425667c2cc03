/*
 * Turns free-form date and time text into microsecond counts with a small hand-written scanner. A
 * text is first tried as a date; if that fails, the same position is tried as a time of day, which
 * is then placed on the caller's day. The whole trimmed text must be used up, so trailing
 * characters make it unreadable. The column reader runs this for each present cell and marks
 * unreadable ones as missing instead of failing.
 */
#include "core/view/date_text.hpp"

#include "core/datetime.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000;

// A cursor over ASCII text; every reader leaves the position unchanged when it fails.
struct Scanner {
    std::string_view s;
    std::size_t pos = 0;

    bool done() const { return pos == s.size(); }
    bool peek(char c) const { return pos < s.size() && s[pos] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++pos;
        return true;
    }
    // Between min and max ASCII digits.
    std::optional<int> digits(int min, int max, int* count = nullptr) {
        // Works on a local position and stores it only at the end, so a failed read moves nothing
        // and leaves `count` untouched.
        std::size_t p = pos;
        int value = 0;
        int n = 0;
        while (p < s.size() && n < max && s[p] >= '0' && s[p] <= '9') {
            value = value * 10 + (s[p] - '0');
            ++p;
            ++n;
        }
        if (n < min) return std::nullopt;
        // A longer run of digits is refused, not split: with max 2, "123" fails instead of giving
        // 12 and leaving "3".
        if (p < s.size() && s[p] >= '0' && s[p] <= '9') return std::nullopt;  // too many digits
        pos = p;
        if (count) *count = n;
        return value;
    }
};

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap(year)) return 29;
    // Needs a month from 1 to 12; make_date checks the month before it calls this.
    return DAYS[month - 1];
}

std::optional<CivilDate> make_date(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    return CivilDate{year, month, day};
}

// "HH:MM[:SS[.f...]]" to the end of the text; microseconds since midnight.
std::optional<std::int64_t> read_time(Scanner& in) {
    const auto hour = in.digits(1, 2);
    if (!hour || !in.take(':')) return std::nullopt;
    const auto minute = in.digits(2, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    std::int64_t micros = 0;
    if (in.take(':')) {
        const auto sec = in.digits(2, 2);
        if (!sec) return std::nullopt;
        second = *sec;
        if (in.take('.')) {
            int n = 0;
            // Worth of the first fraction digit in microseconds, divided by ten per digit: ".25"
            // gives 2 * 100000 + 5 * 10000 = 250000.
            std::int64_t scale = 100'000;
            while (!in.done() && in.s[in.pos] >= '0' && in.s[in.pos] <= '9') {
                // Digits past the microseconds are cut.
                if (n < 6) micros += (in.s[in.pos] - '0') * scale;
                scale /= 10;
                ++n;
                ++in.pos;
            }
            // A point with no digit after it, as in "10:20:30.", is refused.
            if (n == 0) return std::nullopt;
        }
    }
    if (!in.done() || *hour > 23 || *minute > 59 || second > 59) return std::nullopt;
    return (std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + second) * 1'000'000 + micros;
}

// The date forms; the scanner stands after the date on success.
std::optional<CivilDate> read_date(Scanner& in, bool& iso) {
    // All reading happens on a copy that is written back only on success. parse_date_text relies
    // on this: "12:30" gets as far as the 12 here, and read_time must still start at the first
    // character.
    Scanner probe = in;
    int first_digits = 0;
    const auto first = probe.digits(1, 4, &first_digits);
    if (!first) return std::nullopt;
    iso = false;
    if (first_digits == 4) {
        const bool dash = probe.peek('-');
        if (!probe.take('-') && !probe.take('/')) return std::nullopt;
        // The second separator must match the first, so "2024-03/05" is no date.
        const char sep = dash ? '-' : '/';
        const auto month = probe.digits(1, 2);
        if (!month || !probe.take(sep)) return std::nullopt;
        const auto day = probe.digits(1, 2);
        if (!day) return std::nullopt;
        const auto date = make_date(*first, *month, *day);
        if (!date) return std::nullopt;
        // Only the dashed form sets `iso`, which is what lets a "T" stand before the time.
        iso = dash;
        in = probe;
        return date;
    }
    // Three leading digits fit neither a year nor a day or month.
    if (first_digits > 2) return std::nullopt;
    const bool dotted = probe.peek('.');
    if (!probe.take('.') && !probe.take('/')) return std::nullopt;
    const char sep = dotted ? '.' : '/';
    const auto second = probe.digits(1, 2);
    if (!second || !probe.take(sep)) return std::nullopt;
    const auto year = probe.digits(4, 4);
    if (!year) return std::nullopt;
    std::optional<CivilDate> date;
    // "3.4.2024" is 3 April, "3/4/2024" is March 4, and "13/4/2024" is 13 April because 13 can't
    // be a month.
    if (dotted || *first > 12)
        date = make_date(*year, *second, *first);
    else
        date = make_date(*year, *first, *second);
    if (!date) return std::nullopt;
    in = probe;
    return date;
}

}  // namespace

std::int64_t day_of(DateTimeMicros micros) {
    std::int64_t q = micros / MICROS_PER_DAY;
    // Division truncates toward zero, so times before 1970 need one day less: -1 microsecond gives
    // 0 and becomes day -1, while exactly -86400000000 stays -1.
    if (micros % MICROS_PER_DAY != 0 && micros < 0) --q;
    return q;
}

std::optional<DateTimeMicros> parse_date_text(std::string_view text, std::int64_t today) {
    Scanner in{trim_view(text)};
    if (in.done()) return std::nullopt;

    bool iso = false;
    if (const auto date = read_date(in, iso)) {
        const std::int64_t day_start = days_from_civil(*date) * MICROS_PER_DAY;
        if (in.done()) return day_start;
        if (!(iso && in.take('T'))) {
            if (!in.take(' ')) return std::nullopt;
            // Any number of blanks may stand between date and time.
            while (in.take(' ')) {
            }
        }
        const auto time = read_time(in);
        if (!time) return std::nullopt;
        return day_start + *time;
    }
    const auto time = read_time(in);
    if (!time) return std::nullopt;
    return today * MICROS_PER_DAY + *time;
}

Column texts_to_datetimes(const Column& column, std::int64_t today) {
    const std::size_t n = column.size();
    if (column.is_datetime()) return column;
    if (!column.is_text()) return Column::all_missing(ColumnKind::DateTime, n);
    // Missing and unreadable cells keep the value 0; only the `valid` flag tells them from a real
    // 1970-01-01.
    std::vector<DateTimeMicros> values(n, 0);
    std::vector<std::uint8_t> valid(n, 0);
    const TextCells texts = column.text_cells();
    for (std::size_t r = 0; r < n; ++r) {
        if (column.is_missing(r)) continue;
        if (const auto v = parse_date_text(texts[r], today)) {
            values[r] = *v;
            valid[r] = 1;
        }
    }
    return Column::datetimes(std::move(values), std::move(valid));
}

}  // namespace zorvik
