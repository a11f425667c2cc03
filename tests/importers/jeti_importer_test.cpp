/*
 * Builds Jeti telemetry logs as text and checks how they are recognised, decoded, named and loaded
 * into tables. The tests go from small static helpers of the loader up to whole files that pass
 * through the importer and the general data file loader. A log is put together with the chained
 * builder, written to a temporary folder, loaded, and compared both in the final table, where gaps
 * are filled forward, and in raw_df, which keeps them. Column names depend on the current
 * language, which is shared state: the fixture sets English before a test and German after it, and
 * plain tests that change it set German again themselves.
 */
#include "importers/jeti_importer.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "hott_fixtures.hpp"
#include "importers/import_manager.hpp"
#include "importers/standard_columns.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using Role = JetiLogLoader::AliasRole;

// Jeti log lines made in code. Times are written with nine digits, sensor ids with ten, the way
// the transmitter writes them.
class JetiLogBuilder {
public:
    static constexpr const char* RX = "4264123810";
    static constexpr const char* GPS = "4202000001";

    // The title goes in first, so a log from this builder starts with the "# " line that
    // recognition requires.
    explicit JetiLogBuilder(std::string title = "Model 1") { line("# " + title); }

    // Adds the text unchecked, with CRLF at the end, so tests can also use it to write malformed
    // lines. Returning the builder is what allows the chained calls.
    JetiLogBuilder& line(const std::string& text) {
        text_ += text + "\r\n";
        return *this;
    }
    // A definition is a line at time zero with a channel, a label and a unit. Channel 0 carries
    // the name of the sensor itself. Without a unit the line still ends in a semicolon, so the
    // field count stays at five.
    JetiLogBuilder& define(const std::string& sensor, int channel, const std::string& label, const std::string& unit = "") {
        return line("000000000;" + sensor + ";" + std::to_string(channel) + ";" + label + ";" + unit);
    }
    // A receiver with a voltage channel and a GPS sensor with six channels: nine definitions.
    JetiLogBuilder& standard_sensors() {
        // Nine definitions pass the threshold of eight, so a log with these sensors is recognised
        // even if its data lines name other devices.
        define(RX, 0, "Rx").define(RX, 1, "U Rx", "V");
        define(GPS, 0, "GPS").define(GPS, 1, "Latitude", "°").define(GPS, 2, "Longitude", "°");
        define(GPS, 3, "Höhe", "m").define(GPS, 4, "Speed", "m/s").define(GPS, 5, "Kurs", "°");
        return define(GPS, 6, "Satelliten", "-");
    }
    // One four-field group of a data line. The raw value is text so that a test can write unsigned
    // 32-bit numbers as well as words that are no number.
    struct Value {
        int channel;
        int type;
        int decimals;
        std::string raw;
    };
    // Appends one group per value to the time and sensor id: time 2000 with {1, 1, 2, "492"} on
    // the receiver gives "000002000;4264123810;1;1;2;492", which reads as 4.92 on channel 1.
    JetiLogBuilder& data(long long time, const std::string& sensor, const std::vector<Value>& values) {
        std::string text = pad9(time) + ";" + sensor;
        for (const Value& v : values) {
            text += ";" + std::to_string(v.channel) + ";" + std::to_string(v.type) + ";" + std::to_string(v.decimals) +
                    ";" + v.raw;
        }
        return line(text);
    }
    // A GPS fix of the standard sensors: latitude and longitude in degrees and thousandths of minutes.
    JetiLogBuilder& fix(long long time, int lat_deg, int lat_milli_minutes, int lon_deg, int lon_milli_minutes) {
        // Degrees go into the upper 16 bits and thousandths of minutes into the lower 16, so 47
        // degrees and 100 give 47 * 65536 + 100 = 3080292. The minutes part must stay below 60000
        // to be a real coordinate. For GPS values the decimals field selects the coordinate's sign
        // instead of a scale; 0 and 1 both mean positive.
        return data(time, GPS, {{1, 9, 0, std::to_string(lat_deg * 65536 + lat_milli_minutes)},
                                {2, 9, 1, std::to_string(lon_deg * 65536 + lon_milli_minutes)}});
    }
    const std::string& text() const { return text_; }

    // Pads to nine digits and leaves longer numbers whole. The size is tested before the
    // subtraction because it is unsigned and would wrap to a huge count for ten digits or more.
    static std::string pad9(long long time) {
        std::string digits = std::to_string(time);
        return std::string(digits.size() < 9 ? 9 - digits.size() : 0, '0') + digits;
    }

private:
    std::string text_;
};

using testing::failure_of;

std::vector<std::string> names_of(const Table& t) { return t.column_names(); }

// The leading :: is needed here: inside zorvik, plain testing means the project's own support
// namespace, where TempDir is a type.
class JetiTest : public ::testing::Test {
protected:
    void SetUp() override { set_current_language("en"); }
    void TearDown() override { set_current_language("de"); }

    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        testing::write_file(path, bytes);
        return path.string();
    }
    // Goes straight to load_file without asking can_handle, so these tests see what loading itself
    // does with a log.
    ImportResult load(const JetiLogBuilder& log, const std::string& name = "flight.log") {
        return JetiImporter().load_file(write(name, log.text()));
    }

    testing::TempDir dir_;
};

// ---- values and names ---------------------------------------------------------------------------

