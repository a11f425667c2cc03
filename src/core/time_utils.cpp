/*
 * Turns elapsed times written in many ways into seconds and builds a set of time columns from the
 * best one in a table. augment_elapsed_time_columns scores each column by name, converts the
 * candidates through parse_elapsed_time_to_seconds, ranks them by score and coverage, and derives
 * milliseconds, time from start, its text and a sample index from the winner. NaN stands for a
 * missing or unreadable time throughout and becomes an invalid row in the whole-number columns.
 * The functions keep no state between calls.
 */
#include "core/time_utils.hpp"

#include <charconv>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/parallel.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

// Compares unequal even to itself, so tests for it have to use std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Pure ASCII text is filtered byte by byte. Other text has to be decoded first, since a white
// space character may span several UTF-8 bytes and a single byte says nothing about it.
std::string without_white_space(std::string_view s) {
    bool ascii = true;
    for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out;
        out.reserve(s.size());
        for (char c : s)
            if (!is_space_codepoint(static_cast<unsigned char>(c))) out.push_back(c);
        return out;
    }
    std::u32string wide = to_u32(s);
    std::u32string kept;
    kept.reserve(wide.size());
    for (char32_t cp : wide)
        if (!is_space_codepoint(cp)) kept.push_back(cp);
    return from_u32(kept);
}

// [+-]?\d+(\.\d+)? over the whole text.
bool is_plain_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t int_start = i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    // At least one digit must precede the point, so ".5" fails here, and "5." fails at the end for
    // want of a fraction.
    if (i == int_start) return false;
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    ++i;
    const std::size_t frac_start = i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    return i > frac_start && i == s.size();
}

// Unit words and their units. They are replaced as whole words only, so "minutes" never leaves
// "ms" behind and "millisekunden" never ends as "m"; a form with its abbreviation point comes
// before the bare one, so the point goes with it.
struct UnitWord {
    // Lower case only, since the comparison is exact and the text arrives lowered.
    std::string_view word;
    std::string_view unit;
};
// The first match wins. The size has to equal the number of entries: with fewer, the rest would be
// empty words, and replace_unit_words calls back() on each word.
constexpr std::array<UnitWord, 22> UNIT_WORDS = {{
    {"millisekunden", "ms"}, {"milliseconds", "ms"}, {"millisekunde", "ms"}, {"millisecond", "ms"},
    {"millisek.", "ms"},     {"millisek", "ms"},     {"millisec", "ms"},     {"millis", "ms"},
    {"sekunden", "s"},       {"minuten", "m"},       {"minutes", "m"},       {"stunden", "h"},
    {"sekunde", "s"},        {"stunde", "h"},        {"minute", "m"},        {"mins", "m"},
    {"min.", "m"},           {"sek.", "s"},          {"std.", "h"},          {"min", "m"},
    {"sek", "s"},            {"std", "h"},
}};

// Letters and the bytes of non-ASCII characters make up words.
bool is_word_byte(char c) {
    // char may be signed, which would make bytes from 0x80 up negative and fail the last test.
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80;
}

