/*
 * Builds small binary telemetry logs in memory, decodes them and checks rows, aliases, derived
 * columns, metadata and recognition, then does the same for two recorded logs. Most tests write
 * builder output to a temporary file and pass it through HoTTBinLoader::load_file and
 * build_import_result, so small logs skip the recognition that can_handle and DataFileLoader
 * apply. That recognition has tests of its own, at the byte, importer and front-door level. A log
 * is a run of 64-byte blocks that stand for 10 ms each, so the expected times follow from the
 * number of blocks written before a row. The fixture switches the global language to English,
 * which the checks on message text depend on.
 */
#include "importers/graupner_hott_importer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "hott_fixtures.hpp"
#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::HottBinBuilder;
using testing::HottPacket;
using B = HottBinBuilder;

using testing::failure_of;

double value(const Table& t, const std::string& column, std::size_t row) { return t.column(column).number_at(row); }

// Returns the smallest and largest finite cell of a column; missing and infinite cells are passed
// over. The comma keeps both updates under the one if. A column without a finite cell gives
// (INFINITY, -INFINITY), so lo > hi marks that case.
std::pair<double, double> finite_range(const Table& t, const std::string& column) {
    double lo = INFINITY, hi = -INFINITY;
    for (double v : t.column(column).to_doubles()) {
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    return {lo, hi};
}

class HottBinTest : public ::testing::Test {
protected:
    // The language is state shared by the whole test program. Each test sets English because
    // messages are compared as text, and TearDown goes back to German for the tests that run after
    // it.
    void SetUp() override { set_current_language("en"); }
    void TearDown() override { set_current_language("de"); }

    // Puts the bytes under the fixture's own directory and returns the path as the string the
    // loaders take. Loops that call load() reuse log.bin, which works because each file is read
    // completely before the next one is written.
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        testing::write_file(path, bytes);
        return path.string();
    }
    // The binary decoder on a file (small fixtures do not pass the importer's block scan).
    ImportResult load(const std::string& bytes, const std::string& name = "log.bin") {
        const std::string path = write(name, bytes);
        auto [table, meta] = HoTTBinLoader::load_file(path);
        // The table and metadata are handed over here, so neither name may be read afterwards.
        // This step yields the finished ImportResult that the tests inspect, including
        // meta.raw_df.
        return GraupnerHoTTImporter().build_import_result(std::move(table), std::move(meta), {path});
    }

    // gtest creates a new fixture object for each test, so files never carry over from one test to
    // another, and a name such as missing.bin is certain not to exist.
    testing::TempDir dir_;
};