TEST(JetiDecoding, SignedAndGpsValues) {
    // Raw values are 32-bit two's complement written as unsigned numbers: from 2147483648 up,
    // 4294967296 is subtracted, so 4294967295 becomes -1. A number that is already negative stays
    // as it is.
    EXPECT_EQ(JetiLogLoader::_decode_signed_value(4294967295LL), -1);
    EXPECT_EQ(JetiLogLoader::_decode_signed_value(2147483648LL), -2147483648LL);
    EXPECT_EQ(JetiLogLoader::_decode_signed_value(2147483647LL), 2147483647LL);
    EXPECT_EQ(JetiLogLoader::_decode_signed_value(-5), -5);

    // 48 whole degrees plus 45.512 minutes; 45.512 / 60 = 0.758533 gives the expected fraction.
    const std::int64_t raw = 48LL * 65536 + 45512;
    EXPECT_NEAR(JetiLogLoader::_decode_jeti_gps(raw, 0), 48.758533, 1e-6);
    EXPECT_DOUBLE_EQ(JetiLogLoader::_decode_jeti_gps(raw, 0), 48.0 + 45.512 / 60.0);
    // The second argument decides the sign: 0 and 1 leave the coordinate positive, 2 and 3 make it
    // negative.
    EXPECT_NEAR(JetiLogLoader::_decode_jeti_gps(raw, 1), 48.758533, 1e-6);
    EXPECT_NEAR(JetiLogLoader::_decode_jeti_gps(raw, 2), -48.758533, 1e-6);
    EXPECT_NEAR(JetiLogLoader::_decode_jeti_gps(raw, 3), -48.758533, 1e-6);
    // Only the low 32 bits carry the coordinate; bits 24 to 31 are not degrees.
    EXPECT_NEAR(JetiLogLoader::_decode_jeti_gps((0x5ALL << 24) + raw, 0), 48.758533, 1e-6);
}

TEST(JetiNames, CleaningAndNormalisation) {
    // The explicit length of 16 keeps the text behind the embedded NUL; without it the string
    // would end after the U. The NUL and the runs of spaces and tabs each shrink to a single
    // space.
    EXPECT_EQ(JetiLogLoader::_clean_label(std::string("  U\0 Rx \t\t Min  ", 16)), "U Rx Min");
    // C2 A0 is the UTF-8 form of the no-break space, which has to be trimmed and collapsed like a
    // normal one.
    EXPECT_EQ(JetiLogLoader::_clean_label("\xC2\xA0Höhe\xC2\xA0\xC2\xA0 GPS "), "Höhe GPS");
    // Normalised names are lower case words with single spaces. Umlauts and ß are spelled out and
    // the degree sign becomes the word "grad", so German labels can be compared in plain ASCII.
    // Other non-ASCII letters act as separators, which is why "Café" ends up as "caf".
    EXPECT_EQ(JetiLogLoader::_normalize_name("GPS | Höhe (m)"), "gps hoehe m");
    EXPECT_EQ(JetiLogLoader::_normalize_name("Temp. (°C)"), "temp grad c");
    EXPECT_EQ(JetiLogLoader::_normalize_name("ÄUSSERE Größe / Längengrad"), "aeussere groesse laengengrad");
    EXPECT_EQ(JetiLogLoader::_normalize_name("Café__x--Y"), "caf x y");
}

TEST(JetiNames, SharedSensorChannelRuleUsesTheCurrentLanguage) {
    set_current_language("en");
    EXPECT_EQ(sensor_channel_column_name("GPS", "Speed", "m/s"), "GPS | Speed (m/s)");
    // An empty unit, one dash and three dashes mean that there is no unit. Two dashes are not in
    // that list and appear in brackets like a real unit, as the last check of this test shows.
    for (const char* no_unit : {"", "-", "---"}) EXPECT_EQ(sensor_channel_column_name("Rx", "Q", no_unit), "Rx | Q");
    EXPECT_EQ(sensor_channel_column_name("", "", "V"), "Sensor | Value (V)");
    set_current_language("es");
    EXPECT_EQ(sensor_channel_column_name("Rx", "", ""), "Rx | Valor");
    set_current_language("de");
    EXPECT_EQ(sensor_channel_column_name("", "", "--"), "Sensor | Wert (--)");
}

TEST(JetiNames, ColumnNamesFromDefinitions) {
    JetiLogLoader::Definitions defs;
    // Channels are keyed by sensor id and channel number, both as text. Labels and sensor names
    // are stored uncleaned here, so the extra spaces must disappear while the column name is
    // built.
    defs.channels[{"11", "0"}] = {"  Vario ", ""};
    defs.channels[{"11", "1"}] = {"Climb  rate", "m/s"};
    defs.channels[{"11", "2"}] = {"", "m"};
    defs.channels[{"22", "1"}] = {"Volt", "V"};
    defs.sensor_names = {{"11", "  Vario "}};
    set_current_language("en");
    EXPECT_EQ(JetiLogLoader::_build_column_name("11", "1", defs), "Vario | Climb rate (m/s)");
    EXPECT_EQ(JetiLogLoader::_build_column_name("11", "2", defs), "Vario | Value (m)");
    // The fallbacks differ: a defined channel with an empty label gets the translated word for
    // "Value" and keeps its unit, while an undefined channel is named by its number. A sensor
    // without a name is shown by its id.
    EXPECT_EQ(JetiLogLoader::_build_column_name("11", "7", defs), "Vario | Ch7");
    EXPECT_EQ(JetiLogLoader::_build_column_name("22", "1", defs), "Sensor 22 | Volt (V)");
    EXPECT_EQ(JetiLogLoader::_build_column_name("33", "4", defs), "Sensor 33 | Ch4");
    set_current_language("de");
}

