/*
 * Tests the estimators that find where a replay's heights lie too high or too low, and the export
 * stage that runs the lifts and the final clamp in sequence. A test writes a short flight as plain
 * rows, turns them into a table and hands it to an estimator, which answers with a decision, a
 * per-row correction series and summary figures. The series takes effect through
 * apply_height_correction, while the clamp and the export stage return a corrected table with a
 * summary. Expected numbers are worked out by hand, mostly from a target clearance of 0.2 m above
 * ground.
 */
#include "replay/replay_height_corrections.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
// Marks a missing height or time in the inputs. NaN compares unequal to itself, so a test cannot
// check for it with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One sample of a test flight: time in seconds, speed in km/h, height above ground in metres.
// Tests with one row per second rely on the row index being equal to the time.
struct Row {
    double t;
    double speed = 0.0;
    double z = 0.0;
};

// A replay table; the model moves east with its speed, and its altitude is z + 100.
Table table_of(const std::vector<Row>& rows) {
    std::vector<double> t, x, y, z, alt, speed, vario;
    double distance = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The later row's speed covers the whole step, so a row with speed 0 keeps the x of the
        // row before it and counts as standing still. At 50 km/h and one-second rows, x grows by
        // about 13.9 m per row.
        if (i > 0) distance += rows[i].speed / 3.6 * (rows[i].t - rows[i - 1].t);
        t.push_back(rows[i].t);
        x.push_back(distance);
        y.push_back(0.0);
        z.push_back(rows[i].z);
        // The fixed gap of 100 m lets a test prove that a correction moved both height columns
        // alike: altitude minus z must still be 100 afterwards.
        alt.push_back(rows[i].z + 100.0);
        speed.push_back(rows[i].speed);
        vario.push_back(0.0);
    }
    Table table;
    table.append("time_s", Column::floats(t));
    table.append("x_m", Column::floats(x));
    table.append("y_m", Column::floats(y));
    table.append("z_m", Column::floats(z));
    table.append("altitude_m", Column::floats(alt));
    table.append("speed_kmh", Column::floats(speed));
    table.append("vario_ms", Column::floats(vario));
    return table;
}

std::vector<double> col(const Table& table, const char* name) { return table.column(name).to_doubles(); }

// Keys come out in insertion order because the JSON type is the ordered one, so comparing this
// list also checks the order of the summary's fields.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

// Looks a correction up by exact time, so t must be a value the rows hold without rounding, such
// as 0.0 or 44.0. A missing time records a failure and returns NaN, which fails the caller's
// comparison as well.
double at_time(const HeightCorrectionEstimate& est, const std::vector<Row>& rows, double t) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].t == t) return est.correctionSeries->at(i);
    ADD_FAILURE() << "no row at " << t;
    return NaN;
}

// --- dynamic ground bias -------------------------------------------------------------------

TEST(DynamicGroundBias, ShortReplayGivesTheDefaults) {
    std::vector<Row> rows;
    // 30 rows over 50 s with heights cycling through 3, 4 and 5 m: an offset is present in the
    // data, yet the replay is too short for an estimate.
    for (int i = 0; i < 30; ++i) rows.push_back({i * 50.0 / 29.0, 5.0, 3.0 + (i % 3)});
    const auto est = _estimate_dynamic_ground_bias_correction(table_of(rows));
    EXPECT_FALSE(est.apply);
    EXPECT_FALSE(est.correctionSeries);
    // Comparing the dumped text pins key order, and the difference between null (no value) and
    // 0.0, which separate number checks would not show.
    EXPECT_EQ(est.figures.dump(), R"({"anchorCount":0,"binSizeS":null,"biasMedianM":0.0,"biasRangeM":0.0,)"
                                  R"("maxAbsBiasM":0.0,"anchorTimeMinS":null,"anchorTimeMaxS":null})");
}

