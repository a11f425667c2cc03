#include "core/pynum.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/text.hpp"

namespace zorvik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// float() strips what str.strip() strips except the ASCII separators \x1c-\x1f.
bool is_number_space(char32_t cp) { return is_space_codepoint(cp) && !(cp >= 0x1C && cp <= 0x1F); }

// Checks the strict grammar and copies the text without '+' and underscores into `clean`, in the
// form std::from_chars reads. Also returns the decimal exponent of the leading digit, which decides
// between overflow and underflow when from_chars reports the value out of range.
struct Scanned {
    bool ok = false;
    bool negative = false;
    long long magnitude = 0;  // floor(log10(|value|)) up to rounding; meaningless for zero
};

Scanned scan_number(std::string_view s, bool underscores, std::string& clean) {
    Scanned r;
    clean.clear();
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        r.negative = s[i] == '-';
        if (r.negative) clean.push_back('-');
        ++i;
    }
    // A run of digits, with single underscores between digits when allowed; returns its length.
    auto digits = [&](std::string* out) {
        std::size_t count = 0;
        while (i < s.size()) {
            if (is_digit(s[i])) {
                if (out) out->push_back(s[i]);
                ++count;
                ++i;
            } else if (underscores && s[i] == '_' && count > 0 && i + 1 < s.size() && is_digit(s[i + 1])) {
                ++i;
            } else {
                break;
            }
        }
        return count;
    };
    std::string int_part, frac_part;
    const std::size_t int_digits = digits(&int_part);
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        frac_digits = digits(&frac_part);
    }
    if (int_digits == 0 && frac_digits == 0) return r;
    long long exponent = 0;
    std::string exp_text;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            exp_negative = s[i] == '-';
            ++i;
        }
        if (digits(&exp_text) == 0) return r;
        for (char c : exp_text) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 1'000'000'000) break;  // far beyond any double; saturate
        }
        if (exp_negative) exponent = -exponent;
        exp_text.insert(0, exp_negative ? "e-" : "e");
    }
    if (i != s.size()) return r;

    const auto first_int = int_part.find_first_not_of('0');
    if (first_int != std::string::npos) {
        r.magnitude = static_cast<long long>(int_part.size() - first_int) - 1 + exponent;
    } else {
        const auto first_frac = frac_part.find_first_not_of('0');
        r.magnitude = (first_frac == std::string::npos ? 0 : -static_cast<long long>(first_frac) - 1) + exponent;
    }
    clean += int_part.empty() ? "0" : int_part;
    if (!frac_part.empty()) {
        clean.push_back('.');
        clean += frac_part;
    }
    clean += exp_text;
    r.ok = true;
    return r;
}

std::optional<double> parse_nan_inf(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (iequals_ascii(s, "nan")) return kNaN;
    if (iequals_ascii(s, "inf") || iequals_ascii(s, "infinity")) return negative ? -kInf : kInf;
    return std::nullopt;
}

std::optional<double> parse_strict(std::string_view s, bool underscores) {
    std::string clean;
    const Scanned sc = scan_number(s, underscores, clean);
    if (!sc.ok) return std::nullopt;
    double value = 0.0;
    const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        value = sc.magnitude >= 0 ? kInf : 0.0;
        return sc.negative ? -value : value;
    }
    if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return std::nullopt;
    return value;
}

// Writes x with to_chars into a string sized for the widest result of the format; without a
// precision to_chars gives the shortest digits that read back as x.
std::string chars(double x, std::chars_format format, std::optional<int> precision, std::size_t capacity) {
    std::string out(capacity, '\0');
    char* const first = out.data();
    char* const last = first + out.size();
    const auto res =
        precision ? std::to_chars(first, last, x, format, *precision) : std::to_chars(first, last, x, format);
    out.resize(res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - out.data()) : 0);
    return out;
}

std::string fixed_chars(double x, int decimals) {
    // The integer part of a double has at most 309 digits.
    return chars(x, std::chars_format::fixed, decimals, 320 + static_cast<std::size_t>(decimals));
}

std::optional<std::string> non_finite_text(double x) {
    if (std::isnan(x)) return std::string("nan");
    if (std::isinf(x)) return std::string(x > 0 ? "inf" : "-inf");
    return std::nullopt;
}

// Inserts "," every three digits into the run of digits starting at `begin`.
void group_thousands(std::string& s, std::size_t begin) {
    std::size_t end = begin;
    while (end < s.size() && is_digit(s[end])) ++end;
    for (std::size_t pos = end; pos > begin + 3; pos -= 3) s.insert(pos - 3, 1, ',');
}

double parse_exact(const std::string& s) {
    double value = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    if (res.ec == std::errc::result_out_of_range) return (!s.empty() && s[0] == '-') ? -kInf : kInf;
    return value;
}

// round(x, n) for n < 0: the exact integer digits of |x| rounded half to even at 10^-n.
double round_to_tens(double x, int ndigits) {
    const double ax = std::fabs(x);
    const double whole = std::trunc(ax);
    const bool fraction = ax != whole;
    std::string digits = fixed_chars(whole, 0);  // exact: whole numbers print all their digits
    const auto drop = static_cast<std::size_t>(-ndigits);
    if (digits.size() <= drop) digits.insert(0, drop + 1 - digits.size(), '0');
    const std::size_t keep = digits.size() - drop;

    // Compare the dropped part (plus any fraction) with half a unit of the last kept digit.
    int cmp = digits[keep] < '5' ? -1 : (digits[keep] > '5' ? 1 : 0);
    if (cmp == 0) {
        const bool rest_nonzero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        cmp = (rest_nonzero || fraction) ? 1 : 0;
    }
    std::string kept = digits.substr(0, keep);
    const bool up = cmp > 0 || (cmp == 0 && ((kept.back() - '0') % 2 == 1));
    if (up) {
        std::size_t k = kept.size();
        while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
        if (k == 0) kept.insert(0, 1, '1');
        else ++kept[k - 1];
    }
    kept.append(drop, '0');
    return std::copysign(parse_exact(kept), x);
}

}  // namespace