TEST(JetiAliases, ScoresByRole) {
    struct Case {
        Role role;
        const char* name;
        double score;
    };
    // The table pins the weights of the name match. A GPS sensor is worth 1000 points for speed
    // (1760 against 760), while a receiver, written Rx or REX, drops to 580. Short forms count
    // only as whole words: "Lat" scores 850, but "Plate" scores 0. A word that points elsewhere
    // costs points, as in "Latitude status" with 500 instead of 1000. Changing one weight can
    // change which column becomes an alias in a loaded log.
    const std::vector<Case> cases = {
        {Role::Speed, "GPS | Speed (m/s)", 1760},
        {Role::Speed, "Vario | Speed (m/s)", 760},
        {Role::Speed, "GPS | Geschwindigkeit (km/h)", 900},
        {Role::Heading, "GPS | Kurs", 1850},
        {Role::Heading, "Heading", 700},
        {Role::Heading, "GPS | Kursabweichung", 1000},
        {Role::Latitude, "GPS | Latitude (°)", 1000},
        {Role::Latitude, "GPS | Breitengrad", 850},
        {Role::Latitude, "GPS | Lat", 850},
        {Role::Latitude, "GPS | Plate", 0},
        {Role::Longitude, "GPS | Längengrad", 850},
        {Role::Longitude, "GPS | Long", 850},
        {Role::Longitude, "GPS | Longitude", 1000},
        {Role::Altitude, "GPS | Höhe (m)", 1520},
        {Role::Altitude, "GPS III | Altitude (m)", 1620},
        {Role::Altitude, "Vario | Hoehe (m)", 300},
        {Role::Altitude, "MUI | Abs. Hoehe", 1220},
        {Role::Satellites, "GPS | Satelliten", 1000},
        {Role::Satellites, "GPS | Sat count", 1000},
        {Role::Satellites, "GPS | Sats", 700},
        {Role::Speed, "Rx Speed", 580},
        {Role::Speed, "REX | Speed", 580},
        {Role::Latitude, "GPS | Latitude status", 500},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(JetiLogLoader::_score_alias_candidate(c.role, c.name), c.score) << c.name;
    }
}

TEST(JetiAliases, PicksByScoreRangeAndData) {
    Table t;
    t.append("A | Latitude", Column::floats({100, 120, 130}));  // out of range
    t.append("B | Lat", Column::floats({47.1, 47.2, 47.3}));
    t.append("C | Lat", Column::floats({47.1, NAN, NAN}));  // one finite value
    t.append("D | Latitude", Column::texts({"47.1", "47.2", "47.3"}));  // not numeric yet
    // The data decides here, not the name alone. A and D carry the longer label, which scores
    // higher, but A lies outside the range of a latitude and D is still text. C has the same label
    // as B and sorts after it, yet one finite value is not enough to be picked.
    EXPECT_EQ(JetiLogLoader::_pick_best_column(t, Role::Latitude), "B | Lat");

    // Equal scores: the name that sorts last.
    Table ties;
    ties.append("B | Kurs", Column::floats({1, 2}));
    ties.append("A | Kurs", Column::floats({1, 2}));
    ties.append("C | Kurs", Column::floats({1, 2}));
    EXPECT_EQ(JetiLogLoader::_pick_best_column(ties, Role::Heading), "C | Kurs");

    // Data bonuses: satellites up to 20, altitude spread up to 500 x 0.2.
    Table more;
    more.append("X | Sats", Column::floats({4, 9}));
    more.append("Y | Sats", Column::floats({4, 12}));
    // A spread of 10 adds 2 points and a spread of 400 adds 80; the cap of 500 limits this bonus
    // to 100.
    more.append("X | Hoehe", Column::floats({0, 10}));
    more.append("Y | Hoehe", Column::floats({0, 400}));
    EXPECT_EQ(JetiLogLoader::_pick_best_column(more, Role::Satellites), "Y | Sats");
    EXPECT_EQ(JetiLogLoader::_pick_best_column(more, Role::Altitude), "Y | Hoehe");
    // None of these names matches the role, and the result is then empty instead of the least bad
    // column.
    EXPECT_EQ(JetiLogLoader::_pick_best_column(more, Role::Speed), std::nullopt);
}

TEST(JetiSensors, GroupsAndSummary) {
    JetiLogLoader::Definitions defs;
    // Nine names give seven entries in the summary, because the second "Tx" and the blank name are
    // dropped. The groups are found from words inside the names, such as "MGPS" for gps and "YGE
    // 65" for esc. "Liva" shows that a sensor can be listed in the summary without adding a group
    // of its own.
    defs.sensor_names = {{"1", "Tx"}, {"2", "REX 6"}, {"3", "MVario 2"}, {"4", "MGPS"}, {"5", "YGE 65"},
                         {"6", "Rx"}, {"7", "  "}, {"8", "Tx"}, {"9", "Liva"}};
    const JetiLogLoader::SensorGroups g = JetiLogLoader::_classify_sensor_groups(defs);
    EXPECT_EQ(g.summary, "Tx, REX 6, MVario 2, MGPS, YGE 65, Rx, Liva");
    EXPECT_EQ(g.groups, (std::set<std::string>{"gps", "vario", "receiver", "esc"}));

    JetiLogLoader::Definitions none;
    EXPECT_EQ(JetiLogLoader::_classify_sensor_groups(none).summary, "-");
    EXPECT_TRUE(JetiLogLoader::_classify_sensor_groups(none).groups.empty());
}

// ---- recognition ---------------------------------------------------------------------------------

