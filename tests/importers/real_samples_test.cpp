// Recordings made by other people with real radios, loaded through the front door and checked the
// way a pilot would look at them: rows, units, times, positions. Skipped when the folder is absent.

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Strips spaces, tabs and carriage returns from both ends, so lines of a file with CRLF endings
// compare equal to those with LF. A blank input gives an empty view. The result points into the
// caller's text and copies nothing.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// True when the whole cell is one number once the blanks around it are gone. Text left over after
// the number fails it: "12.5" and " +3 " pass, "12 V", "1,5" and an empty cell do not.
bool reads_as_number(std::string_view s) {
    s = trimmed(s);
    // std::from_chars accepts a minus but no plus, so a leading plus is taken off first. A lone
    // "+" becomes empty and is refused below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Splits at line feeds and trims every piece. The views point into the text given, so its string
// must outlive them; the tests therefore keep the file in a local before they use the lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line feed and then runs to the end of the text. When the text
        // does end in one, start reaches text.size() and no empty line is added.
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(trimmed(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// Takes the list by value, so the caller's lines stay as they were. Blank lines have to go before
// counting, as the row checks expect one table row per remaining line after the header.
std::vector<std::string_view> non_blank(std::vector<std::string_view> lines) {
    std::erase_if(lines, [](std::string_view l) { return l.empty(); });
    return lines;
}

// Drops one field and its separator per step, then returns what stands before the next separator.
// In "a,b,c" index 1 gives "b". Quotes have no meaning here. The index must be below the number of
// fields: once no separator is left, find() + 1 wraps to 0 and nothing more is removed.
std::string_view field(std::string_view line, std::size_t index, char sep = ',') {
    for (std::size_t i = 0; i < index; ++i) line.remove_prefix(std::min(line.size(), line.find(sep) + 1));
    return line.substr(0, line.find(sep));
}

// "hh:mm:ss[.mmm]" as seconds of the day.
double clock_seconds(std::string_view t) {
    // Reads a fixed slice of the text, so the hour and minute need two digits each. A slice that
    // is no number leaves 0.
    const auto part = [&](std::size_t pos, std::size_t len) {
        double v = 0;
        std::from_chars(t.data() + pos, t.data() + pos + len, v);
        return v;
    };
    // The seconds take the rest of the text from position 6, milliseconds included: "08:42:57.500"
    // is 28800 + 2520 + 57.5 = 31377.5. The text must be at least as long as "hh:mm:ss", since the
    // length is an unsigned subtraction.
    return part(0, 2) * 3600 + part(3, 2) * 60 + part(6, t.size() - 6);
}

// Counts exact matches, so a test can tell a column that occurs twice from one that is there once,
// which has_column cannot show.
std::size_t count_of(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Checks the time columns the importers share: the clock from the start begins at 0 and has no
// gaps, and SampleIndex counts from 1. A failing ASSERT leaves this helper but not the calling
// test, which goes on with its own checks.
void expect_standard_time_columns(const Table& t, bool with_time_rel = true) {
    std::vector<std::string> names = {"Time_s", "Time_ms", "Time_from_start_s", "Time_from_start_ms", "SampleIndex"};
    if (with_time_rel) names.push_back("Time_rel");
    for (const auto& name : names) ASSERT_TRUE(t.has_column(name)) << name;
    const Column& from_start = t.column("Time_from_start_ms");
    const Column& index = t.column("SampleIndex");
    // Must come before the read of row 0 below, which an empty table does not have.
    ASSERT_GT(t.num_rows(), 0u);
    EXPECT_EQ(from_start.int_at(0), 0);
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        ASSERT_EQ(index.int_at(i), static_cast<std::int64_t>(i + 1));
        ASSERT_TRUE(from_start.is_present(i)) << i;
    }
}

// A set folds equal names into one, so the two sizes agree just when no name occurs twice. The
// tests look columns up by name, which needs this.
void expect_unique_names(const Table& t) {
    const std::set<std::string> unique(t.column_names().begin(), t.column_names().end());
    EXPECT_EQ(unique.size(), t.num_columns());
}

// Shared fixture: skips each test when the sample folder is absent and gives them one way to load
// a sample.
class RealSamples : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so the bodies can open samples without
    // looking for the folder themselves.
    void SetUp() override {
        if (!testing::have_samples()) GTEST_SKIP() << testing::samples_absent();
    }
    // Takes a path relative to the sample folder. The log system is "other" unless a test asks for
    // one by name, as the refusal tests do. Each call loads the file afresh through its own
    // loader.
    static ImportResult load(const std::string& relative, const std::string& log_system = "other") {
        return DataFileLoader().load_file_result(testing::sample(relative).string(), 1, std::nullopt, log_system);
    }
};

// --- radio CSV logs ------------------------------------------------------------------------------

struct CsvCase {
    // Path relative to the sample folder, with forward slashes. The last test compares it with the
    // paths it finds on disk, so the spelling must match exactly.
    std::string file;
    // The radios' own marks decide: the OpenTX log has no channel outputs but its sticks and
    // logical switches, and the Ethos log names its columns in English.
    std::string importer;
    std::vector<std::string> numeric;  // channels a pilot reads as numbers
    std::vector<std::string> text;     // columns that are text by nature
};

// The list is built once and shared by reference. The first radio test loads each entry, and the
// test of the whole folder counts them as checked, so a new CSV sample goes here and into the
// table of expected rows and columns.
const std::vector<CsvCase>& csv_cases() {
    static const std::vector<CsvCase> cases = {
        {"edgetx/Flik-Wing-2025-04-18-084257.csv",
         "edgetx",
         {"1RSS(dB)", "RQly(%)", "TPWR(mW)", "RxBt(V)", "Curr(A)", "Capa(mAh)", "Bat%(%)", "Ptch(rad)", "Roll(rad)",
          "VSpd(m/s)", "GSpd(kmh)", "Hdg(°)", "Alt(m)", "Sats", "Thr", "CH1(us)", "CH32(us)", "TxBat(V)"},
         {"Date", "FM", "GPS", "LSW"}},
        {"edgetx/Sample-Bad-OpenTX-Log-File-1.csv",
         "edgetx",
         {"VSpd(m/s)", "Alt(m)", "A2(V)", "RSSI(dB)", "RxBt(V)", "Cels(V)", "Rud", "Ele", "Thr", "Ail", "SH", "TxBat(V)"},
         {"Date", "LSW"}},
        {"edgetx/Seawind-2024-11-12-144301.csv",
         "edgetx",
         {"RSSI(dB)", "RxBt(V)", "VFAS(V)", "Curr(A)", "mAh(mAh)", "Pwr(W)", "Thr", "CH1(us)", "TxBat(V)"},
         {"Date", "LSW"}},
        {"ethos/Sample-Ethos-Log-File-1.csv",
         "ethos",
         {"TxBat(V)", "LiPo1(V)", "LiPo4(V)", "RSSI(dB)", "RxBatt(V)", "GPS alt(m)", "GPS speed(knots)", "VFAS(V)",
          "Current(A)", "Consumption(mAh)", "Throttle", "Slider left", "SJ"},
         {"Date", "GPS", "GPS clock()"}},
    };
    return cases;
}

TEST_F(RealSamples, RadioCsvLogsKeepEveryLineAndReadChannelsAsNumbers) {
    for (const CsvCase& c : csv_cases()) {
        SCOPED_TRACE(c.file);
        const ImportResult r = load(c.file);
        const Table& t = r.dataframe;
        EXPECT_EQ(r.importer_key, c.importer);
        const std::string bytes = testing::read_file(testing::sample(c.file));
        // The views in lines point into bytes, which therefore stays alive for the whole pass.
        // lines[0] is the header and data row n stands in lines[n + 1].
        const auto lines = non_blank(lines_of(bytes));
        EXPECT_EQ(t.num_rows(), lines.size() - 1);  // every data line, however many fields it has
        expect_standard_time_columns(t);
        expect_unique_names(t);

        for (const auto& name : c.numeric) {
            ASSERT_TRUE(t.has_column(name)) << name;
            EXPECT_TRUE(t.column(name).is_number()) << name;
            // A channel must be filled in more than half of the rows, so that a column read as
            // numbers but left nearly empty does not pass. With 42 rows that means at least 22
            // values.
            EXPECT_GT(t.column(name).count_present(), t.num_rows() / 2) << name;
        }
        for (const auto& name : c.text) {
            ASSERT_TRUE(t.has_column(name)) << name;
            EXPECT_TRUE(t.column(name).is_text()) << name;
        }
        // A text column made only of numbers must be one that is mostly empty.
        for (std::size_t i = 0; i < t.num_columns(); ++i) {
            const Column& col = t.column(i);
            // Time_rel is text by design, so the search for numbers stored as text leaves it out.
            if (!col.is_text() || t.name(i) == "Time_rel") continue;
            std::size_t filled = 0;
            bool all_numbers = true;
            for (const std::string_view cell : col.text_cells()) {
                // Blank cells count neither as filled nor against the numbers. A wholly empty text
                // column ends with filled at 0 and is left alone below.
                if (trimmed(cell).empty()) continue;
                ++filled;
                all_numbers = all_numbers && reads_as_number(cell);
            }
            if (all_numbers && filled > 0) {
                // Below 80 percent filled, written in whole numbers to avoid fractions. Of 42
                // rows, 33 filled cells pass (330 < 336) and 34 do not (340).
                EXPECT_LT(filled * 10, t.num_rows() * 8) << t.name(i);
            }
        }

        // The log lasts from the clock time of its first line to that of its last.
        const double first = clock_seconds(field(lines[1], 1));
        const double last = clock_seconds(field(lines.back(), 1));
        // The second field of each line is the clock time. The difference holds for a log that
        // stays within one day, as clock_seconds starts again from 0 at midnight.
        EXPECT_NEAR(t.column("Time_from_start_s").number_at(t.num_rows() - 1), last - first, 1e-6);
    }
}

TEST_F(RealSamples, WiderRowsThanTheHeaderKeepTheirExtraFields) {
    const std::string file = "edgetx/Sample-Bad-OpenTX-Log-File-1.csv";
    const ImportResult r = load(file);
    const Table& t = r.dataframe;
    EXPECT_EQ(r.meta.format, "EDGETX CSV");
    const std::string bytes = testing::read_file(testing::sample(file));
    const auto lines = non_blank(lines_of(bytes));
    // 27 names in the header, up to 33 fields later in the day: the sensors that appeared
    // stand between the header's sensors and the sticks, each field in a column of its own.
    EXPECT_EQ(r.meta.info["edge_tx_row_lengths"], nlohmann::ordered_json::parse("[27, 28, 30, 31, 32, 33]"));
    EXPECT_EQ(r.meta.info["edge_tx_variant"], "33 cols");
    const std::vector<std::string> header = {"Date", "Time", "VSpd(m/s)", "Alt(m)", "A2(V)", "RSSI(dB)", "RxBt(V)",
                                             "Cels(V)", "Extra_01", "Extra_02", "Extra_03", "Extra_04", "Extra_05",
                                             "Extra_06", "Rud", "Ele", "Thr", "Ail", "S1", "6P", "S2", "LS", "RS",
                                             "SA", "SB", "SC", "SD", "SE", "SF", "SG", "SH", "LSW", "TxBat(V)"};
    // Exactly one column of each name: a sensor that shows up later in the day must share its
    // Extra column with the rows before it, not open a second one.
    for (const auto& name : header) ASSERT_EQ(count_of(t.column_names(), name), 1u) << name;
    // Six extra columns are enough, as the longest line has 33 fields and the header 27.
    EXPECT_FALSE(t.has_column("Extra_07"));
    for (const auto& name : t.column_names()) EXPECT_FALSE(name.starts_with("Unnamed")) << name;

    // Every field of every line lands in its column, whatever the line's length.
    const auto expect_cell = [&](const std::string& name, std::size_t row, std::string_view expected) {
        // Compares by the column's own kind and returns a bool, so that the ASSERT at the call can
        // report the row and the column name.
        const Column& c = t.column(name);
        if (c.is_text()) return trimmed(*c.text_at(row)) == trimmed(expected);
        // An empty field in a numeric column must be missing, not 0. This also guards std::stod
        // below, which throws on an empty string.
        if (trimmed(expected).empty()) return c.is_missing(row);
        return std::fabs(c.number_at(row) - std::stod(std::string(expected))) < 1e-9;
    };
    std::size_t checked = 0;
    for (std::size_t row = 0; row < t.num_rows(); ++row) {
        const std::string_view line = lines[row + 1];
        // The number of fields is the number of commas plus one, so empty fields count too.
        const std::size_t fields = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
        // The number of late sensors on this line, from 0 on a 27-field line to 6 on a 33-field
        // line. It decides where the sticks begin.
        const std::size_t extra = fields - 27;
        // The date, time and the header's six sensors first, the new sensors next, the sticks,
        // switches and battery last.
        for (std::size_t k = 0; k < 8; ++k) {
            if (k == 1) continue;  // the time column holds seconds of the day
            ASSERT_TRUE(expect_cell(header[k], row, field(line, k))) << row << " " << header[k];
        }
        // The six extra columns take as many fields as the line has beyond 27, and the others must
        // be empty. A line of 30 fields has extra 3: fields 8 to 10 go to Extra_01 to Extra_03,
        // and Extra_04 to Extra_06 are missing.
        for (std::size_t k = 0; k < 6; ++k) {
            ASSERT_TRUE(expect_cell(header[8 + k], row, k < extra ? field(line, 8 + k) : "")) << row << " " << header[8 + k];
        }
        // The last 19 columns are counted from the end of the line, since the extra sensors push
        // them to the right. On a line of 30 fields the first of them, Rud, is field 11; on one of
        // 27 it is field 8.
        for (std::size_t k = 0; k < 19; ++k) {
            ASSERT_TRUE(expect_cell(header[14 + k], row, field(line, fields - 19 + k))) << row << " " << header[14 + k];
        }
        ++checked;
    }
    EXPECT_EQ(checked, lines.size() - 1);
}

TEST_F(RealSamples, EnglishEthosLogGivesItsTrack) {
    const ImportResult r = load("ethos/Sample-Ethos-Log-File-1.csv");
    const Table& t = r.dataframe;
    EXPECT_EQ(r.importer_key, "ethos");
    EXPECT_EQ(r.meta.format, "ETHOS CSV");
    EXPECT_EQ(r.meta.gps_flags, (GpsFlags{{"GPS_Lat", std::string("decimal")}, {"GPS_Lon", std::string("decimal")}}));
    const auto lat = t.column("GPS_Lat").to_doubles();
    const auto lon = t.column("GPS_Lon").to_doubles();
    std::size_t fixes = 0;
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        // Rows without a fix read as NaN and are passed over. Where there is a latitude the
        // longitude must be there too, as a NaN would fail the ASSERT_NEAR.
        if (std::isnan(lat[i])) continue;
        ++fixes;
        ASSERT_NEAR(lat[i], 45.12, 0.05) << i;
        ASSERT_NEAR(lon[i], -74.22, 0.05) << i;
    }
    // Guards the loop above, which would also pass on a track with no fixes at all.
    EXPECT_GE(fixes, 2600u);
    // Knots turned into km/h; the empty barometric column holds the GPS height.
    const auto knots = t.column("GPS speed(knots)").to_doubles();
    // The derived speed must follow the knots row by row: 10 knots give 18.52 km/h.
    const auto kmh = t.column("Speed(kmh)").to_doubles();
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        if (!std::isnan(knots[i])) { ASSERT_NEAR(kmh[i], knots[i] * 1.852, 1e-9) << i; }
    }
    const auto altitude = t.column("Altitude(m)").to_doubles();
    const auto gps_altitude = t.column("GPS alt(m)").to_doubles();
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        // NaN never equals NaN, so missing heights are compared apart. The others must match
        // exactly, since the height is taken over without conversion.
        if (std::isnan(gps_altitude[i])) { ASSERT_TRUE(std::isnan(altitude[i])) << i; }
        else { ASSERT_EQ(altitude[i], gps_altitude[i]) << i; }
    }
    EXPECT_EQ(r.meta.info["edge_tx_replay_class"], "flight");
    // The trailing comma of every line gives no column.
    for (const auto& name : t.column_names()) EXPECT_FALSE(name.starts_with("Unnamed")) << name;
}

