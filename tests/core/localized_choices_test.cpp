/*
 * Checks how texts picked from a list are mapped back to values that do not depend on the
 * language, and how such values are shown again. A text is recognised in each supported language,
 * whatever language is current, so a choice survives a language switch. Matching is exact, and
 * what happens to an unknown text differs: an x selection keeps it as a column name, a curve mode
 * or log system falls back to a default, and a table mode leaves it as it is. The last test infers
 * the format of a dataset from its metadata and columns.
 */
#include "core/view/localized_choices.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n.hpp"
#include "core/view/dataset_view.hpp"

namespace zorvik {
namespace {

TEST(CanonicalXSelection, LabelsOfEveryLanguageBecomeTokens) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const std::string autodt(AUTO_DATETIME_TOKEN);
    const std::string index(INDEX_TOKEN);
    // An empty text and no text both mean that nothing is selected. A leading space or another
    // case is enough to make a label an ordinary column name, which comes back unchanged.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"[Automatisch] Datum + Zeit", autodt},
        {"[Automatic] Date + time", autodt},
        {"[Automático] Fecha + hora", autodt},
        {"[Index] Zeilennummer", index},
        {"[Index] Row number", index},
        {"[Índice] Número de fila", index},
        {"Time_s", "Time_s"},
        {" [Automatic] Date + time", " [Automatic] Date + time"},  // not the label: a column name
        {"[automatic] date + time", "[automatic] date + time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        // The view points into c.text, which lives as long as cases does.
        const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(canonical_x_selection(text), c.expected);
    }
}

TEST(CanonicalCurveMode, LinearTextsOfEveryLanguageElseStep) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Whatever is not exactly a linear label reads as step, including the stored value linear
    // itself and a label with a space at its end.
    const std::vector<Case> cases = {
        {"", "step"},
        {"Original / stufig", "step"},
        {"Original / stepped", "step"},
        {"Original / escalonada", "step"},
        {"Linear interpoliert", "linear"},
        {"Linearly interpolated", "linear"},
        {"Interpolación lineal", "linear"},
        {"linear", "step"},  // the value is no text of the choice
        {"Linear interpoliert ", "step"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_curve_mode(c.text), c.expected) << c.text;

    EXPECT_EQ(curve_mode_text("linear", "en"), "Linearly interpolated");
    EXPECT_EQ(curve_mode_text("step", "es"), "Original / escalonada");
    // An unknown mode gets the text of step, matching the fallback in the other direction.
    EXPECT_EQ(curve_mode_text("anything", "de"), "Original / stufig");
    // Each text goes back to its mode.
    for (const auto& [lang, name] : LANGUAGES())
        for (const auto& choice : curve_mode_choices(lang)) EXPECT_EQ(canonical_curve_mode(choice.text), choice.value);
}

TEST(TranslatedMode, TableModesAndScopesOfAnyLanguage) {
    struct Case {
        const char* text;
        const char* lang;
        const char* expected;
    };
    // The text is found in one language and given back in the one asked for, so the source
    // language need not be known. Transposed with a capital is no label and stays.
    const std::vector<Case> cases = {
        {"transponiert", "en", "transposed"},
        {"transpuesta", "de", "transponiert"},
        {"normal", "es", "normal"},
        {"alle numerischen Spalten", "en", "all numeric columns"},
        {"todas las columnas numéricas", "de", "alle numerischen Spalten"},
        {"todas las columnas", "de", "alle Spalten"},
        {"chart values only", "es", "solo valores del gráfico"},
        {"nur Diagrammwerte", "de", "nur Diagrammwerte"},
        {"Transposed", "de", "Transposed"},  // unknown texts stay
        {"", "en", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(translated_mode(c.text, c.lang), c.expected) << c.text << " -> " << c.lang;

    // The language passed in does not limit the match: the English text is recognised under German
    // and the Spanish one under English. The capital and the colon make the last text a different
    // one.
    EXPECT_TRUE(is_transposed_mode_text("transposed", "de"));
    EXPECT_TRUE(is_transposed_mode_text("transpuesta", "en"));
    EXPECT_FALSE(is_transposed_mode_text("normal", "en"));
    EXPECT_FALSE(is_transposed_mode_text("Transponiert:", "de"));
}

TEST(TableChoices, ListedInTheirOrderWithValues) {
    // Joins value and text, so one comparison covers both as well as their order.
    auto values = [](const std::vector<LocalizedChoice>& choices) {
        std::vector<std::string> out;
        for (const auto& c : choices) out.push_back(c.value + "=" + c.text);
        return out;
    };
    EXPECT_EQ(values(table_mode_choices("en")), (std::vector<std::string>{"normal=normal", "transposed=transposed"}));
    EXPECT_EQ(values(normal_scope_choices("de")),
              (std::vector<std::string>{"all_columns=alle Spalten", "plot_columns=nur Diagrammwerte"}));
    // The transposed table offers one scope more than the normal one and lists the chart values
    // first.
    EXPECT_EQ(values(transposed_scope_choices("es")),
              (std::vector<std::string>{"plot_columns=solo valores del gráfico",
                                        "all_numeric=todas las columnas numéricas",
                                        "all_columns=todas las columnas"}));
    // Goes from text to value without being told the language or which choice the text belongs to.
    // A text outside the choices gives no value.
    EXPECT_EQ(table_choice_value("solo valores del gráfico"), "plot_columns");
    EXPECT_EQ(table_choice_value("Ansicht:"), std::nullopt);
}

// A text that stood for two values of one choice would turn one into the other at a switch.
TEST(LocalizedChoices, TextsOfDifferentValuesNeverMeet) {
    // Each row holds the keys whose texts must stay apart. The scopes of both table forms share
    // one row, because table_choice_value sees only the text. A value added to a choice needs its
    // key here as well.
    const std::vector<std::vector<std::string>> choices = {
        {"auto_datetime_label", "index_row_number_label"},
        {"curve_mode_step", "curve_mode_linear"},
        {"table_mode_normal", "table_mode_transposed"},
        {"scope_all_columns", "scope_plot_columns", "scope_all_numeric"},
    };
    for (const auto& keys : choices) {
        // Takes each pair of keys once. The texts of the first key in all languages go into a set,
        // and the second key is looked up in it language by language, so a clash between two
        // different languages is found too.
        for (std::size_t a = 0; a < keys.size(); ++a) {
            std::set<std::string> texts_a;
            for (const auto& [lang, name] : LANGUAGES()) texts_a.insert(tr_text(keys[a], lang));
            for (std::size_t b = a + 1; b < keys.size(); ++b)
                for (const auto& [lang, name] : LANGUAGES())
                    EXPECT_FALSE(texts_a.contains(tr_text(keys[b], lang))) << keys[a] << " / " << keys[b] << " " << lang;
        }
    }
}

TEST(CanonicalLogSystem, LabelsAndKeysGiveTheirKey) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Keys and labels both lead to the key. Anything else, an empty text included, falls back to
    // the key passed as second argument; even Other does, because the label is Other system.
    const std::vector<Case> cases = {
        {"", "hott"},
        {"hott", "hott"},
        {"Graupner HoTT", "hott"},
        {"other", "other"},
        {"Anderes System", "other"},
        {"Other system", "other"},
        {"Otro sistema", "other"},
        {"jeti", "hott"},
        {"PowerBox", "hott"},
        {"Other", "hott"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_log_system(c.text, "hott", "Graupner HoTT"), c.expected) << c.text;

    EXPECT_EQ(log_system_label("other", "Graupner HoTT", "es"), "Otro sistema");
    EXPECT_EQ(log_system_label("hott", "Graupner HoTT", "en"), "Graupner HoTT");
    // The system passed in comes first under its own name, which is not translated, and the
    // general entry follows in the requested language.
    const auto choices = log_system_choices("hott", "Graupner HoTT", "en");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].value + "=" + choices[0].text, "hott=Graupner HoTT");
    EXPECT_EQ(choices[1].value + "=" + choices[1].text, "other=Other system");
}

TEST(InferDatasetFormat, FormatWordOrAPowerBoxColumn) {
    struct Case {
        std::optional<std::string> format;  // none: no metadata
        std::vector<std::string> columns;   // empty: no table
        const char* expected;
    };
    // The word may stand anywhere in the format text and in any case, but in one piece, so POWER
    // BOX does not count. A column counts only when its name starts with PB and a space, in
    // capitals. One such column decides even when the format names something else.
    const std::vector<Case> cases = {
        {std::nullopt, {}, "UNKNOWN"},
        {"POWERBOX_TELEMETRY", {}, "POWERBOX"},
        {"Mein powerbox Log", {"Time_s"}, "POWERBOX"},
        {"GRAUPNER_HOTT_BIN", {"Time_s", "PB Spannung"}, "POWERBOX"},
        {std::nullopt, {"PB Spannung"}, "POWERBOX"},
        {"CSV", {"PBSpannung", "pb Spannung", "Spannung PB "}, "UNKNOWN"},
        {"POWER BOX", {"Time_s"}, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.value_or("(no metadata)"));
        ImportMeta meta;
        // Left alone without a format; the call below then passes no metadata at all.
        if (c.format) meta.format = *c.format;
        Table df;
        for (const auto& name : c.columns) df.append(name, Column::floats({1.0}));
        // Null stands for absent metadata or an absent table, and the first case passes null for
        // both.
        EXPECT_EQ(infer_dataset_format(c.format ? &meta : nullptr, c.columns.empty() ? nullptr : &df), c.expected);
    }
}

}  // namespace
}  // namespace zorvik