TEST(JetiRecognition, NeedsTitleDefinitionsAndData) {
    JetiLogBuilder ok;
    ok.standard_sensors().fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);
    EXPECT_TRUE(JetiLogLoader::_looks_like_jeti_text(ok.text()));

    // Cuts the text after the first line break and leaves definitions and data whole, so the lost
    // title is the sole reason for the refusal.
    std::string no_title = ok.text().substr(ok.text().find('\n') + 1);
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text(no_title));
    EXPECT_TRUE(JetiLogLoader::_looks_like_damaged_jeti_text(no_title));
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text("\n \n"));

    // Fewer than eight definitions count when they and the data agree: definitions at time 0,
    // data only of defined devices.
    const auto few = [](const char* data_device, const char* def_time, int channels) {
        JetiLogBuilder b;
        // This first definition alone takes its time from the parameter; the others in the loop
        // are at time 0. The total is therefore one more than the channels argument: 4 gives five
        // definitions and 7 gives eight, the number from which agreement no longer matters.
        b.line(std::string(def_time) + ";4202000001;0;Current;");
        for (int ch = 1; ch <= channels; ++ch) b.define("4202000001", ch, "Ch " + std::to_string(ch), "A");
        b.data(1000, data_device, {{1, 1, 1, "12"}}).data(1100, data_device, {{1, 1, 1, "13"}});
        return b.text();
    };
    EXPECT_TRUE(JetiLogLoader::_looks_like_jeti_text(few("4202000001", "000000000", 4)));  // one sensor, 5 lines
    EXPECT_TRUE(JetiLogLoader::_looks_like_jeti_text(few("4202000001", "000000000", 1)));
    // A single definition is too few even when it agrees with the data; the call above, with two,
    // is the smallest accepted case.
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text(few("4202000001", "000000000", 0)));
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text(few("4264123810", "000000000", 4)));
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text(few("4202000001", "000000100", 4)));
    // Eight or more definitions need no agreement.
    EXPECT_TRUE(JetiLogLoader::_looks_like_jeti_text(few("4264123810", "000000000", 7)));
    // What fails only for want of agreement, a title or data is a damaged Jeti log; other text is not.
    EXPECT_TRUE(JetiLogLoader::_looks_like_damaged_jeti_text(few("4264123810", "000000000", 4)));
    // A log that is recognised does not count as damaged, so the two answers exclude each other
    // here.
    EXPECT_FALSE(JetiLogLoader::_looks_like_damaged_jeti_text(few("4202000001", "000000000", 4)));
    EXPECT_FALSE(JetiLogLoader::_looks_like_damaged_jeti_text("# title\n1;2;3;4\n"));
    EXPECT_FALSE(JetiLogLoader::_looks_like_damaged_jeti_text(""));

    // One data line is not enough, even with nine definitions in front of it.
    JetiLogBuilder one_data;
    one_data.standard_sensors().fix(1000, 47, 100, 8, 200);
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text(one_data.text()));

    // Only the first 600 lines count.
    JetiLogBuilder late;
    late.standard_sensors();
    // The title, nine definitions and 600 notes fill 610 lines, so both data lines lie beyond the
    // part that is examined.
    for (int i = 0; i < 600; ++i) late.line("# note");
    late.fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);
    EXPECT_FALSE(JetiLogLoader::_looks_like_jeti_text(late.text()));
}

TEST_F(JetiTest, CanHandleByNameLogSystemAndContent) {
    JetiLogBuilder log;
    log.standard_sensors().fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);
    const JetiImporter importer;
    const std::string path = write("a.LOG", log.text());
    // The log system is compared without regard to case or surrounding spaces, and an empty one
    // puts no limit on the importer. A different named system refuses the file even though its
    // content is a proper Jeti log.
    for (const char* system : {"other", "jeti", " JETI ", ""}) EXPECT_TRUE(importer.can_handle(path, system)) << system;
    for (const char* system : {"hott", "powerbox", "ethos"}) EXPECT_FALSE(importer.can_handle(path, system)) << system;
    EXPECT_TRUE(importer.can_handle(write("b.log.txt", log.text())));
    EXPECT_TRUE(importer.can_handle(write("c.txt", log.text())));
    // Name and content must both fit: the right content under .csv is refused, and so is a .log
    // file with other text. A path that does not exist gives false and does not throw.
    EXPECT_FALSE(importer.can_handle(write("d.csv", log.text())));
    EXPECT_FALSE(importer.can_handle(write("e.log", "# title\n1;2;3;4\n")));
    EXPECT_FALSE(importer.can_handle((dir_ / "missing.log").string()));
}

// ---- loading -------------------------------------------------------------------------------------

