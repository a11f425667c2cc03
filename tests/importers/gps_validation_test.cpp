#include "importers/gps_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Metres per degree of latitude on the sphere of the checks.
const double M_PER_DEG = GPS_EARTH_RADIUS_M * std::numbers::pi / 180.0;

num::Mask mask_of(const std::string& bits) {
    num::Mask m;
    for (char c : bits) m.push_back(c == '1');
    return m;
}

std::string bits_of(const num::Mask& m) {
    std::string s;
    for (bool b : m) s += b ? '1' : '0';
    return s;
}

Column floats(std::vector<double> v) { return Column::floats(std::move(v)); }

// A table with a Time_s column and, when given, the named numeric columns.
Table timed(const std::vector<double>& seconds, std::vector<std::pair<std::string, std::vector<double>>> columns = {}) {
    Table t;
    t.append("Time_s", floats(seconds));
    for (auto& [name, values] : columns) t.append(name, floats(std::move(values)));
    return t;
}

TEST(GpsFixHysteresis, SwitchesOnAtFourOfSixAndOffBelowTwoOfSix) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        // Five valid rows, then single ones every fourth row: the window of row 5 holds one.
        {"11111000100010001", "11111000000000000"},
        // Single valid rows every third row keep two in every window of six, until the windows
        // shrink at the end of the table and the last rows drop out of the fix.
        {"11111001001001001001", "11111111111111111000"},
        {"1111", "1110"},
        {"111111", "111110"},
        // Three of six never switch on; the fix starts before its first valid row.
        {"1110001110", "0000000000"},
        {"0011110", "1111100"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits_of(GpsChecks::_stable_gps_fix_mask(mask_of(c.input))), c.expected) << c.input;
    }
}

TEST(GpsDistance, HaversineOnTheMeanEarthRadius) {
    EXPECT_NEAR(GpsChecks::_gps_distance_m(0, 0, 1, 0), M_PER_DEG, 1e-6);
    EXPECT_NEAR(GpsChecks::_gps_distance_m(48.0, 11.0, 48.0, 11.0), 0.0, 1e-9);
    // Half the globe: the clamp of 1 - a keeps the root defined.
    EXPECT_NEAR(GpsChecks::_gps_distance_m(0, 0, 0, 180), GPS_EARTH_RADIUS_M * std::numbers::pi, 1e-6);
    EXPECT_TRUE(std::isnan(GpsChecks::_gps_distance_m(NaN, 0, 1, 0)));
    EXPECT_TRUE(std::isnan(GpsChecks::_gps_distance_m(0, 0, 1, INFINITY)));
}

TEST(GpsTimeBase, FallsBackAndUnwrapsMidnight) {
    const GpsChecks& hott = hott_gps_checks();
    const GpsChecks& edge = edge_tx_gps_checks();

    Table both;
    both.append("Time_from_start_s", floats({0.0, 0.5, 1.0}));
    both.append("Time_s", floats({100.0, 200.0, 300.0}));
    EXPECT_EQ(hott._gps_time_seconds(both), (std::vector<double>{0.0, 0.5, 1.0}));

    // One number is not enough: Time_s from its first number.
    Table sparse;
    sparse.append("Time_from_start_s", floats({NaN, 3.0, NaN}));
    sparse.append("Time_s", floats({NaN, 10.0, 12.5}));
    const auto t = hott._gps_time_seconds(sparse);
    EXPECT_TRUE(std::isnan(t[0]));
    EXPECT_EQ(t[1], 0.0);
    EXPECT_EQ(t[2], 2.5);

    // A clock of the day that falls back by more than 12 hours passed midnight.
    const auto clock = hott._gps_time_seconds(timed({86398.0, 86399.5, 0.5, 2.0, 1.0}));
    EXPECT_EQ(clock, (std::vector<double>{0.0, 1.5, 2.5, 4.0, 3.0}));

    // DateTime only for the EdgeTX set; otherwise the row number.
    Table dated;
    dated.append("DateTime", Column::datetimes({0, 0, 2'500'000}, {0, 1, 1}));
    const auto from_date = edge._gps_time_seconds(dated);
    EXPECT_TRUE(std::isnan(from_date[0]));
    EXPECT_EQ(from_date[2], 2.5);
    EXPECT_EQ(hott._gps_time_seconds(dated), (std::vector<double>{0.0, 1.0, 2.0}));
}

