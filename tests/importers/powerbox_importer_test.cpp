/*
 * Builds small PowerBox logs as text and checks how the loader turns them into a table plus import
 * metadata. The first tests call single rules of the loader directly; the later ones feed whole
 * logs through the in-memory entry point, and the last group goes through real files, flight
 * groups and archives. PowerBoxLog collects the lines in call order, and that order matters
 * because time marks set the clock for the data lines after them. Expected texts depend on the
 * process-wide language, so the fixture sets English before a test and German after it.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "hott_fixtures.hpp"
#include "importers/import_manager.hpp"
#include "importers/powerbox_importer.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using Loader = PowerBoxLoader;
using testing::TempDir;
using testing::write_file;
using testing::write_zip;

constexpr std::int64_t BASE = 0x65000000;  // 2023-09-12 06:06:56 UTC

// Lines of a PowerBox log.
struct PowerBoxLog {
    // Kept in call order and without line ends; text() adds those. The builder methods return the
    // object itself, so a log can be written as one chain that reads like the file.
    std::vector<std::string> lines;

    PowerBoxLog& line(std::string text) {
        lines.push_back(std::move(text));
        return *this;
    }
    PowerBoxLog& meta(const std::string& key, const std::string& value) { return line("#" + key + "=" + value); }
    // Rows "id;channel;sensor;channel name;unit;decimals".
    PowerBoxLog& sensors(const std::vector<std::string>& rows) {
        // The rows are framed by a start and an end mark, so data lines added later are not read
        // as definitions. A log may call this late or not at all.
        line("#SensorsTable");
        for (const auto& row : rows) line(row);
        return line("#EndSensorsTable");
    }
    // Writes the seconds as upper-case hexadecimal without padding, so BASE becomes
    // "#Time=0x65000000". Data lines carry hundredths only and need such a mark before them to get
    // a full time.
    PowerBoxLog& time(std::int64_t seconds) { return line(fmt::format("#Time=0x{:X}", seconds)); }
    // Fields are hundredths, sensor, block, packet type, then the payload slots. For example
    // data(0, "040", 8, 1, {"0x0001", "", "OK"}) gives ":00;040;08;1;0x0001;;OK". An empty string
    // keeps its place as an empty slot, so the slots after it do not move.
    PowerBoxLog& data(int subsecond, const std::string& sensor, int block, int type,
                      const std::vector<std::string>& payload) {
        std::string text = fmt::format(":{:02};{};{:02};{}", subsecond, sensor, block, type);
        for (const auto& value : payload) text += ";" + value;
        return line(text);
    }
    std::string text() const {
        std::string out;
        // Windows line ends, so tests built this way also check that no carriage return sticks to
        // the last payload value.
        for (const auto& l : lines) out += l + "\r\n";
        return out;
    }
};

using testing::failure_of;

// Skips the file system: one source with its name, its already decoded text and an encoding label.
// The name is reused as the source label.
std::pair<Table, ImportMeta> load_text(const std::string& text, const std::string& name = "flight.log") {
    return Loader::_load_sources({{name, text, "utf-8-sig"}}, name);
}

// The info map holds JSON values, so a list of names has to be turned into a JSON array before it
// can be compared with an entry.
nlohmann::ordered_json list(const std::vector<std::string>& names) { return nlohmann::ordered_json(names); }

// Makes expected times readable as small offsets from BASE. The row must have a time, because the
// optional is dereferenced without a check.
std::int64_t ms_after_base(const Table& t, std::size_t row) { return *t.column("Time_ms").int_at(row) - BASE * 1000; }

class PowerBox : public ::testing::Test {
protected:
    // Placeholder names such as "Value" and texts such as the fill mode follow the current
    // language, so the expectations need a fixed one.
    void SetUp() override { set_current_language("en"); }
    // The language is global state; setting it back to German keeps the next test from starting in
    // English.
    void TearDown() override { set_current_language("de"); }
};

// ---- small rules --------------------------------------------------------------------------------

TEST(PowerBoxRules, HexValuesAreTwosComplementOfTheirDigits) {
    // The smallest 64-bit value has only its top bit set, which is exactly what sixteen digits
    // starting with 8 decode to.
    const std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    // The number of digits sets the width, so leading zeros change the result: "0xFF" is 8 bits
    // with the sign bit set, -1, while "0x00FF" is 16 bits and 255. One digit is 4 bits, hence
    // "0x8" is -8. The prefix is optional and blanks around the value are ignored, but a sign, a
    // bare prefix or a foreign letter gives no value.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"0xFFFE", -2},          {"0x7FFF", 32767},   {"0xFF", -1},           {"0x00FF", 255},
        {" 0X0a ", 10},          {"FF", -1},          {"0x8", -8},            {"0x8000000000000000", min64},
        {"0xFFFFFFFFFFFFFFFFFE", -2},  // sign digits beyond 64 bits
        {"0x0000000000000000FF", 255},
        {"0x10000000000000000", std::nullopt},  // needs 65 bits
        {"", std::nullopt},      {"0x", std::nullopt}, {"0xG1", std::nullopt}, {"-0x1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Loader::_decode_hex_signed(text), expected) << text;
}

TEST(PowerBoxRules, GpsFlagComesFromTheChannelNameOfDecimals255) {
    // 0 stands for latitude and 1 for longitude. Short forms count only as whole words, so "Platz"
    // and "Lateral" give nothing although they contain "lat". When both appear, as in "Longitude
    // lat", longitude wins. Umlauts must match in either case, and any decimals value other than
    // 255 gives no flag whatever the name is.
    const std::vector<std::tuple<std::string, std::int64_t, std::optional<std::int64_t>>> cases = {
        {"Breitengrad", 255, 0},   {"Längengrad", 255, 1},     {"LÄNGENGR.", 255, 1}, {"Langengrad", 255, 1},
        {"GPS Longitude", 255, 1}, {"Latitude", 255, 0},       {"GPS-Lon", 255, 1},   {"Pos long", 255, 1},
        {"lat", 255, 0},           {"Longitude lat", 255, 1},  {"Platz", 255, std::nullopt},
        {"Lateral", 255, std::nullopt}, {"Breitengrad", 2, std::nullopt}, {"Breitengrad", 0, std::nullopt},
    };
    for (const auto& [name, decimals, expected] : cases)
        EXPECT_EQ(Loader::_derive_powerbox_gps_flag(name, decimals), expected) << name << " " << decimals;
}

TEST(PowerBoxRules, ColumnNamesLeaveOutEmptyAndDashUnits) {
    // These tests run without the fixture, so this one chooses its languages itself and ends on
    // German, the same state the fixture leaves behind.
    set_current_language("en");
    EXPECT_EQ(Loader::_build_column_name("GPS", "Speed", "km/h"), "GPS | Speed (km/h)");
    // The explicit length keeps the trailing NUL in the string; built from the plain literal it
    // would stop before it. Both the blank in front and the NUL behind must be trimmed off.
    EXPECT_EQ(Loader::_build_column_name(std::string(" GPS\0", 5), "Speed", "-"), "GPS | Speed");
    EXPECT_EQ(Loader::_build_column_name("GPS", "Speed", "---"), "GPS | Speed");
    // A blank channel name counts as empty, so both placeholders appear. Only the channel
    // placeholder differs between the two languages.
    EXPECT_EQ(Loader::_build_column_name("", " ", ""), "Sensor | Value");
    set_current_language("de");
    EXPECT_EQ(Loader::_build_column_name("", "", "V"), "Sensor | Wert (V)");
}

TEST(PowerBoxRules, FlightGroupNamesAndSourceOrder) {
    struct Case {
        std::string name;
        std::optional<Loader::GroupMemberInfo> info;
    };
    // A group name is prefix, part number and tail. Directories are dropped, the prefix keeps its
    // case, and the tail is lower-cased and loses a ".txt" that follows ".log", so "X.log" and
    // "X.log.txt" forms can belong together. With several numbers the last one before "_Tele" is
    // the part: "a_1_Tele_2_Tele.log" is part 2 of "a_1_Tele_".
    const std::vector<Case> cases = {
        {"Flight_7_1_Tele.log", Loader::GroupMemberInfo{"Flight_7_", 1, "_tele.log"}},
        {"flight_7_2_Tele.log.txt", Loader::GroupMemberInfo{"flight_7_", 2, "_tele.log"}},
        {"dir/X_10_TELE.LOG", Loader::GroupMemberInfo{"X_", 10, "_tele.log"}},
        {"a_1_Tele_2_Tele.log", Loader::GroupMemberInfo{"a_1_Tele_", 2, "_tele.log"}},
        {"_3_Tele.bak.txt", Loader::GroupMemberInfo{"_", 3, "_tele.bak.txt"}},
        {"a_1_Tele", std::nullopt},
        {"a_1_Tele..log", std::nullopt},
        {"a_1_Tele.log.", std::nullopt},
        {"a_Tele.log", std::nullopt},
        {"a_1_Telemetry.log", std::nullopt},
        {"a1_Tele.log", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = Loader::_group_member_info(c.name);
        // Stops at a mismatch, so that after this line either both sides hold a value or neither
        // does and the field comparisons below cannot read an empty optional.
        ASSERT_EQ(info.has_value(), c.info.has_value());
        if (!info) continue;
        EXPECT_EQ(info->prefix, c.info->prefix);
        EXPECT_EQ(info->part, c.info->part);
        EXPECT_EQ(info->tail, c.info->tail);
    }
    // Parts by number, not by text; other names after every group of the same letters.
    EXPECT_LT(Loader::_source_sort_key("X_2_Tele.log"), Loader::_source_sort_key("x_10_Tele.log"));
    // A name outside the group pattern gets its lower-cased file name, a very large part number
    // and an empty tail. The folder inside an archive plays no part, as the next line shows.
    EXPECT_EQ(Loader::_source_sort_key("notes.txt"), Loader::SourceSortKey("notes.txt", 1'000'000'000, ""));
    EXPECT_EQ(Loader::_source_sort_key("zip/Notes.TXT"), Loader::SourceSortKey("notes.txt", 1'000'000'000, ""));
}

TEST(PowerBoxRules, RecognitionNeedsAScoreOfEight) {
    const std::string data = ":00;040;08;1;0x0001;0x0002";
    struct Case {
        std::string text;
        bool expected;
    };
    // Each data line adds 2 and a time mark adds 4, so a mark with two data lines just reaches 8,
    // while one data line plus a model entry stops at 7. Four data lines are enough with no mark
    // at all. With "#TIME" the mark's 4 points are lost and only 4 remain.
    const std::vector<Case> cases = {
        {"", false},
        {"\r\n  \r\n", false},
        {"#Time=0x65000000\n" + data + "\n" + data + "\n", true},                // 4 + 2 + 2
        {"#Time=0x65000000\n" + data + "\n#Model=Extra\n", false},              // 4 + 2 + 1
        {"#SensorsTable\n040;08;GPS;Lat;;255\n#Model=X\n#PilotName=Y\n", true},  // 5 + 2 + 1
        {"#SensorsTable\n040;08;GPS;;;255\n#Model=X\n", false},                  // empty names do not count
        {"#TIME=0x65000000\n" + data + "\n" + data + "\n", false},              // the mark's spelling counts
        {":12;040;08;1;OK\n:12;040;08;1;OK\n:12;040;08;1;OK\n:12;040;08;1;OK\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Loader::_looks_like_powerbox_text(c.text), c.expected) << c.text;

    // Only the first 160 non-empty lines are scored.
    std::string late = "#Time=0x65000000\n";
    // The mark and 159 filler lines use up the limit of 160, so the two data lines appended below
    // are numbers 161 and 162 and the score stays at 4. The blank lines between show that empty
    // lines do not use up the limit; put first, the same data lines count.
    for (int i = 0; i < 159; ++i) late += "x\n\n";
    EXPECT_FALSE(Loader::_looks_like_powerbox_text(late + data + "\n" + data + "\n"));
    EXPECT_TRUE(Loader::_looks_like_powerbox_text("#Time=0x65000000\n" + data + "\n" + data + "\n" + late));
}

// ---- decoding -----------------------------------------------------------------------------------

TEST_F(PowerBox, HundredthsThatGoDownWrapIntoTheNextSecond) {
    PowerBoxLog log;
    // The clock starts at the mark. From 98 to 99 it stays in that second, then 0 is less than 99
    // and moves it to the next one, giving 1000 ms. The following 0 is not smaller, so sensor 041
    // joins that row, and 50 gives 1500 ms. A new mark forgets the last hundredths, so 20 after 50
    // is plain 10200 ms.
    log.data(10, "040", 8, 1, {"0x0001"})  // before any time mark: ignored
        .time(BASE)
        .data(98, "040", 8, 1, {"0x0001"})
        .data(99, "040", 8, 1, {"0x0002"})
        .data(0, "040", 8, 1, {"0x0003"})
        .data(0, "041", 8, 1, {"0x0004"})  // same time: same row
        .data(50, "040", 8, 1, {"0x0005"})
        .time(BASE + 10)
        .data(20, "040", 8, 1, {"0x0006"});  // smaller after a new mark: no extra second
    const auto [t, meta] = load_text(log.text());
    ASSERT_EQ(t.num_rows(), 5u);
    const std::vector<std::int64_t> expected = {980, 990, 1000, 1500, 10200};
    for (std::size_t r = 0; r < expected.size(); ++r) {
        EXPECT_EQ(ms_after_base(t, r), expected[r]) << r;
        // Exact comparison works here because the expected value uses a single division of whole
        // milliseconds. Adding seconds and fractions separately could differ in the last bit.
        EXPECT_EQ(t.column("Time_s").number_at(r), static_cast<double>(BASE * 1000 + expected[r]) / 1000.0);
        // Relative times count from the first row, not from the time mark, so the 980 ms of that
        // row are taken off.
        EXPECT_EQ(t.column("Time_from_start_ms").int_at(r), expected[r] - 980);
        EXPECT_EQ(t.column("SampleIndex").int_at(r), static_cast<std::int64_t>(r) + 1);
    }
    EXPECT_EQ(t.column("Time_from_start_s").number_at(4), 9.22);
    EXPECT_EQ(t.column("Time_rel").text_at(4), "00:00:09.220");
    // Sensor 041 first reports in the third row, so its column has gaps before that and is read as
    // a floating-point number; sensor 040 has a value in every row and can be read as an integer.
    EXPECT_EQ(t.column("PB 041 | 08/0").number_at(2), 4.0);
    EXPECT_EQ(t.column("PB 040 | 08/0").int_at(2), 3);
}

TEST_F(PowerBox, DateTimeIsTheLocalWallClockOfTheInstant) {
    const char* old = std::getenv("TZ");
    // Copied before the variable is changed, since the pointer from getenv may no longer be valid
    // after setenv. An unset variable is remembered as such, so it can be removed again instead of
    // being left empty.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // In this notation the sign is reversed: "-02" means two hours ahead of UTC. That turns
    // 06:06:56 into 08:06:56 for the first row; the second row wraps from 98 to 3 hundredths and
    // lands at 08:06:57.030.
    setenv("TZ", "XYZ-02", 1);  // two hours east of UTC, no daylight saving
    tzset();
    PowerBoxLog log;
    log.time(BASE).data(98, "040", 8, 1, {"0x0001"}).data(3, "040", 8, 1, {"0x0001"});
    const auto [t, meta] = load_text(log.text());
    // Restored before the first assertion, because a failed ASSERT leaves the test at once and
    // would let the foreign zone leak into later tests. It also shows that the column holds a
    // finished wall-clock time, not one converted on reading.
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ASSERT_TRUE(t.column("DateTime").is_datetime());
    EXPECT_EQ(t.column("DateTime").int_at(0), to_micros(CivilDateTime{{2023, 9, 12}, 8, 6, 56, 980'000}));
    EXPECT_EQ(t.column("DateTime").int_at(1), to_micros(CivilDateTime{{2023, 9, 12}, 8, 6, 57, 30'000}));
}

TEST_F(PowerBox, ChannelsAreScaledNamedAndFlaggedByTheSensorTable) {
    PowerBoxLog log;
    log.meta("Model", "Extra 330@Folder")
        .meta("PilotName", "Ann")
        .sensors({"040;08;GPS;Breitengrad;;255", "040;09;GPS;Laengengrad;°;255", "040;10;GPS;Speed;km/h;2",
                  "040;11;GPS;Odd;x;150", "040;12;;;-;", "041;08;PBR;Volt;V;1", "041;08;PBR;Voltage;V;2"})
        .time(BASE)
        .data(0, "040", 8, 1, {"0x02E8F0A4", "0x00797F24", "0x0FA0", "0x0010", "0x0005", "0x0006"})
        .data(0, "041", 8, 1, {"0x01F4"})
        .data(0, "042", 8, 1, {"0x0001"});
    const auto [t, meta] = load_text(log.text());
    // Coordinates with decimals 255 keep their raw whole number; the flag in the metadata tells
    // later code which axis it is.
    EXPECT_EQ(t.column("GPS | Breitengrad").number_at(0), 48820388.0);
    EXPECT_EQ(t.column("GPS | Laengengrad (°)").number_at(0), 7962404.0);
    EXPECT_EQ(t.column("GPS | Speed (km/h)").number_at(0), 40.0);
    EXPECT_EQ(t.column("GPS | Odd (x)").number_at(0), 16.0);     // decimals 150: unscaled
    EXPECT_EQ(t.column("PB 040 | Ch12").number_at(0), 5.0);      // empty names, unit "-"
    EXPECT_EQ(t.column("PB 040 | 08/5").number_at(0), 6.0);      // slot without a definition
    // 0x01F4 is 500, and the two decimals of the later row give 5.0. The replaced row would have
    // given 50.0.
    EXPECT_EQ(t.column("PBR | Voltage (V)").number_at(0), 5.0);  // the later row replaces the earlier
    EXPECT_FALSE(t.has_column("PBR | Volt (V)"));
    EXPECT_EQ(t.column("PB 042 | 08/0").number_at(0), 1.0);

    ASSERT_TRUE(meta.gps_flags);
    ASSERT_EQ(meta.gps_flags->size(), 2u);
    EXPECT_EQ(meta.gps_flags->at(0), (std::pair<std::string, GpsFlag>{"GPS | Breitengrad", std::int64_t{0}}));
    EXPECT_EQ(meta.gps_flags->at(1), (std::pair<std::string, GpsFlag>{"GPS | Laengengrad (°)", std::int64_t{1}}));
    // The title is the part before "@". The part behind it is not used as the model folder, which
    // stays "-" further down.
    EXPECT_EQ(meta.log_title, "Extra 330");
    // Devices are taken from the definitions, not from the data: "PB 040" is there because of the
    // row without a sensor name, while sensor 042, which only sends data, is absent.
    EXPECT_EQ(meta.log_devices, (std::vector<std::string>{"GPS", "PB 040", "PBR"}));
    EXPECT_EQ(meta.info.at("log_device_count"), 3);
    EXPECT_EQ(meta.log_definition_count, 6);
    EXPECT_EQ(meta.powerbox_sensor_aliases,
              (std::vector<std::pair<std::string, std::string>>{{"PB 040", "GPS"}, {"PB 041", "PBR"}}));
    EXPECT_EQ(meta.info.at("powerbox_pilot_name"), "Ann");
    EXPECT_EQ(meta.info.at("powerbox_model_folder"), "-");
    EXPECT_EQ(meta.powerbox_sensor_table_found, true);
    EXPECT_EQ(meta.powerbox_missing_sensor_table, false);
    EXPECT_EQ(meta.powerbox_sensor_table_source, "flight.log");
}

TEST_F(PowerBox, TypeTwoPacketsPutTheirUpperChannelsInShuffledSlots) {
    const std::vector<std::string> slots = {"0x00", "0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07"};
    // Only channels 12 and 13 are defined, which lets the test tell defined upper channels from
    // slots that fall back to their own position.
    Loader::Definitions defs;
    defs[{"040", 12}] = {};
    defs[{"040", 13}] = {};
    const auto pairs = Loader::_iter_numeric_channel_payload_pairs(slots, 8, 2, "040", defs);
    // The first four slots go straight to channels 8 to 11. Defined channel 12 reads slot 5 and 13
    // reads slot 6. Of the slots left over, 7 falls back to its own channel 15, but slot 4 would
    // be channel 12, which is already filled, so "0x04" does not appear.
    const std::vector<std::pair<std::int64_t, std::string_view>> expected = {
        {8, "0x00"}, {9, "0x01"}, {10, "0x02"}, {11, "0x03"}, {12, "0x05"}, {13, "0x06"}, {15, "0x07"}};
    EXPECT_EQ(pairs, expected);

    // Other packet types keep the slot order; empty slots and those past the eighth give nothing.
    const std::vector<std::string> sparse = {"", "0x01", "0x02", "0x03", "", "0x05", "0x06", "0x07", "0x08"};
    const auto plain = Loader::_iter_numeric_channel_payload_pairs(sparse, 8, 1, "040", defs);
    // The empty slot 0 still comes through as a pair with empty text, while the empty slot 4 is
    // left out and channel 12 is absent. The ninth value is dropped.
    const std::vector<std::pair<std::int64_t, std::string_view>> in_order = {
        {8, ""}, {9, "0x01"}, {10, "0x02"}, {11, "0x03"}, {13, "0x05"}, {14, "0x06"}, {15, "0x07"}};
    EXPECT_EQ(plain, in_order);

    // A defined channel finds no hexadecimal slot: skipped; slot 4 falls back to its own channel.
    const std::vector<std::string> short_line = {"0x00", "0x01", "0x02", "0x03", "0x04"};
    const auto few = Loader::_iter_numeric_channel_payload_pairs(short_line, 8, 2, "040", defs);
    const std::vector<std::pair<std::int64_t, std::string_view>> fallback = {
        {8, "0x00"}, {9, "0x01"}, {10, "0x02"}, {11, "0x03"}, {12, "0x04"}};
    EXPECT_EQ(few, fallback);
}

TEST_F(PowerBox, StatusLinesFillTheirColumnAndTheEventColumn) {
    PowerBoxLog log;
    log.sensors({"040;08;GPS;Lat;;255", "050;04;Core;State;;0"})
        .time(BASE)
        .data(0, "040", 12, 1, {"0x0001", "OK"})
        .data(0, "040", 12, 1, {"Fix", "", "3D"})
        .data(0, "050", 4, 1, {"Armed"})
        .data(10, "040", 8, 1, {"0x0007"})
        .data(20, "060", 3, 1, {"Lost"});
    const auto [t, meta] = load_text(log.text());
    ASSERT_EQ(t.num_rows(), 3u);
    EXPECT_FALSE(t.has_column("PB 040 | 12/0"));  // the status line's hexadecimal value is not stored
    // Texts of the same column and row are joined with " | ", and the empty slot leaves no gap.
    // Block 12 has no definition, so the name is generic even though sensor 040 is known as GPS
    // elsewhere.
    EXPECT_EQ(t.column("PB 040 | Status 12").text_at(0), "OK | Fix | 3D");
    // A status line of a defined block start uses its definition's names, without the unit.
    EXPECT_EQ(t.column("Core | State").text_at(0), "Armed");
    EXPECT_EQ(t.column("PB 060 | Status 03").text_at(2), "Lost");
    // Each status line adds its column name and its texts, in file order. Row 1 holds numbers only
    // and has no event.
    EXPECT_EQ(t.column("Event").text_at(0),
              "PB 040 | Status 12: OK | PB 040 | Status 12: Fix | 3D | Core | State: Armed");
    EXPECT_FALSE(t.column("Event").text_at(1).has_value());
    EXPECT_EQ(t.column("GPS | Lat").number_at(1), 7.0);
    // Counts status lines, not filled cells: three of the four fall into the first row.
    EXPECT_EQ(meta.log_event_count, 4);
    // The event column comes right after the seven time and index columns and before the
    // measurements.
    EXPECT_EQ(t.column_names()[7], "Event");
}

TEST_F(PowerBox, StatusAndNumbersUnderOneNameShareATextColumn) {
    PowerBoxLog log;
    log.sensors({"040;08;GPS;Lat;;0"})
        .time(BASE)
        .data(0, "040", 8, 1, {"0x0001", "OK"})   // status of block 8 -> "GPS | Lat"
        .data(10, "040", 8, 1, {"0x0007"});        // number of channel 8 -> "GPS | Lat"
    const auto [t, meta] = load_text(log.text());
    const Column& column = t.column("GPS | Lat");
    ASSERT_TRUE(column.is_text());
    EXPECT_EQ(column.text_at(0), "OK");
    EXPECT_EQ(column.text_at(1), "7");
}

TEST_F(PowerBox, MeasurementsAreCarriedForwardAndTheUnfilledCopyKept) {
    PowerBoxLog log;
    log.sensors({"040;08;GPS;Alt;m;1", "041;08;Rx;Volt;V;0"})
        .time(BASE)
        .data(0, "040", 8, 1, {"0x0010"})
        .data(0, "041", 8, 1, {"0x0005"})
        .data(10, "041", 8, 1, {"0x0006", "", "", "0x0009"})
        .data(20, "040", 8, 1, {"0x0020"})
        .data(20, "041", 8, 1, {"0x0007"})
        .data(30, "041", 8, 1, {"Warn"});
    const auto [t, meta] = load_text(log.text());
    EXPECT_EQ(t.column_names(),
              (std::vector<std::string>{"DateTime", "Time_ms", "Time_s", "Time_from_start_ms", "Time_from_start_s",
                                        "Time_rel", "SampleIndex", "Event", "GPS | Alt (m)", "Rx | Volt (V)",
                                        "PB 041 | 08/3", "Rx | Volt"}));
    const std::vector<double> alt = t.column("GPS | Alt (m)").to_doubles();
    // 0x0010 is 16 and one decimal makes it 1.6; 0x0020 becomes 3.2. Rows 1 and 3 have no altitude
    // of their own and repeat the last one.
    EXPECT_EQ(alt, (std::vector<double>{1.6, 1.6, 3.2, 3.2}));
    const std::vector<double> volt = t.column("Rx | Volt (V)").to_doubles();
    EXPECT_EQ(volt, (std::vector<double>{5, 6, 7, 7}));
    // Filling runs forward only, so rows before the first value stay missing.
    EXPECT_TRUE(t.column("PB 041 | 08/3").is_missing(0));
    EXPECT_EQ(t.column("PB 041 | 08/3").number_at(3), 9.0);
    EXPECT_FALSE(t.column("Rx | Volt").text_at(0).has_value());  // status texts are not filled
    EXPECT_EQ(t.column("Rx | Volt").text_at(3), "Warn");

    ASSERT_TRUE(meta.raw_df);
    const Table& raw = *meta.raw_df;
    // Same columns in the same order, so both tables can be used with the same names; only the
    // gaps differ. Measured values such as the 3.2 are already scaled in the unfilled copy.
    EXPECT_EQ(raw.column_names(), t.column_names());
    EXPECT_TRUE(raw.column("GPS | Alt (m)").is_missing(1));
    EXPECT_TRUE(raw.column("Rx | Volt (V)").is_missing(3));
    EXPECT_EQ(raw.column("GPS | Alt (m)").number_at(2), 3.2);
    EXPECT_EQ(meta.info.at("log_fill_mode"), "Values carried forward until the next update");
}

TEST_F(PowerBox, ALogWithoutSensorTableLoadsWithGenericNames) {
    PowerBoxLog log;
    // Type 2 lines with two slots use only the lower channels, so the shuffled order plays no part
    // here.
    log.time(BASE).data(0, "040", 8, 2, {"0x0001", "0x0002"}).data(10, "040", 8, 2, {"0x0003", "0x0004"});
    const auto [t, meta] = load_text(log.text());
    EXPECT_TRUE(t.has_column("PB 040 | 08/0"));
    EXPECT_TRUE(t.column("PB 040 | 08/1").is_int());  // present in every row
    EXPECT_EQ(meta.powerbox_missing_sensor_table, true);
    EXPECT_EQ(meta.powerbox_sensor_table_found, false);
    EXPECT_EQ(meta.powerbox_sensor_table_source, "-");
    EXPECT_EQ(meta.log_title, "-");
    EXPECT_EQ(meta.log_devices, std::vector<std::string>{});
    EXPECT_EQ(meta.powerbox_sensor_aliases, (std::vector<std::pair<std::string, std::string>>{}));
    // The flags are present but empty, as no defined channel can be a coordinate.
    EXPECT_EQ(meta.gps_flags, GpsFlags{});
    EXPECT_EQ(meta.format, "POWERBOX LOG");
    EXPECT_EQ(meta.separator, ";");
    EXPECT_EQ(meta.sheet_name, "-");
    EXPECT_FALSE(t.has_column("Event"));
}

TEST_F(PowerBox, DecodingFailures) {
    // The German detail is passed through as an argument, so it appears inside the English message
    // too.
    EXPECT_EQ(failure_of([] { Loader::_load_sources({}, "x"); }),
              tr_text("err_log_read", {{"error", "Keine lesbaren Dateien gefunden"}}));
    EXPECT_EQ(failure_of([] { load_text("just text\n"); }), tr_text("err_log_not_supported"));
    // Recognised, but every data line comes before the first time mark or is broken.
    PowerBoxLog log;
    // The table makes the text recognisable, yet no row results: the first data line has no clock,
    // ":xx" has no readable hundredths and the last line ends before its payload.
    log.sensors({"040;08;GPS;Lat;;255"}).data(0, "040", 8, 1, {"0x01"}).time(BASE).line(":xx;040;08;1;0x01").line(":00;040;08");
    EXPECT_EQ(failure_of([&] { load_text(log.text()); }), tr_text("err_log_no_data"));
    // Time marks beyond the calendar are unreadable and ignored.
    PowerBoxLog far;
    // The mark is well-formed hexadecimal but lies millions of years ahead. It sets no clock, so
    // the data line after it counts as coming before any mark.
    far.sensors({"040;08;GPS;Lat;;255"}).line("#Time=0xFFFFFFFFFFFF").data(0, "040", 8, 1, {"0x01"});
    EXPECT_EQ(failure_of([&] { load_text(far.text()); }), tr_text("err_log_no_data"));
    EXPECT_EQ(failure_of([] { Loader::load_selected_files({}); }),
              tr_text("err_log_read", {{"error", "Keine Dateien ausgewählt"}}));
}

TEST_F(PowerBox, MetadataOfSeveralSourcesKeepsTheirFirstValues) {
    PowerBoxLog first, second;
    first.meta("ModelName", "Cub@x").meta("ModelFolder", "Planes").time(BASE);
    first.data(0, "040", 8, 1, {"0x01"}).data(1, "040", 8, 1, {"0x01"});
    // Neither another name nor an empty one replaces the title already found in the first source.
    second.meta("ModelName", "Other").meta("Model", "").sensors({"040;08;GPS;Lat;;255"});
    second.data(2, "040", 8, 1, {"0x02"});
    const auto [t, meta] =
        Loader::_load_sources({{"a.log", first.text(), "utf-8-sig"}, {"b.log", second.text(), "cp1252"}}, "label");
    EXPECT_EQ(meta.log_title, "Cub");
    EXPECT_EQ(meta.info.at("powerbox_model_folder"), "Planes");
    // The encodings are listed in sorted order, not in source order.
    EXPECT_EQ(meta.encoding, "cp1252, utf-8-sig");
    EXPECT_EQ(meta.powerbox_sensor_table_source, "b.log");
    EXPECT_EQ(meta.info.at("powerbox_source_files"), list(std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(meta.powerbox_source_count, 2);
    EXPECT_EQ(meta.powerbox_grouped_import, true);
    EXPECT_EQ(meta.info.at("source_label"), "label");
    // The second source's line continues the first one's clock; the definition applies everywhere.
    ASSERT_EQ(t.num_rows(), 3u);
    // Hundredths 2 follow 1 from the first source without a drop, so no second is added and the
    // row is at 20 ms.
    EXPECT_EQ(ms_after_base(t, 2), 20);
    EXPECT_EQ(t.column("GPS | Lat").to_doubles(), (std::vector<double>{1, 1, 2}));
}

// ---- files, groups and archives -----------------------------------------------------------------

std::string group_part(int part, int start_subsecond, bool with_time_mark) {
    PowerBoxLog log;
    if (part == 1) log.sensors({"040;08;GPS;Alt;m;0"});
    if (with_time_mark) log.time(BASE + 100 * part);
    log.data(start_subsecond, "040", 8, 1, {fmt::format("0x{:04X}", part)});
    log.data(start_subsecond + 1, "040", 8, 1, {fmt::format("0x{:04X}", part)});
    return log.text();
}

TEST_F(PowerBox, OpeningOneMemberOfAFlightGroupLoadsTheWholeGroup) {
    TempDir dir;
    // Members match by prefix regardless of case and by normalised tail, so "X_1_Tele.log" and
    // "x_2_tele.log.txt" are siblings. Their text must be read in part order, since part 2 depends
    // on the clock part 1 leaves behind.
    write_file(dir / "X_1_Tele.log", group_part(1, 97, true));
    write_file(dir / "x_2_tele.log.txt", group_part(2, 10, false));  // continues part 1's clock
    write_file(dir / "X_10_Tele.log", group_part(10, 50, true));
    write_file(dir / "X_3_Tele.txt", group_part(3, 0, true));         // another tail: not a sibling
    write_file(dir / "Y_2_Tele.log", group_part(2, 0, true));
    const std::string opened = (dir / "x_2_tele.log.txt").string();

    const ImportResult r = DataFileLoader().load_file_result(opened);
    EXPECT_EQ(r.importer_key, "powerbox");
    EXPECT_EQ(r.display_name, "x_2_tele.log.txt");
    // Only the opened path is reported as the source; the siblings that were found are listed in
    // the metadata.
    EXPECT_EQ(r.source_paths, std::vector<std::string>{opened});
    const ImportMeta& meta = r.meta;
    EXPECT_EQ(meta.info.at("powerbox_source_files"),
              list(std::vector<std::string>{"X_1_Tele.log", "x_2_tele.log.txt", "X_10_Tele.log"}));
    EXPECT_EQ(meta.info.at("source_label"), nlohmann::ordered_json(opened));
    EXPECT_EQ(meta.powerbox_grouped_import, true);
    EXPECT_EQ(meta.importer_name, "PowerBox");
    const Table& t = r.dataframe;
    ASSERT_EQ(t.num_rows(), 6u);
    // Part 1 at 970 and 980 ms; part 2 has no time mark, its 10 hundredths wrap into the next second.
    const std::vector<std::int64_t> expected = {100'970, 100'980, 101'100, 101'110, 1'000'500, 1'000'510};
    for (std::size_t r2 = 0; r2 < expected.size(); ++r2) EXPECT_EQ(ms_after_base(t, r2), expected[r2]) << r2;
    EXPECT_EQ(t.column("GPS | Alt (m)").to_doubles(), (std::vector<double>{1, 1, 2, 2, 10, 10}));

    // A file outside any group stands alone.
    write_file(dir / "single.log", group_part(1, 0, true));
    EXPECT_EQ(Loader::load_log((dir / "single.log").string()).second.powerbox_source_count, 1);
}

TEST_F(PowerBox, SeveralSelectedFilesLoadAsOneFlightWithoutSiblingSearch) {
    TempDir dir;
    for (int part : {1, 2, 3}) write_file(dir / fmt::format("F_{}_Tele.log", part), group_part(part, 0, true));
    const std::string p1 = (dir / "F_1_Tele.log").string();
    const std::string p2 = (dir / "F_2_Tele.log").string();
    const std::string p3 = (dir / "F_3_Tele.log").string();

    const DataFileLoader loader;
    // Selected out of order on purpose: the sources are read as 1, 2, 3, while the label below
    // keeps the order of selection.
    const ImportResult all = loader.load_files_result({p3, p1, p2}, 1, std::nullopt, "powerbox");
    EXPECT_EQ(all.display_name, "PowerBox (3 Dateien)");
    EXPECT_EQ(all.source_paths.size(), 3u);
    EXPECT_EQ(all.meta.info.at("powerbox_source_files"),
              list(std::vector<std::string>{"F_1_Tele.log", "F_2_Tele.log", "F_3_Tele.log"}));
    EXPECT_EQ(all.meta.info.at("source_label"), "F_3_Tele.log | F_1_Tele.log | F_2_Tele.log");

    // Part 2 lies in the same folder but was not selected, so it must stay out: two files with two
    // rows each give 4.
    const ImportResult two = loader.load_files_result({p1, p3}, 1, std::nullopt, "powerbox");
    EXPECT_EQ(two.display_name, "PowerBox (2 Dateien)");
    EXPECT_EQ(two.meta.info.at("powerbox_source_files"), list(std::vector<std::string>{"F_1_Tele.log", "F_3_Tele.log"}));
    EXPECT_EQ(two.dataframe.num_rows(), 4u);

    // A member of the same name as a selected file is read once.
    write_zip(dir / "more.zip", {{"F_2_Tele.log", group_part(2, 0, true)}, {"f_1_tele.LOG", group_part(1, 0, true)}});
    const auto [t, meta, name] = loader.load_files({p1, (dir / "more.zip").string()}, 1, std::nullopt, "powerbox");
    EXPECT_EQ(meta.info.at("powerbox_source_files"), list(std::vector<std::string>{"F_1_Tele.log", "F_2_Tele.log"}));
    EXPECT_EQ(name, "PowerBox (2 Dateien)");

    // Without the log system the files must read as PowerBox.
    const PowerBoxImporter importer;
    write_file(dir / "other.log", "no log\n");
    EXPECT_TRUE(importer.can_load_multiple({p1, p2}));
    EXPECT_FALSE(importer.can_load_multiple({p1, (dir / "other.log").string()}));
    // With the system named, in any case and with blanks around it, the names alone decide and
    // "other.log" is accepted unread. A ".csv" name is still refused, as is an empty selection.
    EXPECT_TRUE(importer.can_load_multiple({p1, (dir / "other.log").string()}, " PowerBox "));
    EXPECT_FALSE(importer.can_load_multiple({p1, (dir / "a.csv").string()}, "powerbox"));
    EXPECT_FALSE(importer.can_load_multiple({}, "powerbox"));
    EXPECT_EQ(failure_of([&] { loader.load_files({p1, (dir / "a.csv").string()}, 1, std::nullopt, "powerbox"); }),
              tr_text("msg_multi_select_powerbox_only"));
}

TEST_F(PowerBox, ArchivesContributeTheirLogMembersInSourceOrder) {
    TempDir dir;
    // Covers a folder entry, parts stored out of order, a name that is not a log and a text file
    // without log lines, under an upper-case extension.
    write_zip(dir / "flight.ZIP", {{"logs/", ""},
                                   {"logs/B_2_Tele.log", group_part(2, 0, true)},
                                   {"notes.csv", "a;b\n"},
                                   {"logs/B_1_Tele.log", group_part(1, 0, true)},
                                   {"readme.TXT", "hello\n"}});
    const ImportResult r = DataFileLoader().load_file_result((dir / "flight.ZIP").string());
    EXPECT_EQ(r.importer_key, "powerbox");
    // Members keep their path inside the archive but are sorted by file name. "readme.TXT" is
    // listed because its name fits, though it adds no rows; "notes.csv" is not.
    EXPECT_EQ(r.meta.info.at("powerbox_source_files"),
              list(std::vector<std::string>{"logs/B_1_Tele.log", "logs/B_2_Tele.log", "readme.TXT"}));
    EXPECT_EQ(r.meta.powerbox_sensor_table_source, "logs/B_1_Tele.log");
    EXPECT_EQ(r.dataframe.num_rows(), 4u);

    write_zip(dir / "empty.zip", {{"notes.csv", "a;b\n"}});
    EXPECT_FALSE(Loader::looks_like_powerbox_file((dir / "empty.zip").string()));
    EXPECT_EQ(failure_of([&] { Loader::load_log((dir / "empty.zip").string()); }),
              tr_text("err_log_read", {{"error", "Keine lesbaren Dateien gefunden"}}));
}

TEST_F(PowerBox, TheLogSystemDecidesHowMuchIsRead) {
    TempDir dir;
    write_file(dir / "plain.log", "nothing of the kind\n");
    write_file(dir / "flight.txt", group_part(1, 0, true));
    const DataFileLoader loader;
    const PowerBoxImporter importer;
    EXPECT_TRUE(importer.can_handle((dir / "flight.txt").string()));
    EXPECT_FALSE(importer.can_handle((dir / "plain.log").string()));
    // The file does not exist, which shows that under "powerbox" only the name is looked at.
    // Without a system the content is scored, as the two lines above show.
    EXPECT_TRUE(importer.can_handle((dir / "missing.log").string(), "powerbox"));
    EXPECT_FALSE(importer.can_handle((dir / "flight.csv").string(), "powerbox"));
    EXPECT_TRUE(importer.can_handle((dir / "A.LOG.TXT").string(), "POWERBOX"));
    // Under "powerbox" a log name is taken by its name; the load then tells what went wrong.
    EXPECT_EQ(failure_of([&] { loader.load_file((dir / "plain.log").string(), 1, std::nullopt, "powerbox"); }),
              tr_text("err_log_not_supported"));
    const std::string missing = failure_of([&] { loader.load_file((dir / "missing.log").string(), 1, std::nullopt, "powerbox"); });
    // Only the beginning is compared, since the rest is the detail of the read error. An empty
    // argument yields just the fixed part of the message.
    EXPECT_TRUE(missing.starts_with(tr_text("err_log_read", {{"error", ""}}))) << missing;
    // Under another system nothing takes it, and the refusal names that system.
    EXPECT_EQ(failure_of([&] { loader.load_file((dir / "plain.log").string()); }),
              tr_text("err_log_not_supported_system", {{"system", tr_text("log_system_other")}}));
    EXPECT_EQ(loader.load_file_result((dir / "flight.txt").string()).importer_key, "powerbox");
}

TEST_F(PowerBox, RealLogsOfOtherSystemsAreNotTakenForPowerBox) {
    // The sample logs are optional, so the test is skipped when they are absent.
    if (!testing::have_samples()) GTEST_SKIP() << testing::samples_absent();
    const PowerBoxImporter importer;
    for (const auto& entry : fs::recursive_directory_iterator(testing::samples_dir())) {
        // Other extensions are passed over, because they would be refused by name and say nothing
        // about recognition by content. A PowerBox log placed among the samples would make this
        // test fail.
        if (!entry.is_regular_file() || !PowerBoxImporter::has_supported_name(entry.path().string())) continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_FALSE(importer.can_handle(entry.path().string()));
        // Loading directly, without asking can_handle first, must end in the same refusal and not
        // in a half-read table.
        EXPECT_EQ(failure_of([&] { importer.load_file(entry.path().string()); }), tr_text("err_log_not_supported"));
    }
}

}  // namespace
}  // namespace zorvik