TEST_F(JetiTest, RowsPerTimeWithTimeColumnsAndDecodedValues) {
    JetiLogBuilder log("  Glider   2 ");
    log.standard_sensors();
    log.define("3920121719", 0, "MEZON 130").define("3920121719", 1, "Temp.", "°C");
    // The lines are deliberately out of time order, since rows must come out sorted by time. This
    // -0.01 does not survive: a later line for 3500 ms sets the same channel to 1.
    log.data(3500, JetiLogBuilder::RX, {{1, 1, 2, "4294967295"}});              // -0.01
    log.data(2000, JetiLogBuilder::RX, {{1, 1, 2, "492"}, {9, 1, 0, "7"}});       // undefined channel 9
    // Replaces the 4.92 read just before for the same time and channel. Negative decimals do not
    // scale, so the value is 5 and not 50.
    log.data(2000, JetiLogBuilder::RX, {{1, 1, -1, "5"}});                        // replaces; decimals < 0
    log.data(2000, "3920121719", {{1, 1, 1, "215"}});
    // Once data has begun, a line at time 0 no longer defines anything. It adds a row at 0 ms, but
    // "1;U Rx;V" has only three of the four fields of a group, so the row stays empty and the
    // definition count does not change.
    log.line("000000000;4264123810;1;U Rx;V");                                   // time 0 after data: data
    log.line("000002500;4264123810;1");                                          // too short: skipped
    log.line("00000x000;4264123810;1;1;2;3");                                    // no whole number: skipped
    log.line("000002000;4264123810;1;1;2");                                      // no complete group
    log.data(3500, JetiLogBuilder::RX, {{1, 1, 0, "1"}, {2, 1, 0, "3"}});
    // The first group is complete and gives 8 on channel 1; the leftover "2;1" is dropped without
    // losing the rest of the line.
    log.line("000004000;4264123810;1;1;0;8;2;1");                                // trailing incomplete group
    log.data(5000, "1111111111", {{3, 1, 0, "42"}});                             // sensor without name

    const ImportResult r = load(log);
    const Table& t = r.dataframe;
    // The five rows are 0, 2000, 3500, 4000 and 5000 ms. Lines with the same time share a row, and
    // the two skipped lines leave none, so there is no row for 2500 ms.
    ASSERT_EQ(t.num_rows(), 5u);
    const std::vector<std::string> front = {"SampleIndex", "Time_ms", "Time_s", "Time_from_start_ms",
                                            "Time_from_start_s", "Time_rel", "Event"};
    EXPECT_EQ(std::vector<std::string>(t.column_names().begin(), t.column_names().begin() + 7), front);
    const std::vector<std::string> channels(t.column_names().begin() + 7, t.column_names().end());
    // Columns follow the order in which channels first appear in the data, not the definitions or
    // the sorted times: Ch9 comes before Ch2. A channel that is defined but never sent, like those
    // of the GPS here, gets no column.
    EXPECT_EQ(channels, (std::vector<std::string>{"Rx | U Rx (V)", "Rx | Ch9", "MEZON 130 | Temp. (°C)",
                                                  "Rx | Ch2", "Sensor 1111111111 | Ch3"}));

    const std::vector<std::int64_t> times = {0, 2000, 3500, 4000, 5000};
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.column("SampleIndex").int_at(i), static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(t.column("Time_ms").int_at(i), times[i]);
        EXPECT_DOUBLE_EQ(t.column("Time_s").number_at(i), static_cast<double>(times[i]) / 1000.0);
        // Equal to the plain time only because the first row is at 0 ms.
        EXPECT_EQ(t.column("Time_from_start_ms").int_at(i), times[i]);
        EXPECT_EQ(t.column("Event").text_at(i), "");
    }
    EXPECT_EQ(t.column("Time_rel").text_at(4), "00:00:05.000");
    EXPECT_TRUE(t.column("Time_ms").is_int());

    // raw_df holds the rows before gaps are filled, so it shows which values really arrived at a
    // given time.
    const Table& raw = *r.meta.raw_df;
    const Column& u_rx = raw.column("Rx | U Rx (V)");
    EXPECT_TRUE(std::isnan(u_rx.number_at(0)));     // the time-0 line had no complete group
    EXPECT_DOUBLE_EQ(u_rx.number_at(1), 5.0);       // later value of the same time wins
    EXPECT_DOUBLE_EQ(u_rx.number_at(2), 1.0);
    EXPECT_DOUBLE_EQ(u_rx.number_at(3), 8.0);
    EXPECT_TRUE(std::isnan(u_rx.number_at(4)));
    EXPECT_DOUBLE_EQ(raw.column("MEZON 130 | Temp. (°C)").number_at(1), 21.5);
    // Carried forward in the table, not in raw_df.
    EXPECT_DOUBLE_EQ(t.column("Rx | U Rx (V)").number_at(4), 8.0);
    EXPECT_DOUBLE_EQ(t.column("Rx | Ch9").number_at(4), 7.0);
    // Values are carried forward only; rows before the first value of a channel stay NaN.
    EXPECT_TRUE(std::isnan(t.column("Rx | Ch9").number_at(0)));

    EXPECT_EQ(r.importer_key, "jeti");
    EXPECT_EQ(r.meta.importer_name, "Jeti Importer");
    EXPECT_EQ(r.meta.format, "JETI LOG");
    EXPECT_EQ(r.meta.log_title, "Glider 2");
    EXPECT_EQ(r.meta.separator, ";");
    EXPECT_EQ(r.meta.sheet_name, "-");
    EXPECT_EQ(r.meta.encoding, "utf-8-sig");
    EXPECT_EQ(r.meta.log_event_count, 0);
    EXPECT_EQ(r.meta.info["source_name"], "flight.log");
    EXPECT_EQ(r.meta.info["log_detected_sensors"], "Rx, GPS, MEZON 130");
    EXPECT_EQ(r.meta.info["hott_sensor_summary"], "Rx, GPS, MEZON 130");
    // Nine standard definitions plus the two for the MEZON 130. Undefined channels that turn up in
    // the data are not counted.
    EXPECT_EQ(r.meta.info["log_channel_defs_count"], 11);
    EXPECT_EQ(r.meta.info["log_parse_mode"], "jeti_ex");
    EXPECT_DOUBLE_EQ(r.meta.info["log_counter_seconds"].get<double>(), 0.001);
    EXPECT_EQ(r.meta.info["hott_has_gps"], true);  // from the sensor named GPS
    EXPECT_EQ(r.meta.info["hott_track_distance_m"], 0.0);
    EXPECT_TRUE(r.meta.info.contains("hott_player_ready"));
    EXPECT_TRUE(r.meta.gps_flags->empty());
}