TEST(DynamicGroundBias, RisingGroundIsSubtractedDownToTheTarget) {
    std::vector<Row> rows;
    // The ground climbs evenly from 0 to 5 m in 180 s. With 20 s bins that makes nine anchors; the
    // row at exactly 180 s falls into the last bin rather than opening a tenth.
    for (int i = 0; i <= 180; ++i) rows.push_back({double(i), 5.0, 5.0 * i / 180.0});
    Table table = table_of(rows);
    const auto est = _estimate_dynamic_ground_bias_correction(table);
    ASSERT_TRUE(est.applies_to(rows.size()));
    EXPECT_EQ(est.count("anchorCount"), 9);
    EXPECT_EQ(est.number("binSizeS"), 20.0);
    // The end anchors hold the mean of two bins after the rolling median: 0.342 and 4.238 m.
    EXPECT_EQ(est.number("biasRangeM"), 3.896);
    // An anchor sits at the median time of its bin: 0 to 19 s gives 9.5, and the last bin, 160 to
    // 180 s with 21 rows, gives 170.
    EXPECT_EQ(est.number("anchorTimeMinS"), 9.5);
    EXPECT_EQ(est.number("anchorTimeMaxS"), 170.0);

    // The factor -1 subtracts the series, since a positive bias means the ground reads too high.
    // The lift estimators' series are added instead.
    apply_height_correction(table, *est.correctionSeries, -1.0);
    const auto z = col(table, "z_m");
    const auto alt = col(table, "altitude_m");
    for (std::size_t i = 0; i < z.size(); ++i) {
        // Between inner anchors, interpolation follows the straight climb exactly, hence 1e-9. The
        // end anchors are averaged with their neighbours, so the outer rows are off by up to about
        // 0.56 m: the last row ends at 5 - 4.238 = 0.762 instead of 0.2.
        EXPECT_NEAR(z[i], 0.2, (i >= 30 && i < 150) ? 1e-9 : 0.6) << "row " << i;
        EXPECT_NEAR(alt[i] - z[i], 100.0, 1e-9);
    }
}

