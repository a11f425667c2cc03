#include "importers/text_columns.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/parallel.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/time_utils.hpp"

namespace zorvik {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ASCII white space as trim_view() sees it.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

// trim_view() with a shortcut for the common cell that starts and ends with a visible ASCII byte.
[[gnu::always_inline]] inline std::string_view trim_cell(std::string_view s) {
    if (s.empty()) return s;
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    if (first < 0x80 && last < 0x80 && !is_ascii_space(first) && !is_ascii_space(last)) return s;
    return trim_view(s);
}

// One trimmed text read as a number by the rule of pandas_number(): sign, digits, decimal point,
// exponent, and "nan"/"inf"/"infinity" in any case. NaN means unreadable.
struct Reading {
    double value = NaN;
    // Known before the value is worked out, so callers can go on while a division finishes.
    bool ok = false;  // read as a number other than NaN
    bool infinite = false;
    bool integral = false;  // sign and digits only
    bool has_dot = false;   // a decimal mark was read
    bool has_exponent = false;
    bool inf_word = false;  // "inf" or "infinity", which the decimal-comma reading does not take
    // Where an unreadable text stopped making sense: the character there ('\0' at the end), and
    // whether a "." or "," came before it.
    char stop = '\0';
    bool mark_before_stop = false;
};

[[gnu::noinline]] double read_inexact(std::string_view s, char point) {
    std::string dotted;
    if (point != '.') {
        dotted.assign(s);
        std::replace(dotted.begin(), dotted.end(), point, '.');
        s = dotted;
    }
    const char* const first = (s.front() == '+') ? s.data() + 1 : s.data();
    const char* const last = s.data() + s.size();
    double value = 0.0;
    const auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc() && res.ptr == last) return value;
    return pandas_number(s).value_or(NaN);  // beyond the double range: +-inf or +-0
}

