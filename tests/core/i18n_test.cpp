/*
 * Checks the text lookup: the requested language first, then German, then the key itself, with
 * placeholders filled in whichever text was found. Because an unknown key comes back as itself,
 * the filling tests pass their templates as keys. Calls without a language use the current one,
 * which is shared state, so the test that changes it sets German again at the end.
 */
#include "core/i18n.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zorvik {
namespace {

// Turns a JSON object into named values of matching type. Whatever is neither a bool nor a number
// must be a string; null, arrays and objects make get throw.
TrValues values_from_json(const nlohmann::json& obj) {
    TrValues out;
    for (const auto& [name, v] : obj.items()) {
        if (v.is_boolean()) {
            out.emplace_back(name, v.get<bool>());
        } else if (v.is_number_integer()) {
            out.emplace_back(name, v.get<std::int64_t>());
        } else if (v.is_number_float()) {
            out.emplace_back(name, v.get<double>());
        } else {
            out.emplace_back(name, v.get<std::string>());
        }
    }
    return out;
}

// A text that is not a key comes back as itself, so these go through the whole lookup.
TEST(TrText, FillsLikePythonStrFormatAllOrNothing) {
    const auto& cases = testing::python_reference().at("str_format_all_or_nothing");
    // An empty list would let the loop pass with nothing checked.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string text = c.at("text").get<std::string>();
        EXPECT_EQ(tr_text(text, "de", values_from_json(c.at("values"))), c.at("result").get<std::string>())
            << text;
    }
}

TEST(TrText, FillingCases) {
    struct Case {
        std::string text;
        TrValues values;
        std::string expected;
    };
    const std::runtime_error failure("disk full");
    // The largest unsigned 64-bit value does not fit a signed one, so it shows that large sizes
    // are not narrowed.
    const std::size_t big = 18446744073709551615ULL;
    const std::vector<Case> cases = {
        {"missing_key_xyz", {}, "missing_key_xyz"},
        {"missing_key_xyz", {{"a", 1}}, "missing_key_xyz"},
        {"no placeholders", {{"a", 1}}, "no placeholders"},
        {"{a} kept without values", {}, "{a} kept without values"},
        {"{a}/{b}", {{"a", "x"}}, "{a}/{b}"},
        {"{a}/{b}", {{"b", "y"}, {"a", "x"}, {"unused", 5}}, "x/y"},
        {"{s}|{n}|{t}|{f}", {{"s", std::string("txt")}, {"n", -42}, {"t", true}, {"f", false}},
         "txt|-42|True|False"},
        {"{n} {big}", {{"n", std::size_t{7}}, {"big", big}}, "7 18446744073709551615"},
        {"{x} {y}", {{"x", 1e16}, {"y", 0.5}}, "1e+16 0.5"},
        {"{error}", {{"error", failure}}, "disk full"},
        {"{a} }", {{"a", 1}}, "{a} }"},
        {"} {a}", {{"a", 1}}, "} {a}"},
        {"{a", {{"a", 1}}, "{a"},
        {"{} {a}", {{"a", 1}}, "{} {a}"},
        {"{0} {a}", {{"a", 1}}, "{0} {a}"},
        {"{a{b}}", {{"a", 1}, {"b", 2}}, "{a{b}}"},
        {"{{}} {a}", {{"a", "ä"}}, "{} ä"},
    };
    // One missing value, a lone brace or a field that is unnamed or numbered leaves the whole text
    // as it was, even a placeholder that has a value. Unused values are ignored. Doubled braces
    // become single ones when the text is filled, so {{}} {a} gives {} ä.
    for (const auto& c : cases) {
        EXPECT_EQ(tr_text(c.text, "de", c.values), c.expected) << c.text;
    }
}

TEST(TrText, LanguagesAndFallbacks) {
    EXPECT_EQ(current_language(), "de");
    EXPECT_EQ(tr_text("yes"), "Ja");
    EXPECT_EQ(tr_text("yes", "es"), "Sí");
    EXPECT_EQ(tr_text("notice", "en"), "Notice");
    // A language the table does not hold reads German, and cannot become current.
    EXPECT_EQ(tr_text("notice", "fr"), "Hinweis");
    // An unknown code is ignored, so German stays current.
    set_current_language("fr");
    EXPECT_EQ(current_language(), "de");

    set_current_language("en");
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(tr_text("error"), "Error");
    // Values given without a language go with the current one, English at this point.
    EXPECT_EQ(tr_text("notice", TrValues{{"a", 1}}), "Notice");
    EXPECT_EQ(tr_text("notice", "de"), "Hinweis");
    set_current_language("de");
    EXPECT_EQ(tr_text("notice"), "Hinweis");
}

// Keys that English or Spanish lack read the German text, placeholders filled; a key no language
// has reads as itself. The shipped table translates every key, so a small table shows the rule.
TEST(TrText, MissingTranslationFallsBackToGerman) {
    // Spanish is present but empty and French is absent, so both ways of lacking a text are
    // covered.
    Translations table;
    table["de"] = {{"only_german", "Nur {dataset} auf Deutsch"}, {"both", "Beide"}};
    table["en"] = {{"both", "Both"}};
    table["es"] = {};
    const TrValues values{{"dataset", "flug.csv"}};
    struct Case {
        std::string key, lang, expected;
    };
    const std::vector<Case> cases = {
        {"only_german", "en", "Nur flug.csv auf Deutsch"},
        {"only_german", "es", "Nur flug.csv auf Deutsch"},
        {"only_german", "fr", "Nur flug.csv auf Deutsch"},  // a language the table lacks
        {"both", "en", "Both"},
        {"both", "es", "Beide"},
        {"nowhere {dataset}", "en", "nowhere flug.csv"},
    };
    // tr_text_in gets its table as an argument, so the shipped one plays no part. In the last case
    // the key itself is the template, and its placeholder is still filled.
    for (const Case& c : cases) EXPECT_EQ(tr_text_in(table, c.key, c.lang, values), c.expected) << c.key << " " << c.lang;
}

TEST(Languages, CodesAndNamesInOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"de", "Deutsch"}, {"en", "English"}, {"es", "Español"}};
    // Compared as a list, so the order counts too.
    EXPECT_EQ(LANGUAGES(), expected);
    for (const auto& [code, name] : expected) EXPECT_TRUE(TRANSLATIONS().contains(code)) << code;
}

}  // namespace
}  // namespace zorvik
