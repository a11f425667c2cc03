#pragma once
// Number parsing, printing and rounding that give what Python and pandas give, independent of the
// C locale (everything goes through std::from_chars / std::to_chars).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// Which texts parse_number() accepts besides the strict grammar
// [+-]?(d+(.d*)?|.d+)([eE][+-]?d+)? with ASCII digits.
struct NumberSyntax {
    bool trim = true;          // strip white space around as float() does (str.strip() but \x1c-\x1f)
    bool nan_inf = true;       // "nan", "inf", "infinity" in any case, with an optional sign
    bool underscores = false;  // single underscores between digits ("1_000"), as float() allows
};

// The value of the text, correctly rounded; nullopt when the text is not a number. Values beyond
// the double range become +-inf or +-0.0, as in Python.
std::optional<double> parse_number(std::string_view text, const NumberSyntax& syntax = {});

// Python float(text). Unlike Python, non-ASCII decimal digits ("١٢") are not accepted.
std::optional<double> py_float(std::string_view text);

// pd.to_numeric(errors="coerce") of one text: nullopt where pandas gives NaN for an unreadable text.
std::optional<double> pandas_number(std::string_view text);

// The decimal-comma reading: white space trimmed, "," read as the decimal point and "." only as a
// thousands separator between groups of three digits: "1.234.567,5" -> 1234567.5, "1.234" ->
// 1234, "1,5" -> 1.5; "01.05.2024", "12.34" and "1.2,5" are no numbers. No nan/inf.
std::optional<double> parse_decimal_comma(std::string_view text);

// Whether the points of a trimmed text stand where parse_decimal_comma() takes them: none at all,
// or only between thousands before the decimal comma. The rule for every decimal-comma reading.
bool points_group_thousands(std::string_view text);

// Python repr(float): "1.0", "0.30000000000000004", "1e-05", "1e+16", "-0.0", "nan", "inf".
std::string py_repr(double x);

// C and Python "%.<precision>g": "1.23457e+06", "1e-05", "0.5", "nan", "-inf".
std::string format_g(double x, int precision = 6);

// Python round(x, ndigits): half to even on the exact binary value (round(2.675, 2) == 2.67).
// ndigits may be negative (round(1250.0, -2) == 1200.0). NaN and infinities come back unchanged;
// a result beyond the double range is +-inf where Python raises OverflowError.
double py_round(double x, int ndigits);

// Python round(x) to a whole number, half to even; the result as a double (-0.5 -> -0.0).
double py_round_whole(double x);

// py_round_whole() as an integer; NaN gives 0 and values beyond the int64 range saturate (Python
// raises for both).
std::int64_t py_round_int(double x);

// Python's x % m (the sign of m), except that a result equal to m (a tiny negative x) becomes 0, so
// the result always lies in [0, m) for m > 0.
double floor_mod(double x, double m);

// Python "{:,}".format(n): "1,234,567".
std::string format_thousands(std::int64_t n);
// Python "{:,.<decimals>f}".format(x): "1,234.5".
std::string format_thousands(double x, int decimals);

// Python "{:.<decimals>f}" / "%.<decimals>f": "0.12", "-0.00", "nan", "inf".
std::string format_fixed(double x, int decimals);

// True for finite values without a fractional part.
bool is_whole(double x);

// 10^0 .. 10^22: the powers of ten that a double holds exactly.
inline constexpr std::array<double, 23> EXACT_POWERS_OF_TEN = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// value / 10^decimals, correctly rounded like Python's true division of two integers.
double scaled_decimal(std::int64_t value, std::int64_t decimals);

}  // namespace zorvik
