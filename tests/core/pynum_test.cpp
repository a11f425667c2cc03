/*
 * Checks Python-style number reading, printing, rounding and modulo against two kinds of expected
 * values: JSON tables from `python_reference()` and short tables written out in the tests.
 * Reference cells that may be null or a string such as "nan" pass through `ref_number`, and
 * numeric results are mostly judged by `same`, which is stricter than `==`. Text results are
 * compared character by character. The tests don't depend on each other's order, but the last one
 * changes the process-wide C locale and relies on a guard to put it back.
 */
#include "core/pynum.hpp"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zorvik {
namespace {

using zorvik::testing::python_reference;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The reference writes NaN and the infinities as strings and a failed conversion as null.
std::optional<double> ref_number(const nlohmann::json& v) {
    // The null and string cases must come first, because `get<double>()` throws on both.
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        if (s == "nan") return kNaN;
        // Any string other than "nan" and "inf" is read as minus infinity, so a new spelling in
        // the reference would silently become `-kInf`.
        return s == "inf" ? kInf : -kInf;
    }
    return v.get<double>();
}

// Same value, NaN equal to NaN, and the sign of zero counts.
::testing::AssertionResult same(std::optional<double> actual, std::optional<double> expected) {
    // Printing with `py_repr` keeps the two zeros apart in a failure message, as "0.0" and "-0.0".
    auto show = [](std::optional<double> v) { return v ? py_repr(*v) : std::string("nullopt"); };
    // The order protects the dereferences: once both sides agree on `has_value()`, `!actual`
    // settles the empty case before `*actual` is read. NaN needs its own branch because it never
    // equals itself, and `signbit` is needed because 0.0 == -0.0 is true.
    const bool equal = actual.has_value() == expected.has_value() &&
                       (!actual || (std::isnan(*actual) && std::isnan(*expected)) ||
                        (*actual == *expected && std::signbit(*actual) == std::signbit(*expected)));
    if (equal) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(actual) << ", expected " << show(expected);
}

TEST(PyFloat, MatchesPythonFloat) {
    for (const auto& c : python_reference().at("python_float")) {
        const auto text = c.at("text").get<std::string>();
        // Deliberate difference: Python also reads non-ASCII decimal digits ("١٢" is 12); we take
        // ASCII digits only, so such a text is not a number here.
        if (text == "\u0661\u0662") {
            EXPECT_EQ(py_float(text), std::nullopt);
            // The reference holds Python's answer for this text, so the general comparison below
            // has to be skipped.
            continue;
        }
        EXPECT_TRUE(same(py_float(text), ref_number(c.at("float")))) << "float(" << text << ")";
    }
}

TEST(PandasNumber, MatchesToNumericCoerce) {
    for (const auto& c : python_reference().at("pandas_to_numeric")) {
        const auto text = c.at("text").get<std::string>();
        const auto expected = ref_number(c.at("value"));
        const auto actual = pandas_number(text);
        // Dereferencing is guarded by `expected`, so a null reference goes to the strict branch,
        // where `actual` must be empty too.
        if (expected && std::isnan(*expected)) {
            // pandas gives NaN both for "nan" and for an unreadable text; both are missing here.
            EXPECT_TRUE(!actual || std::isnan(*actual)) << "to_numeric(" << text << ")";
        } else {
            EXPECT_TRUE(same(actual, expected)) << "to_numeric(" << text << ")";
        }
    }
    EXPECT_TRUE(same(pandas_number("NaN"), kNaN));
    // Underscores are refused here although `py_float` takes them between digits, as in
    // "1_000.000_1".
    EXPECT_TRUE(same(pandas_number("1_000"), std::nullopt));
    EXPECT_TRUE(same(pandas_number("-Infinity"), -kInf));
}