TEST(DynamicGroundBias, OnlyADriftingOrLargeBiasApplies) {
    // Where a bias applies to flat ground, it is the ground height minus the 0.2 m target: 4.5 -
    // 0.2 = 4.3. With bumps the heights alternate between 4.5 and 5.5, their median is 5.0, and
    // the bias becomes 4.8.
    const struct {
        const char* name;
        double speed;
        double ground;  // ground height; every second row `bump` higher
        double bump;
        std::optional<double> bias;  // the correction when it applies
    } cases[] = {
        {"flat 3 m: offset, not drift", 5.0, 3.0, 0.0, std::nullopt},
        {"flat 4.5 m: large bias", 5.0, 4.5, 0.0, 4.3},
        {"bumps within 1.5 m of the 0.4 quantile count", 5.0, 4.5, 1.0, 4.8},
        {"taxiing at 25 km/h uses the wider band", 25.0, 4.5, 0.0, 4.3},
        {"too fast for either band", 40.0, 4.5, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<Row> rows;
        for (int i = 0; i <= 120; ++i) rows.push_back({double(i), c.speed, c.ground + (i % 2) * c.bump});
        const auto est = _estimate_dynamic_ground_bias_correction(table_of(rows));
        EXPECT_EQ(est.apply, c.bias.has_value()) << c.name;
        // The check above does not stop the test on failure, so both sides are tested again before
        // either optional is dereferenced.
        if (est.apply && c.bias) {
            EXPECT_NEAR(est.correctionSeries->front(), *c.bias, 1e-9) << c.name;
        }
    }
}

TEST(DynamicGroundBias, OnlyTheGroundBeforeTakeOffAndAfterLandingAnchorsIt) {
    // On the ground at 0 m for a minute, 240 s of slow flight (12 km/h) 30 m up, landed where the
    // barometer has drifted to 4 m. The slow flight is no ground: the bias runs from the start's
    // ground to the landing's, never towards the flight's 30 m.
    std::vector<Row> rows;
    // The 0.3 m ripple on alternate rows imitates sensor noise, which is why the checks near both
    // ends allow a tolerance of 0.3 m.
    for (int i = 0; i < 60; ++i) rows.push_back({double(i), 0.0, 0.3 * (i % 2)});
    for (int i = 60; i < 300; ++i) rows.push_back({double(i), 12.0, 30.0});
    for (int i = 300; i < 360; ++i) rows.push_back({double(i), 0.0, 4.0 + 0.3 * (i % 2)});
    const auto est = _estimate_dynamic_ground_bias_correction(table_of(rows));
    ASSERT_TRUE(est.applies_to(rows.size()));
    // If the slow flight were taken for ground, the bias would climb towards 30 - 0.2 = 29.8 m.
    // The bound of 4 m, here and for every row below, catches that.
    EXPECT_LE(*est.number("maxAbsBiasM"), 4.0);
    EXPECT_NEAR(at_time(est, rows, 10.0), 0.0 - 0.2, 0.3);
    EXPECT_NEAR(at_time(est, rows, 350.0), 4.0 - 0.2, 0.3);
    for (double c : *est.correctionSeries) EXPECT_LE(c, 4.0);
}

// --- fast-negative residual ----------------------------------------------------------------

// 30 fast samples at -4 m from 0 to 40 s, then slow ground rows at 44 and 50 s.
std::vector<Row> fast_pass_rows() {
    std::vector<Row> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({40.0 * i / 29.0, 80.0, -4.0});
    // The two slow rows give the series sample points after the pass, where the fade-out can be
    // read: one at its half-way value, one beyond it.
    rows.push_back({44.0, 0.0, 0.0});
    rows.push_back({50.0, 0.0, 0.0});
    return rows;
}

TEST(FastNegativeResidual, BinsOfEightSecondsRampFromTheEndAnchors) {
    const auto rows = fast_pass_rows();
    const auto est = _estimate_fast_negative_residual_correction(table_of(rows));
    ASSERT_TRUE(est.applies_to(rows.size()));
    // The pass at -4 m needs 0.2 + 4.0 = 4.2 m to reach the target. 40 s in 8 s bins make five
    // anchors, and the end time is 40 plus half a bin, so 44.
    EXPECT_EQ(est.figures.dump(), R"({"anchorCount":5,"binSizeS":8.0,"timeMinS":0.0,"timeMaxS":44.0,)"
                                  R"("maxCorrectionM":4.2,"medianCorrectionM":4.2})");
    // The outer ends of the window carry half the lift, 4.2 / 2 = 2.1, so the correction does not
    // start at full height.
    EXPECT_DOUBLE_EQ(at_time(est, rows, 0.0), 2.1);
    // From the first bin anchor (median time of bin 1) to the last one the lift is flat.
    for (std::size_t i = 3; i <= 26; ++i) EXPECT_NEAR(est.correctionSeries->at(i), 4.2, 1e-12) << "row " << i;
    EXPECT_DOUBLE_EQ(at_time(est, rows, 44.0), 2.1);
    EXPECT_DOUBLE_EQ(at_time(est, rows, 50.0), 0.0);
}

TEST(FastNegativeResidual, DeepestSampleSetsTheCorrectionUpToEightMetres) {
    // Every other sample deeper: the 0.7 quantile stays at -3 m, the lowest sample minus 0.8 m wins.
    const struct {
        double deep;
        double max_correction;
    } cases[] = {{-6.0, 5.2}, {-10.0, 8.0}};
    for (const auto& c : cases) {
        std::vector<Row> rows;
        for (int i = 0; i < 50; ++i) rows.push_back({100.0 * i / 49.0, 80.0, i % 2 ? c.deep : -3.0});
        const auto est = _estimate_fast_negative_residual_correction(table_of(rows));
        ASSERT_TRUE(est.apply) << c.deep;
        EXPECT_EQ(est.number("maxCorrectionM"), c.max_correction) << c.deep;
        // The bin width grows with the length of the pass: 10 s for 100 s here, against 8 s for
        // the 40 s pass above.
        EXPECT_EQ(est.number("binSizeS"), 10.0);
        EXPECT_EQ(est.number("timeMaxS"), 105.0);  // half a bin after the last pass
        EXPECT_NEAR(est.correctionSeries->at(25), c.max_correction, 1e-12);
    }
}

TEST(FastNegativeResidual, GatesGiveTheDefaults) {
    // An empty table yields the default figures, so the three cases below are compared with them
    // without spelling the JSON out again.
    const auto defaults = _estimate_fast_negative_residual_correction(Table{}).figures;
    std::vector<Row> few;  // 23 fast negatives among 40 rows
    for (int i = 0; i < 40; ++i) few.push_back({double(i), i < 23 ? 80.0 : 0.0, i < 23 ? -4.0 : 0.0});
    std::vector<Row> brief;  // 30 fast negatives within 7 s
    for (int i = 0; i < 30; ++i) brief.push_back({i * 7.0 / 29.0, 80.0, -4.0});
    std::vector<Row> shallow;  // -2.4 m is not deep enough
    for (int i = 0; i < 30; ++i) shallow.push_back({double(i), 80.0, -2.4});
    // Each table fails on a different count: number of samples, time span or depth. Raising one
    // limit in the estimator must not be hidden by another gate, so keep the other two properties
    // comfortable when changing a case.
    for (const auto* rows : {&few, &brief, &shallow}) {
        const auto est = _estimate_fast_negative_residual_correction(table_of(*rows));
        EXPECT_FALSE(est.apply);
        EXPECT_EQ(est.figures, defaults);
    }
}

// --- global lift ---------------------------------------------------------------------------

// 60 rows one second apart; `fast` rows from t = first fly at 80 km/h at -3 m, the others roll
// slowly on the ground.
std::vector<Row> global_rows(int first, int fast) {
    std::vector<Row> rows;
    for (int i = 0; i < 60; ++i) {
        const bool is_fast = i >= first && i < first + fast;
        rows.push_back({double(i), is_fast ? 80.0 : 10.0, is_fast ? -3.0 : 0.0});
    }
    return rows;
}

TEST(GlobalLift, FifteenFastSamplesLiftTheWindow) {
    const auto rows = global_rows(20, 15);
    const auto est = _estimate_global_fast_negative_lift_fallback(table_of(rows));
    // The fast rows run from 20 to 34 s. The window opens 6 s before them and closes 10 s after
    // them, but no later than the table's last time, 59.
    ASSERT_TRUE(est.applies_to(rows.size()));
    // start = 14, end = min(59, 34 + 10) = 44: ramps 10..18 and 44..52.
    EXPECT_EQ(est.figures.dump(), R"({"liftM":3.2,"startTimeS":10.0,"endTimeS":52.0,"fastNegativeCount":15,)"
                                  R"("fastNegativeQuantileZM":-3.0})");
    EXPECT_EQ(at_time(est, rows, 10.0), 0.0);
    // The ramp in is centred on the window start, 14 s plus or minus 4, so half of the 3.2 m is
    // reached there. The ramp out begins at the window end instead, keeping full lift until 44 s.
    EXPECT_NEAR(at_time(est, rows, 14.0), 1.6, 1e-12);
    EXPECT_DOUBLE_EQ(at_time(est, rows, 18.0), 3.2);
    EXPECT_DOUBLE_EQ(at_time(est, rows, 44.0), 3.2);
    EXPECT_EQ(at_time(est, rows, 52.0), 0.0);
}

TEST(GlobalLift, NoLiftForElevenSamplesOrAShortWindow) {
    const auto eleven = _estimate_global_fast_negative_lift_fallback(table_of(global_rows(20, 11)));
    EXPECT_FALSE(eleven.apply);
    // A refused estimate still reports the samples it counted. The quantile stays null because the
    // count was too low to go on.
    EXPECT_EQ(eleven.count("fastNegativeCount"), 11);
    EXPECT_EQ(eleven.number("liftM"), 0.0);
    EXPECT_FALSE(eleven.number("fastNegativeQuantileZM"));

    // 20 fast samples in a table of 7 s: the window is shorter than 8 s.
    std::vector<Row> dense;
    // Rows 0.18 s apart put the last one at 7.02 s. The 20 fast samples pass the count gate, so
    // the quantile is filled in, and it is the window length that stops the estimate.
    for (int i = 0; i < 40; ++i) dense.push_back({i * 0.18, i >= 10 && i < 30 ? 80.0 : 10.0, i >= 10 && i < 30 ? -3.0 : 0.0});
    const auto short_window = _estimate_global_fast_negative_lift_fallback(table_of(dense));
    EXPECT_FALSE(short_window.apply);
    EXPECT_EQ(short_window.number("fastNegativeQuantileZM"), -3.0);
    EXPECT_FALSE(short_window.number("startTimeS"));
}

TEST(GlobalLift, AirborneStartMovesTheWindowStart) {
    // Without a usable airborne time the window start comes from the fast rows, and NaN counts as
    // no time. The airborne time may move the start either way, within the limit shown in the last
    // case: min(40 - 2, 20 - 2) - 4 = 14.
    const struct {
        std::optional<double> airborne;
        double ramp_in_start;
    } cases[] = {
        {std::nullopt, 10.0},  // fast start 20 - 6 - 4
        {NaN, 10.0},
        {8.0, 2.0},    // airborne 8 - 2 - 4
        {40.0, 14.0},  // never later than fast start - 2
    };
    const Table table = table_of(global_rows(20, 15));
    for (const auto& c : cases) {
        const auto est = _estimate_global_fast_negative_lift_fallback(table, 0.2, c.airborne);
        EXPECT_EQ(est.number("startTimeS"), c.ramp_in_start) << (c.airborne ? *c.airborne : -1);
    }
}

TEST(GlobalLift, SmoothstepRampsAndDegenerateSteps) {
    const std::vector<double> t{-1.0, 0.0, 1.0, 2.0, 3.0, NaN};
    // Index 2 is t = 1, the middle of the ramp from 0 to 2. Times outside the ramp are held at 0
    // and 1.
    EXPECT_EQ(_smoothstep(0.0, 2.0, t)[2], 0.5);
    EXPECT_EQ(_smoothstep(0.0, 2.0, t)[0], 0.0);
    EXPECT_EQ(_smoothstep(0.0, 2.0, t)[4], 1.0);
    // b <= a or a missing end: a step at b.
    const auto step = _smoothstep(2.0, 2.0, t);
    EXPECT_EQ(step[2], 0.0);
    // The step includes its own position: t = 2 already gives 1.
    EXPECT_EQ(step[3], 1.0);
    EXPECT_EQ(_smoothstep(NaN, 1.0, t)[2], 1.0);
}

// --- airborne negative lift ----------------------------------------------------------------

// Flight at 10 m and 50 km/h, stopped from t = 41 on, with dips below the ground.
std::vector<Row> flight_with_dips(const std::vector<std::pair<int, double>>& dips, int total = 60) {
    std::vector<Row> rows;
    for (int i = 0; i < total; ++i) rows.push_back({double(i), i <= 40 ? 50.0 : 0.0, 10.0});
    // The dip's index is also its second, and it must be below total because the access is
    // unchecked.
    for (const auto& [i, z] : dips) rows[i].z = z;
    return rows;
}

TEST(AirborneNegativeLift, LiftsTheSegmentAroundADip) {
    const auto rows = flight_with_dips({{30, -0.5}});
    const auto est = _estimate_airborne_negative_lift_fallback(table_of(rows), 0.2, 5.0);
    ASSERT_TRUE(est.applies_to(rows.size()));
    // Segment 26 .. 38, extended to 42 by the last moving row at 40.
    EXPECT_EQ(est.figures.dump(), R"({"liftM":0.7,"startTimeS":26.0,"endTimeS":42.0,"airborneNegativeCount":1,)"
                                  R"("airborneNegativeMinZM":-0.5,"airborneNegativeClusterCount":1})");
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_DOUBLE_EQ(est.correctionSeries->at(i), (i >= 26 && i <= 42) ? 0.7 : 0.0) << "row " << i;
}

TEST(AirborneNegativeLift, ClustersSplitAtGapsOverEightSeconds) {
    // The dips at 10 and 12 s are 2 s apart and form one cluster; the one at 45 s follows 33 s
    // later and starts a second.
    const auto rows = flight_with_dips({{10, -1.0}, {12, -0.5}, {45, -2.0}});
    const auto est = _estimate_airborne_negative_lift_fallback(table_of(rows), 0.2, 0.0);
    ASSERT_TRUE(est.apply);
    EXPECT_EQ(est.count("airborneNegativeClusterCount"), 2);
    // The reported lift is the largest of the clusters, not their sum.
    EXPECT_EQ(est.number("liftM"), 2.2);
    EXPECT_EQ(est.number("startTimeS"), 6.0);
    EXPECT_EQ(est.number("endTimeS"), 53.0);  // the model no longer moves after t = 40
    // The first cluster (6 .. 42) lifts by max(0.2 - q85, 1.0 + 0.2) = 1.2, the second (41 .. 53)
    // by 2.2; where they overlap the larger lift holds.
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(6), 1.2);
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(40), 1.2);
    // Row 41 lies in both segments. Adding the lifts would give 3.4 here.
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(41), 2.2);
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(53), 2.2);
    EXPECT_EQ(est.correctionSeries->at(54), 0.0);
}

