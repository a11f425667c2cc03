/*
 * Builds replays from small synthetic tables and checks the result exactly, so that each rule of
 * the builder can be followed by hand. A table goes through build(), which fills ReplayBuildInputs
 * and calls _build_replay_dataset. The tests then read the full-rate table, in some cases the
 * resampled one too, and either the ReplayMeta of a success or the ReplayFailure of a refusal. The
 * tests of the fixture run with the global language set to German, since several of them compare
 * German diagnostics. The last two tests call the lift and mapping helpers directly, without a
 * build.
 */
#include "replay/replay_builder.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n.hpp"
#include "replay/replay_start_quality.hpp"
#include "replay/replay_terrain.hpp"

namespace zorvik {
namespace {

// Marks a missing sample in the input columns. It compares unequal to itself, so expected gaps are
// checked with std::isnan and not with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Series = std::vector<double>;
using Named = std::pair<std::string, Series>;

// Columns keep the order of the list. The time axis test relies on this when it expects the first
// column, name(0), to be the one picked for time.
Table table_of(std::initializer_list<Named> columns) {
    Table t;
    for (const auto& [name, values] : columns) t.append(name, Column::floats(values));
    return t;
}

// Each value is computed from its index instead of by adding step again and again, so rounding
// does not build up and whole-number ramps can be compared with EXPECT_EQ: ramp(3, 10, 10) is 10,
// 20, 30.
Series ramp(std::size_t n, double start, double step) {
    Series out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = start + step * static_cast<double>(i);
    return out;
}

// The parentheses matter: they select the constructor for n copies, while braces would select the
// one for a list of elements.
Series constant(std::size_t n, double value) { return Series(n, value); }

// Returns a copy, so the values stay usable after the table is gone, as when the table belongs to
// a temporary build.
Series column(const Table& t, std::string_view name) {
    const auto v = t.column(name).f64();
    return {v.begin(), v.end()};
}

// Answers every point with the same terrain height.
class FlatTerrain final : public TerrainHeightProvider {
public:
    explicit FlatTerrain(double height) : height_(height) {}
    // Counts calls, not points, so a test can demand that a whole track is fetched in one request.
    int lookups = 0;
    // Gives one height for each latitude and ignores the longitudes. The result has to be as long
    // as the request for rows and heights to match up.
    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> lat, std::span<const double>) override {
        ++lookups;
        return {Series(lat.size(), height_), "memory"};
    }

private:
    double height_;
};

// The table, the import meta and the terrain go in by address, so they have to live through the
// call. With the defaults the build gets no terrain, no import meta and an empty mapping, which
// leaves the choice of columns to the automatic search.
ReplayBuild build(const Table& df, ReplayManualMapping mapping = {}, TerrainHeightProvider* terrain = nullptr,
                  const ImportMeta* meta = nullptr) {
    ReplayBuildInputs in;
    in.df = &df;
    in.file_meta = meta;
    in.manual_mapping = std::move(mapping);
    in.terrain = terrain;
    return _build_replay_dataset(in);
}

// std::get throws std::bad_variant_access when the build failed, so tests assert ok() first. The
// reference points into b and must not be used once b is assigned a new build or destroyed.
const ReplayMeta& meta_of(const ReplayBuild& b) { return std::get<ReplayMeta>(b.meta); }
// The counterpart for refused builds: it throws on a build that succeeded, and its reference is
// bound to b in the same way.
const ReplayFailure& failure_of(const ReplayBuild& b) { return std::get<ReplayFailure>(b.meta); }

// A reckoned flight: 36 km/h due east, one row a second.
Table reckoned(std::size_t n) {
    // 36 km/h is 10 m/s, so n rows a second apart cover (n - 1) * 10 m along x and none along y.
    // Without latitude and longitude the build has to reckon the position from speed and course.
    return table_of({{"Time_s", ramp(n, 0.0, 1.0)}, {"Speed", constant(n, 36.0)}, {"Course", constant(n, 90.0)}});
}

// A GPS track of n rows a second apart, heading north-east.
Table gps_track(std::size_t n) {
    // A step of 0.0001 degrees is about 11.1 m north and, at 48 degrees latitude, about 7.4 m
    // east. That makes roughly 13.4 m a second, or 48 km/h, a plausible flying speed.
    return table_of({{"Time_s", ramp(n, 0.0, 1.0)},
                     {"Latitude", ramp(n, 48.0, 1e-4)},
                     {"Longitude", ramp(n, 11.0, 1e-4)}});
}

// The language is global state. It is set before each test because expected texts such as
// "Manuelle Zuordnung" are German, and set again afterwards so that a test that changes it leaves
// nothing behind for the next one.
class ReplayBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { set_current_language("de"); }
    void TearDown() override { set_current_language("de"); }
};