struct Track {
    std::vector<double> t, lat, lon;
    std::vector<double> speed;  // empty: no speed column
    // A fix `metres` north of 48N 11E.
    void add(double time, double metres_north, double speed_kmh = NaN) {
        t.push_back(time);
        lat.push_back(48.0 + metres_north / M_PER_DEG);
        lon.push_back(11.0);
        speed.push_back(speed_kmh);
    }
    Table table(bool with_speed) const {
        return with_speed ? timed(t, {{"Speed(kmh)", speed}}) : timed(t);
    }
    GpsJumpResult run(bool with_speed = true, const GpsChecks& checks = hott_gps_checks()) const {
        return checks._reject_gps_jump_outliers(table(with_speed), lat, lon, num::Mask(t.size(), true));
    }
};

TEST(GpsJumpTest, RejectsImplausibleHopsAgainstTheLastAcceptedFix) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> fixes;  // time, metres north, speed
        bool with_speed;
        const char* expected;
    };
    const Case cases[] = {
        // 1800 km/h exceeds 280 km/h; the next fix near the last good one is accepted.
        {"spike at cruise", {{0, 0, 30}, {1, 8, 30}, {2, 508, 30}, {3, 17, 30}, {4, 25, 30}}, true, "11011"},
        // At rest a hop of 25 m in a second (90 km/h) is too fast; 15 m (54 km/h) is not.
        {"25 m at rest", {{0, 0, 0}, {1, 25, 0}}, true, "10"},
        {"15 m at rest", {{0, 0, 0}, {1, 15, 0}}, true, "11"},
        // Without a speed column any hop above 150 m goes, however long it took.
        {"151 m in 100 s", {{0, 0, NaN}, {100, 151, NaN}}, false, "10"},
        {"149 m in 100 s", {{0, 0, NaN}, {100, 149, NaN}}, false, "11"},
        // The same hop at 30 km/h is plausible.
        {"151 m at speed", {{0, 0, 30}, {100, 151, 30}}, true, "11"},
        // A time step of zero or backwards is no evidence of anything.
        {"dt zero", {{0, 0, 0}, {0, 1, 0}, {1, 2, 0}}, true, "101"},
        {"dt negative", {{5, 0, 0}, {4, 1, 0}, {6, 2, 0}}, true, "101"},
        {"dt not finite", {{0, 0, 0}, {NaN, 1, 0}, {1, 2, 0}}, true, "101"},
        // The faster of the two speeds counts.
        {"ref from the row", {{0, 0, 0}, {1, 70, 100}}, true, "11"},
    };
    for (const Case& c : cases) {
        Track track;
        for (const auto& f : c.fixes) track.add(f[0], f[1], f[2]);
        const GpsJumpResult r = track.run(c.with_speed);
        EXPECT_EQ(bits_of(r.valid), c.expected) << c.name;
        const auto accepted = static_cast<std::int64_t>(std::count(r.valid.begin(), r.valid.end(), true));
        EXPECT_EQ(r.counters["accepted_rows"], accepted) << c.name;
        EXPECT_EQ(r.counters["jump_rejected_rows"], static_cast<std::int64_t>(c.fixes.size()) - accepted) << c.name;
    }
}

TEST(GpsJumpTest, NonFiniteDistanceIsARejection) {
    Track track;
    track.add(0, 0, 0);
    track.add(1, 1, 0);
    track.add(2, 2, 0);
    track.lon[1] = NaN;
    EXPECT_EQ(bits_of(track.run().valid), "101");
}