// Each case writes a single packet and expects a single row. The setters take block number, byte
// offset in that block's payload and the raw value, so the numbers below fix the byte layout as
// well as the scaling.
TEST_F(HottBinTest, DecodesEachPacketKind) {
    HottPacket gam;
    // Altitudes are stored with 500 added and temperatures with 20 added, so that small negative
    // values fit: 750 reads as 250 m, 45 as 25 °C and 19 as -1 °C. The cell voltages count tenths
    // (123 is 12.3 V), while the main voltage and current are expected exactly as stored.
    gam.s16(3, 0, 250 + 500).s16(3, 7, 118).s16(3, 5, -7).s16(3, 9, 1234).s16(2, 8, 5400).s16(2, 6, 80)
        .s16(1, 9, 123).s16(2, 1, 41).u8(2, 3, 45).u8(2, 4, 19);
    HottPacket eam;
    eam.s16(3, 3, 30 + 500).s16(3, 7, 222).s16(3, 5, 15).s16(3, 9, 2100).s16(2, 7, 38).s16(2, 9, 39)
        .u8(3, 1, 60).u8(3, 2, 61).s16(4, 4, 3000);
    HottPacket esc;
    esc.s16(1, 3, 160).s16(2, 1, -12).s16(1, 7, 850).s16(2, 5, 7000).u8(1, 9, 70).u8(2, 9, 71).s16(1, 5, 150)
        .s16(2, 3, 44).s16(2, 7, 9000).u8(2, 0, 90).u8(3, 0, 91);
    HottBinBuilder::Gps south;
    south.south = south.west = true;
    HottBinBuilder::Gps zero;
    // A raw latitude of 0 means that there is no position: the raw column keeps the 0, GPS_Lat is
    // missing and both GPS flags are 0, even though the longitude is still set.
    zero.lat_raw = 0;

    struct Case {
        const char* name;
        std::function<void(B&)> build;
        // Column name and value in row 0. NAN asks for a column that exists but has a missing cell
        // there, which differs from a column that is absent.
        std::vector<std::pair<std::string, double>> expected;
        const char* sensor;
    };
    // Raw coordinates hold degrees times 1,000,000 plus minutes times 10,000: 48075000 is 48°
    // 7.5', and 7.5 / 60 gives 48.125. South and west only turn the sign. Power is the product of
    // the voltage and current cells, so 118 times -7 gives -826 and a negative current gives
    // negative power.
    const std::vector<Case> cases = {
        {"receiver", [](B& b) { b.receiver(95, 50, 45, 48); },
         {{"RXSQ(%)", 95}, {"Strength(%)", 70}, {"Tx(dBm)", -40}, {"Rx(dBm)", -60}, {"VoltageRx(V)", 50},
          {"TemperatureRx(°C)", 25}, {"VoltageRxMin(V)", 48}, {"Receiver voltage (V)", 50}},
         "Receiver"},
        {"vario", [](B& b) { b.packet(B::VARIO, B::vario_packet(123, -150, 20, 5), {1, 2}); },
         {{"Vario_Altitude(m)", 123}, {"Vario_Climb1_raw", -150}, {"Vario_Climb3_raw", 20},
          {"Vario_Climb10_raw", 5}, {"Altitude(m)", 123}},
         "Vario 19200"},
        {"gps north east", [](B& b) { b.gps({}); },
         {{"GPS_LatRaw", 48075000}, {"GPS_LonRaw", 11342000}, {"GPS_Lat", 48.125}, {"GPS_Lon", 11.57},
          {"Latitude(deg)", 48.125}, {"Longitude(deg)", 11.57}, {"GPS_Altitude(m)", 100}, {"Altitude(m)", 100},
          {"GPS_Speed(kmh)", 30}, {"Speed(kmh)", 30}, {"Ground speed (km/h)", 30}, {"GPS_Heading(deg)", 90},
          {"Heading(deg)", 90}, {"DistanceStart(m)", 12}, {"GPS_Fix", 1}, {"GPS_Valid", 1}, {"Satellites", 9}},
         "GPS 19200"},
        {"gps south west", [&](B& b) { b.gps(south, B::GPS_FAST); },
         {{"GPS_LatRaw", -48075000}, {"GPS_Lat", -48.125}, {"GPS_LonRaw", -11342000}, {"GPS_Lon", -11.57}},
         "GPS 115200"},
        {"gps without position", [&](B& b) { b.gps(zero); },
         {{"GPS_LatRaw", 0}, {"GPS_Lat", NAN}, {"GPS_Fix", 0}, {"GPS_Valid", 0}},
         "GPS 19200"},
        {"gam", [&](B& b) { b.packet(B::GAM, gam, {1, 2, 3, 4}); },
         {{"GAM_Altitude(m)", 250}, {"GAM_Voltage(V)", 118}, {"GAM_Current(A)", -7}, {"GAM_Capacity(mAh)", 1234},
          {"GAM_Power(W)", -826}, {"GAM_RPM", 5400}, {"GAM_Fuel(%)", 80}, {"GAM_Voltage1(V)", 12.3},
          {"GAM_Voltage2(V)", 4.1}, {"GAM_Temp1(°C)", 25}, {"GAM_Temp2(°C)", -1}, {"Altitude(m)", 250},
          {"Current (A)", -7}},
         "GAM 19200"},
        {"eam", [&](B& b) { b.packet(B::EAM_FAST, eam, {1, 2, 3, 4}); },
         {{"EAM_Altitude(m)", 30}, {"EAM_Voltage(V)", 222}, {"EAM_Current(A)", 15}, {"EAM_Capacity(mAh)", 2100},
          {"EAM_Power(W)", 3330}, {"EAM_Voltage1(V)", 3.8}, {"EAM_Voltage2(V)", 3.9}, {"EAM_Temp1(°C)", 40},
          {"EAM_Temp2(°C)", 41}, {"EAM_RPM", 3000}, {"Current (A)", 15}},
         "EAM 115200"},
        {"esc", [&](B& b) { b.packet(B::ESC, esc, {1, 2, 3}); },
         {{"ESC_Voltage(V)", 160}, {"ESC_Current(A)", -12}, {"ESC_Capacity(mAh)", 850}, {"ESC_Power(W)", -1920},
          {"ESC_RPM", 7000}, {"ESC_Temp1(°C)", 50}, {"ESC_Temp2(°C)", 51}, {"ESC_VoltageMin(V)", 150},
          {"ESC_CurrentMax(A)", 44}, {"ESC_RpmMax", 9000}, {"ESC_Temp1Max(°C)", 70}, {"ESC_Temp2Max(°C)", 71},
          {"Current (A)", -12}},
         "ESC 19200"},
    };
    for (const Case& c : cases) {
        B b;
        c.build(b);
        const ImportResult r = load(b.bytes());
        const Table& t = r.dataframe;
        // An assertion that ends the test, because every check below reads row 0.
        ASSERT_EQ(t.num_rows(), 1u) << c.name;
        EXPECT_EQ(t.column("SensorType").text_at(0), c.sensor) << c.name;
        // A row takes the time of the block that completes its packet. Blocks are 10 ms apart from
        // 0, so a packet of n blocks that starts the log ends at 10 * (n - 1) ms: 0 for the
        // one-block receiver, 10 for the two-block vario.
        EXPECT_EQ(value(t, "Time_ms", 0), 10.0 * static_cast<double>(b.blocks() - 1)) << c.name;
        for (const auto& [column, expected] : c.expected) {
            ASSERT_TRUE(t.has_column(column)) << c.name << ": " << column;
            // NaN compares unequal to everything, itself included, so a missing cell needs its own
            // check.
            if (std::isnan(expected)) {
                EXPECT_TRUE(t.column(column).is_missing(0)) << c.name << ": " << column;
            } else {
                EXPECT_DOUBLE_EQ(value(t, column, 0), expected) << c.name << ": " << column;
            }
        }
    }
}