TEST(AirborneNegativeLift, NothingWithoutAnAirborneStartOrADip) {
    const Table dipped = table_of(flight_with_dips({{30, -0.5}}));
    EXPECT_FALSE(_estimate_airborne_negative_lift_fallback(dipped, 0.2, std::nullopt).apply);
    // NaN as the airborne start is handled like no start at all.
    EXPECT_FALSE(_estimate_airborne_negative_lift_fallback(dipped, 0.2, NaN).apply);
    // The dip lies before the airborne start.
    EXPECT_EQ(_estimate_airborne_negative_lift_fallback(dipped, 0.2, 31.0).count("airborneNegativeCount"), 0);
    // -0.01 m is above the threshold min(-0.02, target - 0.18).
    const auto shallow = _estimate_airborne_negative_lift_fallback(table_of(flight_with_dips({{30, -0.01}})), 0.2, 5.0);
    EXPECT_FALSE(shallow.apply);
    EXPECT_EQ(shallow.count("airborneNegativeCount"), 0);
}

// --- final residual pass -------------------------------------------------------------------

TEST(FinalResidualPass, LiftsEachClusterToTheTarget) {
    auto rows = flight_with_dips({{30, -1.23456}, {33, -0.5}, {50, -0.3}});
    // Set beside the dip at 50 s, inside the second segment, so the missing height could disturb
    // that cluster if it were counted.
    rows[51].z = NaN;  // a row without height takes no part
    const auto est = _estimate_final_export_residual_negative_pass(table_of(rows), 0.2, 5.0);
    ASSERT_TRUE(est.applies_to(rows.size()));
    // A segment here runs from 2 s before its first dip to 4 s after its last: 28 to 37 and 48 to
    // 54. The figures are rounded, 1.43456 to 1.435 and -1.23456 to -1.2346, while the series
    // below keeps the full value. The minimum afterwards is null because no negative height is
    // left.
    EXPECT_EQ(est.figures.dump(), R"({"liftM":1.435,"startTimeS":28.0,"endTimeS":54.0,"segmentCount":2,)"
                                  R"("negativeCountBefore":3,"negativeCountAfter":0,"minBeforeZM":-1.2346,)"
                                  R"("minAfterZM":null})");
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(28), 0.2 + 1.23456);
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(37), 0.2 + 1.23456);
    EXPECT_EQ(est.correctionSeries->at(38), 0.0);
    // The second cluster gets its own lift, 0.2 + 0.3, rather than the 1.43456 m of the first.
    EXPECT_DOUBLE_EQ(est.correctionSeries->at(48), 0.5);
}

