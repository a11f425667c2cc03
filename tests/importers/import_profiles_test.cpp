// The import profiles, the profile guess, the review grid's cell rules and the reload options.

#include "importers/import_profiles.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::TempDir;
using testing::write_file;

// Builds a table without a header, as a raw preview would give it: columns are named by position,
// "0", "1" and so on, and the values stay text. The first row sets the width, so later rows must
// be at least as long; extra cells are ignored. No rows give a table without columns.
Table row_table(const std::vector<std::vector<std::string>>& rows) {
    Table table = Table::with_rows(rows.size());
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    for (std::size_t c = 0; c < width; ++c) {
        std::vector<std::string> values;
        for (const auto& row : rows) values.push_back(row[c]);
        table.append(std::to_string(c), Column::texts(std::move(values)));
    }
    return table;
}

// The sixth entry keeps the key "powerbox" for every system, and only its label follows the system
// and language. Code that stores or compares profiles must therefore use the key, not the label.
TEST(ImportProfileChoices, SevenKeysInOrderWithTheEditionsSixthLabel) {
    const auto hott = _import_profile_choices("hott", "de");
    ASSERT_EQ(hott.size(), 7u);
    const std::vector<std::string> keys = {"auto", "generic", "multiplex", "charger", "junsi", "powerbox", "isdt"};
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(hott[i].first, keys[i]);
    EXPECT_EQ(hott[0].second, "Automatisch / manuell");
    EXPECT_EQ(hott[3].second, "Ladegeräte-CSV");
    EXPECT_EQ(hott[5].second, "Graupner HoTT");

    struct Case {
        const char* system;
        const char* language;
        const char* sixth;
    };
    for (const Case& c : std::vector<Case>{{"edgetx", "de", "PowerBox"},
                                           {"powerbox", "en", "PowerBox"},
                                           {"ethos", "es", "Ethos / telemetría"},
                                           {"jeti", "en", "Jeti"},
                                           {"hott", "en", "Graupner HoTT"}})
        EXPECT_EQ(_import_profile_choices(c.system, c.language)[5].second, c.sixth) << c.system;
    EXPECT_EQ(_import_profile_choices("hott", "en")[0].second, "Automatic / manual");
}

TEST(ImportProfileDefaults, PresetsOverTheBaseOptions) {
    // Base: "auto", "auto", first data row after the current load's header row (at least 2).
    const ImportOptions base = _import_profile_defaults("auto", 1);
    EXPECT_EQ(base.separator, "auto");
    EXPECT_EQ(base.decimal, "auto");
    EXPECT_EQ(base.data_start_row, 2);
    EXPECT_FALSE(base.ignore_first_col || base.ignore_last_col);
    EXPECT_TRUE(base.keep_prefix.empty() && base.skip_prefix.empty());
    // "generic" adds nothing to the base, and an unknown key falls back to it instead of failing.
    // The whole option sets are compared, so a preset that leaks into either one shows up.
    EXPECT_EQ(_import_profile_defaults("generic", 10), _import_profile_defaults("auto", 10));
    EXPECT_EQ(_import_profile_defaults("no such profile", 10), _import_profile_defaults("auto", 10));
    // Header row 0 would give data row 1, which is raised to the minimum of 2; header row 10 gives
    // 11 in the next check.
    EXPECT_EQ(_import_profile_defaults("auto", 0).data_start_row, 2);
    EXPECT_EQ(_import_profile_defaults("auto", 10).data_start_row, 11);

    const ImportOptions multiplex = _import_profile_defaults("multiplex", 10);
    EXPECT_EQ(multiplex.separator, ";");
    EXPECT_EQ(multiplex.decimal, ",");
    EXPECT_TRUE(multiplex.ignore_first_col && multiplex.ignore_last_col);
    EXPECT_EQ(multiplex.keep_prefix, "$D");
    // A preset changes the marks and filters only; the data row still comes from the header row
    // passed in, 10 + 1.
    EXPECT_EQ(multiplex.data_start_row, 11);

    struct Case {
        const char* key;
        const char* separator;
        const char* decimal;
    };
    // "graupner" is accepted here although the choice list does not offer it as a key. Each preset
    // is asked with header row 3, so data starts at row 4.
    for (const Case& c : std::vector<Case>{{"charger", ";", ","},
                                           {"graupner", ";", ","},
                                           {"junsi", ",", "."},
                                           {"powerbox", ";", "."},
                                           {"isdt", ",", "."}}) {
        const ImportOptions options = _import_profile_defaults(c.key, 3);
        EXPECT_EQ(options.separator, c.separator) << c.key;
        EXPECT_EQ(options.decimal, c.decimal) << c.key;
        EXPECT_EQ(options.data_start_row, 4) << c.key;
        EXPECT_FALSE(options.ignore_first_col || options.ignore_last_col) << c.key;
        EXPECT_TRUE(options.keep_prefix.empty()) << c.key;
    }
}