// Block 1's first payload byte is the packet's own sensor id. Where it names another sensor
// than the block's type byte, the payload is that sensor's packet (loggers write the type byte
// of the sensor they poll next); an id that names no sensor leaves the type byte in charge.
TEST_F(HottBinTest, PacketIdOfBlockOneWinsOverTheTypeByte) {
    HottPacket gps = B::gps_packet({});
    gps.u8(1, 0, 0xA0);
    HottPacket eam;
    eam.u8(1, 0, 0xE0).s16(3, 3, 30 + 500).s16(3, 7, 222);
    HottPacket gam;
    gam.u8(1, 0, 0xD0).s16(3, 0, 250 + 500);
    HottPacket vario = B::vario_packet(123);
    vario.u8(1, 0, 0x90);
    HottPacket unknown_id = B::gps_packet({});
    unknown_id.u8(1, 0, 0x42);

    struct Case {
        const char* name;
        std::uint8_t type;
        // A reference, so the packets have to be declared before the cases and outlive them.
        const HottPacket& packet;
        // The list does not own its numbers. Their storage lives as long as the cases only because
        // the array below is initialised directly from braces; copied into a std::vector, the
        // lists would dangle.
        std::initializer_list<int> numbers;
        const char* sensor;
        std::pair<const char*, double> field;
        // A column that must not appear. In the first four cases it belongs to the sensor of the
        // type byte, which shows that the payload is decoded once, as the packet's own sensor, and
        // not a second time by type byte.
        const char* absent;
    };
    // The packet id picks the sensor, but the rate in the name still comes from the type byte: a
    // GAM packet under the fast EAM byte is reported as "GAM 115200".
    const Case cases[] = {
        {"gps under the esc byte", B::ESC, gps, {0, 1, 2, 3, 4}, "GPS 19200", {"GPS_Altitude(m)", 100}, "ESC_Voltage(V)"},
        {"eam under the vario byte", B::VARIO, eam, {1, 2, 3, 4}, "EAM 19200", {"EAM_Altitude(m)", 30},
         "Vario_Altitude(m)"},
        {"gam under the fast eam byte", B::EAM_FAST, gam, {1, 2, 3, 4}, "GAM 115200", {"GAM_Altitude(m)", 250},
         "EAM_Altitude(m)"},
        {"vario under the gps byte", B::GPS, vario, {1, 2, 3}, "Vario 19200", {"Vario_Altitude(m)", 123}, "GPS_Lat"},
        {"id of no sensor", B::GPS, unknown_id, {1, 2, 3}, "GPS 19200", {"GPS_Lat", 48.125}, "ESC_Voltage(V)"},
    };
    for (const Case& c : cases) {
        B b;
        b.packet(c.type, c.packet, c.numbers);
        const ImportResult r = load(b.bytes());
        const Table& t = r.dataframe;
        ASSERT_EQ(t.num_rows(), 1u) << c.name;
        EXPECT_EQ(t.column("SensorType").text_at(0), c.sensor) << c.name;
        EXPECT_EQ(r.meta.info["log_detected_sensors"], c.sensor) << c.name;
        ASSERT_TRUE(t.has_column(c.field.first)) << c.name;
        EXPECT_DOUBLE_EQ(value(t, c.field.first, 0), c.field.second) << c.name;
        EXPECT_FALSE(t.has_column(c.absent)) << c.name;
    }

    // A run of the next type byte takes its own packet again.
    B b;
    // Both packets use the ESC byte and only the first carries an id. The blank second one must
    // read as ESC, so the GPS id found earlier may not stick to the type byte.
    b.packet(B::ESC, gps, {1, 2, 3}).packet(B::ESC, HottPacket{}, {1, 2, 3});
    const Table t = load(b.bytes()).dataframe;
    ASSERT_EQ(t.num_rows(), 2u);
    EXPECT_EQ(t.column("SensorType").text_at(1), "ESC 19200");
}

// Row 0 knows only the GAM current of 3. Row 1 holds that value carried forward beside the new ESC
// current of 9, and the alias has to show 9.
TEST_F(HottBinTest, CurrentAliasPrefersEscThenEamThenGam) {
    HottPacket gam, esc;
    gam.s16(3, 5, 3);
    esc.s16(2, 1, 9);
    B b;
    b.packet(B::GAM, gam, {1, 2, 3, 4}).packet(B::ESC, esc, {1, 2, 3});
    const Table t = load(b.bytes()).dataframe;
    const auto& names = t.column_names();
    // Position of a column, or the number of columns if it is absent. With both names absent the
    // check below would compare n with n + 1 and fail, so it cannot pass by accident.
    const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(at("Current (A)"), at("ESC_Current(A)") + 1);
    EXPECT_EQ(value(t, "Current (A)", 1), 9.0);
}