TEST(FinalResidualPass, TinyNegativesAndEarlyOnesAreLeftToTheClamp) {
    const auto tiny = _estimate_final_export_residual_negative_pass(table_of(flight_with_dips({{30, -0.0005}})), 0.2, 5.0);
    EXPECT_FALSE(tiny.apply);
    // A height half a millimetre below zero is not counted as negative in this pass, unlike in the
    // hard clamp.
    EXPECT_EQ(tiny.count("negativeCountBefore"), 0);
    const auto early = _estimate_final_export_residual_negative_pass(table_of(flight_with_dips({{3, -2.0}})), 0.2, 5.0);
    // The dip at 3 s comes before the airborne start at 5 s.
    EXPECT_FALSE(early.apply);
    EXPECT_FALSE(_estimate_final_export_residual_negative_pass(table_of(flight_with_dips({{30, -2.0}})), 0.2,
                                                               std::nullopt)
                     .apply);
}

// --- hard clamp ----------------------------------------------------------------------------

TEST(HardClamp, RaisesEverythingBelowZeroFromJustBeforeTheStart) {
    std::vector<Row> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({i * 0.5, 0.0, 1.0});
    rows[1].z = -0.3;     // t 0.5: before start - 0.25
    rows[2].z = -0.0005;  // t 1.0: within the margin before 1.2 s
    rows[3].z = -2.0;
    rows[10].z = -0.1;
    Table table = table_of(rows);
    std::vector<double> alt = col(table, "altitude_m");
    alt[15] = NaN;
    table.set("altitude_m", Column::floats(alt));

    // With both start times given, the motion start at 1.2 s wins over the airborne start at 30 s.
    // Were the later one used, no row would be clamped, as the table ends at 9.5 s.
    const auto [out, summary] = _apply_final_export_hard_clamp(table, 0.2, 1.2, 30.0);
    // Rows 2 and 3 are neighbours and form one segment, row 10 the other. The count afterwards is
    // 0 although row 1 is still at -0.3, because rows before the window are not counted.
    EXPECT_EQ(summary.to_json().dump(),
              R"({"applied":true,"clampFloorZM":0.2,"negativeCountBefore":3,"negativeCountAfter":0,)"
              R"("minBeforeZM":-2.0,"minAfterZM":0.2,"segmentCount":2,"startTimeS":1.0,"endTimeS":5.0,)"
              R"("clampStartSource":"motionStartTimeS"})");
    const auto z = col(out, "z_m");
    const auto a = col(out, "altitude_m");
    EXPECT_EQ(z[1], -0.3);
    EXPECT_EQ(z[2], 0.2);
    EXPECT_EQ(z[3], 0.2);
    EXPECT_EQ(z[10], 0.2);
    // Altitude rises by the same amount as z: from -0.0005 to 0.2 is 0.2005.
    EXPECT_DOUBLE_EQ(a[2], 100.0 - 0.0005 + 0.2005);
    EXPECT_DOUBLE_EQ(a[3], 100.2);
    EXPECT_EQ(a[15], 0.0);  // missing altitudes become 0
    EXPECT_EQ(a[1], col(table, "altitude_m")[1]);
}