TEST(ParseNumber, GrammarEdges) {
    // Underscores count only between two digits, in the exponent too. Overflow gives a signed
    // infinity and underflow a signed zero, so a huge exponent is no failure: with 1 in front it
    // gives infinity, with 0 it stays 0.0. Some literals are split in two because a `\x` escape
    // takes every hex digit that follows, so "\x1c5" would not be the separator and then a 5.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1__000", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1_.5", std::nullopt},
        {"1._5", std::nullopt},
        {"1e1_0", 1e10},
        {"1_000.000_1", 1000.0001},
        {"1.e5", 1e5},
        {"Infinity", kInf},
        {"-INF", -kInf},
        {"+nan", kNaN},
        {"infinit", std::nullopt},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e99999999999999999999", kInf},
        {"0e99999999999999999999", 0.0},
        {"-0", -0.0},
        {"\u00a0 12\u3000", 12.0},
        {"\u2028" "5\u0085", 5.0},
        {"\x1c" "5", std::nullopt},  // float() keeps the ASCII separators, unlike str.strip()
        {"\u200b5", std::nullopt},   // zero width space is not white space
        {"1 2", std::nullopt},
        {"--1", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"1e+", std::nullopt},
        {"1e5.0", std::nullopt},
        {"0x1p3", std::nullopt},
        // Correct rounding of long mantissas and of an exact tie (2^53 + 1 rounds to even).
        {"0.1000000000000000055511151231257827", 0.1},
        {"9007199254740993", 9007199254740992.0},
        {"2.4703282292062328e-324", 5e-324},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(py_float(c.text), c.value)) << "py_float(" << c.text << ")";
}

TEST(ParseNumber, SyntaxSwitches) {
    // Fields left out of the braces keep their defaults. Those named must follow the order of
    // their declaration, so `trim` stands before `nan_inf`.
    EXPECT_TRUE(same(parse_number(" 1", {.trim = false}), std::nullopt));
    EXPECT_TRUE(same(parse_number("1 ", {.trim = false}), std::nullopt));
    EXPECT_TRUE(same(parse_number("nan", {.nan_inf = false}), std::nullopt));
    EXPECT_TRUE(same(parse_number("inf", {.nan_inf = false}), std::nullopt));
    // Underscores are off unless asked for, hence the different answers for the same text here and
    // on the next line.
    EXPECT_TRUE(same(parse_number("1_0"), std::nullopt));
    EXPECT_TRUE(same(parse_number("1_0", {.underscores = true}), 10.0));
    EXPECT_TRUE(same(parse_number("+.5e+1", {.trim = false, .nan_inf = false}), 5.0));
}

TEST(ParseDecimalComma, ReadsCommaAsDecimalPoint) {
    // Points must split the whole part into groups of three: "1.234,5" is 1234.5, but "12.34"
    // fails on its group of two and "1234.567,5" on its leading group of four. A comma may end the
    // number or start it, and a second one makes the text unreadable.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.234,5", 1234.5},  {"1,5", 1.5},        {" -2,25 ", -2.25},    {",5", 0.5},
        {"1.234.567", 1234567.0}, {"1,2e3", 1200.0}, {"1,2,3", std::nullopt}, {"x", std::nullopt},
        {"nan", std::nullopt}, {"", std::nullopt},   {".", std::nullopt},     {"1_000", std::nullopt},
        // Points count only as thousands separators: a dotted date is no number.
        {"01.05.2024", std::nullopt}, {"12.34", std::nullopt}, {"1234.567,5", std::nullopt},
        {"-1.234.567,5", -1234567.5}, {"1.234,", 1234.0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(parse_decimal_comma(c.text), c.value)) << "parse_decimal_comma(" << c.text << ")";
}