// Four blocks break one rule each except the last, which becomes the only row. Its time is 30 ms
// because rejected blocks still take up their 10 ms.
TEST_F(HottBinTest, ReceiverBlocksNeedNumberZeroAClearFlagAndAPositiveWord) {
    B b;
    b.receiver(0x85, 50, 45, 48);                // bit 7 of byte 38
    b.receiver(95, 50, 45, 48, B::RECEIVER, -1);  // negative word at 40
    b.block(B::RECEIVER, 1);                      // not numbered 0
    b.receiver(60, 51, 45, 48, B::RECEIVER_FAST, 5);
    const ImportResult r = load(b.bytes());
    ASSERT_EQ(r.dataframe.num_rows(), 1u);
    EXPECT_EQ(value(r.dataframe, "RXSQ(%)", 0), 60.0);
    EXPECT_EQ(value(r.dataframe, "Time_ms", 0), 30.0);
    // The rates come from the type bytes of the blocks read, including those that gave no row:
    // only the fast block was accepted, yet 19200 is listed.
    EXPECT_EQ(r.meta.info["hott_protocol"], "115200, 19200");
    // The receiver is left out of the list of detected sensors, hence the dash, but it does count
    // as a channel definition in the next check.
    EXPECT_EQ(r.meta.info["log_detected_sensors"], "-");
    EXPECT_EQ(r.meta.info["log_channel_defs_count"], 1);
}

// The packet starts with blocks 1 and 2 of the first fix, then block 1 arrives again from the
// second fix and block 3 completes it. The row must show the second latitude, 48° 2', since the
// newer block 1 replaces the stored one.
TEST_F(HottBinTest, AssemblesPacketsFromTheLatestBlocks) {
    B::Gps first, second;
    first.lat_raw = testing::hott_coordinate(48, 1.0);
    second.lat_raw = testing::hott_coordinate(48, 2.0);
    const HottPacket a = B::gps_packet(first), c = B::gps_packet(second);
    B b;
    b.block(B::GPS, 1, a.blocks[1]).block(B::GPS, 2, a.blocks[2]);
    b.spacer();
    // A block numbered 7 and blocks without link values are ignored.
    b.block(B::GPS, 7, HottPacket{}.blocks[1]);
    // The link value is builder state that goes into every later block. It has to be set back
    // before the next block that should count, or the packet would never complete.
    b.rx_link = 0;
    b.block(B::GPS, 1);
    b.rx_link = 60;
    b.block(B::GPS, 1, c.blocks[1]).block(B::GPS, 3, a.blocks[3]);
    // A block 0 with a zero marker stores nothing; the next packet needs all three blocks again.
    b.block(B::GPS, 0, {}, 0).block(B::GPS, 2, a.blocks[2]);
    std::string bytes = b.bytes();
    bytes += std::string(40, '\x01');  // a trailing part of a block
    const ImportResult r = load(bytes);
    const Table& t = r.dataframe;
    ASSERT_EQ(t.num_rows(), 1u);
    EXPECT_EQ(value(t, "Time_ms", 0), 60.0);  // the seventh block
    EXPECT_DOUBLE_EQ(value(t, "GPS_Lat", 0), 48.0 + 2.0 / 60.0);
}