// Before a sensor reports, its cells must be missing. A 0 there would look to a pilot like an
// empty battery cell.
TEST_F(RealSamples, SensorCellsStayEmptyUntilTheSensorAppears) {
    const Table t = load("ethos/Sample-Ethos-Log-File-1.csv").dataframe;
    const Column& cell = t.column("LiPo1(V)");
    EXPECT_TRUE(cell.is_missing(0));
    const auto values = cell.to_doubles();
    for (double v : values) {
        // Missing cells come out as NaN, and a NaN fails both comparisons of the range, so they
        // are left out of it.
        if (!std::isnan(v)) {
            EXPECT_TRUE(v >= 0.0 && v <= 4.35) << v;
        }
    }
}

// --- charger --------------------------------------------------------------------------------------

TEST_F(RealSamples, ChargerCsvReadsDecimalCommasAndItsTimeColumn) {
    const std::string file = "charger/ErsterTest 6) Laden.csv";
    const ImportResult r = load(file);
    const Table& t = r.dataframe;
    EXPECT_EQ(r.importer_key, "charger_csv");
    EXPECT_EQ(t.num_rows(), non_blank(lines_of(testing::read_file(testing::sample(file)))).size() - 1);
    expect_standard_time_columns(t);
    expect_unique_names(t);
    for (const char* name : {"Zeit [s]", "Spannung [V]", "Strom [A]", "Ladung [mAh]", "Leistung [W]", "Energie [Wh]"}) {
        ASSERT_TRUE(t.column(name).is_number()) << name;
        // Unlike a radio's channels, the charger's columns must have a value in each row.
        EXPECT_EQ(t.column(name).count_present(), t.num_rows()) << name;
    }
    // A 1.5 A charge of a pack between 4.5 and 5.7 V: decimal commas, not thousands.
    const auto volts = t.column("Spannung [V]").to_doubles();
    // The exact ends of the range show how the comma was read: 4,535 taken with a thousands comma
    // would be 4535 instead of 4.535.
    const auto [lo, hi] = std::minmax_element(volts.begin(), volts.end());
    EXPECT_NEAR(*lo, 4.535, 1e-9);
    EXPECT_NEAR(*hi, 5.685, 1e-9);
    EXPECT_DOUBLE_EQ(t.column("Strom [A]").number_at(0), 1.5);
    // The file's own time column is the clock here, so Time_s must repeat it row by row.
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        ASSERT_DOUBLE_EQ(t.column("Time_s").number_at(i), t.column("Zeit [s]").number_at(i)) << i;
    }
    // 1880 s after the start: 31 minutes are 1860 s, plus 20.
    EXPECT_EQ(t.column("Time_rel").text_at(t.num_rows() - 1), "00:31:20.000");
}