// `point` is the decimal mark: "." for the direct reading, "," for the comma reading of a text
// without ".".
[[gnu::always_inline]] inline Reading read_number(std::string_view s, char point = '.') {
    Reading r;
    const char* p = s.data();
    const char* const end = p + s.size();
    if (p == end) return r;
    const auto fail = [&r, &p, end, point](bool mark_seen) {
        r.stop = p < end ? *p : '\0';
        r.mark_before_stop = mark_seen || (p < end && (*p == '.' || *p == ',') && *p != point);
        return r;
    };
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Up to 19 digits are gathered exactly; more go to the slow road.
    std::uint64_t mantissa = 0;
    const char* const body = p;
    for (; p < end && is_digit(*p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    const auto int_count = static_cast<int>(p - body);
    const bool int_digits = int_count > 0;
    int frac_count = 0;
    if (p < end && *p == point) {
        r.has_dot = true;
        const char* const frac = ++p;
        for (; p < end && is_digit(*p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        frac_count = static_cast<int>(p - frac);
    }
    const bool frac_digits = frac_count > 0;
    const bool exact = int_count + frac_count <= 19;
    int exponent10 = -frac_count;
    if (!int_digits && !frac_digits) {
        const std::string_view word(body, static_cast<std::size_t>(end - body));
        if (!r.has_dot && (iequals_ascii(word, "inf") || iequals_ascii(word, "infinity"))) {
            r.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            r.ok = r.infinite = r.inf_word = true;
            return r;
        }
        // "nan" and words: nothing read. Only a mark can make the other reading differ, and
        // anywhere in a word ("inf." is "inf" once the "." is dropped).
        const bool mark = r.has_dot || word.find_first_of(".,") != std::string_view::npos;
        if (r.has_dot) --p;
        r.has_dot = false;
        return fail(mark);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        r.has_exponent = true;
        ++p;
        bool exp_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
        const char* const digits = p;
        int e = 0;
        for (; p < end && is_digit(*p); ++p)
            if (e < 100000) e = e * 10 + (*p - '0');
        if (p == digits) return fail(r.has_dot);
        exponent10 += exp_negative ? -e : e;
    }
    if (p != end) return fail(r.has_dot);
    r.integral = !r.has_dot && !r.has_exponent;

    // Both operands exact, so the one rounding of the product or quotient is correct.
    double v = 0.0;
    if (exact && mantissa <= (std::uint64_t{1} << 53) && exponent10 >= -22 && exponent10 <= 22) {
        const auto m = static_cast<double>(mantissa);
        v = exponent10 < 0 ? m / EXACT_POWERS_OF_TEN[static_cast<std::size_t>(-exponent10)]
                           : m * EXACT_POWERS_OF_TEN[static_cast<std::size_t>(exponent10)];
        v = negative ? -v : v;
        r.ok = true;
    } else {
        v = read_inexact(s, point);
        r.ok = !std::isnan(v);
        r.infinite = std::isinf(v);
    }
    r.value = v;
    return r;
}

// The text with every "." dropped and every "," turned into ".", into `out` (at least s.size()).
std::string_view comma_form(std::string_view s, char* out) {
    std::size_t n = 0;
    for (char c : s) {
        if (c == '.') continue;
        out[n++] = c == ',' ? '.' : c;
    }
    return {out, n};
}

template <class F>
auto with_comma_form(std::string_view s, F&& f) {
    char small[64];
    if (s.size() <= sizeof small) return f(comma_form(s, small));
    std::string large(s.size(), '\0');
    return f(comma_form(s, large.data()));
}

// The decimal-comma reading of a trimmed text, the one of parse_decimal_comma(): "," is the
// decimal mark, and a "." only separates thousands in groups of three digits, so "1.234,5" is
// 1234.5 while "01.05.2024" and "12.34" read as nothing.
Reading read_comma_number(std::string_view s) {
    if (s.find('.') == std::string_view::npos) {
        const Reading r = read_number(s, ',');
        return r.inf_word ? Reading{} : r;
    }
    if (!points_group_thousands(s)) return Reading{};
    return with_comma_form(s, [](std::string_view t) { return read_number(t); });
}

// Sign and digits as a 64-bit whole number; nullopt beyond its range.
std::optional<std::int64_t> read_whole(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

DecimalMark decimal_mark_of(std::string_view option) {
    if (option == ",") return DecimalMark::Comma;
    if (option == ".") return DecimalMark::Point;
    return DecimalMark::Auto;
}

TextColumnNormalizer::TextColumnNormalizer(DecimalMark mark, std::size_t expected_rows, bool gather_kept_texts)
    : mark_(mark), gather_(gather_kept_texts) {
    values_.reserve(expected_rows);
    flags_.reserve(expected_rows);
}

void TextColumnNormalizer::add_missing() {
    store(NaN, DIRECT_FAILED, {});
    direct_whole_ = comma_whole_ = false;
}

void TextColumnNormalizer::add_general(std::string_view cell) {
    double plain = 0.0;
    bool has_mark = false;
    bool one_group = false;
    if (read_plain_decimal(cell, ',', plain, has_mark, one_group) && has_mark) {
        // A plain decimal comma: no direct reading, the comma reading as it stands.
        store(plain, DIRECT_FAILED, cell);
        ++comma_count_;
        ++comma_stored_;
        ++non_empty_;
        direct_whole_ = comma_whole_ = false;
        any_comma_ = true;
        return;
    }
    const std::string_view t = trim_cell(cell);
    non_empty_ += t.empty() ? 0 : 1;
    const Reading d = read_number(t);
    if (d.ok) {
        ++direct_count_;
        direct_whole_ = direct_whole_ && d.integral;
        if (d.has_dot || d.inf_word) {
            store(d.value, DOT_READING, cell);
            ++dot_cells_;
            if (d.has_dot && points_group_thousands(t)) ++comma_count_;
            else comma_whole_ = false;
        } else {
            store(d.value, SAME_READING, cell);
            ++comma_count_;
            comma_whole_ = comma_whole_ && d.integral;
        }
        return;
    }
    direct_whole_ = false;
    if (!any_comma_) any_comma_ = d.stop == ',' || t.find(',') != std::string_view::npos;
    // Dropping "." and reading "," as the mark changes nothing before the place where the direct
    // reading failed, unless a mark came first or stands there, or white space stands there that
    // dropping a later "." would leave at the end ("19 .").
    const auto stop = static_cast<unsigned char>(d.stop);
    const bool worth_it = d.mark_before_stop || stop == ',' || stop == '.' || is_ascii_space(stop) || stop >= 0x80;
    const Reading c = worth_it ? read_comma_number(t) : Reading{};
    store(c.value, DIRECT_FAILED, cell);
    if (c.ok) {
        ++comma_count_;
        ++comma_stored_;
        comma_whole_ = comma_whole_ && c.integral;
    } else {
        comma_whole_ = false;
    }
}

void TextColumnNormalizer::add_counts(const TextColumnNormalizer& later) {
    feed_ = later.feed_;
    fed_ += later.fed_;
    huge_ = huge_ || later.huge_;
    huge_direct_ = huge_direct_ || later.huge_direct_;
    direct_count_ += later.direct_count_;
    comma_count_ += later.comma_count_;
    comma_stored_ += later.comma_stored_;
    dot_cells_ += later.dot_cells_;
    non_empty_ += later.non_empty_;
    direct_whole_ = direct_whole_ && later.direct_whole_;
    comma_whole_ = comma_whole_ && later.comma_whole_;
    any_comma_ = any_comma_ || later.any_comma_;
}

std::vector<TextColumnNormalizer> TextColumnNormalizer::join(std::vector<std::vector<TextColumnNormalizer>>& parts,
                                                             std::size_t width, std::vector<FloatBuffer>* shared) {
    std::vector<TextColumnNormalizer> out;
    out.reserve(width);
    if (parts.empty()) return out;
    std::vector<std::size_t> first_row(parts.size() + 1, 0);
    for (std::size_t k = 0; k < parts.size(); ++k)
        first_row[k + 1] = first_row[k] + (width > 0 ? parts[k].at(0).rows() : 0);
    for (std::size_t c = 0; c < width; ++c) {
        const TextColumnNormalizer& head = parts[0].at(c);
        TextColumnNormalizer& joined = out.emplace_back(head.mark_, 0, head.gather_);
        std::vector<const RunOrList<double, FloatBuffer>*> values;
        std::vector<const RunOrList<std::uint8_t>*> flags;
        for (const auto& part : parts) {
            joined.add_counts(part.at(c));
            values.push_back(&part[c].values_);
            flags.push_back(&part[c].flags_);
        }
        joined.values_.frame_of(values, shared ? &shared->at(c) : nullptr);
        joined.flags_.frame_of(flags);
    }
    // Fresh pages cost more than the copying: every range fills its share of all columns.
    run_parts(parts.size(), [&](std::size_t k) {
        for (std::size_t c = 0; c < width; ++c) {
            TextColumnNormalizer& part = parts[k][c];
            TextColumnNormalizer& joined = out[c];
            if (joined.values_.listed()) part.values_.move_into(joined.values_.list().data() + first_row[k]);
            else part.values_.release();
            if (joined.flags_.listed()) part.flags_.move_into(joined.flags_.list().data() + first_row[k]);
            else part.flags_.release();
        }
    });
    return out;
}

TextColumnNormalizer TextColumnNormalizer::counting(DecimalMark mark) {
    TextColumnNormalizer out(mark);
    out.feed_ = Feed::Count;
    return out;
}

TextColumnNormalizer TextColumnNormalizer::applying(double* numbers, std::int64_t* wholes) const {
    TextColumnNormalizer out(mark_, 0, gather_);
    out.feed_ = Feed::Apply;
    out.outcome_ = outcome_;
    out.use_comma_ = use_comma_;
    out.whole_ = whole_;
    out.reread_wholes_ = reread_wholes_;
    out.fix_dots_ = use_comma_ && dot_cells_ > 0;
    out.values_.write_to(numbers);
    out.wholes_out_ = wholes;
    if (outcome_ != Outcome::Numbers) out.text_parts_.assign(1, TextColumnBuilder());
    return out;
}

void TextColumnNormalizer::apply_cell(std::string_view cell) {
    if (outcome_ == Outcome::Numbers) {
        add(cell);
        return;
    }
    text_parts_.front().push(outcome_ == Outcome::Keep ? cell : trim_cell(cell));
    ++fed_;
}

// What decide() and cell() make of the value one pass holds, for one cell at once.
void TextColumnNormalizer::apply(double value, std::uint8_t flag, std::string_view cell) {
    if (!use_comma_ && flag == DIRECT_FAILED) value = NaN;
    if (fix_dots_ && flag == DOT_READING) value = read_comma_number(trim_cell(cell)).value;
    values_.push_back(value);
    if (reread_wholes_ && !wholes_failed_) {
        const std::string_view t = trim_cell(cell);
        const auto v = use_comma_ ? with_comma_form(t, [](std::string_view u) { return read_whole(trim_cell(u)); })
                                  : read_whole(t);
        if (v) wholes_out_[fed_ - 1] = *v;
        else wholes_failed_ = true;  // beyond 64 bits: floating numbers
    }
}

std::optional<Column> TextColumnNormalizer::finish_applied(std::vector<TextColumnNormalizer>& ranges,
                                                           FloatBuffer& numbers, IntBuffer& wholes) {
    std::size_t rows = 0;
    for (const auto& range : ranges) rows += range.rows();
    if (outcome_ != Outcome::Numbers) {
        if (outcome_ == Outcome::Keep && !gather_) return std::nullopt;
        text_parts_.clear();
        for (auto& range : ranges) text_parts_.push_back(std::move(range.text_parts_.front()));
        text_rows_ = rows;
        ranges.clear();
        return finish();
    }
    std::vector<const RunOrList<double, FloatBuffer>*> values;
    for (const auto& range : ranges) {
        values.push_back(&range.values_);
        if (range.wholes_failed_) reread_wholes_ = whole_ = false;
    }
    values_.frame_of(values, &numbers);
    std::size_t first = 0;
    for (auto& range : ranges) {
        const std::size_t n = range.rows();
        if (values_.listed()) range.values_.move_into(values_.list().data() + first);
        first += n;
    }
    ranges.clear();
    if (reread_wholes_) wholes_ = std::vector<std::int64_t>(wholes.begin(), wholes.end());
    IntBuffer().swap(wholes);
    return finish();
}

bool TextColumnNormalizer::begin_decision(std::string_view name) {
    const std::size_t n = rows();
    if (n == 0) return false;
    const double best = static_cast<double>(std::max(direct_count_, comma_count_)) / static_cast<double>(n);
    // Elapsed times such as 00:01:05 stay text in a time-like column unless numbers read nearly
    // everywhere.
    wants_elapsed_ = _time_like_column_score(name) > 0 && best < 0.95;
    return wants_elapsed_;
}

void TextColumnNormalizer::elapsed_cell(std::optional<std::string_view> cell) {
    if (cell && !std::isnan(parse_elapsed_time_to_seconds(*cell))) ++elapsed_;
}

bool TextColumnNormalizer::decide(std::size_t parts) {
    const std::size_t n = rows();
    DecimalMark mark = mark_;
    if (mark == DecimalMark::CommaWhereFound) mark = any_comma_ ? DecimalMark::Comma : DecimalMark::Point;

    outcome_ = Outcome::Keep;
    if (n == 0) {
        return false;
    } else if (wants_elapsed_ && static_cast<double>(elapsed_) >= 0.8 * static_cast<double>(n)) {
        outcome_ = Outcome::TrimmedText;
    } else if (mark == DecimalMark::Auto) {
        const double direct_share = static_cast<double>(direct_count_) / static_cast<double>(n);
        const double comma_share = static_cast<double>(comma_count_) / static_cast<double>(n);
        if (std::max(direct_share, comma_share) >= 0.8) {
            outcome_ = Outcome::Numbers;
            use_comma_ = comma_count_ > direct_count_;  // ties go to the direct reading
        }
    } else {
        // A forced mark converts a column only when it reads most of its non-empty cells, so
        // names, dates and modes stay text.
        use_comma_ = mark == DecimalMark::Comma;
        if ((use_comma_ ? comma_count_ : direct_count_) * 2 > non_empty_) outcome_ = Outcome::Numbers;
    }

    if (outcome_ != Outcome::Numbers) {
        values_.release();
        flags_.release();
        if (outcome_ == Outcome::Keep && !gather_) return false;
        text_parts_.assign(std::max<std::size_t>(parts, 1), TextColumnBuilder());
        text_rows_ = n;
        return true;
    }

    const std::size_t count = use_comma_ ? comma_count_ : direct_count_;
    whole_ = count == n && (use_comma_ ? comma_whole_ : direct_whole_);
    if (feed_ == Feed::Count) {
        // No numbers held: what the values would show was noted as they went by.
        reread_wholes_ = whole_ && (use_comma_ ? huge_ : huge_direct_);
        return false;
    }
    if (!use_comma_ && comma_stored_ > 0) {
        FloatBuffer& values = values_.list();
        for (std::size_t i = 0; i < n; ++i)
            if (flags_[i] == DIRECT_FAILED) values[i] = NaN;
    }
    if (whole_) {
        const FloatBuffer& values = values_.list();
        reread_wholes_ =
            std::any_of(values.begin(), values.end(), [](double v) { return std::fabs(v) >= EXACT_WHOLE_LIMIT; });
        if (reread_wholes_) wholes_.resize(n);
    }
    const bool fix_dots = use_comma_ && dot_cells_ > 0;
    if (!fix_dots) flags_.release();
    // Changed in place by cell().
    if (fix_dots) values_.list();
    return fix_dots || reread_wholes_;
}

void TextColumnNormalizer::cell(std::size_t part, std::size_t row, std::optional<std::string_view> cell) {
    switch (outcome_) {
        case Outcome::Keep:
        case Outcome::TrimmedText:
            if (!cell) text_parts_.at(part).push_missing();
            else text_parts_.at(part).push(outcome_ == Outcome::Keep ? *cell : trim_cell(*cell));
            return;
        case Outcome::Numbers: {
            if (!cell) return;
            const std::string_view t = trim_cell(*cell);
            if (!flags_.empty() && flags_[row] == DOT_READING) values_.list()[row] = read_comma_number(t).value;
            if (reread_wholes_) {
                const auto v = use_comma_
                                   ? with_comma_form(t, [](std::string_view u) { return read_whole(trim_cell(u)); })
                                   : read_whole(t);
                if (v) wholes_[row] = *v;
                else reread_wholes_ = whole_ = false;  // beyond 64 bits: floating numbers
            }
            return;
        }
    }
}

std::optional<Column> TextColumnNormalizer::finish() {
    switch (outcome_) {
        case Outcome::Keep:
            if (!gather_) return std::nullopt;
            [[fallthrough]];
        case Outcome::TrimmedText: {
            Column texts = TextColumnBuilder::join(text_parts_);
            if (texts.size() != text_rows_) throw std::logic_error("text cells fed for another number of rows");
            return texts;
        }
        case Outcome::Numbers: break;
    }
    if (whole_ && reread_wholes_) return Column::ints(std::move(wholes_));
    FloatBuffer& values = values_.list();
    if (whole_ &&
        std::all_of(values.begin(), values.end(), [](double v) { return std::fabs(v) < EXACT_WHOLE_LIMIT; })) {
        IntBuffer wholes(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) wholes[i] = static_cast<std::int64_t>(values[i]);
        values_.release();
        return Column::from_buffer(std::move(wholes));
    }
    return Column::from_buffer(std::move(values));
}

}  // namespace zorvik