// The log is receiver, fix, receiver, fix, receiver. A fix takes three blocks and a receiver one,
// so the five rows fall at 0, 30, 40, 70 and 80 ms.
TEST_F(HottBinTest, RowsCarryTheLatestValueOfEverySensor) {
    B::Gps near, far;
    // 52° 7.5' is 52.125, four degrees of latitude away from the default fix at 48.125.
    far.lat_raw = testing::hott_coordinate(52, 7.5);
    B b;
    b.receiver(90, 50, 40, 48);
    b.gps(near);
    b.receiver(91, 50, 40, 48);
    b.gps(far);  // hundreds of kilometres in 40 ms
    b.receiver(92, 50, 40, 48);
    const ImportResult r = load(b.bytes());
    const Table& t = r.dataframe;
    const Table& raw = *r.meta.raw_df;
    ASSERT_EQ(t.num_rows(), 5u);

    EXPECT_EQ(t.column_names()[0], "SampleIndex");
    EXPECT_EQ(std::vector<std::string>(t.column_names().begin(), t.column_names().begin() + 8),
              (std::vector<std::string>{"SampleIndex", "Time_ms", "Time_s", "Time_from_start_ms", "Time_from_start_s",
                                        "Time_rel", "SensorType", "Event"}));
    EXPECT_EQ(t.column("Time_ms"), Column::ints({0, 30, 40, 70, 80}));
    EXPECT_EQ(t.column("Time_from_start_s"), Column::floats({0.0, 0.03, 0.04, 0.07, 0.08}));
    EXPECT_EQ(t.column("Time_rel").text_at(4), "00:00:00.080");

    // The receiver row after a fix repeats it; the row before the first fix has none.
    EXPECT_TRUE(raw.column("GPS_Lat").is_missing(0));
    EXPECT_DOUBLE_EQ(value(raw, "GPS_Lat", 2), 48.125);
    EXPECT_EQ(value(t, "RXSQ(%)", 3), 91.0);
    // The far fix and the receiver row that repeats it fail the jump test: missing in the raw
    // table, carried forward in the returned one, GPS_Valid 0 in both.
    EXPECT_EQ(t.column("GPS_Valid"), Column::ints({0, 1, 1, 0, 0}));
    EXPECT_EQ(raw.column("GPS_Valid"), t.column("GPS_Valid"));
    for (const char* column : {"GPS_Lat", "Latitude(deg)"}) {
        EXPECT_TRUE(raw.column(column).is_missing(3)) << column;
        EXPECT_DOUBLE_EQ(value(t, column, 3), 48.125) << column;
        EXPECT_DOUBLE_EQ(value(t, column, 4), 48.125) << column;
    }
    EXPECT_EQ(value(raw, "GPS_LatRaw", 3), 52075000.0);  // only the coordinates are masked
    // Rows are counted, not fixes: rows 3 and 4 are rejected, rows 1 and 2 accepted, and row 0 is
    // in neither number because it has no position yet. Comparing the dumped text also fixes the
    // order of the keys.
    EXPECT_EQ(r.meta.info["gps_validation"].dump(), R"({"jump_rejected_rows":2,"accepted_rows":2})");
}

TEST_F(HottBinTest, VarioFollowsALinearClimb) {
    // One vario packet every 200 ms, one metre higher each time: 5 m/s.
    B b;
    for (int k = 0; k < 30; ++k) {
        // 18 spacers and the two vario blocks make 20 blocks of 10 ms, which is the 200 ms step.
        b.spacers(18);
        b.vario(100 + k);
    }
    const Table t = load(b.bytes()).dataframe;
    ASSERT_EQ(t.num_rows(), 30u);
    const auto& names = t.column_names();
    // Ends the test before names[10] is read from a shorter list. The eight time and label columns
    // come first, so sensor columns begin at index 8, with each alias right behind its source.
    ASSERT_GE(names.size(), 11u);
    EXPECT_EQ(names[8], "Vario_Altitude(m)");
    EXPECT_EQ(names[9], "Altitude(m)");
    EXPECT_EQ(names[10], "Vario(m/s)");
    // The step is 0.2 s, so the difference spans 5 rows over a mean of 3; the first five rows
    // have no earlier row and are carried from nothing.
    const Column& vario = t.column("Vario(m/s)");
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(vario.is_missing(i)) << i;
    // The altitude is averaged first and the difference taken afterwards. Row 6 gives 106 - 101 =
    // 5 m over 1 s. Row 5 subtracts row 0, whose window holds only 100 and 101: 105 - 100.5 = 4.5.
    // Row 29 has the same gap at the other end: 128.5 - 124 = 4.5. The loop therefore leaves out
    // rows 5 and 29.
    for (std::size_t i = 6; i < 29; ++i) EXPECT_NEAR(vario.number_at(i), 5.0, 1e-9) << i;
    // The end windows are partial: the first and last smoothed values lean inwards.
    EXPECT_NEAR(vario.number_at(5), 4.5, 1e-9);
    EXPECT_NEAR(vario.number_at(29), 4.5, 1e-9);
}

// Two conditions are tested apart: the first log has two rows but no altitude, the second has an
// altitude but a single row, which leaves no difference to take.
TEST_F(HottBinTest, NoVarioWithoutAltitudeOrWithOneRow) {
    B receiver_only;
    receiver_only.receiver(90, 50, 40, 48).receiver(90, 50, 40, 48);
    EXPECT_FALSE(load(receiver_only.bytes()).dataframe.has_column("Vario(m/s)"));
    B one;
    one.vario(100);
    const Table t = load(one.bytes()).dataframe;
    EXPECT_TRUE(t.has_column("Altitude(m)"));
    EXPECT_FALSE(t.has_column("Vario(m/s)"));
}