TEST_F(JetiTest, TwoSensorsOfTheSameNameKeepTheirOwnColumns) {
    JetiLogBuilder log;
    log.standard_sensors();
    log.define("4200000011", 0, "MUI").define("4200000011", 1, "U", "V");
    log.define("4200000022", 0, "MUI").define("4200000022", 1, "U", "V");
    // The second line pair swaps the order of the sensors. The values must still land in the right
    // columns, so a channel has to be assigned by sensor id and not by its name or its place in
    // the file.
    log.data(1000, "4200000011", {{1, 1, 1, "221"}}).data(1000, "4200000022", {{1, 1, 1, "198"}});
    log.data(1100, "4200000022", {{1, 1, 1, "197"}}).data(1100, "4200000011", {{1, 1, 1, "220"}});
    const ImportResult r = load(log);
    EXPECT_DOUBLE_EQ(r.dataframe.column("MUI | U (V)").number_at(1), 22.0);
    // The column that appears second gets the suffix ".1" so that names stay unique, while the
    // sensor summary below lists the shared name once.
    EXPECT_DOUBLE_EQ(r.dataframe.column("MUI | U (V).1").number_at(1), 19.7);
    EXPECT_EQ(r.meta.info["log_detected_sensors"], "Rx, GPS, MUI");
}

TEST_F(JetiTest, NegativeRawValueWithDecimals) {
    JetiLogBuilder log;
    log.standard_sensors();
    log.data(1000, JetiLogBuilder::RX, {{1, 1, 2, "4294967295"}}).data(1100, JetiLogBuilder::RX, {{1, 1, 2, "1"}});
    // The sign must be resolved before the decimals are applied: 4294967295 becomes -1 and then
    // -0.01. The other way round the result would be 42949672.95.
    EXPECT_DOUBLE_EQ(load(log).dataframe.column("Rx | U Rx (V)").number_at(0), -0.01);
}

TEST_F(JetiTest, UndecodableValuesKeepTheirTextAndTheNormalisationDecides) {
    JetiLogBuilder log;
    log.standard_sensors();
    log.define(JetiLogBuilder::RX, 2, "Mode").define(JetiLogBuilder::RX, 3, "Q", "%");
    for (int i = 0; i < 10; ++i) {
        // Mode: always text. Q: one bad value in ten, so the column still reads as numbers.
        log.data(1000 + i * 100, JetiLogBuilder::RX,
                 {{2, 1, 0, i % 2 ? "AUTO" : "x"}, {3, i == 4 ? 9 : 1, 0, i == 4 ? "bad" : std::to_string(90 + i)}});
    }
    const ImportResult r = load(log);
    const Column& mode = r.dataframe.column("Rx | Mode");
    ASSERT_TRUE(mode.is_text());
    EXPECT_EQ(mode.text_at(1), "AUTO");
    // Nine of ten cells read as numbers, so the column becomes numeric and the bad cell turns into
    // NaN. In the filled table that gap takes over 93 from the row before.
    const Column& q = r.meta.raw_df->column("Rx | Q (%)");
    ASSERT_TRUE(q.is_number());
    EXPECT_DOUBLE_EQ(q.number_at(3), 93.0);
    EXPECT_TRUE(std::isnan(q.number_at(4)));
    EXPECT_DOUBLE_EQ(r.dataframe.column("Rx | Q (%)").number_at(4), 93.0);
}