// Comparing the speeds along with the times proves that whole rows are moved or dropped. A build
// that sorted only the time column would still give the right times but the wrong speeds.
TEST_F(ReplayBuilderTest, TimeAxisIsSortedDeduplicatedShiftedAndScaledByTheColumnName) {
    struct Case {
        const char* what;
        Table df;
        ReplayManualMapping mapping;
        Series time_s;
        Series speed;
    };
    // Gives row i the speed 10 * (i + 1), which makes each row recognisable after rows have been
    // dropped. The course is there because speed and course are what a build without GPS reckons
    // from.
    const auto with_motion = [](Table t) {
        const std::size_t n = t.num_rows();
        t.append("Speed", Column::floats(ramp(n, 10.0, 10.0)));
        t.append("Course", Column::floats(constant(n, 90.0)));
        return t;
    };
    // The second and fourth rows hold no finite time. They take their speeds 20 and 40 with them,
    // which leaves 10, 30 and 50 at times 0, 1 and 2.
    Table text_times;
    text_times.append("Time_s", Column::texts({"0", "inf", "1", "x", "2"}));
    // In the descending case the rows at time 1 carry speeds 10 and 11; the sort keeps file order
    // among equals and the first one stays, hence 10. Stamps of 1000, 1500 and 2000 ms become 0,
    // 0.5 and 1.0 s. The "Zeit" case has a Time_ms column as well, yet its steps stay whole
    // seconds: the scale follows the name of the column in use, not of the one it replaces.
    const std::vector<Case> cases = {
        {"Time_ms only", with_motion(table_of({{"Time_ms", {5000.0, 6000.0, 7000.0}}})), {}, {0, 1, 2}, {10, 20, 30}},
        {"descending with a duplicate",
         table_of({{"Time_s", {3.0, 1.0, 2.0, 1.0}}, {"Speed", {30.0, 10.0, 20.0, 11.0}}, {"Course", constant(4, 90)}}),
         {},
         {0, 1, 2},
         {10, 20, 30}},
        {"mapped column ending in ms",
         with_motion(table_of({{"Time_s", {0.0, 1.0, 2.0}}, {"Stamp ms", {1000.0, 1500.0, 2000.0}}})),
         {{"time_col", "Stamp ms"}},
         {0, 0.5, 1.0},
         {10, 20, 30}},
        {"mapped column in seconds", with_motion(table_of({{"Time_ms", {0.0, 1.0, 2.0}}, {"Zeit", {10.0, 11.0, 12.0}}})),
         {{"time_col", "Zeit"}}, {0, 1, 2}, {10, 20, 30}},
        {"non-finite times dropped", with_motion(text_times), {}, {0, 1, 2}, {10, 30, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplayBuild b = build(c.df, c.mapping);
        ASSERT_TRUE(b.ok());
        ASSERT_TRUE(b.replay_unity_source_df);
        EXPECT_EQ(column(*b.replay_unity_source_df, "time_s"), c.time_s);
        EXPECT_EQ(column(*b.replay_unity_source_df, "speed_kmh"), c.speed);
        // Without a mapping the expected time column is the first of the table, so a new case
        // without a mapping has to put its time column first.
        EXPECT_EQ(meta_of(b).probe.time_col, c.mapping.empty() ? c.df.name(0) : c.mapping.at("time_col"));
    }
}

// Ten steps of 1 s at 10 m/s due east give x = 100 m and y = 0. The references meta and full point
// into b and are finished with before b is assigned the second build.
TEST_F(ReplayBuilderTest, ReckonedTrackClipsLongSteps) {
    Table df = reckoned(11);
    ReplayBuild b = build(df);
    ASSERT_TRUE(b.ok());
    const ReplayMeta& meta = meta_of(b);
    EXPECT_EQ(meta.source_key, "integrated");
    EXPECT_EQ(meta.interp_mode, "linear_time_resample");
    const Table& full = *b.replay_unity_source_df;
    EXPECT_TRUE(is_replay_table(full));
    EXPECT_NEAR(column(full, "x_m").back(), 100.0, 1e-9);
    EXPECT_NEAR(column(full, "y_m").back(), 0.0, 1e-9);
    EXPECT_EQ(meta.yaw_source, "course");
    EXPECT_NEAR(column(full, "yaw_deg")[5], 90.0, 1e-9);

    // One more row 8 s later: the step counts 5 s.
    Series t = ramp(11, 0.0, 1.0);
    t.push_back(18.0);
    df = table_of({{"Time_s", t}, {"Speed", constant(12, 36.0)}, {"Course", constant(12, 90.0)}});
    b = build(df);
    // The first ten steps give 100 m and the clipped one 5 s * 10 m/s = 50 m. Counting the full 8
    // s would end at 180 m.
    EXPECT_NEAR(column(*b.replay_unity_source_df, "x_m").back(), 150.0, 1e-9);
}

// Walks down the order of height sources: a measured height, then an integrated climb rate, then a
// flat track. The 61 rows make 60 steps of 1 s, so 1 m/s integrates to exactly 60 m.
TEST_F(ReplayBuilderTest, AltitudeComesFromTheSensorTheClimbRateOrNothing) {
    const std::size_t n = 61;
    // Sensor: a relative height from 2 m; z counts from the anchor and the climb rate from z.
    Table sensor = reckoned(n);
    sensor.append("Höhe", Column::floats(ramp(n, 2.0, 1.0)));
    ReplayBuild b = build(sensor);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(meta_of(b).altitude_fallback_source, "sensor");
    EXPECT_EQ(meta_of(b).altitude_mode, "relative");
    EXPECT_EQ(meta_of(b).alt_col, "Höhe");
    // The anchor is the first height, 2 m. It is taken off z_m, which runs from 0 to 60, while
    // altitude_m keeps the measured 2 to 62.
    EXPECT_DOUBLE_EQ(meta_of(b).unity_origin_altitude_m, 2.0);
    EXPECT_EQ(column(*b.replay_unity_source_df, "z_m"), ramp(n, 0.0, 1.0));
    EXPECT_EQ(column(*b.replay_unity_source_df, "altitude_m"), ramp(n, 2.0, 1.0));
    EXPECT_EQ(column(*b.replay_unity_source_df, "vario_ms"), constant(n, 1.0));

    // Climb rate 1 m/s for 60 s and no altitude: integrated from 0.
    Table vario = reckoned(n);
    vario.append("Vario", Column::floats(constant(n, 1.0)));
    b = build(vario);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(meta_of(b).altitude_fallback_source, "vario-integrated");
    EXPECT_EQ(meta_of(b).altitude_mode, "relative");
    EXPECT_EQ(meta_of(b).vario_col, "Vario");
    EXPECT_DOUBLE_EQ(meta_of(b).unity_origin_altitude_m, 0.0);
    EXPECT_DOUBLE_EQ(column(*b.replay_unity_source_df, "z_m").back(), 60.0);
    EXPECT_EQ(column(*b.replay_unity_source_df, "vario_ms"), constant(n, 1.0));

    // A climb rate whose 0.95 quantile of magnitudes is 0.1 m/s: flat.
    Table calm = reckoned(n);
    Series small(n, 0.1);
    // The sign differs but the magnitude does not, so the quantile stays at 0.1 m/s. Integrated,
    // this column would climb by about 6 m; the zeros expected below show that such a small climb
    // rate is not integrated at all.
    small[0] = -0.1;
    calm.append("Vario", Column::floats(small));
    b = build(calm);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(meta_of(b).altitude_fallback_source, "flat");
    EXPECT_EQ(meta_of(b).altitude_mode, "unknown");
    EXPECT_DOUBLE_EQ(meta_of(b).unity_origin_altitude_m, 0.0);
    EXPECT_EQ(column(*b.replay_unity_source_df, "z_m"), constant(n, 0.0));
    EXPECT_EQ(column(*b.replay_unity_source_df, "altitude_m"), constant(n, 0.0));
}

// Mapping an absolute altitude does not replace the relative height the automatic search finds.
// The flight keeps its shape from "Höhe", and the mapped column only supplies the altitude of the
// origin, here 500 m instead of 2 m.
TEST_F(ReplayBuilderTest, ManualAbsoluteAltitudeBecomesTheOriginOfTheAutomaticOne) {
    const std::size_t n = 61;
    Table df = reckoned(n);
    df.append("Höhe", Column::floats(ramp(n, 2.0, 1.0)));
    df.append("GPS Höhe abs", Column::floats(ramp(n, 500.0, 1.0)));
    ReplayBuild b = build(df);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(meta_of(b).alt_col, "Höhe");

    b = build(df, {{"alt_col", "GPS Höhe abs"}});
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(meta_of(b).alt_col, "Höhe");
    EXPECT_EQ(meta_of(b).origin_alt_col, "GPS Höhe abs");
    EXPECT_EQ(meta_of(b).probe.alt_col, "Höhe");
    EXPECT_DOUBLE_EQ(meta_of(b).unity_origin_altitude_m, 500.0);  // its first value, the mode being relative
    // The diagnostics still name the user's choice, although alt_col reports the automatic column.
    EXPECT_NE(meta_of(b).detail.find("Manuelle Zuordnung: Höhe=GPS Höhe abs"), std::string::npos);
}

TEST_F(ReplayBuilderTest, GpsTrackNeedsTwoMovingFixes) {
    Table moving = gps_track(101);
    ReplayBuild b = build(moving);
    ASSERT_TRUE(b.ok());
    const ReplayMeta& meta = meta_of(b);
    EXPECT_EQ(meta.source_key, "gps");
    EXPECT_EQ(meta.interp_mode, "linear_time_resample_smooth");
    // The step equals the spacing of the rows, so resampling 101 rows over 100 s gives 101 points
    // again.
    EXPECT_DOUBLE_EQ(meta.interp_step_s, 1.0);
    EXPECT_EQ(meta.source_points, 101);
    EXPECT_EQ(meta.interp_points, 101);
    EXPECT_EQ(meta.time_values.size(), 101u);
    EXPECT_EQ(b.replay_df->num_rows(), 101u);
    EXPECT_TRUE(is_replay_table(*b.replay_df));
    EXPECT_EQ(meta.yaw_source, "track");
    EXPECT_EQ(meta.gps_diagnostics.at("useGps"), true);
    EXPECT_EQ(meta.probe.lat_col, "Latitude");
    EXPECT_NEAR(column(*b.replay_unity_source_df, "y_m")[1], 11.132, 1e-3);  // 0.0001 deg north
    EXPECT_DOUBLE_EQ(column(*b.replay_unity_source_df, "lat_deg")[100], 48.01);

    // No usable fix (0/0 everywhere, or a parked model): reckoned from speed and course, else nothing.
    Table zeros = gps_track(20);
    zeros.set("Latitude", Column::floats(constant(20, 0.0)));
    zeros.set("Longitude", Column::floats(constant(20, 0.0)));
    Table parked = gps_track(20);
    // Only the latitude is held still; the longitude keeps its ramp. The test expects such a pair
    // to be turned down just like the one with 0/0 in each row.
    parked.set("Latitude", Column::floats(constant(20, 48.0)));
    // The loop goes over pointers because each table is built twice: first without motion columns,
    // which has to fail, then with speed and course appended to the same table. The check after
    // the loop needs zeros with those columns in place, or its build would hold no table to read.
    for (Table* df : {&zeros, &parked}) {
        EXPECT_FALSE(build(*df).ok());
        df->append("Speed", Column::floats(constant(20, 36.0)));
        df->append("Course", Column::floats(constant(20, 0.0)));
        b = build(*df);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(meta_of(b).source_key, "integrated");
        EXPECT_EQ(meta_of(b).gps_diagnostics.at("useGps"), false);
    }
    // A 0/0 fix counts as missing, so the position column holds NaN and not a point at latitude 0.
    EXPECT_TRUE(std::isnan(column(*build(zeros).replay_unity_source_df, "lat_deg")[3]));
}

// A failure reports how far the search came. An empty table gives no probe; a table with rows
// gives one whose time_col is set once a time column was chosen, and whose quality_candidates are
// set only when that column also yielded usable times.
TEST_F(ReplayBuilderTest, FailuresCarryTheProbeAsFarAsItWasFilled) {
    const Table empty;
    ReplayBuild b = build(empty);
    EXPECT_FALSE(b.ok());
    EXPECT_FALSE(b.replay_df);
    EXPECT_FALSE(failure_of(b).probe);
    EXPECT_EQ(failure_of(b).detail, tr_text("replay_missing"));
    EXPECT_EQ(failure_of(b).message, tr_text("replay_unavailable"));

    struct Case {
        const char* what;
        Table df;
        ReplayManualMapping mapping;
        std::optional<std::string> time_col;
        bool quality_searched;
    };
    Table texts;
    texts.append("Time_s", Column::texts({"a", "b"}));
    texts.append("Speed", Column::floats({1.0, 2.0}));
    // "__NONE__" switches a role off even though a fitting column exists, as with Time_s in
    // reckoned(5). The case with speeds NaN and 2.0 shows that a single finite speed is not enough
    // to reckon a track. The case without a time column has to stay first, since cases[0] is built
    // again after the loop.
    const Case cases[] = {
        {"no time column", table_of({{"Speed", {1.0, 2.0}}, {"Course", {0.0, 1.0}}}), {}, std::nullopt, false},
        {"time not used", reckoned(5), {{"time_col", "__NONE__"}}, std::nullopt, false},
        {"time holds no number", texts, {}, "Time_s", false},
        {"no speed and no GPS", table_of({{"Time_s", {0.0, 1.0}}, {"Course", {0.0, 1.0}}}), {}, "Time_s", true},
        {"no GPS and one speed value", table_of({{"Time_s", {0.0, 1.0}}, {"Speed", {NaN, 2.0}}, {"Course", {0.0, 1.0}}}),
         {}, "Time_s", true},
        {"speed mapped away", reckoned(5), {{"speed_col", "__NONE__"}}, "Time_s", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b = build(c.df, c.mapping);
        ASSERT_FALSE(b.ok());
        EXPECT_FALSE(b.replay_unity_source_df);
        const ReplayFailure& f = failure_of(b);
        ASSERT_TRUE(f.probe);
        EXPECT_EQ(f.probe->time_col, c.time_col);
        EXPECT_EQ(f.probe->quality_candidates.has_value(), c.quality_searched);
        // rfind with position 0 matches only at the very start, so this checks the prefix and
        // leaves the rest of the detail free.
        EXPECT_EQ(f.detail.rfind("Replay-Prüfung: " + tr_text("replay_missing"), 0), 0u) << f.detail;
    }
    EXPECT_EQ(failure_of(build(cases[0].df)).probe->speed_candidates, (std::vector<std::string>{"Speed"}));
}

TEST_F(ReplayBuilderTest, LinkQualityColumnsGiveTheirMinimum) {
    const std::size_t n = 3;
    struct Case {
        const char* what;
        std::vector<Named> columns;
        std::optional<std::string> tql_col;
        Series tql;
    };
    // The minimum is taken row by row and skips missing values: 80 and 70 give 70, 60 and 90 give
    // 60, NaN and 75 give 75. A column without a single value is not counted among the sources.
    // RxLQI does not join the minimum; it is used under its own name, and its gap between 50 and
    // 60 is filled with 55.
    const Case cases[] = {
        {"one column", {{"LQI", {80, 90, 70}}}, "LQI-Minimum (1 Quellen)", {80, 90, 70}},
        {"two columns", {{"LQI 1", {80, 60, NaN}}, {"TQly(%)", {70, 90, 75}}}, "LQI-Minimum (2 Quellen)", {70, 60, 75}},
        {"one of them empty", {{"LQI 1", {NaN, NaN, NaN}}, {"TQly(%)", {70, 90, 75}}}, "LQI-Minimum (1 Quellen)",
         {70, 90, 75}},
        {"lqi inside a word", {{"RxLQI", {50, NaN, 60}}}, "RxLQI", {50, 55, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Table df = reckoned(n);
        for (const auto& [name, values] : c.columns) df.append(name, Column::floats(values));
        const ReplayBuild b = build(df);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(meta_of(b).tql_col, c.tql_col);
        EXPECT_FALSE(meta_of(b).tql2_col);
        EXPECT_EQ(column(*b.replay_unity_source_df, "tql"), c.tql);
    }

    // One signal column that both searches find is only the first receiver's.
    Table df = reckoned(n);
    // The name carries a 2, yet it is the only signal column. Reporting it for both receivers
    // would show one measurement twice, so the second stays unset and its values NaN.
    df.append("RSSI 2", Column::floats({-60, -70, -80}));
    const ReplayBuild b = build(df);
    EXPECT_EQ(meta_of(b).rssi_col, "RSSI 2");
    EXPECT_FALSE(meta_of(b).rssi2_col);
    EXPECT_TRUE(std::isnan(column(*b.replay_unity_source_df, "rssi2")[0]));
}

// The gap in Ibat lies midway between 1 and 3 and is filled with 2. The column is chosen by name
// before its values are looked at: an ESC_RPM column without any value still wins over Ibat, and
// the motor value is then 0 throughout.
TEST_F(ReplayBuilderTest, MotorValuePrefersRpmAndFallsBackToZero) {
    Table df = reckoned(4);
    df.append("Ibat", Column::floats({1.0, NaN, 3.0, 4.0}));
    ReplayBuild b = build(df);
    EXPECT_EQ(meta_of(b).motor_col, "Ibat");
    EXPECT_EQ(meta_of(b).motor_unit, "A");
    EXPECT_EQ(column(*b.replay_unity_source_df, "motor_raw"), (Series{1, 2, 3, 4}));

    df.append("ESC_RPM", Column::floats({NaN, NaN, NaN, NaN}));
    b = build(df);
    EXPECT_EQ(meta_of(b).motor_col, "ESC_RPM");
    EXPECT_EQ(meta_of(b).motor_unit, "rpm");
    EXPECT_EQ(column(*b.replay_unity_source_df, "motor_raw"), constant(4, 0.0));

    b = build(reckoned(4));
    EXPECT_FALSE(meta_of(b).motor_col);
    EXPECT_EQ(meta_of(b).motor_unit, "");
}

// The model stands 30 s at a sensor height of 3 m, then climbs to 60 m.
Table standing_then_climbing() {
    const std::size_t n = 120;
    Table df = gps_track(n);
    Series height(n), speed(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Row 30 is still at 3 m, because the climb counts from there. The last row, 119, is 89
        // steps further and reaches 3 + 89 * 0.6 = 56.4 m.
        height[i] = i < 30 ? 3.0 : 3.0 + static_cast<double>(i - 30) * 0.6;
        speed[i] = i < 30 ? 0.0 : 60.0;
    }
    df.append("Höhe", Column::floats(height));
    df.append("Speed", Column::floats(speed));
    return df;
}

// Without terrain heights no correction may touch z: each row is just the sensor height less the 3
// m anchor. The target clearance is reported all the same, although nothing was lifted to it.
TEST_F(ReplayBuilderTest, UnresolvedTerrainLeavesTheHeightAlone) {
    const Table df = standing_then_climbing();
    OfflineTerrainProvider offline;
    const ReplayBuild b = build(df, {}, &offline);
    ASSERT_TRUE(b.ok());
    const ReplayMeta& meta = meta_of(b);
    EXPECT_FALSE(meta.terrain_precomputed_resolved);
    EXPECT_FALSE(meta.terrain_precomputed_refined);
    EXPECT_FALSE(meta.terrain_precomputed_dynamic_refined);
    EXPECT_FALSE(meta.terrain_precomputed_residual_refined);
    EXPECT_FALSE(meta.terrain_precomputed_global_lift_applied);
    EXPECT_FALSE(meta.terrain_precomputed_origin_applied);
    EXPECT_DOUBLE_EQ(meta.terrain_precomputed_target_clearance_m, 0.2);
    const Series z = column(*b.replay_unity_source_df, "z_m");
    const Series height = column(df, "Höhe");
    for (std::size_t i = 0; i < z.size(); ++i) EXPECT_DOUBLE_EQ(z[i], height[i] - 3.0) << i;
    EXPECT_EQ(meta.start_quality.at("recommendedStartKind"), "airborne");
}

TEST_F(ReplayBuilderTest, ResolvedTerrainLiftsTheGroundToTheTargetClearance) {
    const Table df = standing_then_climbing();
    FlatTerrain terrain(412.5);
    const ReplayBuild b = build(df, {}, &terrain);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(terrain.lookups, 1);
    const ReplayMeta& meta = meta_of(b);
    EXPECT_TRUE(meta.terrain_precomputed_resolved);
    // The offset is subtracted from z: the standing rows at 0 should sit 0.2 m above the ground,
    // so 0 - 0.2 = -0.2 is taken off and they end at 0.2. The last row goes from 53.4 to 53.6 m.
    EXPECT_EQ(meta.terrain_precomputed_ground_offset_m, -0.2);  // the standing rows sit at z 0
    EXPECT_TRUE(meta.terrain_precomputed_origin_applied);       // a relative altitude takes the terrain
    // The terrain height replaces the 3 m sensor anchor as origin, since a relative height says
    // nothing about the altitude above sea level.
    EXPECT_DOUBLE_EQ(meta.unity_origin_altitude_m, 412.5);
    const Series z = column(*b.replay_unity_source_df, "z_m");
    EXPECT_DOUBLE_EQ(z[0], 0.2);
    EXPECT_DOUBLE_EQ(z.back(), 0.2 + 89 * 0.6);
    // altitude_m keeps the measured values: the ground offset moves only z.
    EXPECT_EQ(column(*b.replay_unity_source_df, "altitude_m"), column(df, "Höhe"));
}

TEST_F(ReplayBuilderTest, GroundCorrectionsNeverPutTheStartBelowTheGround) {
    // Standing 30 s at 3 m, flying, then standing 60 s at 8 m: the ground band sits 5 m above the
    // ground the start rows gave. A refinement of 5 m would bury the 30 start rows 4.8 m deep, so
    // it is left out and named (30 start rows and 5 at the end of the flight).
    const std::size_t n = 180;
    Table df = gps_track(n);
    Series height(n), speed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool flying = i >= 30 && i < 120;
        // The flight is half a sine wave that starts at 3 m and peaks at 43 m in row 75. It is
        // back near 3 m when the log jumps to 8 m for the landing, which is the 5 m disagreement
        // between the two ground phases.
        height[i] = i < 30 ? 3.0 : flying ? 3.0 + 40.0 * std::sin(static_cast<double>(i - 30) / 90.0 * 3.14159) : 8.0;
        speed[i] = flying ? 70.0 : 0.0;
    }
    df.append("Höhe", Column::floats(height));
    df.append("Speed", Column::floats(speed));
    FlatTerrain terrain(300.0);
    const ReplayBuild b = build(df, {}, &terrain);
    ASSERT_TRUE(b.ok());
    const ReplayMeta& meta = meta_of(b);
    ASSERT_TRUE(meta.terrain_precomputed_resolved);
    EXPECT_FALSE(meta.terrain_precomputed_refined);
    EXPECT_DOUBLE_EQ(meta.terrain_precomputed_refinement_m, 0.0);
    EXPECT_EQ(meta.terrain_precomputed_ground_offset_m, -0.2);  // from the terrain only
    ASSERT_FALSE(meta.terrain_precomputed_rejected_corrections.empty());
    // The two numbers are the buried rows without and with the correction: none before, 35 after.
    // The detail text below prints them the other way round, as "35 > 0".
    EXPECT_EQ(meta.terrain_precomputed_rejected_corrections.front(),
              (RejectedGroundCorrection{"terrain_precomputed_refinement", 0, 35}));
    EXPECT_NE(meta.detail.find("terrain_precomputed_refinement (35 > 0)"), std::string::npos) << meta.detail;
    const Table& full = *b.replay_unity_source_df;
    const Series z = column(full, "z_m");
    EXPECT_NEAR(z.front(), 0.2, 1e-9);
    EXPECT_GE(*std::min_element(z.begin(), z.end()), -1.0);
    // Analysing the finished table again has to give the same result as the stored one. This fails
    // if the stored quality describes heights from before the last correction.
    EXPECT_EQ(_analyze_replay_start_and_quality(full, 0.2).to_json(), meta.start_quality);
    EXPECT_EQ(meta.terrain_precomputed_ground_post_median_z_m,
              meta.start_quality.at("groundMedianZM").get<double>());
}

TEST_F(ReplayBuilderTest, SlowFlightIsNoGroundForTheDynamicBias) {
    // 60 s on the ground, a flight, 60 s on the ground again. Slow flight once made the
    // ground-bias anchors and pushed the whole flight tens of metres below the ground.
    const struct {
        // Plain function pointers are enough, as the lambdas in the cases capture nothing.
        const char* what;
        double (*height)(double t);  // during the flight, t from 60 to 760 s
        double (*speed)(double t);
    } cases[] = {
        {"a wing at 20 to 60 m, half of it slower than 18 km/h",
         [](double t) { return 20.0 + 20.0 * (1.0 + std::sin((t - 60.0) / 50.0)); },
         [](double t) { return static_cast<int>(t / 40.0) % 2 ? 15.0 : 60.0; }},
        {"a multicopter hovering at 15 m",
         [](double t) { return std::min({15.0, (t - 60.0) / 2.0, (760.0 - t) / 2.0}); },
         [](double t) { return 2.0 + std::fmod(t, 3.0); }},
    };
    for (const auto& c : cases) {
        const std::size_t n = 820;
        Table df = gps_track(n);
        Series height(n), speed(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i);
            const bool flying = t >= 60 && t < 760;
            // On the ground the height alternates between 0 and 0.5 m, like a sensor with some
            // noise. The first row is 0, so z and the logged height share the same zero and can be
            // compared directly further down.
            height[i] = flying ? c.height(t) : 0.5 * (i % 2);
            speed[i] = flying ? c.speed(t) : 0.0;
        }
        df.append("Höhe", Column::floats(height));
        df.append("Speed", Column::floats(speed));
        FlatTerrain terrain(430.0);
        const ReplayBuild b = build(df, {}, &terrain);
        ASSERT_TRUE(b.ok()) << c.what;
        const Series z = column(*b.replay_unity_source_df, "z_m");
        EXPECT_NEAR(z.front(), 0.2, 0.5) << c.what;  // the model at take-off sits at its ground clearance
        std::size_t below = 0, off = 0;
        for (std::size_t i = 0; i < n; ++i) {
            below += z[i] < -1.0 ? 1 : 0;
            // The 1 m allowance covers the ground clearance of 0.2 m and the 0.5 m of noise, but
            // not a bias taken from slow flight. In the first case the wing is never below 20 m,
            // and in the second the model hovers at 15 m from 90 to 730 s at 2 to 4 km/h.
            off += std::fabs(z[i] - height[i]) > 1.0 ? 1 : 0;
        }
        EXPECT_EQ(below, 0u) << c.what;
        EXPECT_EQ(off, 0u) << c.what << ": rows moved more than 1 m from the ground the log gives";
    }
}

TEST_F(ReplayBuilderTest, ImpossibleSamplesAreMissingAndNamedInTheDiagnostics) {
    // A clean 200 s flight with one broken packet in each column: a height 27 km up, a speed of
    // 5,000 km/h and a 500 km/h spike among 50 km/h, a climb rate of 13,000 m/s and a fix 5
    // degrees off the track.
    const std::size_t n = 200;
    Table df = gps_track(n);
    Series height = ramp(n, 10.0, 0.5), speed = constant(n, 50.0), vario = constant(n, 0.5);
    Series lat = column(df, "Latitude");
    // The broken values sit in different rows, so each column has to find its own fault without
    // help from the others. Both speed faults count, which gives 2 for that column.
    height[50] = 26997.0;
    speed[60] = 5000.0;
    speed[70] = 500.0;
    vario[80] = 13365.0;
    // Only the latitude is wrong, but a fix is judged as a pair, so the diagnostics name both
    // columns with one dropped sample.
    lat[90] += 5.0;
    df.set("Latitude", Column::floats(lat));
    df.append("Höhe", Column::floats(height));
    df.append("Speed", Column::floats(speed));
    df.append("Vario", Column::floats(vario));
    const ReplayBuild b = build(df);
    ASSERT_TRUE(b.ok());
    const ReplayMeta& meta = meta_of(b);
    EXPECT_EQ(meta.probe.dropped_samples,
              (std::vector<ReplayDroppedSamples>{{"alt_col", "Höhe", 1},
                                                 {"speed_col", "Speed", 2},
                                                 {"vario_col", "Vario", 1},
                                                 {"gps_pair", "Latitude + Longitude", 1}}));
    EXPECT_NE(meta.detail.find("Unmögliche Werte als fehlend behandelt: Höhe = Höhe: 1"), std::string::npos)
        << meta.detail;
    EXPECT_NE(meta.detail.find("Unmögliche Werte als fehlend behandelt: GPS-Paar = Latitude + Longitude: 1"),
              std::string::npos);
    // Both tables are checked, since a spike left in the full-rate one could also spread into
    // neighbouring points of the resampled one. The true heights end at 109.5 m, and 5 degrees of
    // latitude are more than 500 km, so any leftover would break these limits by far.
    for (const Table* t : {&*b.replay_unity_source_df, &*b.replay_df}) {
        const Series z = column(*t, "z_m");
        const Series v = column(*t, "speed_kmh");
        const Series climb = column(*t, "vario_ms");
        const Series x = column(*t, "x_m");
        const Series y = column(*t, "y_m");
        for (std::size_t i = 0; i < t->num_rows(); ++i) {
            EXPECT_LE(z[i], 110.0) << i;
            EXPECT_NEAR(v[i], 50.0, 1e-9) << i;
            EXPECT_NEAR(climb[i], 0.5, 1e-9) << i;
            EXPECT_LE(std::hypot(x[i], y[i]), 5000.0) << i;  // the track spans about 2.6 km
        }
    }
    // The position in metres is bridged over the dropped fix, as the loop above requires a finite
    // distance in that row, but lat_deg keeps the gap.
    EXPECT_TRUE(std::isnan(column(*b.replay_unity_source_df, "lat_deg")[90]));
}

// The missing time column makes the build fail, which yields two short texts to compare. The
// language of the inputs applies to this build only; the global one must read "de" afterwards.
TEST_F(ReplayBuilderTest, TextsFollowTheLanguageAskedForAndTheGlobalOneStays) {
    ReplayBuildInputs in;
    const Table df = table_of({{"Speed", {1.0, 2.0}}});
    in.df = &df;
    in.language = "en";
    const ReplayBuild b = _build_replay_dataset(in);
    EXPECT_EQ(failure_of(b).message, "No flight replay is available for this dataset.");
    EXPECT_EQ(failure_of(b).detail.rfind("Replay check: ", 0), 0u);
    EXPECT_EQ(current_language(), "de");
}

// A log that writes its attitude in radians, its speeds in m/s and its height in feet.
TEST_F(ReplayBuilderTest, ColumnsInAnotherUnitAreConvertedAndNamedInTheDiagnostics) {
    const std::size_t n = 60;
    Series height_ft(n);
    for (std::size_t i = 0; i < n; ++i) height_ft[i] = 100.0 * std::sin(static_cast<double>(i) / 10.0) + 120.0;
    Table df = gps_track(n);
    df.append("Speed (m/s)", Column::floats(constant(n, 10.0)));
    df.append("Roll(rad)", Column::floats(constant(n, 0.5)));
    df.append("Alt (ft)", Column::floats(height_ft));
    // This height rises by 7 m a row. Taken for a climb rate it would give absurd values, so the
    // search has to prefer the column whose own name says vario.
    df.append("LinkVario | Hoehe (m)", Column::floats(ramp(n, 0.0, 7.0)));  // "vario" by its family only
    df.append("Vario (ft/min)", Column::floats(constant(n, 600.0)));
    // The height is mapped by hand here, which shows that a column chosen by the user is converted
    // from feet just like an automatic one.
    const ReplayBuild b = build(df, {{"alt_col", "Alt (ft)"}});
    ASSERT_TRUE(b.ok());
    const ReplayMeta& m = meta_of(b);
    const Table& full = *b.replay_unity_source_df;
    EXPECT_EQ(m.speed_col, "Speed (m/s)");
    EXPECT_EQ(m.roll_col, "Roll(rad)");
    EXPECT_EQ(m.vario_col, "Vario (ft/min)");
    EXPECT_DOUBLE_EQ(column(full, replay_cols::speed_kmh).at(5), 36.0);
    EXPECT_NEAR(column(full, replay_cols::roll_deg).at(30), 28.6479, 1e-3);
    // 600 ft/min are 600 * 0.3048 / 60 = 3.048 m/s.
    EXPECT_NEAR(column(full, replay_cols::vario_ms).at(5), 3.048, 1e-9);
    EXPECT_NEAR(column(full, replay_cols::altitude_m).at(7), height_ft[7] * 0.3048, 1e-9);

    std::vector<std::string> roles;
    for (const auto& c : m.probe.unit_conversions) roles.push_back(c.role);
    // The conversions come in an order of roles and not of columns: the roll column stands second
    // in the table but is listed last. The checks on front() and on element 0 of the JSON depend
    // on speed being first.
    EXPECT_EQ(roles, (std::vector<std::string>{"speed_col", "alt_col", "vario_col", "roll_col"}));
    EXPECT_EQ(m.probe.unit_conversions.front().text,
              "Einheit umgerechnet: Geschwindigkeit = Speed (m/s) (m/s → km/h)");
    EXPECT_NE(m.detail.find("\nEinheit umgerechnet: Rollwinkel = Roll(rad) (rad → °)"), std::string::npos)
        << m.detail;
    const auto json = m.probe.to_json().at("unit_conversions").at(0);
    EXPECT_EQ(json.at("factor"), 3.6);
    EXPECT_EQ(json.at("replay_unit"), "km/h");

    // A build in English says it in English.
    ReplayBuildInputs in;
    in.df = &df;
    in.language = "en";
    const ReplayBuild english = _build_replay_dataset(in);
    ASSERT_TRUE(english.ok());
    EXPECT_NE(meta_of(english).detail.find("\nUnit converted: Speed = Speed (m/s) (m/s → km/h)"), std::string::npos);
}

TEST_F(ReplayBuilderTest, ColumnsInTheReplaysUnitLeaveNoConversionBehind) {
    Table df = gps_track(30);
    df.append("Speed (km/h)", Column::floats(constant(30, 36.0)));
    df.append("Roll (deg)", Column::floats(constant(30, 5.0)));
    const ReplayBuild b = build(df);
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(meta_of(b).probe.unit_conversions.empty());
    // With nothing converted the key is left out of the JSON altogether, instead of being written
    // as an empty list.
    EXPECT_FALSE(meta_of(b).probe.to_json().contains("unit_conversions"));
    EXPECT_DOUBLE_EQ(column(*b.replay_unity_source_df, replay_cols::speed_kmh).at(3), 36.0);
}

TEST(ReplayHardLift, ConstantLiftOverTheWidenedWindow) {
    // The window counts in seconds from the first row, so these times mean 0, 1, 2, 3, 4, 5, a
    // missing one, and 10.
    const Table t = table_of({{"time_s", {10.0, 11.0, 12.0, 13.0, 14.0, 15.0, NaN, 20.0}}});
    struct Case {
        const char* what;
        double lift;
        std::optional<double> start, end;
        std::optional<Series> expected;
    };
    // Window 3..4 widened by 2 s is 1..6, which takes the rows at 1 to 5 and leaves out the one at
    // 0. For 0.5..0.5 the end is first raised to 1.5 and then widened to 3.5, while the start
    // stops at 0, so the rows at 0 to 3 are lifted. A row without a time gets no lift. When
    // nothing would be lifted the result is nullopt and not a series of zeros.
    const Case cases[] = {
        {"window 3..4 widened by 2 s", 1.5, 3.0, 4.0, Series{0, 1.5, 1.5, 1.5, 1.5, 1.5, 0, 0}},
        {"start before 0 clipped", 2.0, 0.5, 0.5, Series{2, 2, 2, 2, 0, 0, 0, 0}},  // end becomes 1.5
        {"no row inside", 1.0, 50.0, 60.0, std::nullopt},
        {"no lift", 0.0, 2.0, 3.0, std::nullopt},
        {"missing start", 1.0, std::nullopt, 3.0, std::nullopt},
        {"end not finite", 1.0, 2.0, std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_build_hard_global_lift_series(t, c.lift, c.start, c.end), c.expected);
    }
    // One finite time is not enough for a time axis, even though it would lie inside the window. A
    // table without a time column gives nullopt as well.
    EXPECT_FALSE(_build_hard_global_lift_series(table_of({{"time_s", {1.0, NaN}}}), 1.0, 0.0, 1.0));
    EXPECT_FALSE(_build_hard_global_lift_series(Table{}, 1.0, 0.0, 1.0));
}

TEST(ReplayMappingHelpers, OptionsAndChoices) {
    Table t;
    t.append("Time_s", Column::floats({1.0, 2.0}));
    t.append("Name", Column::texts({"a", "b"}));
    // One cell that reads as a number, here with a decimal comma, is enough for a text column to
    // be offered. "Name" has none and appears only when the filter is switched off.
    t.append("Komma", Column::texts({"1,5", "x"}));
    const ColumnIndex index(t);
    EXPECT_EQ(_replay_mapping_options(index), (std::vector<std::string>{"Time_s", "Komma"}));
    EXPECT_EQ(_replay_mapping_options(index, false), (std::vector<std::string>{"Time_s", "Name", "Komma"}));

    // "__AUTO__" and an empty choice are dropped, since a role absent from the mapping is searched
    // automatically. "__NONE__" has to be kept: without it the build would go looking for a column
    // the user has ruled out.
    const ReplayManualMapping mapping = replay_mapping_from_choices(
        {{"time_col", "__AUTO__"}, {"lat_col", "__NONE__"}, {"lon_col", ""}, {"alt_col", "Komma"}});
    EXPECT_EQ(mapping, (ReplayManualMapping{{"lat_col", "__NONE__"}, {"alt_col", "Komma"}}));
}

}  // namespace
}  // namespace zorvik