TEST_F(HottBinTest, MetadataDescribesTheDecodedLog) {
    B b;
    b.receiver(90, 50, 40, 48);
    for (int k = 0; k < 25; ++k) {
        B::Gps g;
        // Each fix moves by one raw unit, 0.0001 minutes or about 0.2 m, so every fix passes the
        // jump test and the valid count below is not reduced.
        g.lat_raw = testing::hott_coordinate(48, 7.5 + 0.0001 * k);
        g.speed_kmh = 40;
        b.gps(g, B::GPS_FAST);
        b.vario(100 + k);
    }
    const ImportResult r = load(b.bytes(), "Flight.BIN");
    const ImportMeta& m = r.meta;
    EXPECT_EQ(m.importer_key, "graupner_hott");
    EXPECT_EQ(m.format, "GRAUPNER HOTT BIN");
    EXPECT_EQ(m.encoding, "binary");
    EXPECT_EQ(m.separator, "-");
    EXPECT_EQ(m.sheet_name, "-");
    EXPECT_EQ(m.log_title, "Graupner HoTT BIN");
    EXPECT_EQ(m.log_event_count, 0);
    EXPECT_EQ(m.display_name, "Flight.BIN");
    EXPECT_EQ(m.info["source_name"], "Flight.BIN");
    EXPECT_EQ(m.info["log_detected_sensors"], "GPS 115200, Vario 19200");
    EXPECT_EQ(m.info["hott_sensor_summary"], "GPS 115200, Vario 19200");
    EXPECT_EQ(m.info["log_channel_defs"], "GPS 115200, Vario 19200");
    // One more than the two names listed, because the receiver is counted here without being
    // named.
    EXPECT_EQ(m.info["log_channel_defs_count"], 3);
    EXPECT_EQ(m.info["hott_protocol"], "115200, 19200");
    // Seconds per block, the same 10 ms that every expected time rests on.
    EXPECT_EQ(m.info["log_counter_seconds"], 0.01);
    EXPECT_EQ(m.info["log_parse_mode"], "bin_decoder");
    ASSERT_TRUE(m.gps_flags);
    std::vector<std::string> flagged;
    for (const auto& [column, flag] : *m.gps_flags) {
        flagged.push_back(column);
        EXPECT_EQ(std::get<std::string>(flag), "decimal");
    }
    EXPECT_EQ(flagged, (std::vector<std::string>{"GPS_Lat", "GPS_Lon", "Latitude(deg)", "Longitude(deg)"}));
    EXPECT_EQ(m.info["hott_has_receiver"], true);
    EXPECT_EQ(m.info["hott_has_gps"], true);
    EXPECT_EQ(m.info["hott_has_vario"], true);
    // 25 fixes give 50 valid rows, since each vario row repeats the fix before it. The receiver
    // row at the start has no position and does not count.
    EXPECT_EQ(m.info["hott_gps_valid_count"], 50);
    EXPECT_EQ(m.info["hott_motion_class"], "flight");
    EXPECT_EQ(m.info["hott_speed_max_kmh"], 40.0);
    EXPECT_EQ(m.info["hott_player_ready"], true);
    ASSERT_TRUE(m.raw_df);
    EXPECT_EQ(m.raw_df->num_rows(), r.dataframe.num_rows());
}

// The cases sit on both sides of each limit. Under a .bin name 10 valid blocks are enough, under
// the other names it takes 20. The hits needed grow with the valid blocks: for .bin, 3 of 10 pass
// but 3 of 40 do not.
TEST_F(HottBinTest, RecognitionThresholds) {
    // `valid` blocks numbered 0..4 of which `hits` have a known type byte, padded to `total`
    // blocks with blocks of a bad number.
    const auto blocks = [](std::size_t valid, std::size_t hits, std::size_t total = 0, std::size_t lead = 0) {
        B b;
        b.spacers(static_cast<int>(lead));
        // The remainder keeps every block number within 0 to 4, so each of these blocks is valid,
        // and only the first `hits` of them carry a known type byte.
        for (std::size_t i = 0; i < valid; ++i) b.block(i < hits ? B::VARIO : 0x11, static_cast<std::uint8_t>(i % 5));
        while (b.blocks() < total) b.spacer();
        return b.bytes();
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* source;
        bool expected;
    };
    const std::string text_head = "FILE TAG IDVER  : 1\r\nLOG TYPE        : RAW DATA\r\n";
    std::string with_text = blocks(40, 40);
    // Overwrites 49 bytes in place, so the length stays the same, the blocks stay aligned and only
    // the first one is damaged. The text header must turn the bytes away under a log name and make
    // no difference under a .bin name.
    with_text.replace(0, text_head.size(), text_head);
    // "a.BIN" also shows that letter case does not matter: 4 hits in 40 blocks would fail the rule
    // for log names, where even 5 are too few.
    const Case cases[] = {
        {"bin 10 valid 3 hits", blocks(10, 3), "a.bin", true},
        {"bin 9 valid", blocks(9, 9), "a.bin", false},
        {"bin 10 valid 2 hits", blocks(10, 2), "a.bin", false},
        {"bin 40 valid 4 hits", blocks(40, 4), "a.BIN", true},
        {"bin 40 valid 3 hits", blocks(40, 3), "a.bin", false},
        {"log 20 valid 5 hits", blocks(20, 5), "a.log", true},
        {"log 19 valid", blocks(19, 19), "a.log", false},
        {"log 40 valid 6 hits", blocks(40, 6), "a.zip", true},
        {"log 40 valid 5 hits", blocks(40, 5), "a.txt", false},
        {"only the first 200 blocks", blocks(20, 20, 0, 200), "a.bin", false},
        {"text header under a log name", with_text, "a.log", false},
        {"text header under a bin name", with_text, "a.bin", true},
        {"shorter than a block", std::string(63, '\x04'), "a.bin", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HoTTBinLoader::looks_like_hott_bin_bytes(c.bytes, c.source), c.expected) << c.name;
    }
}