TEST(HardClamp, FloorStartSourceAndNothingToDo) {
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({double(i), 0.0, i == 5 ? -1.0 : 0.5});
    const Table table = table_of(rows);

    const auto low_target = _apply_final_export_hard_clamp(table, 0.02, std::nullopt, 2.0);
    // The floor follows the target but never falls below 0.05 m.
    EXPECT_EQ(low_target.summary.clampFloorZM, 0.05);
    EXPECT_EQ(low_target.summary.clampStartSource, "airborneStartTimeS");
    EXPECT_EQ(col(low_target.table, "z_m")[5], 0.05);

    const auto no_start = _apply_final_export_hard_clamp(table, 0.2, NaN, std::nullopt);
    // With no usable start the clamp does not run at all: default summary, same table. This
    // differs from the case below, where it runs, finds nothing, and still reports its floor.
    EXPECT_EQ(no_start.summary, HardClampSummary{});
    EXPECT_EQ(no_start.table, table);

    // The window opens at 6.0 - 0.25 = 5.75 s, just after the dip at 5 s.
    const auto after = _apply_final_export_hard_clamp(table, 0.2, 6.0, std::nullopt);
    EXPECT_FALSE(after.summary.applied);
    EXPECT_EQ(after.summary.clampFloorZM, 0.2);
    EXPECT_EQ(after.summary.negativeCountBefore, 0);
    EXPECT_EQ(after.table, table);
}

