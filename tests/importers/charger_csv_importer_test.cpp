/*
 * Checks how charger logs are recognised and loaded. Recognition is tested first on a single
 * header line, then on files, where the header may stand a little further down. Loading goes
 * mostly through DataFileLoader, which has to pick the charger importer by itself, and the checks
 * cover column order, number reading and the resolved options in the metadata. A last test does
 * the same with a real sample and is skipped where the samples are absent.
 */
#include "importers/charger_csv_importer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::TempDir;

// A header needs enough separators and at least five known words, one of them for charge, power,
// energy or a cell. Case and blanks around the words do not matter, and units may follow a word.
// Columns such as Status, Timestamp or VIN turn a line down even when the rest would do.
TEST(ChargerHeaderLine, Table) {
    struct Case {
        const char* line;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Zeit;Spannung;Strom;Ladung;Temperatur", true},
        {"  ZEIT ; SPANNUNG ; STROM ; LADUNG ; TEMPERATUR  ", true},
        {"Zeit [s];Spannung [V];Strom [A];Ladung [mAh];Leistung [W];Energie [Wh]", true},
        {"Time;Voltage;Current;Capacity;Power", true},
        {"Zeit\tSpannung\tStrom\tLadung\tTemperatur", true},
        {"Zeit|Spannung|Strom|Ladung|Temperatur", true},
        {"Zeit,Spannung,Strom,Ladung,Temperatur", false},       // commas: a generic CSV
        {"Zeit;Spannung;Strom;Ladung,Temperatur,Zelle,x", true},  // three semicolons are enough
        {"Zeit;Spannung;Strom;Ladung", false},                    // four keywords only
        {"Zeit;Spannung;Strom;Temperatur;Temperature", false},    // no charge, power, energy or cell word
        {"Zeit;Spannung;Strom;Ladung;Temperatur;Status", false},
        {"Timestamp;Spannung;Strom;Ladung;Temperatur", false},
        {"Zeit;Spannung;Strom;Ladung;Temperatur;VIN", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ChargerCsvLoader::_looks_like_charger_header_line(c.line), c.expected) << c.line;
}

TEST(ChargerFile, HeaderAmongTheFirstThreeLines) {
    TempDir dir;
    // Ends with its own line break, so cases can put lines before or after it without adding one.
    const std::string header = "Zeit;Spannung;Strom;Ladung;Temperatur\n";
    struct Case {
        const char* what;
        std::string text;
        bool expected;
    };
    // The search covers three lines and counts blank ones, so three line breaks push the header to
    // line four and out of reach. The byte 0xE4 before a "t" is not valid UTF-8 and must not stop
    // the search.
    const std::vector<Case> cases = {
        {"first line", header + "0;3,85;1,5;0;21.5\n", true},
        {"third line", "Charger log\nDevice 2\n" + header, true},
        {"fourth line", "a\nb\nc\n" + header, false},
        {"blank lines count as lines", "\n\n\n" + header, false},
        {"Windows-1252 text", "Ger\xE4t\n" + header, true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        const auto path = (dir / "c.csv").string();
        testing::write_file(path, c.text);
        // Loader and importer are asked about the same file, so the two answers cannot drift
        // apart.
        EXPECT_EQ(ChargerCsvLoader::looks_like_charger_csv(path), c.expected) << c.what;
        EXPECT_EQ(ChargerCsvImporter().can_handle(path), c.expected) << c.what;
    }
    const auto txt = (dir / "c.txt").string();
    // The header alone would pass; the importer refuses the file for its .txt ending.
    testing::write_file(txt, header);
    EXPECT_FALSE(ChargerCsvImporter().can_handle(txt));
    // A file that cannot be opened is answered with false, not with an exception.
    EXPECT_FALSE(ChargerCsvLoader::looks_like_charger_csv((dir / "missing.csv").string()));
}

TEST(ChargerLoad, DecimalCommaOnlyWhereColumnsHoldOne) {
    TempDir dir;
    const auto path = (dir / "charge.csv").string();
    // Spannung and Strom use decimal commas, Temperatur uses points and Ladung has no mark at all,
    // so one mark for the whole file would misread a column.
    testing::write_file(path,
                        "Zeit;Spannung;Strom;Ladung;Temperatur;Modus\n"
                        "0;3,85;1,5;0;21.5;CC\n10;3,90;1,5;4;21.75;CC\n20;4,10;1,2;8;22.0;CV\n");
    ImportOptions options;  // "auto" everywhere
    const ImportResult r = DataFileLoader().load_file_result(path, 1, options);
    EXPECT_EQ(r.importer_key, "charger_csv");
    const Table& t = r.dataframe;
    // The derived time columns and SampleIndex come first, followed by the file's own columns in
    // their order.
    EXPECT_EQ(t.column_names(),
              (std::vector<std::string>{"Time_s", "Time_ms", "Time_from_start_s", "Time_from_start_ms", "Time_rel",
                                        "SampleIndex", "Zeit", "Spannung", "Strom", "Ladung", "Temperatur",
                                        "Modus"}));
    EXPECT_DOUBLE_EQ(t.column("Spannung").f64()[0], 3.85);
    EXPECT_DOUBLE_EQ(t.column("Temperatur").f64()[1], 21.75);
    // Cells without a decimal mark make a column of whole numbers, hence int_at here and not f64.
    EXPECT_EQ(t.column("Ladung").int_at(2), 8);
    EXPECT_EQ(t.column("Modus").text_at(2), "CV");
    EXPECT_EQ(t.column("Time_rel").text_at(1), "00:00:10.000");

    const ImportMeta& m = r.meta;
    EXPECT_EQ(m.format, "CHARGER CSV");
    EXPECT_EQ(m.separator, ";");
    ASSERT_TRUE(m.import_options);
    // The metadata holds what "auto" was resolved to, not the word itself.
    EXPECT_EQ(m.import_options->separator, ";");
    EXPECT_EQ(m.import_options->decimal, ",");
    EXPECT_EQ(m.header_row, 1);
    EXPECT_EQ(m.info.at("source_name"), "charge.csv");
    // Rows count from 1 here, so a header in row 1 puts the first data in row 2.
    EXPECT_EQ(m.info.at("data_start_row"), 2);
    ASSERT_TRUE(m.raw_df);
    EXPECT_EQ(*m.raw_df, t);

    // A mark the user chose is applied as chosen.
    options.decimal = ".";
    const Table point = ChargerCsvLoader::load_file(path, 1, options).first;
    // With the point chosen, "3,85" is no number and the column stays text; the comma is not tried
    // as a second guess.
    EXPECT_TRUE(point.column("Spannung").is_text());
    EXPECT_DOUBLE_EQ(point.column("Temperatur").f64()[0], 21.5);
}

TEST(RealSamples, ChargerSampleThroughTheDoor) {
    const auto p = testing::sample("charger/ErsterTest 6) Laden.csv");
    if (p.empty()) GTEST_SKIP() << testing::samples_absent();
    const ImportResult r = DataFileLoader().load_file_result(p.string());
    EXPECT_EQ(r.importer_key, "charger_csv");
    const Table& t = r.dataframe;
    EXPECT_EQ(t.num_rows(), 189u);
    // The six names checked below leave six more, as many as the derived columns in the test
    // above.
    EXPECT_EQ(t.num_columns(), 12u);
    for (const char* name : {"Zeit [s]", "Spannung [V]", "Strom [A]", "Ladung [mAh]", "Leistung [W]", "Energie [Wh]"}) {
        ASSERT_TRUE(t.has_column(name)) << name;
        EXPECT_TRUE(t.column(name).is_number()) << name;
        // As many present values as rows means that no cell of the column was lost in reading.
        EXPECT_EQ(t.column(name).count_present(), 189u) << name;
    }
    EXPECT_DOUBLE_EQ(t.column("Spannung [V]").f64()[0], 4.535);
    EXPECT_DOUBLE_EQ(t.column("Energie [Wh]").f64()[1], 0.004);
    EXPECT_DOUBLE_EQ(t.column("Time_s").f64()[2], 20.0);
    // "utf-8-sig" is UTF-8 with a byte order mark, which must not end up in the first column's
    // name.
    EXPECT_EQ(r.meta.encoding, "utf-8-sig");
}

}  // namespace
}  // namespace zorvik
