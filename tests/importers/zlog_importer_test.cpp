/*
 * Checks how a ZLog plot file is recognised, how its best data block is picked and how that block
 * becomes a table with metadata. The early tests feed small texts to single steps: recognition,
 * block choice and label clean-up. The fixture tests then write a whole file and load it, once
 * through DataFileLoader and otherwise straight through ZLogPlotLoader. Expected columns are
 * listed in full, so a change of their order or naming fails here. The fixture switches the shared
 * language to English for its tests and back to German afterwards.
 */
#include "importers/zlog_importer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::TempDir;

// Builds `count` rows of two numbers: the first rises by one from `start`, the second is twice the
// row index. With 250 rows the last one reads 249, 498.
std::string rows_text(int count, double start = 0.0) {
    std::string out;
    for (int i = 0; i < count; ++i) out += fmt::format("{}, {}\n", start + i, i * 2);
    return out;
}

TEST(ZLogRecognition, Table) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"first line names a ZLog plot", "a.csv", "ZLOG Plot\nwhatever,follows\n", true},
        {"blank lines and case do not matter", "b.csv", "\n   \n  zlog plot export\n", true},
        {"the three words in the first eight lines", "c.csv", "# Flight 3\n# ZLog 2\n#Data 1\n# Time\n# Altitude (ft)\n1,2\n", true},
        {"without a block marker", "d.csv", "# ZLog\n# Altitude\n1,2\n", false},
        {"the words after the eighth line", "e.csv", "x\nx\nx\nx\nx\nx\nx\nx\n# ZLog #Data altitude\n", false},
        {"an empty file", "f.csv", "", false},
        {"another CSV", "g.csv", "Time;Alt\n1;2\n", false},
    };
    for (const auto& c : cases) {
        const auto path = (dir / c.name).string();
        testing::write_file(path, c.text);
        EXPECT_EQ(ZLogPlotLoader::looks_like_zlog_file(path), c.expected) << c.what;
    }
    // A path that can't be opened has to answer false, not throw.
    EXPECT_FALSE(ZLogPlotLoader::looks_like_zlog_file((dir / "missing.csv").string()));

    const auto txt = (dir / "plot.txt").string();
    testing::write_file(txt, "ZLOG Plot\n#Data\n1,2\n");
    // The text starts with the same title line as a.csv, so the .txt extension alone makes the
    // difference.
    EXPECT_FALSE(ZLogPlotImporter().can_handle(txt));
    // a.csv still exists from the first pass of the loop above, so this check must stay after it
    // and use the same directory.
    EXPECT_TRUE(ZLogPlotImporter().can_handle((dir / "a.csv").string()));
}

TEST(ZLogBestBlock, Table) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        std::size_t rows;
        std::vector<std::string> labels;
    };
    // The block with the most rows wins and a tie goes to the earlier one. Labels are comment
    // lines between the marker and the first row. An unreadable line is skipped while the block
    // has no rows but ends it afterwards: in "abc,1", "1,2", "abc,2", "3,4" only "1,2" counts.
    // "1,,2," still holds two numbers and so makes one row.
    const std::vector<Case> cases = {
        {"the later, longer block", "#Data 1\n" + rows_text(100) + "#Data 2\n" + rows_text(250), "Data 2", 250, {}},
        {"of two equal blocks the first", "#Data A\n" + rows_text(250) + "#Data B\n" + rows_text(250), "Data A", 250, {}},
        {"number-like comment lines are no labels", "#Data\n# 1.000, -2\n# Time (s)\n## Altitude\n1,2\n", "Data", 1,
         {"Time (s)", "Altitude"}},
        {"at most four labels", "#Data\n#a\n#b\n#c\n#d\n#e\n1,2\n", "Data", 1, {"a", "b", "c", "d"}},
        {"a comment between rows ends the block", "#Data\n1,2\n2,3\n# note\n3,4\n", "Data", 2, {}},
        {"rows of one number neither count nor end", "#Data\n1,2\n7\n2,3\n", "Data", 2, {}},
        {"an unreadable line ends a block with rows", "#Data\nabc,1\n1,2\nabc,2\n3,4\n", "Data", 1, {}},
        {"'!' ends the block", "#Data\n1,2\n!\n3,4\n", "Data", 1, {}},
        {"the marker in any case", "#DATA set\n1,2\n", "DATA set", 1, {}},
        {"lines before the first marker are ignored", "1,2\n3,4\n#Data\n5,6\n", "Data", 1, {}},
        {"empty parts are passed over", "#Data\n1,,2,\n", "Data", 1, {}},
        {"no block", "1,2\n3,4\n", "", 0, {}},
    };
    for (const auto& c : cases) {
        // The parser takes the text itself, so no file is needed. Without a marker it returns an
        // empty name and no rows instead of throwing.
        const auto block = ZLogPlotLoader::_parse_best_block(c.text);
        EXPECT_EQ(block.name, c.name) << c.what;
        EXPECT_EQ(block.rows.size(), c.rows) << c.what;
        EXPECT_EQ(block.labels, c.labels) << c.what;
    }
}

TEST(ZLogCleanLabel, TrimsHashesAndWhiteSpace) {
    // Hashes and white space go from both ends, and the inner run of space, tab and space shrinks
    // to one space.
    EXPECT_EQ(ZLogPlotLoader::_clean_header_label("  ## Altitude \t (yards) ", "Value 2"), "Altitude (yards)");
    // Nothing is left after trimming, so the fallback passed as second argument is returned.
    EXPECT_EQ(ZLogPlotLoader::_clean_header_label(" # ", "Value 2"), "Value 2");
}