TEST_F(JetiTest, AliasesGpsValidAndFlags) {
    JetiLogBuilder log;
    log.standard_sensors();
    log.define("4200000002", 0, "Vario").define("4200000002", 1, "Speed", "m/s");
    log.define("4200000002", 2, "Height", "m");
    // Speeds first at 1000 ms, the fix only from 1200 ms on.
    for (int i = 0; i < 6; ++i) {
        const long long time = 1000 + i * 100;
        const std::string speed = std::to_string(100 + i);  // 10.0 m/s ...
        log.data(time, JetiLogBuilder::GPS, {{4, 1, 1, speed}, {5, 1, 0, std::to_string(90 + i)},
                                             {6, 1, 0, std::to_string(5 + i)}, {3, 1, 0, std::to_string(400 + i)}});
        // These heights run from 300 to 550 m, a spread of 250, against 400 to 405 m from the GPS.
        // This gives the vario the larger data bonus and lets the test show that the name score
        // outweighs it.
        log.data(time, "4200000002", {{1, 1, 1, speed}, {2, 1, 0, std::to_string(300 + 50 * i)}});
        if (i >= 2) log.fix(time, 47, 1000 + i, 8, 500 + i);
        if (i == 1) log.data(time, JetiLogBuilder::GPS, {{1, 9, 0, std::to_string(47 * 65536)}});  // latitude only
    }
    const ImportResult r = load(log);
    const Table& t = r.dataframe;

    const std::vector<std::string> names = names_of(t);
    const auto pos = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    // An alias column is placed directly behind the column it was taken from, and GPS_Valid
    // follows the longitude alias. Speed feeds two aliases, so these sit at distance 1 and 2.
    EXPECT_EQ(pos("Latitude(deg)"), pos("GPS | Latitude (°)") + 1);
    EXPECT_EQ(pos("Longitude(deg)"), pos("GPS | Longitude (°)") + 1);
    EXPECT_EQ(pos("GPS_Valid"), pos("Longitude(deg)") + 1);
    EXPECT_EQ(pos("Ground speed (km/h)"), pos("GPS | Speed (m/s)") + 1);
    EXPECT_EQ(pos("Speed(kmh)"), pos("GPS | Speed (m/s)") + 2);
    EXPECT_EQ(pos("Heading(deg)"), pos("GPS | Kurs (°)") + 1);
    EXPECT_EQ(pos("Satellites"), pos("GPS | Satelliten") + 1);
    // The vario's height varies more, but the GPS height scores higher.
    EXPECT_EQ(pos("Altitude(m)"), pos("GPS | Höhe (m)") + 1);

    // 100 with one decimal is 10.0 m/s, and times 3.6 this is 36 km/h: the alias converts the unit
    // named in the source column.
    EXPECT_DOUBLE_EQ(t.column("Speed(kmh)").number_at(0), 36.0);
    EXPECT_DOUBLE_EQ(t.column("Ground speed (km/h)").number_at(5), 10.5 * 3.6);
    EXPECT_DOUBLE_EQ(t.column("Satellites").number_at(5), 10.0);

    // Before the fill: inside the ranges where both are present; after it: present once both appeared.
    const Column& raw_valid = r.meta.raw_df->column("GPS_Valid");
    const Column& valid = t.column("GPS_Valid");
    ASSERT_TRUE(valid.is_int());
    // Row 1 has a latitude but no longitude, so it is not valid. Both lists agree here because the
    // longitude starts in the same row as the first full fix; the next test has a log where they
    // differ.
    const std::vector<std::int64_t> raw_expected = {0, 0, 1, 1, 1, 1};
    const std::vector<std::int64_t> expected = {0, 0, 1, 1, 1, 1};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(raw_valid.int_at(i), raw_expected[i]) << i;
        EXPECT_EQ(valid.int_at(i), expected[i]) << i;
    }
    EXPECT_DOUBLE_EQ(t.column("Latitude(deg)").number_at(1), 47.0);
    EXPECT_TRUE(std::isnan(t.column("Longitude(deg)").number_at(1)));

    const auto& sources = r.meta.info["jeti_alias_sources"];
    EXPECT_EQ(sources["Latitude(deg)"], "GPS | Latitude (°)");
    EXPECT_EQ(sources["Speed(kmh)"], "GPS | Speed (m/s)");
    EXPECT_EQ(sources["Ground speed (km/h)"], "GPS | Speed (m/s)");
    EXPECT_EQ(sources["Altitude(m)"], "GPS | Höhe (m)");
    EXPECT_EQ(sources["GPS_Valid"], "Latitude/Longitude");
    // A sensor called Vario is not enough for this alias, as its channels here are only a speed
    // and a height.
    EXPECT_FALSE(sources.contains("Vario(m/s)"));

    ASSERT_TRUE(r.meta.gps_flags);
    std::vector<std::string> flagged;
    for (const auto& [name, flag] : *r.meta.gps_flags) {
        EXPECT_EQ(std::get<std::string>(flag), "decimal");
        flagged.push_back(name);
    }
    // Source and alias are both flagged as decimal degrees. The order is that of the table
    // columns, not alphabetical.
    EXPECT_EQ(flagged, (std::vector<std::string>{"GPS | Latitude (°)", "Latitude(deg)", "GPS | Longitude (°)",
                                                 "Longitude(deg)"}));
    EXPECT_EQ(r.meta.info["hott_gps_valid_count"], 4);
}

TEST_F(JetiTest, GpsValidFollowsBothCoordinatesAfterTheFill) {
    // Latitude and longitude arrive in different rows; after the fill both are there from the second.
    JetiLogBuilder log;
    log.standard_sensors();
    log.data(1000, JetiLogBuilder::GPS, {{1, 9, 0, std::to_string(47 * 65536 + 100)}});
    log.data(1100, JetiLogBuilder::GPS, {{2, 9, 0, std::to_string(8 * 65536 + 200)}});
    // Each coordinate is sent twice because a column with a single finite value is not picked as
    // an alias.
    log.data(1200, JetiLogBuilder::GPS, {{1, 9, 0, std::to_string(47 * 65536 + 101)}});
    log.data(1300, JetiLogBuilder::GPS, {{2, 9, 0, std::to_string(8 * 65536 + 201)}});
    const ImportResult r = load(log);
    // No raw row holds both coordinates. From the second row on, the latitude of 1000 ms is
    // carried along, so validity has to be worked out again after the fill; carrying the old flags
    // forward would leave zeros.
    const std::vector<std::int64_t> raw = {0, 0, 0, 0}, filled = {0, 1, 1, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.meta.raw_df->column("GPS_Valid").int_at(i), raw[i]) << i;
        EXPECT_EQ(r.dataframe.column("GPS_Valid").int_at(i), filled[i]) << i;
    }
}

TEST_F(JetiTest, ZipMemberChoiceAndFailures) {
    JetiLogBuilder log("zipped");
    log.standard_sensors().fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);
    JetiLogBuilder other("other");
    other.standard_sensors().fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);

    const std::string zip = (dir_ / "logs.zip").string();
    // The chosen log is not the first one stored, and its upper-case extension still counts.
    // Folder entries and the readme are passed over. The source name is the path inside the
    // archive, not the name of the archive.
    testing::write_zip(zip, {{"readme.md", "x"}, {"z/", ""}, {"z/B.log", other.text()}, {"y/A.LOG", log.text()}});
    ASSERT_TRUE(JetiImporter().can_handle(zip));
    const ImportResult r = JetiImporter().load_file(zip);
    EXPECT_EQ(r.meta.log_title, "zipped");
    EXPECT_EQ(r.meta.info["source_name"], "y/A.LOG");

    // Without log members the first member is read.
    const std::string plain = (dir_ / "plain.zip").string();
    testing::write_zip(plain, {{"data.bin", log.text()}, {"notes.md", "x"}});
    EXPECT_EQ(JetiImporter().load_file(plain).meta.info["source_name"], "data.bin");

    const std::string folders = (dir_ / "folders.zip").string();
    testing::write_zip(folders, {{"a/", ""}});
    // An archive with nothing but a folder makes the loader throw, while can_handle just answers
    // false. The inner reason is a fixed German text, even though the fixture has set English for
    // the message around it.
    EXPECT_EQ(failure_of([&] { JetiLogLoader::load_log(folders); }),
              tr_text("err_log_read", {{"error", "ZIP enthält keine Datei"}}));
    EXPECT_FALSE(JetiImporter().can_handle(folders));

    const std::string missing = (dir_ / "missing.log").string();
    // An empty error leaves just the fixed beginning of the message, so the check does not depend
    // on the wording of the reason behind it.
    EXPECT_TRUE(failure_of([&] { JetiLogLoader::load_log(missing); }).starts_with(tr_text("err_log_read", {{"error", ""}})));
    // A title without definitions and data is reported as unsupported, not as a damaged Jeti log.
    EXPECT_EQ(failure_of([&] { JetiLogLoader::load_log(write("x.log", "# title\nnothing\n")); }),
              tr_text("err_log_not_supported"));
}