TEST(PyRepr, MatchesPythonRepr) {
    for (const auto& c : python_reference().at("repr"))
        EXPECT_EQ(py_repr(c.at("x").get<double>()), c.at("repr").get<std::string>());
    // The cases sit around the switch of notation: 9007199254740992.0 is below 1e16 and is written
    // out, 12345678901234567.0 is above it and gets an exponent. On the small side 0.00015 is
    // still written out while 1e-05 is not. NaN loses its sign, infinity keeps it.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {-1e-05, "-1e-05"},   {1.5e300, "1.5e+300"}, {123.456, "123.456"},
        {1e22, "1e+22"},      {0.00015000000000000001, "0.00015000000000000001"},
        {12345678901234567.0, "1.2345678901234568e+16"}, {9007199254740992.0, "9007199254740992.0"},
        {0.0, "0.0"},         {kNaN, "nan"},         {-kNaN, "nan"},
        {kInf, "inf"},        {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(py_repr(c.x), c.text);
}

TEST(FormatG, MatchesPercentG) {
    for (const auto& c : python_reference().at("format_g")) {
        const double x = c.at("x").get<double>();
        // Without a precision the result has six significant digits, as in "1.23457e+06" for
        // 1234567.0.
        EXPECT_EQ(format_g(x), c.at("g").get<std::string>()) << x;
        EXPECT_EQ(format_g(x, 6), c.at("6g").get<std::string>()) << x;
    }
    // An exponent is used when the decimal exponent is below -4 or not less than the precision:
    // 0.0001 has -4 and stays plain, 100000.0 at precision 1 has 5 and becomes "1e+05". Precision
    // 0 acts as 1, so 1234.5 gives "1e+03". Trailing zeros are dropped, so 123456789.0 keeps nine
    // digits at precision 10.
    const struct {
        double x;
        int precision;
        const char* text;
    } cases[] = {
        {1234.5678, 3, "1.23e+03"}, {1234.5, 0, "1e+03"},      {0.0001, 1, "0.0001"},
        {100000.0, 1, "1e+05"},     {123456789.0, 10, "123456789"}, {1.234e-05, 2, "1.2e-05"},
        {-0.0, 6, "-0"},            {kNaN, 6, "nan"},          {-kNaN, 3, "nan"},
        {kInf, 6, "inf"},           {-kInf, 6, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_g(c.x, c.precision), c.text) << c.x << " %." << c.precision << "g";
}

TEST(PyRound, MatchesPythonRound) {
    for (const auto& c : python_reference().at("round")) {
        const double x = c.at("x").get<double>();
        const int n = c.at("n").get<int>();
        EXPECT_TRUE(same(py_round(x, n), c.at("round").get<double>())) << "round(" << x << ", " << n << ")";
    }
    // 1250 at -2 is 12.5 hundreds, a tie that goes to the even 12, while 1250.0000001 lies past
    // the tie and gives 1300. Extreme digit counts matter because the power of ten may not fit a
    // double: 10^323 is beyond the largest, about 1.8e308. With 400 digits the value comes back
    // unchanged, with -400 only a signed zero is left.
    const struct {
        double x;
        int n;
        double value;
    } cases[] = {
        // Negative ndigits: ties to even on the exact value, and the sign of a zero result kept.
        {1250.0, -2, 1200.0}, {1350.0, -2, 1400.0}, {1250.0000001, -2, 1300.0}, {25.0, -1, 20.0},
        {15.0, -1, 20.0},     {96.0, -1, 100.0},    {-96.0, -1, -100.0},        {-4.0, -1, -0.0},
        {5.0, -1, 0.0},       {0.5, -1, 0.0},       {12345.678, -3, 12000.0},   {4.9e300, -301, 0.0},
        {1e300, -300, 1e300}, {1e300, 2, 1e300},    {-0.4, 0, -0.0},            {2.5, 400, 2.5},
        {5e-324, 323, 0.0},   {1.23456789e-300, 302, 1.23e-300},
        {7.0, -400, 0.0},     {-7.0, -400, -0.0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(py_round(c.x, c.n), c.value)) << "round(" << c.x << ", " << c.n << ")";
    // `isnan` is used because `EXPECT_EQ` would fail on NaN even when the result is right.
    EXPECT_TRUE(std::isnan(py_round(kNaN, 2)));
    EXPECT_EQ(py_round(-kInf, -3), -kInf);
}

TEST(PyRound, WholeNumbersHalfToEven) {
    for (const auto& c : python_reference().at("py_round_half_even_int")) {
        const double x = c.at("x").get<double>();
        const auto expected = c.at("round").get<std::int64_t>();
        EXPECT_EQ(py_round_int(x), expected) << x;
        // The reference is an integer and `EXPECT_EQ` ignores the sign of zero, so negative zero
        // is checked separately below.
        EXPECT_EQ(py_round_whole(x), static_cast<double>(expected)) << x;
    }
    EXPECT_TRUE(same(py_round_whole(-0.5), -0.0));
    EXPECT_TRUE(same(py_round_whole(-1.5), -2.0));
    EXPECT_TRUE(same(py_round_whole(-2.7), -3.0));
    // Adding 0.5 and taking the floor would fail here: the sum rounds to 1.0.
    EXPECT_TRUE(same(py_round_whole(0.49999999999999994), 0.0));
    // This is 2^52 + 1, where doubles are 1 apart. Adding 0.5 would already move it to the next
    // even number.
    EXPECT_TRUE(same(py_round_whole(4503599627370497.0), 4503599627370497.0));
    EXPECT_EQ(py_round_int(-3.5), -4);
    // Values outside the range of int64 are clamped to its ends and NaN becomes 0, since a plain
    // cast of these would be undefined behaviour.
    EXPECT_EQ(py_round_int(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(py_round_int(-1e30), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(py_round_int(kNaN), 0);
}

TEST(FloorMod, MatchesPythonModulo) {
    for (const auto& c : python_reference().at("floor_mod_360")) {
        const double x = c.at("x").get<double>();
        auto expected = ref_number(c.at("mod"));
        // Deliberate difference: Python gives 360.0 for -1e-20 % 360 (x + 360 rounds to 360); we
        // give 0.0 so that the result always lies in [0, 360).
        if (x == -1e-20) expected = 0.0;
        EXPECT_TRUE(same(floor_mod(x, 360.0), expected)) << x << " % 360";
    }
    // The result takes the sign of the divisor, even when it is zero: 90 - 360 = -270, and 0.0 by
    // -360 gives -0.0.
    EXPECT_TRUE(same(floor_mod(90.0, -360.0), -270.0));
    EXPECT_TRUE(same(floor_mod(5.5, 2.0), 1.5));
    EXPECT_TRUE(same(floor_mod(-370.0, 360.0), 350.0));
    EXPECT_TRUE(same(floor_mod(-0.0, 360.0), 0.0));
    EXPECT_TRUE(same(floor_mod(0.0, -360.0), -0.0));
    // A zero divisor gives NaN here, where Python raises an error.
    EXPECT_TRUE(std::isnan(floor_mod(1.0, 0.0)));
    EXPECT_TRUE(std::isnan(floor_mod(kInf, 360.0)));
}

TEST(FormatThousands, Integers) {
    for (const auto& c : python_reference().at("thousands"))
        EXPECT_EQ(format_thousands(c.at("n").get<std::int64_t>()), c.at("text").get<std::string>());
    EXPECT_EQ(format_thousands(std::int64_t{100000}), "100,000");
    // The smallest int64 has no positive counterpart, so negating it before grouping the digits
    // would overflow.
    EXPECT_EQ(format_thousands(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
}

TEST(FormatThousands, FixedDecimals) {
    // One table serves both functions, whose results differ only in the commas. Rounding works on
    // the exact binary value: 0.125 is a true tie and goes to the even 0.12, while 2.675 is stored
    // slightly below its decimal text and gives 2.67. In 999.9999 the carry adds a digit, and with
    // it a comma. A negative value that rounds to zero keeps its minus sign.
    const struct {
        double x;
        int decimals;
        const char* grouped;
        const char* fixed;
    } cases[] = {
        {1234.5, 1, "1,234.5", "1234.5"},
        {-1234567.891, 2, "-1,234,567.89", "-1234567.89"},
        {999.9999, 2, "1,000.00", "1000.00"},
        {0.5, 0, "0", "0"},
        {2.5, 0, "2", "2"},
        {1.5, 0, "2", "2"},
        {0.125, 2, "0.12", "0.12"},
        {2.675, 2, "2.67", "2.67"},
        {-999.5, 0, "-1,000", "-1000"},
        {-0.0001, 2, "-0.00", "-0.00"},
        {1e20, 1, "100,000,000,000,000,000,000.0", "100000000000000000000.0"},
        {kNaN, 2, "nan", "nan"},
        {-kNaN, 2, "nan", "nan"},
        {-kInf, 1, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_thousands(c.x, c.decimals), c.grouped) << c.x;
        EXPECT_EQ(format_fixed(c.x, c.decimals), c.fixed) << c.x;
    }
}

TEST(IsWhole, FiniteWithoutFraction) {
    EXPECT_TRUE(is_whole(3.0));
    EXPECT_TRUE(is_whole(-0.0));
    // Far beyond the range of int64, so a test that casts to an integer and back would not do.
    EXPECT_TRUE(is_whole(1e300));
    EXPECT_FALSE(is_whole(2.5));
    EXPECT_FALSE(is_whole(kInf));
    EXPECT_FALSE(is_whole(kNaN));
}

// Python's int / 10**decimals; beyond 2^53 the integer itself is not a double, so a division of
// doubles would round twice.
TEST(ScaledDecimal, MatchesPythonTrueDivision) {
    // For 9007199254740993 with 2 decimals the exact quotient ends in .93, and the nearest double
    // prints as .94. Converting to double first would lose the final 3 and end in .92. With 25
    // decimals the power of ten fits no int64 and is not exact as a double either.
    const struct {
        std::int64_t value;
        std::int64_t decimals;
        double python;
    } cases[] = {
        {12345, 2, 123.45},
        {5, 0, 5.0},
        {1, 22, 1e-22},
        {-7, 25, -7e-25},
        {9007199254740993, 2, 90071992547409.94},  // 2^53 + 1
        {9007199254740995, 1, 900719925474099.5},
        {std::numeric_limits<std::int64_t>::min(), 3, -9223372036854776.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaled_decimal(c.value, c.decimals), c.python) << c.value << " " << c.decimals;
}

// Restores the C locale when the test ends, however it ends.
struct LocaleGuard {
    // The locale belongs to the whole process, so one left behind would reach the tests that run
    // afterwards.
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
};

TEST(PyNum, IndependentOfTheCLocale) {
    // Declared before the first `setlocale`, so that the return inside `GTEST_SKIP` also passes
    // through the destructor.
    LocaleGuard guard;
    bool found = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        // A name that isn't installed yields null and leaves the locale as it was, so the next
        // spelling can be tried.
        if (std::setlocale(LC_ALL, name)) {
            found = true;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no German locale installed";
    // In a German locale the C library's `strtod` and `printf` use a comma as the decimal point.
    // Code built on them would stop at the point in "1.5" and print 0.5 as "0,5".
    EXPECT_TRUE(same(parse_number("1.5"), 1.5));
    EXPECT_TRUE(same(parse_number("1,5"), std::nullopt));
    EXPECT_TRUE(same(parse_decimal_comma("1.234,5"), 1234.5));
    EXPECT_EQ(py_repr(0.5), "0.5");
    EXPECT_EQ(format_g(1234567.0), "1.23457e+06");
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");
    EXPECT_EQ(format_thousands(1234.5, 1), "1,234.5");
    EXPECT_TRUE(same(py_round(2.675, 2), 2.67));
}

}  // namespace
}  // namespace zorvik