TEST(ImportProfileGuess, FromTheFirstRow) {
    struct Case {
        std::vector<std::vector<std::string>> rows;
        const char* expected;
    };
    // For multiplex, one telling cell is enough: text that starts with $SETUP after leading
    // blanks, "% LQI" or "$D". For charger, the words must stand in separate cells, where units in
    // brackets and outer blanks do not matter. Time, voltage, current and charge alone do not
    // suffice: a fifth column for temperature or power completes the match, while "Status" does
    // not.
    const std::vector<Case> cases = {
        {{{"  $SETUP2", "x"}, {"1", "2"}}, "multiplex"},
        {{{"$setup", "x"}}, "auto"},  // the $SETUP start is case-sensitive
        {{{"Zeit", "% LQI"}}, "multiplex"},
        {{{"a", "$D"}}, "multiplex"},
        {{{"Zeit", "Spannung", "Strom", "Ladung", "Temperatur"}}, "charger"},
        {{{" Zeit [s] ", "Spannung [V]", "Strom [A]", "Ladung [mAh]", "Leistung [W]"}}, "charger"},
        // One cell holding the comma-separated words is no charger header.
        {{{"Zeit,Spannung,Strom,Ladung,Temperatur"}}, "auto"},
        {{{"Zeit", "Spannung", "Strom", "Ladung", "Status"}}, "auto"},
        {{{"Time", "Alt"}, {"$SETUP", "% lqi"}}, "auto"},  // only the first row counts
        {{}, "auto"},
    };
    // The expected key doubles as the failure message, so several "auto" cases look alike when one
    // fails.
    for (const Case& c : cases) EXPECT_EQ(_guess_import_profile(row_table(c.rows)), c.expected) << c.expected;
    EXPECT_EQ(_guess_import_profile(Table{}), "auto");

    Table numbers;
    // A first row that holds a number instead of text must also end in "auto" and not in an error.
    numbers.append("0", Column::floats({1.5}));
    EXPECT_EQ(_guess_import_profile(numbers), "auto");
}

TEST(ImportReviewGrid, CellsRowsAndColumns) {
    const std::string long_text(200, 'x');
    // 118 letters plus three umlauts make 121 characters, one over the limit, though 124 bytes in
    // UTF-8. The cut keeps 117 characters and adds three dots, 120 in all.
    const std::string umlauts = std::string(118, 'a') + "äöü";  // 121 characters
    Table table = Table::with_rows(3);
    table.append("0", Column::optional_texts({long_text, std::nullopt, std::string("a\r\nb")}));
    table.append("1", Column::optional_texts({umlauts, std::string(120, 'y'), std::string("")}));
    table.append("2", Column::floats({1.0, NAN, 0.1}));
    EXPECT_EQ(review_cell_text(table.column(0), 0), std::string(117, 'x') + "...");
    EXPECT_EQ(review_cell_text(table.column(0), 1), "");
    // Carriage return and line feed each become a space, so the pair leaves two and the cell stays
    // on one line.
    EXPECT_EQ(review_cell_text(table.column(0), 2), "a  b");
    EXPECT_EQ(review_cell_text(table.column(1), 0), std::string(117, 'a') + "...");
    // Exactly 120 characters still fit and are not shortened.
    EXPECT_EQ(review_cell_text(table.column(1), 1), std::string(120, 'y'));
    EXPECT_EQ(review_cell_text(table.column(2), 0), "1.0");
    // NaN is shown as an empty cell, just like a missing text.
    EXPECT_EQ(review_cell_text(table.column(2), 1), "");
    EXPECT_EQ(review_cell_text(table.column(2), 2), "0.1");

    // 35 by 40 exceeds both limits of the grid, 30 rows and 14 columns. Each cell carries its own
    // position, so "29:13" in the last cell proves that the top left part was kept without a
    // shift.
    std::vector<std::vector<std::string>> rows(35, std::vector<std::string>(40));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 40; ++c) rows[r][c] = std::to_string(r) + ":" + std::to_string(c);
    const ReviewGrid grid = build_review_grid(row_table(rows));
    EXPECT_EQ(grid.columns, 14u);
    ASSERT_EQ(grid.rows.size(), 30u);
    EXPECT_EQ(grid.rows[29].size(), 14u);
    EXPECT_EQ(grid.rows[29][13], "29:13");
}