TEST(GpsJumpTest, FewerThanTwoValidRowsComeBackUnchanged) {
    Track track;
    track.add(0, 0, 0);
    track.add(1, 5000, 0);
    const GpsJumpResult r =
        hott_gps_checks()._reject_gps_jump_outliers(track.table(true), track.lat, track.lon, mask_of("01"));
    EXPECT_EQ(bits_of(r.valid), "01");
    EXPECT_EQ(r.counters.dump(), R"({"jump_rejected_rows":0,"accepted_rows":1})");
}

TEST(GpsJumpTest, ColdStartFixFarOffReanchorsOnTheAgreeingTrack) {
    // The receiver reports one position 300 m away before it settles; the track then stays in a
    // few metres for ten seconds at 5 Hz.
    Track track;
    track.add(0.0, 300.0, 0.0);
    for (int i = 1; i <= 50; ++i) track.add(0.2 * i, (i % 3) * 1.5, 0.0);
    const GpsJumpResult r = track.run();
    const std::string bits = bits_of(r.valid);
    // The far fix is dropped and the whole settled track is kept.
    EXPECT_EQ(bits[0], '0');
    EXPECT_EQ(bits.find('1'), 1u);
    EXPECT_EQ(bits.substr(1).find('0'), std::string::npos) << bits;
    EXPECT_EQ(r.counters["accepted_rows"], 50);
    EXPECT_EQ(r.counters["jump_rejected_rows"], 1);

    // Fixes that scatter wider than 20 m never become an anchor.
    Track scattered;
    scattered.add(0.0, 300.0, 0.0);
    for (int i = 1; i <= 50; ++i) scattered.add(0.2 * i, (i % 2) * 60.0, 0.0);
    EXPECT_EQ(scattered.run().counters["accepted_rows"], 1);

    // Agreement over less than 2 s is not enough.
    Track brief;
    brief.add(0.0, 300.0, 0.0);
    for (int i = 1; i <= 9; ++i) brief.add(0.2 * i, 0.0, 0.0);
    EXPECT_EQ(brief.run().counters["accepted_rows"], 1);
}

TEST(GpsJumpTest, ReanchoringKeepsALongGoodTrackBeforeIt) {
    // Twenty good fixes, then a cluster 400 m away for three seconds: both are kept, since the
    // good track is longer than the cluster's window.
    Track track;
    for (int i = 0; i < 20; ++i) track.add(0.2 * i, 0.0, 0.0);
    for (int i = 20; i < 35; ++i) track.add(0.2 * i, 400.0, 0.0);
    const std::string bits = bits_of(track.run().valid);
    EXPECT_EQ(bits.substr(0, 20), std::string(20, '1'));
    EXPECT_EQ(bits.back(), '1');
}

TEST(GpsSplit, StopsAtEachStageWithTheCountersReached) {
    const GpsChecks& edge = edge_tx_gps_checks();
    const auto split = [&](std::vector<std::string> cells, std::vector<double> sats = {}) {
        Table t;
        std::vector<double> secs;
        for (std::size_t i = 0; i < cells.size(); ++i) secs.push_back(static_cast<double>(i));
        t.append("Time_s", floats(secs));
        t.append("GPS", Column::texts(std::move(cells)));
        if (!sats.empty()) t.append("Sats", floats(std::move(sats)));
        t.append("Alt(m)", floats(std::vector<double>(secs.size(), 1.0)));
        return edge._split_gps_column(t);
    };

    // Only one cell reads as two numbers.
    GpsSplitResult r = split({"48.1 11.5", "48.1", "x y", "48.1;11.5"});
    EXPECT_EQ(r.counters.dump(),
              R"({"parsed_rows":1,"base_valid_rows":0,"fix_rows":0,"valid_rows":0,"jump_rejected_rows":0})");
    EXPECT_EQ(r.table.num_columns(), 3u);
    EXPECT_TRUE(r.gps_flags.empty());

    // 0/0, latitude 91 and three satellites never count.
    r = split({"0 0", "91 11", "48,1 11,5", "48.1 11.5", "48.1 11.5"}, {9, 9, 3, 9, NaN});
    EXPECT_EQ(r.counters["parsed_rows"], 5);
    EXPECT_EQ(r.counters["base_valid_rows"], 1);
    EXPECT_FALSE(r.table.has_column("GPS_Lat"));

    // Valid cells that never make 4 of 6 give no fix.
    r = split({"48.1 11.5", "", "", "48.1 11.5", "", "", "48.1 11.5", "", ""});
    EXPECT_EQ(r.counters["base_valid_rows"], 3);
    EXPECT_EQ(r.counters["fix_rows"], 0);
    EXPECT_FALSE(r.table.has_column("GPS_Valid"));
}

