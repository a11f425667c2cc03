/*
 * Checks the tab-separated text summary that build_data_overview writes for a loaded table, mainly
 * its wording, line order and fallbacks. A fixture owns the table, the metadata and the timeline
 * candidates, and the input struct holds pointers to them. Its tests change these objects or the
 * input and then call lines(), which builds the text afresh and splits it, so lines are checked by
 * position. Positions depend on the import kind, because grouped PowerBox data inserts extra lines
 * in the middle. The text form of single metadata values is tested separately, without the
 * fixture.
 */
#include "core/view/data_overview.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/constants.hpp"
#include "core/datetime.hpp"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;

// A fixed day passed where the current date is expected, so that results do not depend on when the
// tests run.
const std::int64_t TODAY = days_from_civil({2024, 5, 1});

// Keeps empty lines, since blank separators are part of the expected layout: "a\n\nb" gives three
// entries. A trailing newline would add a last empty entry, and an empty text gives one empty
// entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos, so the count is larger than what is left and substr cuts
        // it at the end of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class DataOverviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 25 numeric columns exceed both name lists of the overview (20 selected, 12 suitable),
        // and 1500 rows make the thousands separator visible.
        for (int c = 0; c < 25; ++c) df.append("Ch" + std::to_string(c), Column::floats(std::vector<double>(1500, 1.0)));
        df.append("Mode", Column::texts(std::vector<std::string>(1500, "A")));
        // Must follow the appends, because the candidates are derived from the columns present at
        // this moment.
        candidates = prepare_timeline_candidates(df, timeline_labels("de"), TODAY);
        meta.format = "CSV";
        meta.encoding = "utf-8-sig";
        meta.separator = ";";
        // The input points at fixture members, so a test may assign a new value to meta without
        // setting the pointer again.
        input.df = &df;
        input.meta = &meta;
        input.current_file = "/data/flights/log 1.csv";
        input.candidates = &candidates;
        input.x_choice = "Ch3";
        input.active_range = "voller Bereich";
        input.active_rows = 1500;
    }
    std::vector<std::string> lines(std::string_view lang = "de") { return lines_of(build_data_overview(input, lang)); }

    Table df;
    ImportMeta meta;
    TimelineCandidates candidates;
    DataOverviewInput input;
};