TEST(ImportReviewRules, InfoLineSeparatorsAndRowRules) {
    ImportMeta meta;
    EXPECT_EQ(review_info_text(meta, "en"), "Please select the row that should be used as the column header.");
    meta.format = "CSV";
    // A sheet name of "-" stands for no sheet and must not appear in the line.
    meta.sheet_name = "-";
    EXPECT_EQ(review_info_text(meta, "en"), "Please select the row that should be used as the column header. | CSV");
    meta.format = "XLSX";
    meta.sheet_name = "Daten";
    EXPECT_EQ(review_info_text(meta, "de"),
              "Bitte die Zeile auswählen, die als Spaltenkopf verwendet werden soll. | XLSX | Daten");

    // The choice is the two visible characters backslash and t, while the separator is a real tab.
    // Both directions must convert it; other separators pass through unchanged.
    EXPECT_EQ(separator_from_choice("\\t"), "\t");
    EXPECT_EQ(separator_from_choice(";"), ";");
    EXPECT_EQ(separator_choice_of("\t"), "\\t");
    EXPECT_EQ(separator_choice_of("|"), "|");

    // The first argument is the header row, the second the data row. Data must start below the
    // header, so 2 and 5 are both corrected to 6, while 6 is already right and gives no value,
    // meaning nothing to change.
    EXPECT_EQ(data_start_row_fix(5, 2), 6);
    EXPECT_EQ(data_start_row_fix(5, 5), 6);
    EXPECT_EQ(data_start_row_fix(5, 6), std::nullopt);

    ImportOptions previewed;
    previewed.separator = ";";
    previewed.data_start_row = 2;
    // Applying header row 5 moves the data start from 2 to 6 and keeps the other options. With
    // header row 1 the start at 2 is already valid and stays.
    const ImportOptions applied = options_for_apply(previewed, 5);
    EXPECT_EQ(applied.data_start_row, 6);
    EXPECT_EQ(applied.separator, ";");
    EXPECT_EQ(options_for_apply(previewed, 1).data_start_row, 2);
}

TEST(ImportReviewRules, ChargerReloadReadsEachColumnByItself) {
    // The charger loader echoes "," as its decimal mark; handing that back would force the
    // decimal-comma reading on every column, and "3.85" would no longer read as a number.
    TempDir dir;
    const auto path = (dir / "charge.csv").string();
    // The voltage column uses decimal points and the current column decimal commas, so no single
    // mark can read both.
    write_file(path, "Zeit;Spannung;Strom;Ladung;Temperatur\n0;3.85;1,5;10;20\n10;3.90;1,6;20;21\n");
    const DataFileLoader loader;
    ASSERT_EQ(loader._find_importer(path)->system_key(), "charger_csv");
    const auto [first, meta] = loader.load_file(path);
    // Must stop the test here if it fails, because the options are dereferenced below.
    ASSERT_TRUE(meta.import_options);
    EXPECT_EQ(meta.import_options->decimal, ",");
    EXPECT_DOUBLE_EQ(first.column("Spannung").number_at(0), 3.85);

    const auto [forced, forced_meta] = loader.load_file(path, 1, *meta.import_options);
    // Shows the damage when the echoed options go back unchanged: "3.85" turns into NaN under the
    // forced decimal comma.
    EXPECT_TRUE(std::isnan(forced.column("Spannung").number_at(0)));

    const ImportOptions reload = review_reload_options(*meta.import_options, "charger_csv");
    EXPECT_EQ(reload.decimal, "auto");
    // Only the decimal mark is reset; the separator that was found is kept for the reload.
    EXPECT_EQ(reload.separator, ";");
    const auto [again, again_meta] = loader.load_file(path, 1, reload);
    EXPECT_DOUBLE_EQ(again.column("Spannung").number_at(0), 3.85);
    // "1,6" and "3.85" are both read correctly in the same load, which works only if the mark is
    // settled column by column.
    EXPECT_DOUBLE_EQ(again.column("Strom").number_at(1), 1.6);

    // Other importers and other marks keep the choice.
    ImportOptions comma;
    comma.decimal = ",";
    // The reset needs both conditions, the charger importer and a comma. Here the importer
    // differs, and below the mark does, so the user's choice survives in both cases.
    EXPECT_EQ(review_reload_options(comma, "generic_csv").decimal, ",");
    ImportOptions point;
    point.decimal = ".";
    EXPECT_EQ(review_reload_options(point, "charger_csv").decimal, ".");
}

TEST(ImportProfileGuess, RealChargerLogOpensWithTheChargerProfile) {
    const auto path = testing::sample("charger/ErsterTest 6) Laden.csv");
    // The sample log may not be present on every machine; the test is then skipped rather than
    // failed.
    if (path.empty()) GTEST_SKIP() << testing::samples_absent();
    const DataFileLoader loader;
    const auto [preview, meta] = loader.preview_file(path.string(), REVIEW_OPEN_PREVIEW_ROWS);
    // The guess looks at the first row only, so the preview has to deliver the header texts as
    // ordinary cells there.
    EXPECT_EQ(_guess_import_profile(preview), "charger");
    // Decimal commas in every column read the same after the review's reload.
    const auto [table, loaded_meta] = loader.load_file(path.string());
    const auto [again, again_meta] =
        loader.load_file(path.string(), 1, review_reload_options(*loaded_meta.import_options, "charger_csv"));
    // Stops on different row counts, since comparing the values would then say little.
    ASSERT_EQ(again.num_rows(), table.num_rows());
    EXPECT_DOUBLE_EQ(again.column("Spannung [V]").number_at(0), 4.535);
    // Comparing the whole column covers the rows that the single value above does not.
    EXPECT_EQ(again.column("Spannung [V]"), table.column("Spannung [V]"));
}

}  // namespace
}  // namespace zorvik