// Five vario packets are 10 blocks, exactly the minimum under a .bin name. The log name further
// down needs 20, hence the doubled bytes. The system name is compared without regard to case or
// outer spaces.
TEST_F(HottBinTest, BinaryLogsOnlyUnderTheirLogSystem) {
    B b;
    for (int i = 0; i < 5; ++i) b.vario(100 + i);
    const std::string bin = write("flight.bin", b.bytes());
    const GraupnerHoTTImporter importer;
    for (const char* system : {"hott", "other", "", " HoTT "}) EXPECT_TRUE(importer.can_handle(bin, system)) << system;
    for (const char* system : {"jeti", "powerbox", "edgetx"}) EXPECT_FALSE(importer.can_handle(bin, system)) << system;
    EXPECT_FALSE(importer.can_handle(write("flight.dat", b.bytes()), "hott"));
    EXPECT_TRUE(importer.can_handle(write("flight.log.txt", b.bytes() + b.bytes()), "other"));
    // A file that cannot be read is declined with false, not with an exception.
    EXPECT_FALSE(importer.can_handle((dir_ / "missing.bin").string(), "hott"));
}

TEST_F(HottBinTest, BadInputFailsWithTranslatedMessages) {
    const std::string no_data = tr_text("err_log_no_data");
    EXPECT_EQ(no_data, "No usable measurement data was found in the log file.");

    B silent;
    // Without a transmitter link value all 40 blocks are ignored, so a file full of well-formed
    // packets still fails as having no data.
    silent.tx_link = 0;
    for (int i = 0; i < 20; ++i) silent.vario(100);
    EXPECT_EQ(failure_of([&] { HoTTBinLoader::load_bytes(silent.bytes(), "a.bin"); }), no_data);
    EXPECT_EQ(failure_of([&] { HoTTBinLoader::load_bytes(std::string(63, '\x01'), "a.bin"); }), no_data);
    EXPECT_EQ(failure_of([&] { HoTTBinLoader::load_bytes(B().spacers(30).bytes(), "a.bin"); }), no_data);
    EXPECT_TRUE(failure_of([&] { HoTTBinLoader::load_file((dir_ / "missing.bin").string()); })
                    .starts_with("Log file could not be read: "));

    // A packet cut by the end of the file: the rows before it stay.
    B cut;
    cut.vario(100).vario(101);
    cut.block(B::GPS, 1, B::gps_packet({}).blocks[1]);
    std::string bytes = cut.bytes();
    // The log ends with one GPS block of three and 17 loose bytes. The unfinished packet adds
    // neither a row nor a GPS column.
    bytes.resize(bytes.size() + 17, '\x07');
    const ImportResult r = load(bytes);
    EXPECT_EQ(r.dataframe.num_rows(), 2u);
    EXPECT_FALSE(r.dataframe.has_column("GPS_Lat"));

    // Random bytes named .bin reach no importer through the front door.
    std::string noise(64 * 300, '\0');
    // A fixed seed gives the same noise in every run. The generator wraps at 32 bits, and the top
    // byte is used because the low bits of such a generator repeat after a short cycle.
    std::uint32_t x = 12345;
    for (char& ch : noise) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    const std::string noise_path = write("noise.bin", noise);
    const DataFileLoader loader;
    EXPECT_EQ(failure_of([&] { loader.load_file(noise_path); }), tr_text("err_unsupported_format"));
}