TEST_F(JetiTest, Latin1TextDecodes) {
    JetiLogBuilder log;
    log.standard_sensors().fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);
    std::string latin1;
    // Turns the two-byte characters back into single bytes and leaves ASCII alone. The degree sign
    // C2 B0 becomes (2 << 6) | 30 hex = B0. The inner ++i consumes the second byte; otherwise it
    // would be copied again as a character of its own.
    for (std::size_t i = 0; i < log.text().size(); ++i) {
        const auto c = static_cast<unsigned char>(log.text()[i]);
        if (c == 0xC2 || c == 0xC3) {  // two-byte UTF-8 of U+0080..U+00FF
            const auto next = static_cast<unsigned char>(log.text()[++i]);
            latin1.push_back(static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F)));
        } else {
            latin1.push_back(static_cast<char>(c));
        }
    }
    const ImportResult r = JetiImporter().load_file(write("latin.log", latin1));
    EXPECT_EQ(r.meta.encoding, "cp1252");
    // The single byte B0 is not valid UTF-8 by itself, so the text is read as cp1252, and the
    // column name comes out in UTF-8 again.
    EXPECT_TRUE(r.dataframe.has_column("GPS | Latitude (°)"));
}

TEST_F(JetiTest, FrontDoorOrderAndLogSystem) {
    JetiLogBuilder log;
    log.standard_sensors().fix(1000, 47, 100, 8, 200).fix(1100, 47, 101, 8, 201);
    const std::string path = write("front.log", log.text());
    const DataFileLoader loader;
    EXPECT_EQ(loader.load_file_result(path, 1, std::nullopt, "other").importer_key, "jeti");
    EXPECT_EQ(loader.load_file_result(path, 1, std::nullopt, "jeti").importer_key, "jeti");
    // The content is a proper Jeti log, so under another system the message names that system and
    // does not call the file damaged.
    EXPECT_EQ(failure_of([&] { loader.load_file_result(path, 1, std::nullopt, "hott"); }),
              tr_text("err_log_not_supported_system", {{"system", "Graupner HoTT"}}));

    // A log of one current sensor (five definition lines) loads under the systems that take Jeti logs.
    JetiLogBuilder one;
    // Five definitions are below the threshold of eight, so this log is accepted because its data
    // comes only from the defined device.
    one.define(JetiLogBuilder::RX, 0, "MUI 30").define(JetiLogBuilder::RX, 1, "Voltage", "V");
    one.define(JetiLogBuilder::RX, 2, "Current", "A").define(JetiLogBuilder::RX, 3, "Capacity", "mAh");
    one.define(JetiLogBuilder::RX, 4, "Temp", "°C");
    for (int i = 0; i < 5; ++i) one.data(1000 + 100 * i, JetiLogBuilder::RX, {{1, 1, 1, "120"}, {2, 1, 1, std::to_string(80 + i)}});
    const std::string one_path = write("one.log", one.text());
    for (const char* system : {"other", "jeti"}) {
        const ImportResult r = loader.load_file_result(one_path, 1, std::nullopt, system);
        EXPECT_EQ(r.importer_key, "jeti") << system;
        EXPECT_EQ(r.dataframe.num_rows(), 5u);
        EXPECT_DOUBLE_EQ(r.dataframe.column("MUI 30 | Current (A)").number_at(4), 8.4);
    }
    // A broken one says so, under any system but PowerBox, and so does its loader.
    JetiLogBuilder broken = one;
    broken.data(1500, JetiLogBuilder::GPS, {{1, 1, 0, "1"}});  // a device never defined
    const std::string broken_path = write("broken.log", broken.text());
    for (const char* system : {"other", "jeti", "hott"}) {
        EXPECT_EQ(failure_of([&] { loader.load_file_result(broken_path, 1, std::nullopt, system); }),
                  tr_text("err_jeti_log_damaged"))
            << system;
    }
    EXPECT_EQ(failure_of([&] { JetiLogLoader::load_log(broken_path); }), tr_text("err_jeti_log_damaged"));

    // Column names keep the language of the import.
    JetiLogBuilder unnamed;
    // An empty label forces the translated fallback word into the column name. The same file is
    // then loaded twice, which shows that the language at the time of loading decides, not
    // anything stored in the log.
    unnamed.standard_sensors().define(JetiLogBuilder::RX, 7, "");
    unnamed.data(1000, JetiLogBuilder::RX, {{7, 1, 0, "1"}}).data(1100, JetiLogBuilder::RX, {{7, 1, 0, "2"}});
    const std::string unnamed_path = write("unnamed.log", unnamed.text());
    set_current_language("es");
    EXPECT_TRUE(loader.load_file_result(unnamed_path).dataframe.has_column("Rx | Valor"));
    set_current_language("de");
    EXPECT_TRUE(loader.load_file_result(unnamed_path).dataframe.has_column("Rx | Wert"));
}

}  // namespace
}  // namespace zorvik