std::optional<double> parse_number(std::string_view text, const NumberSyntax& syntax) {
    if (syntax.trim) text = trim_view_if(text, is_number_space);
    if (syntax.nan_inf) {
        if (auto special = parse_nan_inf(text)) return special;
    }
    return parse_strict(text, syntax.underscores);
}

std::optional<double> py_float(std::string_view text) {
    return parse_number(text, NumberSyntax{.trim = true, .nan_inf = true, .underscores = true});
}

std::optional<double> pandas_number(std::string_view text) {
    return parse_number(text, NumberSyntax{.trim = true, .nan_inf = true, .underscores = false});
}

// Points in a decimal-comma number separate thousands: "1.234.567,5". A text whose points do not
// stand between groups of three digits ("01.05.2024", "12.34") is not such a number.
bool points_group_thousands(std::string_view s) {
    if (s.find('.') == std::string_view::npos) return true;
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    const std::size_t end = std::min(s.find(','), s.size());
    std::size_t group = 0;
    bool first = true;
    for (; i < end; ++i) {
        const char c = s[i];
        if (c == '.') {
            if (group == 0 || (first && group > 3) || (!first && group != 3)) return false;
            first = false;
            group = 0;
        } else if (c >= '0' && c <= '9') {
            ++group;
        } else {
            return false;
        }
    }
    if (s.find('.', end) != std::string_view::npos) return false;
    return !first && group == 3;
}

std::optional<double> parse_decimal_comma(std::string_view text) {
    const std::string_view trimmed = trim_view_if(text, is_number_space);
    if (!points_group_thousands(trimmed)) return std::nullopt;
    std::string s;
    s.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '.') continue;
        s.push_back(c == ',' ? '.' : c);
    }
    return parse_strict(s, false);
}

std::string py_repr(double x) {
    if (auto special = non_finite_text(x)) return *special;
    // Shortest round-trip digits, then Python's choice between fixed and exponent form.
    const std::string sci = chars(x, std::chars_format::scientific, std::nullopt, 64);
    std::string out;
    std::size_t i = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        i = 1;
    }
    std::string digits;
    for (; i < sci.size() && sci[i] != 'e'; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    int exponent = 0;
    std::from_chars(sci.data() + i + (sci[i + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int a = exponent < 0 ? -exponent : exponent;
        if (a < 10) out.push_back('0');
        char buf[8];
        const auto res = std::to_chars(buf, buf + sizeof buf, a);
        out.append(buf, res.ptr);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    }
    return out;
}

std::string format_g(double x, int precision) {
    if (auto special = non_finite_text(x)) return *special;
    if (precision < 0) precision = 6;
    // %g switches to the exponent form before the fixed form grows past `precision` digits.
    return chars(x, std::chars_format::general, precision, static_cast<std::size_t>(precision) + 32);
}

double py_round(double x, int ndigits) {
    if (!std::isfinite(x)) return x;
    // Python's limits: beyond 323 digits every double is already exact; beyond 10^308 all round to 0.
    if (ndigits > 323) return x;
    if (ndigits < -308) return std::copysign(0.0, x);
    if (ndigits < 0) return round_to_tens(x, ndigits);
    // to_chars rounds the exact binary value, ties to even; reading it back gives the nearest double.
    return parse_exact(fixed_chars(x, ndigits));
}

double py_round_whole(double x) {
    if (!std::isfinite(x)) return x;
    // Half to even without depending on the floating-point rounding mode; x - floor(x) is exact.
    const double lower = std::floor(x);
    const double diff = x - lower;
    double r = lower;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1.0;
    return std::copysign(r, x);
}

std::int64_t py_round_int(double x) {
    if (std::isnan(x)) return 0;
    const double r = py_round_whole(x);
    // 2^63 is exactly representable; everything from it upwards saturates.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

double floor_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r != 0.0) {
        if ((m < 0) != (r < 0)) r += m;
    } else {
        r = std::copysign(0.0, m);
    }
    // A tiny x of the other sign gives x + m, which rounds to m itself.
    if (r == m) r = std::copysign(0.0, m);
    return r;
}

std::string format_thousands(std::int64_t n) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    std::string s(buf, res.ptr);
    group_thousands(s, n < 0 ? 1 : 0);
    return s;
}

std::string format_thousands(double x, int decimals) {
    if (auto special = non_finite_text(x)) return *special;
    std::string s = format_fixed(x, decimals);
    group_thousands(s, s[0] == '-' ? 1 : 0);
    return s;
}

std::string format_fixed(double x, int decimals) {
    if (auto special = non_finite_text(x)) return *special;
    return fixed_chars(x, decimals < 0 ? 0 : decimals);
}

bool is_whole(double x) { return std::isfinite(x) && x == std::trunc(x); }

double scaled_decimal(std::int64_t value, std::int64_t decimals) {
    // Both operands exact (|value| <= 2^53, checked on the integer): one IEEE division rounds
    // correctly. Otherwise the decimal text "{value}e{-decimals}" is read, which rounds once too.
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    if (decimals >= 0 && decimals < static_cast<std::int64_t>(EXACT_POWERS_OF_TEN.size()) && value <= exact &&
        value >= -exact)
        return static_cast<double>(value) / EXACT_POWERS_OF_TEN[static_cast<std::size_t>(decimals)];
    return parse_number(std::to_string(value) + "e" + std::to_string(-decimals)).value_or(kNaN);
}

}  // namespace zorvik