TEST_F(DataOverviewTest, LinesInOrderWithCountsAndMissingValues) {
    // Selects Ch1 to Ch22, two more than are listed: the count line says 22 while the name list
    // stops at Ch20.
    for (int c = 0; c < 22; ++c) input.selected_y.push_back("Ch" + std::to_string(c + 1));
    // With offers_review set, the header line takes current_header_row, here 3, as the fixture's
    // metadata sets no header row.
    input.offers_review = true;
    input.current_header_row = 3;
    const std::vector<std::string> expected = {
        "Datei:\tlog 1.csv",
        "Pfad:\t/data/flights/log 1.csv",
        "Dateiformat:\tCSV",
        "Zeilen:\t1,500",
        "Spalten:\t26",
        "Erkannter Trenner:\t;",
        "Erkannte Kodierung:\tutf-8-sig",
        "Excel-Blatt:\t-",
        "Verwendete Kopfzeile:\t3",
        "Log-Titel:\t-",
        "Log-Geräte:\t-",
        "Log-Kanaldefinitionen:\t-",
        "Log-Ereignisse:\t-",
        "Timeline-Vorschlag:\tCh3",
        "Quellspalte Timeline:\tCh3",
        "Numerische Spalten:\t25",
        "Aktuell ausgewählte Y-Spalten:\t22",
        "Aktiver Zeitbereich:\tvoller Bereich",
        "Zeilen im aktiven Bereich:\t1,500",
        "Sichtbare Kurven im Diagramm:\t0",
        "Aus SQLite-Historie geladen:\tNein",
        "Verfügbare Excel-Blätter:\t-",
        "",
        "Ausgewählte Y-Spalten:",
        // Only the first 20 of the 22 selected.
        "Ch1, Ch2, Ch3, Ch4, Ch5, Ch6, Ch7, Ch8, Ch9, Ch10, Ch11, Ch12, Ch13, Ch14, Ch15, Ch16, Ch17, Ch18, Ch19, Ch20",
        "",
        "Erste geeignete Y-Spalten:",
        "Ch0, Ch1, Ch2, Ch3, Ch4, Ch5, Ch6, Ch7, Ch8, Ch9, Ch10, Ch11",
        "",
        "Verfügbare Timeline-Optionen:",
    };
    // 30 fixed lines are followed by one line per candidate: 25 numeric columns, Mode and the row
    // number, 57 in all.
    const std::vector<std::string> got = lines();
    // Fatal on a mismatch, since the loop below indexes got by the length of expected.
    ASSERT_EQ(got.size(), expected.size() + candidates.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(got[expected.size()], "Ch0");
    EXPECT_EQ(got.back(), "[Index] Zeilennummer");
}

TEST_F(DataOverviewTest, AfterAReloadFromTheHistory) {
    meta = ImportMeta{};
    meta.format = "GRAUPNER_HOTT_BIN";
    // The encoding field holds a token here, which is put into words per language when the text is
    // built.
    meta.encoding = std::string(SQLITE_LOADED_TOKEN);
    meta.header_row = 1;
    input.imported_from_history = true;
    input.x_choice.reset();
    const auto got = lines();
    EXPECT_EQ(got[6], "Erkannte Kodierung:\taus SQLite geladen");
    EXPECT_EQ(got[8], "Verwendete Kopfzeile:\t1");
    EXPECT_EQ(got[13], "Timeline-Vorschlag:\tCh0");  // nothing chosen: the first candidate
    EXPECT_EQ(got[20], "Aus SQLite-Historie geladen:\tJa");
    EXPECT_EQ(lines("en")[6], "Detected encoding:\tloaded from SQLite");
}

TEST_F(DataOverviewTest, FormatFromTheExtensionAndHeaderRowByReview) {
    meta = ImportMeta{};
    // Two extensions in a row: the last one decides, in capitals, so the format is TXT and not
    // LOG.
    input.current_file = "/logs/flight.log.txt";
    input.offers_review = false;
    auto got = lines();
    EXPECT_EQ(got[2], "Dateiformat:\tTXT");
    EXPECT_EQ(got[8], "Verwendete Kopfzeile:\t-");
    // Without a path neither the name nor the extension is known, and both lines show a dash.
    input.current_file.reset();
    got = lines();
    EXPECT_EQ(got[0], "Datei:\t-");
    EXPECT_EQ(got[2], "Dateiformat:\t-");
}

TEST_F(DataOverviewTest, PowerBoxLinesAndLogFacts) {
    meta.format = "PowerBox_Telemetry";
    // The grouped import adds four lines after the log facts, which moves the timeline suggestion
    // from position 13 to 17.
    meta.powerbox_grouped_import = true;
    meta.powerbox_source_count = 3;
    meta.powerbox_sensor_table_found = false;
    meta.powerbox_sensor_table_source = "flight_1_Tele.log";
    meta.log_title = "Flight";
    meta.log_devices = std::vector<std::string>{"Core", "GPS III"};
    meta.log_definition_count = 42;
    meta.workbook_sheets = std::vector<std::string>{};
    const auto got = lines("en");
    EXPECT_EQ(got[9], "Log title:\tFlight");
    EXPECT_EQ(got[10], "Log devices:\tCore, GPS III");
    EXPECT_EQ(got[11], "Log channel definitions:\t42");
    EXPECT_EQ(got[13], "PowerBox grouped import:\tYes");
    EXPECT_EQ(got[14], "PowerBox source files:\t3");
    EXPECT_EQ(got[15], "PowerBox sensor table:\tnot found");
    EXPECT_EQ(got[16], "Sensor table source:\tflight_1_Tele.log");
    EXPECT_EQ(got[17], "Timeline suggestion:\tCh3");
}

TEST_F(DataOverviewTest, EmptySelectionAndNoNumericColumns) {
    Table texts_only;
    texts_only.append("Mode", Column::texts({"A"}));
    // Left empty by hand: prepare_timeline_candidates adds a row-number entry even for an empty
    // table, so the "Keine Timeline erkannt" text could not be reached through it.
    TimelineCandidates none;
    input.df = &texts_only;
    input.candidates = &none;
    input.x_choice.reset();
    input.active_range = "ungültiger Bereich";
    input.active_rows = 0;
    const auto got = lines();
    EXPECT_EQ(got[13], "Timeline-Vorschlag:\t-");
    EXPECT_EQ(got[14], "Quellspalte Timeline:\t-");
    EXPECT_EQ(got[17], "Aktiver Zeitbereich:\tungültiger Bereich");
    EXPECT_EQ(got[18], "Zeilen im aktiven Bereich:\t0");
    // Counted from the end, so the check holds however many lines come before the three lists.
    const std::vector<std::string> tail(got.end() - 9, got.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"", "Ausgewählte Y-Spalten:", "Keine Y-Spalten ausgewählt", "",
                                              "Erste geeignete Y-Spalten:", "Keine numerischen Spalten erkannt", "",
                                              "Verfügbare Timeline-Optionen:", "Keine Timeline erkannt"}));
    EXPECT_EQ(build_data_overview({}, "de"), "");
}

TEST(MetaValueText, AsTheOriginalShowsThem) {
    struct Case {
        Json value;
        const char* text;
    };
    // Null and empty text become a dash at the top level, but null inside a list is written None.
    // Floats keep their decimal part (3.0), and a text containing an apostrophe switches to double
    // quotes.
    const std::vector<Case> cases = {
        {nullptr, "-"},
        {"", "-"},
        {"utf-8", "utf-8"},
        {7, "7"},
        {-3, "-3"},
        {2.5, "2.5"},
        {3.0, "3.0"},
        {1e-05, "1e-05"},
        {true, "True"},
        {false, "False"},
        {Json::array({"a", "b"}), "['a', 'b']"},
        {Json::array({"it's", 1, 2.0, nullptr}), "[\"it's\", 1, 2.0, None]"},
        {Json::array(), "[]"},
        {Json{{"k", "v"}, {"n", 1}}, "{'k': 'v', 'n': 1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(meta_value_text(c.value), c.text) << c.value.dump();
}

TEST_F(DataOverviewTest, InformationalKeysWhenTheTypedFieldIsEmpty) {
    // Clears the typed fields so that the info entries are used. Text lists are joined with commas
    // here, not written with brackets as meta_value_text does.
    meta = ImportMeta{};
    meta.info["sheet_name"] = "Tabelle1";
    meta.info["log_event_count"] = 5;
    meta.info["log_devices"] = Json::array({"RX", "TX"});
    meta.info["workbook_sheets"] = Json::array({"Tabelle1", "Daten"});
    const auto got = lines();
    EXPECT_EQ(got[7], "Excel-Blatt:\tTabelle1");
    EXPECT_EQ(got[10], "Log-Geräte:\tRX, TX");
    EXPECT_EQ(got[12], "Log-Ereignisse:\t5");
    EXPECT_EQ(got[21], "Verfügbare Excel-Blätter:\tTabelle1, Daten");
}

}  // namespace
}  // namespace zorvik