TEST(HardClamp, AbsentColumnsAreAdded) {
    Table table;
    table.append("time_s", Column::floats({0.0, 1.0, 2.0}));
    table.append("z_m", Column::floats({0.0, -1.0, 1.0}));
    const auto [out, summary] = _apply_final_export_hard_clamp(table, 0.2, 0.0, std::nullopt);
    EXPECT_TRUE(summary.applied);
    // The new altitude column starts at 0 and takes just the 1.2 m added to the middle row. The
    // row at exactly 0.0 is not raised, so the clamp acts on heights below zero, not on those
    // below the floor.
    EXPECT_EQ(col(out, "altitude_m"), (std::vector<double>{0.0, 1.2, 0.0}));

    Table no_time;
    no_time.append("z_m", Column::floats({-1.0, -1.0}));
    const auto unchanged = _apply_final_export_hard_clamp(no_time, 0.2, 0.0, std::nullopt);
    EXPECT_FALSE(unchanged.summary.applied);
    // Missing columns are added even when nothing is clamped, so callers can count on both being
    // there.
    EXPECT_EQ(unchanged.table.column_names(), (std::vector<std::string>{"z_m", "time_s", "altitude_m"}));
}

// --- export stage --------------------------------------------------------------------------

// Ground, take-off run, flight at 30 m with a fast pass at -5 m, landing, and a landed model
// 0.3 m below the ground.
std::vector<Row> full_flight() {
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i) {
        // The conditions below cover separate time ranges, so a row is replaced at most once; rows
        // before 20 s keep this standing default.
        Row r{double(i), 0.0, 0.0};
        if (i >= 20 && i < 30) r = {double(i), 30.0, 0.0};
        if (i >= 30 && i < 140) r = {double(i), 90.0, (i >= 60 && i < 80) ? -5.0 : 30.0};
        if (i >= 140 && i < 150) r = {double(i), 20.0, 0.0};
        if (i >= 150) r = {double(i), 0.0, -0.3};
        rows.push_back(r);
    }
    return rows;
}

TEST(ExportStage, EmptyTableGivesTheShortDefaultSummary) {
    // A table without rows and one with rows but no columns must give the same result. This
    // summary ends before the fields of the final passes, which were not run.
    for (const Table& table : {Table{}, Table::with_rows(5)}) {
        const auto [out, summary] = _apply_export_stage_global_lift_fallback(table);
        EXPECT_EQ(summary.to_json().dump(),
                  R"({"applied":false,"liftM":0.0,"startTimeS":null,"endTimeS":null,"fastNegativeCountBefore":0,)"
                  R"("fastNegativeCountAfter":0,"fastNegativeMinBefore":null,"fastNegativeMinAfter":null})");
    }
}

TEST(ExportStage, FullFlightEndsAboveTheGroundWithTheAltitudeAlongside) {
    const Table table = table_of(full_flight());
    const auto [out, summary] = _apply_export_stage_global_lift_fallback(table);
    const json j = summary.to_json();
    EXPECT_EQ(keys_of(j),
              (std::vector<std::string>{
                  "applied", "liftM", "startTimeS", "endTimeS", "fastNegativeCountBefore", "fastNegativeCountAfter",
                  "fastNegativeMinBefore", "fastNegativeMinAfter", "finalResidualPassApplied",
                  "finalResidualPassSegmentCount", "finalResidualPassNegativeCountBefore",
                  "finalResidualPassNegativeCountAfter", "finalResidualPassMinBeforeZM", "finalResidualPassMinAfterZM",
                  "finalHardClampApplied", "finalHardClampSegmentCount", "finalHardClampNegativeCountBefore",
                  "finalHardClampNegativeCountAfter", "finalHardClampMinBeforeZM", "finalHardClampMinAfterZM",
                  "finalHardClampFloorZM"}));
    EXPECT_TRUE(summary.applied);
    // The global lift of 5.2 m over the pass, then 0.5 m for the landed model below the ground.
    EXPECT_EQ(summary.liftM, 5.7);
    // The last landed row at 199 s plus the 8 s tail of a cluster: the end time may lie beyond the
    // table.
    EXPECT_EQ(summary.endTimeS, 207.0);
    EXPECT_EQ(summary.fastNegativeCountBefore, 20);
    EXPECT_EQ(summary.fastNegativeMinBefore, -5.0);
    EXPECT_EQ(summary.fastNegativeCountAfter, 0);
    EXPECT_FALSE(summary.fastNegativeMinAfter);

    const auto z = col(out, "z_m");
    const auto alt = col(out, "altitude_m");
    for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_GE(z[i], 0.0) << "row " << i;
        EXPECT_NEAR(alt[i] - z[i], 100.0, 1e-9) << "row " << i;
    }
    EXPECT_NEAR(z[70], 0.2, 1e-9);
    EXPECT_NEAR(z[199], 0.2, 1e-9);
    // The global lift reaches 2 s past its ramp; the landed rows after it are lifted only by the
    // airborne-negative pass.
    EXPECT_NEAR(z[157], -0.3 + 5.2 + 0.5, 1e-9);
    EXPECT_NEAR(z[158], 0.2, 1e-9);
    EXPECT_EQ(col(table, "z_m")[70], -5.0);  // the caller's table is untouched
}