// Splits the text into runs of word bytes and copies everything else through. Digits end a run, so
// "5min30sek" holds the words "min" and "sek" and becomes "5m30s".
std::string replace_unit_words(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_word_byte(s[i])) {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && is_word_byte(s[end])) ++end;
        bool replaced = false;
        for (const UnitWord& w : UNIT_WORDS) {
            // A word written with its abbreviation point takes the point along.
            const bool dotted = w.word.back() == '.';
            const std::size_t letters = dotted ? w.word.size() - 1 : w.word.size();
            // The length test is what demands a whole word: "minutes" has seven letters and cannot
            // match "min". compare() clamps at the end of the text, so looking for the point of
            // "min." cannot run past it.
            if (end - i != letters || s.compare(i, w.word.size(), w.word) != 0) continue;
            out.append(w.unit);
            i += w.word.size();
            replaced = true;
            break;
        }
        if (!replaced) {
            // An unknown word is kept whole, so no unit is found inside it.
            out.append(s.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// Lowering comes first because the unit words are lower case, and the words are replaced before
// the white space goes, or neighbouring words would fuse into one unknown word. "1 Std. 5 Min"
// becomes "1 h 5 m" and then "1h5m".
std::string normalise_time_text(std::string_view text) {
    std::string s = replace_unit_words(to_lower(text));
    s = without_white_space(s);
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

// "h:m:s", "m:s" or one number; a leading minus negates the whole value.
std::optional<double> parse_colon_form(std::string_view s) {
    std::vector<double> parts;
    std::size_t start = 0;
    bool negative = false;
    // "<=" lets a trailing colon yield one last empty piece; the next start then lies past the end
    // and stops the loop.
    while (start <= s.size()) {
        std::size_t end = s.find(':', start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view piece = s.substr(start, end - start);
        // Empty pieces are skipped, so "5:" has a single part and gives 5.
        if (!piece.empty()) {
            const auto value = py_float(piece);
            if (!value) return std::nullopt;
            // The sign is read from the character, not the value: in "-0:30" the first part is
            // zero, yet the result has to be -30.
            if (parts.empty() && piece.front() == '-') negative = true;
            parts.push_back(*value);
            if (parts.size() > 3) return std::nullopt;
        }
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    if (parts.size() == 1) return parts[0];
    double total = 0.0;
    // The parts are added as magnitudes and negated at the end. "-1:30" gives 60 + 30 = 90 and
    // then -90; with the sign left on, the minutes and seconds would work against each other.
    parts[0] = std::fabs(parts[0]);
    // "1:02:03" gives 3600 + 120 + 3 = 3723.
    if (parts.size() == 3) total = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
    else total = parts[0] * 60.0 + parts[1];
    return negative ? -total : total;
}

// Sum of every "<number><unit>" pair, left to right without overlap.
std::optional<double> parse_unit_sum(std::string_view s) {
    double total = 0.0;
    bool any = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (s[j] == '+' || s[j] == '-') ++j;
        const std::size_t digits = j;
        while (j < s.size() && is_ascii_digit(s[j])) ++j;
        if (j == digits) {
            ++i;
            continue;
        }
        // The point belongs to the number only when a digit follows it.
        if (j + 1 < s.size() && s[j] == '.' && is_ascii_digit(s[j + 1])) {
            ++j;
            while (j < s.size() && is_ascii_digit(s[j])) ++j;
        }
        const std::string_view rest = s.substr(j);
        double factor = 0.0;
        std::size_t unit_len = 0;
        // "ms" has to be tested before "m", or "250ms" would count as 250 minutes instead of 0.25
        // seconds.
        if (rest.starts_with("ms")) factor = 0.001, unit_len = 2;
        else if (rest.starts_with("h")) factor = 3600.0, unit_len = 1;
        else if (rest.starts_with("m")) factor = 60.0, unit_len = 1;
        else if (rest.starts_with("s")) factor = 1.0, unit_len = 1;
        // A number without a unit adds nothing; the scan moves on by one character and looks
        // again.
        if (unit_len == 0) {
            ++i;
            continue;
        }
        const auto value = parse_number(s.substr(i, j - i), NumberSyntax{.trim = false, .nan_inf = false});
        if (value) {
            total += *value * factor;
            any = true;
        }
        i = j + unit_len;
    }
    // `any` tells "0s", a real zero, from text without a single pair.
    if (!any) return std::nullopt;
    return total;
}

std::string lower_stripped(std::string_view name) { return to_lower(trim_view(name)); }

// Expects a lowered name. "_ms" counts only at the end, so "time_msg" does not pass for
// milliseconds.
bool names_milliseconds(const std::string& lower) {
    return lower.find("[ms]") != std::string::npos || lower.ends_with("_ms") ||
           lower.find("millis") != std::string::npos;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Rounds because products fall just short: 1.005 * 1000 is slightly below 1005 and would truncate
// to 1004. The range test is written negated so that NaN, which fails every comparison, is
// rejected too.
std::optional<std::int64_t> whole_millis(double seconds) {
    const double ms = py_round_whole(seconds * 1000.0);
    // Beyond the int64 range (or not finite) there is no whole number to store.
    if (!(std::fabs(ms) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

}  // namespace

// Text is read twice where needed, once with a decimal point and once with a decimal comma, and
// one reading is taken for the whole column, never a mix. Cells the chosen reading cannot parse
// become NaN.
Column coerce_numeric_like(const Column& column) {
    if (column.is_number() || column.is_bool()) return column;
    const std::size_t n = column.size();
    if (!column.is_text()) {
        // A date-time's text ("2024-05-01 14:30:05") reads as no number either way.
        return Column::floats(std::vector<double>(n, NaN));
    }
    std::vector<double> direct(n, NaN);
    std::size_t direct_count = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const auto text = column.text_at(r);
        if (!text) continue;
        if (const auto v = pandas_number(trim_view(*text))) {
            direct[r] = *v;
            // A cell may parse as NaN; it is not counted as a number.
            if (!std::isnan(*v)) ++direct_count;
        }
    }
    // Also takes the empty column (0 == 0), so the shares below never divide by zero.
    if (direct_count == n) return Column::floats(std::move(direct));
    std::vector<double> comma(n, NaN);
    std::size_t comma_count = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const auto text = column.text_at(r);
        if (!text) continue;
        if (const auto v = parse_decimal_comma(trim_view(*text))) {
            comma[r] = *v;
            if (!std::isnan(*v)) ++comma_count;
        }
    }
    const double direct_share = static_cast<double>(direct_count) / static_cast<double>(n);
    const double comma_share = static_cast<double>(comma_count) / static_cast<double>(n);
    // The comma reading has to beat the other and cover half the rows. Shares of 0.2 and 0.6
    // choose it; 0.2 and 0.4 keep the direct reading, as does a tie.
    if (comma_share > direct_share && comma_share >= 0.5) return Column::floats(std::move(comma));
    return Column::floats(std::move(direct));
}

namespace {

// "HH:MM:SS.mmm" (more hour digits where needed) into `out`, which holds at least 32 bytes;
// returns the length. Written by hand: this runs once per row of every import.
std::size_t write_relative_time_ms(std::int64_t milliseconds, char* out) {
    // Negative times are shown as zero, so the divisions and digits below never see a minus sign.
    const std::int64_t ms = milliseconds < 0 ? 0 : milliseconds;
    // 3725042 gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 milliseconds:
    // "01:02:05.042".
    const std::int64_t hours = ms / 3'600'000;
    const std::int64_t minutes = ms / 60'000 % 60;
    const std::int64_t seconds = ms / 1000 % 60;
    char* p = out;
    if (hours < 10) *p++ = '0';
    // The largest int64 has 13 hour digits, and the rest takes 10 characters, so 32 bytes suffice.
    // No terminating zero is written; callers need the length.
    p = std::to_chars(p, p + 20, hours).ptr;
    const auto two = [&p](std::int64_t v) {
        *p++ = ':';
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(minutes);
    two(seconds);
    const std::int64_t milli = ms % 1000;
    *p++ = '.';
    *p++ = static_cast<char>('0' + milli / 100);
    *p++ = static_cast<char>('0' + milli / 10 % 10);
    *p++ = static_cast<char>('0' + milli % 10);
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::string format_relative_time_ms(std::int64_t milliseconds) {
    char buf[32];
    return std::string(buf, write_relative_time_ms(milliseconds, buf));
}

// Fractions are cut off, not rounded, so 1999.9 gives "00:00:01.999". NaN gives an empty text.
std::string format_relative_time_ms(double milliseconds) {
    if (std::isnan(milliseconds)) return {};
    const double whole = std::trunc(milliseconds);
    // The typed zero selects the integer overload; a bare 0 would be ambiguous between the two.
    if (whole <= 0.0) return format_relative_time_ms(std::int64_t{0});
    // Clamped before the cast, which is undefined for a double outside the int64 range.
    if (whole >= 9.2e18) return format_relative_time_ms(std::numeric_limits<std::int64_t>::max());
    return format_relative_time_ms(static_cast<std::int64_t>(whole));
}

double parse_elapsed_time_to_seconds(double value) { return value; }

// Tries a plain number, then the colon form, then the sum of units, and gives NaN when none fits.
// The plain number comes first because the unit sum ignores numbers without a unit; "12,5" is
// taken as 12.5 seconds.
double parse_elapsed_time_to_seconds(std::string_view text) {
    const std::string_view s = trim_view(text);
    if (s.empty()) return NaN;

    std::string dotted(s);
    for (char& c : dotted)
        if (c == ',') c = '.';
    if (is_plain_decimal(dotted)) {
        if (const auto v = parse_number(dotted, NumberSyntax{.trim = false, .nan_inf = false})) return *v;
    }

    const std::string norm = normalise_time_text(s);
    if (norm.find(':') != std::string::npos) {
        // A failed colon form falls through: "t: 5s" has no numeric first part, but the unit sum
        // still finds 5 seconds.
        if (const auto v = parse_colon_form(norm)) return *v;
    }
    if (const auto v = parse_unit_sum(norm)) return *v;
    return NaN;
}

double parse_elapsed_time_to_seconds(const Column& column, std::size_t row) {
    switch (column.kind()) {
        case ColumnKind::Float64:
        case ColumnKind::Int64:
        case ColumnKind::Bool:
            return column.number_at(row);
        case ColumnKind::DateTime:
            // Missing ones are missing; present ones read as text, which never gives a number.
            return NaN;
        case ColumnKind::Text: {
            const auto text = column.text_at(row);
            return text ? parse_elapsed_time_to_seconds(*text) : NaN;
        }
    }
    return NaN;
}

// Adds up hints from the name: "time_s" gets 6 + 4 + 2 = 12, "zeit" 6 + 4 = 10. Each group counts
// once however many of its words occur. Zero rules a column out; a low score only makes it a
// candidate.
int _time_like_column_score(std::string_view column_name) {
    const std::string s = lower_stripped(column_name);
    int score = 0;
    static constexpr std::array<std::string_view, 9> exact = {
        "time", "zeit", "time_s", "zeit_s", "time_ms", "uhrzeit", "zeit_ms", "elapsed_s", "elapsed_ms",
    };
    for (auto e : exact) {
        if (s == e) {
            score += 6;
            break;
        }
    }
    if (contains(s, "time") || contains(s, "zeit") || contains(s, "elapsed") || contains(s, "dauer")) score += 4;
    if (contains(s, "[s]") || contains(s, "_s") || contains(s, "seconds") || contains(s, "sek")) score += 2;
    if (names_milliseconds(s)) score += 2;
    return score;
}

// Returns the table unchanged when no column qualifies; otherwise a copy in which the winning
// column holds seconds and the derived columns are added.
Table augment_elapsed_time_columns(const Table& table) {
    if (table.empty()) return table;
    const std::size_t rows = table.num_rows();

    struct Best {
        std::size_t index = 0;
        double rank = 0;
        std::size_t name_length = 0;
        std::string lower_name;
        Column seconds;  // Float64: the column itself where it holds seconds already
        std::size_t valid = 0;
    };
    std::optional<Best> best;

    for (std::size_t c = 0; c < table.num_columns(); ++c) {
        const std::string& name = table.name(c);
        const int score = _time_like_column_score(name);
        if (score <= 0) continue;
        const Column& column = table.column(c);
        const bool milliseconds = names_milliseconds(lower_stripped(name));
        Column seconds_column = column;
        // A float column not named as milliseconds is taken as seconds and used without
        // conversion.
        if (!column.is_float() || milliseconds) {
            std::vector<double> seconds;
            if (column.is_number() || column.is_bool()) {
                seconds = column.to_doubles();
                if (milliseconds)
                    for (double& v : seconds) v /= 1000.0;
            } else {
                seconds.resize(rows);
                // Each row writes only its own element, so the ranges can run side by side without
                // a lock.
                for_row_ranges(rows, 100'000, [&](std::size_t begin, std::size_t stop) {
                    for (std::size_t r = begin; r < stop; ++r) seconds[r] = parse_elapsed_time_to_seconds(column, r);
                });
            }
            seconds_column = Column::floats(std::move(seconds));
        }
        const std::size_t valid = seconds_column.count_present();
        const double coverage = static_cast<double>(valid) / static_cast<double>(rows);
        // At least 80 of 100 rows must give a time.
        if (coverage < 0.8) continue;
        // Coverage adds 8 to 10 points here. "time_s" at 90 % ranks 12 + 9 = 21 and beats a full
        // "zeit" with 10 + 10 = 20.
        const double rank = score + py_round_whole(coverage * 10.0);
        const std::size_t length = codepoint_count(name);
        std::string lower = to_lower(name);

        bool better = !best;
        if (best) {
            // Ties go to the shorter name, then to the one later in the alphabet: with equal
            // coverage "zeit_s" wins over "time_s".
            if (rank != best->rank) better = rank > best->rank;
            else if (length != best->name_length) better = length < best->name_length;
            else better = lower > best->lower_name;  // equal lower-case names keep the first
        }
        if (better) best = Best{c, rank, length, std::move(lower), std::move(seconds_column), valid};
    }
    if (!best || best->valid < 2) return table;

    const std::span<const double> seconds = best->seconds.f64();
    // The start is the first time present, not the smallest. NaN, 5, 7.5 gives NaN, 0, 2.5; a
    // later time below 5 would come out negative.
    double base = NaN;
    for (double v : seconds) {
        if (!std::isnan(v)) {
            base = v;
            break;
        }
    }
    // Made without zeroing and written once below, on several threads for a long log: the first
    // touches of fresh pages cost more than the values written.
    FloatBuffer relative(rows);
    // Whole milliseconds with their valid rows (a missing one holds 0), as the columns keep them.
    IntBuffer ms(rows);
    // One byte per row lets several threads write neighbouring rows; the packed bits of
    // vector<bool> would share bytes.
    std::vector<std::uint8_t> ms_valid(rows);
    IntBuffer relative_ms(rows);
    std::vector<std::uint8_t> relative_ms_valid(rows);
    IntBuffer sample_index(rows);
    // Every row on its own: a long log is filled in ranges on several threads, each with the
    // texts of its own rows.
    std::vector<TextColumnBuilder> rel_parts(MAX_ROW_PARTS);
    // `k` gives each range its own text builder, and the returned count says how many were used.
    const std::size_t range_count = for_row_parts(rows, 100'000, [&](std::size_t k, std::size_t begin, std::size_t stop) {
        TextColumnBuilder& rel_text = rel_parts[k];
        // 12 is the length of "HH:MM:SS.mmm".
        rel_text = TextColumnBuilder(stop - begin, (stop - begin) * 12);
        char text[32];
        for (std::size_t r = begin; r < stop; ++r) {
            relative[r] = seconds[r] - base;
            const auto whole = whole_millis(seconds[r]);
            ms[r] = whole.value_or(0);
            ms_valid[r] = whole ? 1 : 0;
            // Rounded from the difference itself, not taken as a difference of two rounded values.
            if (const auto from_start = whole_millis(relative[r])) {
                relative_ms[r] = *from_start;
                relative_ms_valid[r] = 1;
                rel_text.push(std::string_view(text, write_relative_time_ms(*from_start, text)));
            } else {
                // The buffers start without zeros, so the missing rows have to be written as well.
                relative_ms[r] = 0;
                relative_ms_valid[r] = 0;
                // Keeps one entry per row, or later texts would slip onto the wrong rows.
                rel_text.push({});
            }
            sample_index[r] = static_cast<std::int64_t>(r) + 1;
        }
    });

    // Drops the unused builders before the join.
    rel_parts.resize(range_count);
    Table out = table;
    const std::string source_name = table.name(best->index);
    // One buffer for the source column and the seconds column.
    const Column seconds_column = best->seconds;
    out.set(source_name, seconds_column);

    // A column that already exists under the name is left as it is, and a position past the end
    // appends.
    auto put = [&out](std::string_view name, std::size_t position, Column column) {
        if (out.has_column(name)) return;
        if (position > out.num_columns()) position = out.num_columns();
        out.insert(position, std::string(name), std::move(column));
    };
    const std::size_t end = std::numeric_limits<std::size_t>::max();
    if (lower_stripped(source_name) != "time_s") put(TIME_S, 0, seconds_column);
    // The calls depend on their order: each position is chosen by whether the preceding column is
    // now present, so the new columns line up from the front.
    put(TIME_MS, out.has_column(TIME_S) ? 1 : 0, Column::from_buffer(std::move(ms), std::move(ms_valid)));
    put(TIME_FROM_START_S, out.has_column(TIME_MS) ? 2 : end, Column::from_buffer(std::move(relative)));
    put(TIME_FROM_START_MS, out.has_column(TIME_FROM_START_S) ? 3 : end,
        Column::from_buffer(std::move(relative_ms), std::move(relative_ms_valid)));
    put(TIME_REL, out.has_column(TIME_FROM_START_MS) ? 4 : end, TextColumnBuilder::join(rel_parts));
    put(SAMPLE_INDEX, out.has_column(TIME_REL) ? 5 : end, Column::from_buffer(std::move(sample_index)));
    return out;
}

}  // namespace zorvik