class ZLogLoadTest : public ::testing::Test {
protected:
    void SetUp() override { set_current_language("en"); }
    void TearDown() override { set_current_language("de"); }
    // Each call overwrites the same plot.csv, so a test must finish loading one text before it
    // writes the next.
    std::string file(const std::string& text) {
        const auto p = (dir_ / "plot.csv").string();
        testing::write_file(p, text);
        return p;
    }
    TempDir dir_;
};

TEST_F(ZLogLoadTest, YardsBecomeMetres) {
    // The middle row is one value short and the third column has no label, which tests padding and
    // the default name together.
    const std::string path = file(
        "ZLOG Plot\n# Altitude versus Time\n#Data 1\n# Time (seconds)\n# Altitude (yards)\n"
        "12.5, 12, 7\n13.0, 15\n13.5, 18, 9\n");
    const ImportResult r = DataFileLoader().load_file_result(path, 5, ImportOptions{});
    EXPECT_EQ(r.importer_key, "zlog_plot");
    const Table& t = r.dataframe;
    // The derived time columns and SampleIndex come first, then the file's own columns. The metre
    // column stands directly before the column it was computed from.
    EXPECT_EQ(t.column_names(),
              (std::vector<std::string>{"Time_s", "Time_ms", "Time_from_start_s", "Time_from_start_ms", "Time_rel",
                                        "SampleIndex", "Time (seconds)", "Altitude_m", "Altitude (yards)",
                                        "Value 3"}));
    // 12 yards times 0.9144 is 10.9728 m.
    EXPECT_DOUBLE_EQ(t.column("Altitude_m").f64()[0], 10.9728);
    EXPECT_DOUBLE_EQ(t.column("Time_s").f64()[0], 12.5);
    EXPECT_DOUBLE_EQ(t.column("Time_from_start_s").f64()[0], 0.0);
    EXPECT_EQ(t.column("Time_ms").int_at(2), 13500);
    // Counted from the first row: 13.5 s less 12.5 s is 1000 ms, while Time_ms above keeps the
    // absolute 13500.
    EXPECT_EQ(t.column("Time_from_start_ms").int_at(2), 1000);
    EXPECT_EQ(t.column("Time_rel").text_at(2), "00:00:01.000");
    // SampleIndex starts at 1, so row index 2 holds 3.
    EXPECT_EQ(t.column("SampleIndex").int_at(2), 3);
    EXPECT_TRUE(std::isnan(t.column("Value 3").f64()[1]));  // the short row, filled up

    const ImportMeta& m = r.meta;
    EXPECT_EQ(m.format, "ZLOG PLOT");
    EXPECT_EQ(m.separator, ",");
    EXPECT_EQ(m.sheet_name, "-");
    EXPECT_EQ(m.encoding, "utf-8-sig");
    // The title comes from the comment line ahead of the block marker.
    EXPECT_EQ(m.log_title, "Altitude versus Time");
    EXPECT_EQ(m.log_event_count, 0);
    EXPECT_EQ(m.info.at("log_block"), "Data 1");
    EXPECT_EQ(m.info.at("zlog_axis_time"), "Time (seconds)");
    EXPECT_EQ(m.info.at("zlog_axis_value"), "Altitude (yards)");
    EXPECT_EQ(m.info.at("source_name"), "plot.csv");
    // ASSERT stops the test on a null pointer, which the next line would dereference.
    ASSERT_TRUE(m.raw_df);
    EXPECT_EQ(*m.raw_df, t);

    const DataFileLoader loader;
    EXPECT_FALSE(loader.supports_header_row_selection(path));
    // The preview goes through the generic CSV importer, although loading the same file picks
    // zlog_plot.
    EXPECT_EQ(loader.preview_file_result(path).importer_key, "generic_csv");
}

TEST_F(ZLogLoadTest, HeightLabelsCopyAndNamesStayUnique) {
    const auto t = ZLogPlotLoader::load_file(
                       file("zlog plot\n#data\n#Time_s\n#HOEHE\n#Time_s\n1,100,5\n2,101,6\n"))
                       .first;
    // The derived Time_s already holds that name, so the two labels of the same name become
    // Time_s.1 and Time_s.2.
    EXPECT_EQ(t.column_names(),
              (std::vector<std::string>{"Time_s", "Time_ms", "Time_from_start_s", "Time_from_start_ms", "Time_rel",
                                        "SampleIndex", "Time_s.1", "Altitude_m", "HOEHE", "Time_s.2"}));
    // HOEHE counts as a height label and names no unit, so its values are copied unscaled.
    EXPECT_EQ(t.column("Altitude_m").f64()[1], 101.0);
    const auto meta = ZLogPlotLoader::load_file(file("zlog plot\n#Data\n1,2\n")).second;
    EXPECT_EQ(meta.log_title, "-");
    EXPECT_EQ(meta.info.at("zlog_axis_value"), "Value 2");

    // A label in feet yields no metre column at all.
    EXPECT_EQ(ZLogPlotLoader::load_file(file("zlog plot\n#Data\n# Time\n# Alt (ft)\n1,2\n")).first.has_column("Altitude_m"),
              false);
}

TEST_F(ZLogLoadTest, NoMeasurementRows) {
    const std::string path = file("ZLOG Plot\n#Data\n# Time\n");
    // Caught by hand because the message is checked as well as the type. Both sides of the
    // comparison use the language set in SetUp.
    try {
        ZLogPlotLoader::load_file(path);
        FAIL() << "loaded";
    } catch (const ZorvikError& e) {
        EXPECT_EQ(std::string(e.what()), tr_text("err_file_no_usable_data"));
    }
}

}  // namespace
}  // namespace zorvik