TEST(GpsSplit, AddsCheckedColumnsAfterTheCell) {
    Table t;
    t.append("Time_s", floats({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    t.append("GPS", Column::texts({" 48.000000 11.000000 ", "48.00001 11.0", "48.00002 11.0", "48.9 11.0",
                                   "48.00003 11.0", "bad", "48,00004 11,0", "48.00005 11", "48.00006 11"}));
    t.append("GPS_Valid", floats(std::vector<double>(9, 9.0)));  // overwritten in place
    t.append("Alt(m)", floats(std::vector<double>(9, 1.0)));
    const GpsSplitResult r = edge_tx_gps_checks()._split_gps_column(t);
    EXPECT_EQ(r.table.column_names(),
              (std::vector<std::string>{"Time_s", "GPS", "GPS_Lat", "GPS_Lon", "GPS_Fix", "GPS_Valid", "Alt(m)"}));
    EXPECT_EQ(r.counters.dump(),
              R"({"parsed_rows":8,"base_valid_rows":8,"fix_rows":8,"valid_rows":6,"jump_rejected_rows":1})");
    // The 100 km hop is rejected: its coordinates are gone, its fix stays. The last row's window
    // holds one valid row, so it has no fix.
    EXPECT_EQ(r.table.column("GPS_Valid"), Column::ints({1, 1, 1, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(r.table.column("GPS_Fix"), Column::ints({1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_TRUE(std::isnan(r.table.column("GPS_Lat").number_at(3)));
    EXPECT_DOUBLE_EQ(r.table.column("GPS_Lat").number_at(6), 48.00004);
    ASSERT_EQ(r.gps_flags.size(), 2u);
    EXPECT_EQ(r.gps_flags[0].first, "GPS_Lat");
    EXPECT_EQ(std::get<std::string>(r.gps_flags[1].second), "decimal");
}

TEST(GpsTrackDistance, SkipsLongPausesAndImpossibleLegs) {
    const auto track = [](std::vector<double> t, std::vector<double> north, std::vector<double> valid) {
        std::vector<double> lat;
        for (double m : north) lat.push_back(48.0 + m / M_PER_DEG);
        Table table = timed(t, {{"GPS_Lat", lat}, {"GPS_Lon", std::vector<double>(t.size(), 11.0)}});
        if (!valid.empty()) table.append("GPS_Valid", floats(valid));
        return table;
    };
    const GpsChecks& hott = hott_gps_checks();
    EXPECT_NEAR(hott._track_distance_from_valid_gps(track({0, 12}, {0, 100}, {1, 1})), 0.0, 1e-9);
    EXPECT_NEAR(hott._track_distance_from_valid_gps(track({0, 5}, {0, 700}, {1, 1})), 700.0, 1e-6);
    EXPECT_NEAR(hott._track_distance_from_valid_gps(track({0, 5}, {0, 1500}, {1, 1})), 0.0, 1e-9);
    // The invalid middle row is not walked; the pair around it still counts.
    EXPECT_NEAR(hott._track_distance_from_valid_gps(track({0, 1, 2}, {0, 500, 10}, {1, 0, 1})), 10.0, 1e-6);
    // Without GPS_Valid: no rows for the HoTT set, the numeric rows for the EdgeTX set.
    EXPECT_EQ(hott._track_distance_from_valid_gps(track({0, 1}, {0, 10}, {})), 0.0);
    EXPECT_NEAR(edge_tx_gps_checks()._track_distance_from_valid_gps(track({0, 1}, {0, 10}, {})), 10.0, 1e-6);
}

// A table of `rows` rows: valid GPS at one spot for the first `valid` rows, then the columns given.
Table summary_table(std::size_t rows, std::size_t valid, std::vector<std::pair<std::string, std::vector<double>>> columns) {
    std::vector<double> t, lat, lon, v;
    for (std::size_t i = 0; i < rows; ++i) {
        t.push_back(static_cast<double>(i));
        lat.push_back(48.0);
        lon.push_back(11.0);
        v.push_back(i < valid ? 1.0 : 0.0);
    }
    columns.insert(columns.begin(), {{"GPS_Lat", lat}, {"GPS_Lon", lon}, {"GPS_Valid", v}});
    return timed(t, std::move(columns));
}

std::vector<double> ramp(std::size_t n, double from, double to) {
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(from + (to - from) * static_cast<double>(i) / static_cast<double>(n - 1));
    return v;
}

TEST(GpsSummary, MotionAndReplayClassesOfBothSets) {
    struct Case {
        const char* name;
        Table table;
        const char* hott_motion;
        const char* hott_replay;
        const char* edge_motion;
        const char* edge_replay;
    };
    const std::vector<double> zeros(30, 0.0), headings(30, 90.0);
    const Case cases[] = {
        {"fast with GPS", summary_table(30, 30, {{"Speed(kmh)", ramp(30, 0, 40)}}), "flight", "flight", "flight", "flight"},
        {"p95 above 18", summary_table(30, 30, {{"Speed(kmh)", std::vector<double>(30, 20.0)}}), "flight", "flight",
         "flight", "flight"},
        {"climb with GPS", summary_table(30, 30, {{"Altitude(m)", ramp(30, 0, 20)}}), "flight", "flight", "flight",
         "flight"},
        {"taxi", summary_table(30, 30, {{"Speed(kmh)", std::vector<double>(30, 5.0)}}), "ground", "map", "ground",
         "map"},
        {"parked", summary_table(30, 30, {{"Speed(kmh)", zeros}}), "stationary", "map", "stationary", "map"},
        // No valid fixes: altitude and speed alone; the EdgeTX set also looks at the current.
        {"climb without GPS", summary_table(30, 0, {{"Altitude(m)", ramp(30, 0, 20)}, {"Speed(kmh)", ramp(30, 0, 12)}}),
         "airborne_no_gps", "none", "airborne_no_gps", "none"},
        {"current only", summary_table(30, 0, {{"Altitude(m)", ramp(30, 0, 20)}, {"Current (A)", ramp(30, 0, 5)}}),
         "static", "none", "airborne_no_gps", "none"},
        {"rolling", summary_table(30, 0, {{"Speed(kmh)", std::vector<double>(30, 2.0)}}), "ground_test", "none",
         "ground_test", "none"},
        // Twenty speeds and headings: HoTT counts every speed, EdgeTX only those above 0.5 km/h.
        {"course at rest", summary_table(30, 0, {{"Speed(kmh)", zeros}, {"Heading(deg)", headings}}), "static",
         "course_speed", "static", "none"},
        {"course moving", summary_table(30, 0, {{"Speed(kmh)", std::vector<double>(30, -3.0)}, {"Heading(deg)", headings}}),
         "static", "course_speed", "static", "course_speed"},
        {"nothing", summary_table(30, 19, {}), "static", "none", "static", "none"},
    };
    for (const Case& c : cases) {
        const auto h = hott_gps_checks()._analyze_hott_dataset(c.table);
        const auto e = edge_tx_gps_checks()._analyze_edge_tx_dataset(c.table);
        EXPECT_EQ(h["hott_motion_class"], c.hott_motion) << c.name;
        EXPECT_EQ(h["hott_replay_class"], c.hott_replay) << c.name;
        EXPECT_EQ(h["hott_player_ready"], std::string(c.hott_replay) != "none") << c.name;
        EXPECT_EQ(e["edge_tx_motion_class"], c.edge_motion) << c.name;
        EXPECT_EQ(e["edge_tx_replay_class"], c.edge_replay) << c.name;
    }
}

TEST(GpsSummary, KeysInOrderWithPlainValues) {
    Table t = summary_table(12, 12, {{"Speed(kmh)", {NaN, INFINITY, 1.25, 2.25, 3.05, NaN, NaN, NaN, NaN, NaN, NaN, NaN}},
                                     {"Altitude(m)", {1, 2, 3, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}},
                                     {"RXSQ(%)", std::vector<double>(12, 99.0)},
                                     {"GAM_RPM", std::vector<double>(12, 0.0)},
                                     {"CH12(us)", std::vector<double>(12, 0.0)}});
    const auto h = hott_gps_checks()._analyze_hott_dataset(t, {"esc"});
    EXPECT_EQ(h.dump(),
              R"({"hott_has_receiver":true,"hott_has_gps":true,"hott_has_vario":false,"hott_has_gam":true,)"
              R"("hott_has_eam":false,"hott_has_esc":true,"hott_has_channel":true,"hott_motion_class":"ground_test",)"
              R"("hott_replay_class":"none","hott_gps_valid_count":12,"hott_track_distance_m":0.0,)"
              R"("hott_speed_max_kmh":3.0,"hott_altitude_range_m":2.0,"hott_player_ready":false})");

    // The EdgeTX set: valid seconds, headings and flight modes; an empty speed column is 0.
    Table e = summary_table(4, 3, {{"Speed(kmh)", {NaN, NaN, NaN, NaN}}, {"Hdg(°)", {1, 2, NaN, 4}}});
    e.append("FM", Column::texts({" ", "Cruise", "", "Land"}, {1, 1, 0, 1}));
    e.append("Curr(A)", floats({0, 0, 0, 0}));
    const auto s = edge_tx_gps_checks()._analyze_edge_tx_dataset(e);
    EXPECT_EQ(s.dump(),
              R"({"edge_tx_has_link":false,"edge_tx_has_power":true,"edge_tx_has_attitude":false,)"
              R"("edge_tx_has_gps":true,"edge_tx_motion_class":"static","edge_tx_replay_class":"none",)"
              R"("edge_tx_gps_valid_count":3,"edge_tx_gps_valid_seconds":2.0,"edge_tx_track_distance_m":0.0,)"
              R"("edge_tx_speed_max_kmh":0.0,"edge_tx_altitude_range_m":0.0,"edge_tx_heading_valid_count":3,)"
              R"("edge_tx_flight_mode_count":2,"edge_tx_player_ready":false})");
}

TEST(GpsSummary, RoundsHalvesToEven) {
    // 2.25 is an exact half and goes to the even 2.2; 0.35 lies just below its half in binary.
    Table t = summary_table(2, 0, {{"Speed(kmh)", {2.25, 0.0}}});
    EXPECT_EQ(hott_gps_checks()._analyze_hott_dataset(t)["hott_speed_max_kmh"], 2.2);
    t = summary_table(2, 0, {{"Speed(kmh)", {0.35, 0.0}}});
    EXPECT_EQ(hott_gps_checks()._analyze_hott_dataset(t)["hott_speed_max_kmh"], 0.3);
}

}  // namespace
}  // namespace zorvik