TEST_F(HottBinTest, ZipMembersChosenByName) {
    B b;
    for (int i = 0; i < 5; ++i) b.vario(100 + i);
    testing::HottTextBuilder text;
    const std::string text_log = text.build(1024, testing::counting_frames(120, 25));

    const auto zip = dir_ / "logs.zip";
    // The member is judged by its own name: its 10 blocks satisfy the .bin rule but would be too
    // few under the archive's .zip name. The directory entry and the readme must be passed over.
    testing::write_zip(zip, {{"docs/", ""}, {"readme.txt", "hello"}, {"a/flight.bin", b.bytes()}, {"b.log", text_log}});
    const ImportResult binary = GraupnerHoTTImporter().load_file(zip.string());
    EXPECT_EQ(binary.meta.format, "GRAUPNER HOTT BIN");
    EXPECT_EQ(binary.meta.info["source_name"], "a/flight.bin");
    EXPECT_EQ(binary.meta.display_name, "logs.zip");
    EXPECT_EQ(binary.dataframe.num_rows(), 5u);

    // A .bin member that fails the block scan leaves the archive to the text loader, which
    // takes the first log member by name.
    const auto mixed = dir_ / "mixed.zip";
    // 640 bytes are ten whole blocks, so the junk is turned down for its content and not for its
    // length. The archive then counts as a text log, which is why can_handle accepts it for "jeti"
    // as well.
    testing::write_zip(mixed, {{"junk.bin", std::string(640, '\xFF')}, {"flight.txt", text_log}});
    EXPECT_TRUE(GraupnerHoTTImporter().can_handle(mixed.string(), "jeti"));
    const ImportResult from_text = GraupnerHoTTImporter().load_file(mixed.string());
    EXPECT_EQ(from_text.meta.format, "GRAUPNER HOTT LOG");
    EXPECT_EQ(from_text.meta.info["source_name"], "flight.txt");

    const auto empty = dir_ / "empty.zip";
    testing::write_zip(empty, {{"only/", ""}});
    // Only the prefix follows the language; the detail after the colon stays German although the
    // fixture has set English.
    EXPECT_EQ(failure_of([&] { HoTTBinLoader::load_file(empty.string()); }),
              "Log file could not be read: ZIP enthält keine Datei");
    EXPECT_FALSE(GraupnerHoTTImporter().can_handle(empty.string(), "hott"));
}

TEST_F(HottBinTest, RealLogsLoadThroughTheFrontDoor) {
    const DataFileLoader loader;
    {
        const auto path = testing::sample("hott/Testfile_abc.bin");
        // The skip returns from the whole test, so the second log is not loaded either.
        if (path.empty()) GTEST_SKIP() << testing::samples_absent();
        const ImportResult r = loader.load_file_result(path.string(), 1, std::nullopt, "hott");
        EXPECT_EQ(r.importer_key, "graupner_hott");
        EXPECT_EQ(r.meta.format, "GRAUPNER HOTT BIN");
        EXPECT_GT(r.dataframe.num_rows(), 250u);
        // The ESC type byte only ever carries GPS packets here, the vario one EAM packets and so on:
        // decoded by their packet ids, the bench log lies still on the ground.
        EXPECT_EQ(r.meta.info["log_detected_sensors"], "GPS 19200, GAM 19200, EAM 19200, Vario 19200");
        EXPECT_FALSE(r.dataframe.has_column("ESC_Voltage(V)"));
        for (const char* column : {"GPS_Altitude(m)", "Vario_Altitude(m)", "GAM_Altitude(m)", "EAM_Altitude(m)",
                                   "GPS_Speed(kmh)", "Vario_Climb1_raw", "DistanceStart(m)"}) {
            const auto [lo, hi] = finite_range(r.dataframe, column);
            EXPECT_GE(lo, 0.0) << column;
            EXPECT_LE(hi, 10.0) << column;
        }
        // GAM and EAM read the same 14 V battery.
        for (const char* column : {"GAM_Voltage1(V)", "EAM_Voltage1(V)", "EAM_Voltage2(V)"}) {
            const auto [lo, hi] = finite_range(r.dataframe, column);
            EXPECT_GE(lo, 13.5) << column;
            EXPECT_LE(hi, 14.5) << column;
        }
        // The field lies in northern Germany; the track barely moves.
        const auto lat = r.dataframe.column("Latitude(deg)").to_doubles();
        const auto lon = r.dataframe.column("Longitude(deg)").to_doubles();
        std::size_t valid = 0;
        for (std::size_t i = 0; i < lat.size(); ++i) {
            // Rows without a valid fix are left out, as their coordinates may be missing or
            // carried forward from an earlier one. The count checked after the loop makes sure
            // that enough rows were compared for the loop to mean something.
            if (r.dataframe.column("GPS_Valid").number_at(i) != 1.0) continue;
            ++valid;
            EXPECT_NEAR(lat[i], 53.2858, 0.001);
            EXPECT_NEAR(lon[i], 7.485, 0.001);
        }
        EXPECT_GT(valid, 200u);
        EXPECT_EQ(r.meta.info["hott_has_gps"], true);
        EXPECT_LT(r.meta.info["hott_track_distance_m"].get<double>(), 50.0);
    }
    {
        const auto path = testing::sample("hott/0001_2017-8-18_Vario_Alarm.bin");
        // No log system is named here, so the log has to be recognised by its name and content
        // alone.
        const ImportResult r = loader.load_file_result(path.string());
        EXPECT_EQ(r.dataframe.num_rows(), 1080u);
        EXPECT_EQ(r.meta.info["log_detected_sensors"], "Vario 19200");
        EXPECT_TRUE(r.dataframe.has_column("Vario(m/s)"));
        const auto altitude = r.dataframe.column("Altitude(m)").to_doubles();
        // These are iterators into altitude, not values as from finite_range, hence the
        // dereference below.
        const auto [lo, hi] = std::minmax_element(altitude.begin(), altitude.end());
        EXPECT_GT(*lo, -100.0);
        EXPECT_LT(*hi, 500.0);
    }
}

}  // namespace
}  // namespace zorvik