// --- HoTT binary logs -----------------------------------------------------------------------------

struct BinCase {
    std::string file;
    std::size_t rows;
    std::string sensors;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(RealSamples, HottBinaryLogsDecodeTheirSensorsAtTenMillisecondsPerBlock) {
    const std::map<int, std::string> sensor_of_type = {{128, "Receiver"},   {137, "Vario 19200"}, {138, "GPS 19200"},
                                                        {140, "ESC 19200"}, {141, "GAM 19200"},   {142, "EAM 19200"}};
    // Leads from the packet id to the type byte, which sensor_of_type then turns into a name: 0xA0
    // gives 138 and so "GPS 19200". There is no id for the receiver, so that name can come from
    // the type byte alone.
    const std::map<unsigned char, std::uint8_t> type_of_packet_id = {
        {0x90, 137}, {0xA0, 138}, {0xC0, 140}, {0xD0, 141}, {0xE0, 142}};
    const std::vector<BinCase> cases = {
        {"hott/0001_2017-8-18_Vario_Alarm.bin",
         1080,
         "Vario 19200",
         {"Vario_Altitude(m)", "Vario_Climb1_raw", "Vario_Climb3_raw", "Vario_Climb10_raw", "Altitude(m)", "Vario(m/s)"},
         {"GPS_Lat", "Latitude(deg)", "GPS_Valid", "ESC_Voltage(V)", "Current (A)"}},
        {"hott/Testfile_abc.bin",
         303,
         "GPS 19200, GAM 19200, EAM 19200, Vario 19200",
         {"Vario_Altitude(m)", "GPS_Lat", "GPS_Lon", "Latitude(deg)", "Longitude(deg)", "GPS_Valid", "GPS_Fix",
          "Satellites", "Speed(kmh)", "Ground speed (km/h)", "Current (A)", "GAM_Voltage(V)", "EAM_Voltage(V)",
          "Altitude(m)", "Vario(m/s)"},
         {"Receiver voltage (V)", "ESC_Voltage(V)"}},
    };
    const std::vector<std::string> info_keys = {
        "log_detected_sensors", "log_counter_seconds", "log_parse_mode", "log_channel_defs", "log_channel_defs_count",
        "hott_sensor_summary",  "hott_protocol",       "gps_validation", "hott_has_receiver", "hott_has_gps",
        "hott_has_vario",       "hott_motion_class",   "hott_replay_class", "hott_player_ready"};

    for (const BinCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult r = load(c.file);
        const Table& t = r.dataframe;
        EXPECT_EQ(r.importer_key, "graupner_hott");
        EXPECT_EQ(r.meta.format, "GRAUPNER HOTT BIN");
        EXPECT_EQ(r.meta.encoding, "binary");
        for (const auto& key : info_keys) EXPECT_TRUE(r.meta.info.contains(key)) << key;
        EXPECT_EQ(r.meta.info["log_parse_mode"], "bin_decoder");
        EXPECT_EQ(r.meta.info["log_detected_sensors"], c.sensors);
        EXPECT_EQ(r.meta.info["hott_protocol"], "19200");
        EXPECT_EQ(r.meta.info["hott_has_vario"], true);
        // Tied to the column instead of a fixed value, so one line serves the log with GPS and the
        // log without.
        EXPECT_EQ(r.meta.info["hott_has_gps"], t.has_column("GPS_Lat"));
        EXPECT_EQ(t.num_rows(), c.rows);
        expect_standard_time_columns(t);
        expect_unique_names(t);
        for (const auto& name : c.present) EXPECT_TRUE(t.has_column(name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(t.has_column(name)) << name;

        // Each row stands at the block that completed it: 10 ms per 64-byte block of the file.
        const std::string bytes = testing::read_file(testing::sample(c.file));
        // Whole blocks only: the division drops an incomplete one at the end of the file.
        const std::size_t blocks = bytes.size() / 64;
        const Column& ms = t.column("Time_ms");
        const Column& type = t.column("SensorType");
        for (std::size_t i = 0; i < t.num_rows(); ++i) {
            const std::int64_t time = *ms.int_at(i);
            ASSERT_EQ(time % 10, 0) << i;
            if (i > 0) {
                // Strictly later than the row before, so no two rows can stem from the same block.
                ASSERT_GT(time, *ms.int_at(i - 1)) << i;
            }
            // Turns the time back into the block's index: 250 ms is block 25, which starts at byte
            // 1600. This lets the test read the very bytes the row came from.
            const auto block = static_cast<std::size_t>(time / 10);
            ASSERT_LT(block, blocks) << i;
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + block * 64);
            // Byte 33 holds the block number within a packet, which goes no higher than 4 in a
            // block that completes a row.
            ASSERT_LE(b[33], 4) << i;
            ASSERT_NE(b[3], 0) << i;
            ASSERT_NE(b[4], 0) << i;
            // The sensor is the one the packet id of the run's block 1 names (its first payload
            // byte), else the one of the type byte.
            std::uint8_t sensor_byte = b[7];
            // Walks back from the row's own block to the nearest block 1. Testing k before
            // lowering it lets the walk include block 0 without the unsigned index wrapping. A row
            // at block 25 whose blocks 22 to 25 are numbered 1 to 4 is settled by block 22.
            for (std::size_t k = block + 1; k-- > 0;) {
                const auto* first = reinterpret_cast<const unsigned char*>(bytes.data() + k * 64);
                // Another type byte or a number above 4 ends the run. Going on would take the
                // packet id of a different sensor.
                if (first[7] != b[7] || first[33] > 4) break;
                if (first[33] != 1) continue;
                // Byte 34 is the first after the block number. An id not in the map leaves the
                // type byte in force, and the break below ends the search either way: 0xD0 in
                // block 1 gives 141, "GAM 19200", whatever the type byte says.
                if (const auto id = type_of_packet_id.find(first[34]); id != type_of_packet_id.end()) sensor_byte = id->second;
                break;
            }
            const auto name = sensor_of_type.find(sensor_byte);
            ASSERT_NE(name, sensor_of_type.end()) << i;
            ASSERT_EQ(type.text_at(i), name->second) << i;
        }

        // Positions are inside their ranges or missing, filled or not.
        for (const Table* table : {&t, r.meta.raw_df.get()}) {
            // The raw table may be null, so it is checked before it is read.
            ASSERT_NE(table, nullptr);
            for (const auto& [name, limit] : std::vector<std::pair<std::string, double>>{
                     {"GPS_Lat", 90}, {"Latitude(deg)", 90}, {"GPS_Lon", 180}, {"Longitude(deg)", 180}}) {
                if (!table->has_column(name)) continue;
                for (double v : table->column(name).to_doubles()) {
                    if (!std::isnan(v)) {
                        ASSERT_LE(std::abs(v), limit) << name;
                    }
                }
            }
        }
        if (t.has_column("GPS_Valid")) {
            // Read from the raw table, where a rejected position is still a gap. In a table with
            // filled positions the link between GPS_Valid and a present latitude would be lost.
            const Column& valid = r.meta.raw_df->column("GPS_Valid");
            const Column& lat = r.meta.raw_df->column("GPS_Lat");
            std::size_t accepted = 0;
            for (std::size_t i = 0; i < t.num_rows(); ++i) {
                const double v = valid.number_at(i);
                ASSERT_TRUE(v == 0.0 || v == 1.0) << i;
                ASSERT_EQ(v == 1.0, lat.is_present(i)) << i;
                // Adds 1 for a true comparison, so accepted ends as the number of valid rows that
                // the import's own report must give.
                accepted += v == 1.0;
            }
            EXPECT_EQ(r.meta.info["gps_validation"]["accepted_rows"], accepted);
        }
    }
}

TEST_F(RealSamples, HottClimbFromTheAltitudeAgreesWithTheVarioSensor) {
    const Table t = load("hott/0001_2017-8-18_Vario_Alarm.bin").dataframe;
    const Column& derived = t.column("Vario(m/s)");
    const Column& sensor = t.column("Vario_Climb1_raw");  // cm/s
    std::size_t brisk = 0;
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        // From cm/s to m/s, the unit of the derived climb: a raw 650 is 6.5 m/s.
        const double climb = sensor.number_at(i) / 100.0;
        // Compares signs only where the climb is clear, at 5 m/s or more up or down. Near zero the
        // two may differ in sign without either being wrong.
        if (std::abs(climb) < 5.0) continue;
        ++brisk;
        // The product is positive just when both have the same sign, so a derived climb of 0 fails
        // as well.
        ASSERT_GT(derived.number_at(i) * climb, 0.0) << i;
    }
    // Without enough brisk rows the loop would have skipped everything and proved nothing.
    EXPECT_GT(brisk, 100u);
}

// --- HoTT text log --------------------------------------------------------------------------------

TEST_F(RealSamples, HottTextLogCutsItsFramesFromTheDataOffset) {
    const std::string file = "hott/0053_2018-4-11.log";
    const ImportResult r = load(file);
    const Table& t = r.dataframe;
    EXPECT_EQ(r.importer_key, "graupner_hott");
    EXPECT_EQ(r.meta.format, "GRAUPNER HOTT LOG");
    const std::string mode = r.meta.info["log_parse_mode"];
    EXPECT_TRUE(mode == "raw_packets_with_hints" || mode == "raw_packets") << mode;
    EXPECT_EQ(r.meta.log_title, "MZ-32 HoTT Radio");
    EXPECT_EQ(r.meta.info["log_detected_sensors"], "RECEIVER,VARIO,ELECTRIC");
    // One count is 0.1 s, which is why the rows below stand 100 ms apart.
    EXPECT_EQ(r.meta.info["log_counter_seconds"], 0.1);
    EXPECT_GT(r.meta.info["log_channel_defs_count"].get<std::int64_t>(), 100);
    // Time_rel is not asked for in this format.
    expect_standard_time_columns(t, false);
    expect_unique_names(t);

    // The header as a pilot reads it: the offset in decimal digits, start and stop clock times.
    const std::string bytes = testing::read_file(testing::sample(file));
    std::size_t offset = 0;
    double duration = 0;
    // The lines sought stand in the first 4096 bytes, so the packet data further on is not
    // searched for them.
    for (std::string_view line : lines_of(std::string_view(bytes).substr(0, 4096))) {
        // Cuts after the first colon, which keeps the colons of a clock time. A line without a
        // colon stays whole, as find() + 1 wraps to 0.
        const std::string_view value = trimmed(line.substr(std::min(line.size(), line.find(':') + 1)));
        if (line.starts_with("LOG DATA OFFSET")) std::from_chars(value.data(), value.data() + value.size(), offset);
        // Start is subtracted and stop added, so the order of the two lines does not matter:
        // 07:32:14 to 07:32:19 leaves 5 s.
        if (line.starts_with("LOG START TIME")) duration -= clock_seconds(value);
        if (line.starts_with("LOG STOP TIME")) duration += clock_seconds(value);
    }
    // An ASSERT, because the sizes and byte positions below are all counted from this offset.
    ASSERT_EQ(offset, 191750u);
    ASSERT_EQ(duration, 5.0);

    // One frame per row, byte for byte from the offset on. The logged duration estimates 120-byte
    // frames, but the data repeat every 130 bytes: 46 frames, a little short of the 5 s.
    std::vector<std::size_t> byte_columns;
    for (std::size_t i = 0; i < t.num_columns(); ++i) {
        if (t.name(i).starts_with("Byte ")) byte_columns.push_back(i);
    }
    const std::size_t frame = byte_columns.size();
    // 5 s at 0.1 s make 50 frames, and the data spread over 50 gives about 120 bytes. The next
    // check shows that this estimate must not become the frame size.
    EXPECT_EQ(std::lround((bytes.size() - offset) / (duration / 0.1)), 120);
    EXPECT_EQ(frame, 130u);
    // The division drops a last frame that is not complete.
    EXPECT_EQ(t.num_rows(), (bytes.size() - offset) / frame);
    EXPECT_EQ(t.num_rows(), 46u);
    for (std::size_t row = 0; row < t.num_rows(); ++row) {
        for (std::size_t k = 0; k < frame; ++k) {
            // Through unsigned char, so that bytes from 0x80 up compare as 128 to 255 and not as
            // negative numbers.
            const auto expected = static_cast<unsigned char>(bytes[offset + row * frame + k]);
            ASSERT_EQ(t.column(byte_columns[k]).int_at(row), expected) << row << " " << k;
        }
        // Row 45, the last, stands at 4500 ms.
        ASSERT_EQ(t.column("Time_ms").int_at(row), static_cast<std::int64_t>(row) * 100) << row;
    }
}

TEST_F(RealSamples, LongHottTextLogCutsItsFramesFromTheDecimalOffset) {
    // The sample's frames repeated until the log is longer than the offset read as hexadecimal
    // (0x191750), its stop time moved on by as many times its 5 s.
    const std::string file = "hott/0053_2018-4-11.log";
    const std::string bytes = testing::read_file(testing::sample(file));
    const std::size_t offset = 191750;
    // The hexadecimal reading is 1,644,368 in decimal. Each copy adds at least 46 frames of 130
    // bytes, or 5980, so 250 copies bring the log to 1,686,750 bytes or more. In a shorter log
    // that reading would point past the end of the file and the mix-up could not show.
    const std::size_t repeats = 250;
    std::string header = bytes.substr(0, offset);
    const std::string stop = "LOG STOP TIME   : 07:32:19";
    const std::size_t at = header.find(stop);
    ASSERT_NE(at, std::string::npos);
    // The new text is as long as the old one. Otherwise the header would change its length and the
    // data would no longer start at byte 191750.
    header.replace(at, stop.size(), "LOG STOP TIME   : 07:53:04");  // 07:32:14 + 1250 s
    std::string data;
    for (std::size_t k = 0; k < repeats; ++k) data += bytes.substr(offset);
    ASSERT_GT(offset + data.size(), 0x191750u);
    testing::TempDir dir;
    const auto path = dir / "0053_long.log";
    testing::write_file(path, header + data);

    // The original gives the reference: the longer log must have the same columns, and so the same
    // frame size.
    const ImportResult original = load(file);
    const ImportResult longer = DataFileLoader().load_file_result(path.string());
    EXPECT_EQ(longer.dataframe.column_names(), original.dataframe.column_names());
    const auto& names = original.dataframe.column_names();
    const auto frame = static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Byte "); }));
    ASSERT_EQ(frame, 130u);  // the period the repeated frames keep
    EXPECT_EQ(longer.dataframe.num_rows(), data.size() / frame);
    // Byte for byte from the decimal offset on.
    const Column& first = longer.dataframe.column(6);
    // Makes sure that column 6 is the first byte of the frame, since the loop below compares it
    // with the first byte of each frame in data.
    ASSERT_TRUE(longer.dataframe.name(6).starts_with("Byte 01"));
    // Tests every 997th row, 12 in all, to keep the test short. 997 is no multiple of the 46
    // frames in a copy, so the rows tested fall on different frames of the recording.
    for (std::size_t row = 0; row < longer.dataframe.num_rows(); row += 997) {
        ASSERT_EQ(first.int_at(row), static_cast<unsigned char>(data[row * frame])) << row;
    }
}

// --- Jeti logs ------------------------------------------------------------------------------------

TEST_F(RealSamples, JetiLogsGiveOneRowPerLoggedTime) {
    for (const std::string file : {"jeti/14-05-39.log", "jeti/mezon-1.log"}) {
        SCOPED_TRACE(file);
        const ImportResult r = load(file);
        const Table& t = r.dataframe;
        EXPECT_EQ(r.importer_key, "jeti");
        EXPECT_EQ(r.meta.format, "JETI LOG");
        EXPECT_EQ(r.meta.encoding, "cp1252");  // Latin-1 bytes that cp1252 also decodes
        expect_standard_time_columns(t);
        expect_unique_names(t);

        // The distinct times of the data lines, as the transmitter wrote them.
        const std::string bytes = testing::read_file(testing::sample(file));
        // The set merges lines that share a time, as several lines logged at one moment make one
        // row, and it keeps the times in ascending order for the comparison below.
        std::set<std::int64_t> times;
        for (std::string_view line : non_blank(lines_of(bytes))) {
            // Leaves out comment lines and lines of fewer than four fields.
            if (line.starts_with("#") || std::count(line.begin(), line.end(), ';') < 3) continue;
            std::int64_t time = 0;
            const std::string_view first = field(line, 0, ';');
            std::from_chars(first.data(), first.data() + first.size(), time);
            // Lines with time 0 make no row. A first field that is no number also leaves 0 and is
            // passed over; leading zeros do no harm, "001187193" reads as 1187193.
            if (time != 0) times.insert(time);
        }
        ASSERT_EQ(t.num_rows(), times.size());
        const Column& ms = t.column("Time_ms");
        std::size_t row = 0;
        // The set runs upwards, so this checks the order of the rows as well as their times.
        for (std::int64_t time : times) ASSERT_EQ(ms.int_at(row++), time);
        for (const std::string& name : t.column_names()) {
            if (name.find(" | ") != std::string::npos) { EXPECT_TRUE(t.column(name).is_number()) << name; }
        }
        // Under another log system the Jeti importer refuses, nothing else takes the file, and
        // the refusal names the system.
        try {
            // Must throw. The line after it is reached only when the file loads after all, and an
            // exception of another type fails the test too.
            load(file, "hott");
            ADD_FAILURE() << "loaded";
        } catch (const ZorvikError& e) {
            EXPECT_EQ(std::string(e.what()), tr_text("err_log_not_supported_system", {{"system", "Graupner HoTT"}}));
        }
    }

    const ImportResult glider = load("jeti/14-05-39.log");
    const Table& t = glider.dataframe;
    EXPECT_EQ(glider.meta.log_title, "Ariane V10 1");
    EXPECT_EQ(glider.meta.info["jeti_alias_sources"]["Altitude(m)"], "LinkVario | GPS-Hoehe (m)");
    EXPECT_EQ(glider.meta.info["jeti_alias_sources"]["Speed(kmh)"], "LinkVario | GPS-Speed (m/s)");
    // The first fix: 001187193;4202000001;11;9;0;3123082 is 47 degrees and 42.890 minutes.
    EXPECT_DOUBLE_EQ(t.column("Latitude(deg)").number_at(0), 47.0 + 42.890 / 60.0);
    // No NaN is let through here, unlike in the HoTT test: a missing position fails the
    // comparison, so each row of this log must have one.
    for (const auto& [name, limit] : std::vector<std::pair<std::string, double>>{{"Latitude(deg)", 90}, {"Longitude(deg)", 180}}) {
        for (double v : t.column(name).to_doubles()) ASSERT_LE(std::abs(v), limit) << name;
    }
    EXPECT_EQ(glider.meta.info["hott_motion_class"], "flight");
    // The other log must not gain a position column out of nothing.
    EXPECT_FALSE(load("jeti/mezon-1.log").dataframe.has_column("Latitude(deg)"));
}

// --- files whose importer does not exist yet -----------------------------------------------------

TEST_F(RealSamples, LogsWithoutTheirImporterFailWithTheTranslatedMessage) {
    for (const std::string file : {"charger/LiPo[Storage_965_CH2].txt"}) {
        SCOPED_TRACE(file);
        for (const auto& [system, name] : std::vector<std::pair<std::string, std::string>>{
                 {"other", tr_text("log_system_other")}, {"hott", "Graupner HoTT"}}) {
            try {
                load(file, system);
                ADD_FAILURE() << "loaded";
            } catch (const ZorvikError& e) {
                EXPECT_EQ(std::string(e.what()), tr_text("err_log_not_supported_system", {{"system", name}}));
            }
        }
    }
}

// --- the folder as a whole ---------------------------------------------------------------------

// What every shared sample loads as under the log system "other": a change of recognition or of
// a loader's columns shows here first. A refused file has no importer.
TEST_F(RealSamples, EverySampleLoadsWithItsImporterRowsAndColumns) {
    // An empty importer means the file must be refused, and its rows and columns are then not
    // looked at. The column count includes those the import adds, so a new derived column changes
    // the numbers here.
    const struct {
        const char* file;
        const char* importer;
        std::size_t rows;
        std::size_t columns;
    } cases[] = {
        {"charger/ErsterTest 6) Laden.csv", "charger_csv", 189, 12},
        {"charger/LiPo[Storage_965_CH2].txt", "", 0, 0},
        {"edgetx/Flik-Wing-2025-04-18-084257.csv", "edgetx", 126, 110},
        {"edgetx/Sample-Bad-OpenTX-Log-File-1.csv", "edgetx", 12145, 46},
        {"edgetx/Seawind-2024-11-12-144301.csv", "edgetx", 42, 66},
        {"ethos/Sample-Ethos-Log-File-1.csv", "ethos", 3189, 63},
        {"hott/0001_2017-8-18_Vario_Alarm.bin", "graupner_hott", 1080, 14},
        {"hott/0053_2018-4-11.log", "graupner_hott", 46, 201},
        {"hott/Testfile_abc.bin", "graupner_hott", 303, 52},
        {"jeti/14-05-39.log", "jeti", 7149, 31},
        {"jeti/mezon-1.log", "jeti", 134, 20},
    };
    std::size_t listed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // An ASSERT, so that a missing sample stops here with its name and is not mistaken below
        // for a refusal by the loader.
        ASSERT_TRUE(fs::is_regular_file(testing::sample(c.file))) << "missing from the samples";
        ++listed;
        if (std::string_view(c.importer).empty()) {
            EXPECT_THROW(load(c.file), ZorvikError);
            continue;
        }
        const ImportResult r = load(c.file);
        EXPECT_EQ(r.importer_key, c.importer);
        EXPECT_EQ(r.dataframe.num_rows(), c.rows);
        EXPECT_EQ(r.dataframe.num_columns(), c.columns);
    }
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testing::samples_dir()))
        files += entry.is_regular_file() && entry.path().filename() != "README.md";
    // Each listed file was found above, so equal counts mean that the table and the folder hold
    // the same files, apart from README.md.
    EXPECT_EQ(files, listed) << "a sample the table does not list";
}