TEST(ExportStage, GroundOnlyTableIsStillClamped) {
    // Standing for 20 s, then taxiing at 10 km/h; never airborne.
    std::vector<Row> rows;
    for (int i = 0; i < 60; ++i) rows.push_back({double(i), i < 20 ? 0.0 : 10.0, 0.3});
    rows[5].z = -0.4;     // before the motion start: kept
    rows[40].z = -0.0005;  // below 0 but not below the residual threshold
    rows[41].z = -0.0005;
    const auto [out, summary] = _apply_export_stage_global_lift_fallback(table_of(rows));
    // The final passes are optional in the summary, so the test must end here if they are absent.
    ASSERT_TRUE(summary.final_passes);
    const auto& p = *summary.final_passes;
    EXPECT_FALSE(p.finalResidualPassApplied);
    EXPECT_EQ(p.finalResidualPassSegmentCount, 0);
    EXPECT_FALSE(p.finalResidualPassMinBeforeZM);
    EXPECT_TRUE(p.finalHardClampApplied);
    EXPECT_EQ(p.finalHardClampSegmentCount, 1);
    EXPECT_EQ(p.finalHardClampNegativeCountBefore, 2);
    EXPECT_EQ(p.finalHardClampMinBeforeZM, -0.0005);
    EXPECT_EQ(p.finalHardClampFloorZM, 0.2);
    EXPECT_TRUE(summary.applied);
    // Clamping counts as applied but adds nothing to the reported lift, so a lift of 0 does not
    // mean the heights are unchanged.
    EXPECT_EQ(summary.liftM, 0.0);
    EXPECT_EQ(summary.startTimeS, 40.0);  // the clamp's window
    EXPECT_EQ(summary.endTimeS, 59.0);    // the last time of the table
    const auto z = col(out, "z_m");
    EXPECT_EQ(z[5], -0.4);
    EXPECT_EQ(z[40], 0.2);
    EXPECT_EQ(z[41], 0.2);
}

TEST(ExportStage, TargetComesFromTheReplayMetadata) {
    std::vector<Row> rows;
    // The dip at 20 s makes the clamp act on a moving model, whichever target is used.
    for (int i = 0; i < 30; ++i) rows.push_back({double(i), 10.0, i == 20 ? -1.0 : 0.5});
    const Table table = table_of(rows);
    // The typed pointer parameter lets nullptr select the metadata overload; the last check names
    // std::optional<double> to select the other one.
    const auto floor_for = [&](const ReplayMeta* meta) {
        return _apply_export_stage_global_lift_fallback(table, meta).summary.final_passes->finalHardClampFloorZM;
    };
    ReplayMeta meta;
    EXPECT_EQ(floor_for(nullptr), 0.2);
    meta.terrain_precomputed_target_clearance_m = 0.0;
    // A clearance of 0 counts as not set and gives the default of 0.2. A small positive one is
    // used, but raised to the 0.05 m minimum.
    EXPECT_EQ(floor_for(&meta), 0.2);
    meta.terrain_precomputed_target_clearance_m = 0.02;
    EXPECT_EQ(floor_for(&meta), 0.05);
    meta.terrain_precomputed_target_clearance_m = 0.5;
    EXPECT_EQ(floor_for(&meta), 0.5);
    EXPECT_EQ(_apply_export_stage_global_lift_fallback(table, std::optional<double>(NaN))
                  .summary.final_passes->finalHardClampFloorZM,
              0.2);
}

TEST(ApplyHeightCorrection, MissingValuesBecomeZeroAndAltitudeIsAdded) {
    Table table;
    table.append("time_s", Column::floats({0.0, 1.0, 2.0}));
    table.append("z_m", Column::floats({1.0, NaN, 3.0}));
    apply_height_correction(table, std::vector<double>{0.5, 0.5, 0.0});
    // The missing z counts as 0 before the correction is added, giving 0.5. The absent altitude
    // column likewise starts from 0, so it ends up equal to the correction.
    EXPECT_EQ(col(table, "z_m"), (std::vector<double>{1.5, 0.5, 3.0}));
    EXPECT_EQ(col(table, "altitude_m"), (std::vector<double>{0.5, 0.5, 0.0}));
}

}  // namespace
}  // namespace zorvik