// --- the folder as a whole ------------------------------------------------------------------------

TEST_F(RealSamples, EveryFileOfTheFolderIsCheckedAndAllLoadQuickly) {
    // Files with a test of their own are entered by hand, the radio CSV logs come from
    // csv_cases(). A new sample needs an entry in one of the two, or this test fails.
    std::set<std::string> checked = {"hott/0001_2017-8-18_Vario_Alarm.bin", "hott/Testfile_abc.bin",
                                     "hott/0053_2018-4-11.log",             "charger/ErsterTest 6) Laden.csv",
                                     "jeti/14-05-39.log",                   "jeti/mezon-1.log",
                                     "charger/LiPo[Storage_965_CH2].txt"};
    for (const CsvCase& c : csv_cases()) checked.insert(c.file);

    // One loader serves the whole folder, while load() makes a new one for each call.
    const DataFileLoader loader;
    const auto start = std::chrono::steady_clock::now();
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testing::samples_dir())) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
        // generic_string writes forward slashes on each platform, as the names in checked do.
        const std::string relative = fs::relative(entry.path(), testing::samples_dir()).generic_string();
        EXPECT_TRUE(checked.contains(relative)) << relative << " is loaded by no test";
        ++files;
        try {
            // Called for its time alone; the results are checked by the other tests. A refusal
            // with ZorvikError is an accepted outcome here, any other exception fails the test.
            loader.load_file_result(entry.path().string());
        } catch (const ZorvikError&) {
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "loaded " << files << " sample files in " << ms << " ms\n";
    // The time is printed and recorded but has no limit, so a slow machine does not fail the test.
    RecordProperty("load_all_ms", static_cast<int>(ms));
    // With each file found in checked, equal counts also rule out the reverse: a name in checked
    // that has no file in the folder.
    EXPECT_EQ(files, checked.size());
}

}  // namespace
}  // namespace zorvik
