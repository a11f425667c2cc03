#include "replay/replay_start_quality.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
    double t;
    double speed = 0.0;
    double z = 0.0;
    double x = 0.0;
    double vario = 0.0;
};

Table table_of(const std::vector<Row>& rows) {
    std::vector<double> t, x, y, z, speed, vario;
    for (const Row& r : rows) {
        t.push_back(r.t);
        x.push_back(r.x);
        y.push_back(0.0);
        z.push_back(r.z);
        speed.push_back(r.speed);
        vario.push_back(r.vario);
    }
    Table table;
    table.append("time_s", Column::floats(t));
    table.append("x_m", Column::floats(x));
    table.append("y_m", Column::floats(y));
    table.append("z_m", Column::floats(z));
    table.append("speed_kmh", Column::floats(speed));
    table.append("vario_ms", Column::floats(vario));
    return table;
}

// n rows one second apart, all at the same speed and height.
std::vector<Row> steady(std::size_t n, double speed, double z = 0.0) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({static_cast<double>(i), speed, z});
    return rows;
}

num::Mask mask_with(std::size_t n, std::vector<std::size_t> hits) {
    num::Mask mask(n, false);
    for (std::size_t i : hits) mask[i] = true;
    return mask;
}

TEST(SustainedMaskStart, Table) {
    const struct {
        num::Mask mask;
        std::int64_t start;
        std::size_t hits, window;
        std::optional<std::size_t> expected;
    } cases[] = {
        {{}, 0, 4, 6, std::nullopt},
        {mask_with(20, {10, 11, 12}), 0, 3, 7, 6},  // the first 7 rows that hold all three start at 6
        {mask_with(20, {10, 11, 12}), 8, 3, 7, 8},
        {mask_with(20, {10, 11, 12}), -5, 3, 7, 6},        // start clipped to 0
        {mask_with(20, {10, 11, 12}), 100, 3, 7, std::nullopt},  // clipped to the last row
        {mask_with(20, {10, 11, 12}), 0, 4, 7, std::nullopt},
        {mask_with(5, {2, 3, 4}), 0, 4, 6, std::nullopt},  // windows shrink at the end
        {mask_with(5, {0, 1, 2, 3}), 0, 4, 6, 0},
        {mask_with(2, {1}), 0, 1, 0, 1},  // a window of 0 counts as 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(_find_sustained_mask_start(c.mask, c.start, c.hits, c.window), c.expected)
            << "start " << c.start << " hits " << c.hits << " window " << c.window;
}

TEST(StartQuality, TooFewValidRowsGiveTheDefaults) {
    std::vector<Row> rows = steady(6, 90.0, 50.0);
    for (std::size_t i = 2; i < rows.size(); ++i) rows[i].x = NaN;
    const std::vector<Table> tables = {Table{}, Table::with_rows(10), table_of(rows), table_of(steady(2, 90.0, 50.0))};
    for (const Table& table : tables) EXPECT_EQ(_analyze_replay_start_and_quality(table), StartQuality{});

    const auto json = StartQuality{}.to_json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "motionStartTimeS", "motionLeadInStartTimeS", "airborneStartTimeS", "recommendedStartTimeS",
                        "recommendedStartKind", "firstGroundLikeTimeS", "groundCandidateCount", "groundMedianZM",
                        "groundP10ZM", "groundP90ZM", "groundOffsetRefinementM", "applyGroundOffsetRefinement",
                        "fastNegativeCount", "fastNegativeMinZM", "airborneNegativeCount", "airborneNegativeMinZM",
                        "airborneNegativeFirstTimeS", "qualityFlags"}));
    EXPECT_TRUE(json["airborneStartTimeS"].is_null());
    EXPECT_TRUE(json["groundCandidateCount"].is_number_integer());
    EXPECT_TRUE(json["motionStartTimeS"].is_number_float());
    EXPECT_EQ(json["recommendedStartKind"], "motion");
    EXPECT_TRUE(json["qualityFlags"].is_array() && json["qualityFlags"].empty());
}

TEST(StartQuality, StandingThenRolling) {
    // 30 rows standing, then rolling at 20 km/h without leaving the ground; times start at 100 s.
    std::vector<Row> rows = steady(60, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].t = 100.0 + 1.0001 * static_cast<double>(i);
        if (i >= 30) rows[i].speed = 20.0;
    }
    const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
    // Rows 28..33 hold the first 4 moving rows: t = 28 x 1.0001 s.
    EXPECT_EQ(q.motionStartTimeS, 28.003);
    EXPECT_EQ(q.motionLeadInStartTimeS, 25.003);
    EXPECT_EQ(q.recommendedStartTimeS, 25.003);
    EXPECT_EQ(q.recommendedStartKind, "motion");
    EXPECT_EQ(q.airborneStartTimeS, std::nullopt);
    EXPECT_TRUE(q.has_flag(quality_flag::no_airborne_start));
    EXPECT_EQ(_estimate_unity_suggested_start_time(table_of(rows)), 25.003);
}

TEST(StartQuality, HeightCountsAThirdOfItsDistance) {
    // Lifted straight up 3 m per row at no speed: 10.5 m at 30 m never reaches the strong 12 m, and
    // the soft test (6 m from row 6 on) finds 3 of 5 from row 4.
    std::vector<Row> rows;
    for (std::size_t i = 0; i <= 10; ++i) rows.push_back({static_cast<double>(i), 0.0, 3.0 * static_cast<double>(i)});
    const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
    EXPECT_EQ(q.motionStartTimeS, 4.0);
    EXPECT_EQ(q.motionLeadInStartTimeS, 1.0);
}

TEST(StartQuality, MotionStartOnARowWithoutTimeTakesTheNextValidRow) {
    std::vector<Row> rows = steady(20, 0.0);
    for (std::size_t i = 6; i < rows.size(); ++i) rows[i].speed = 20.0;
    rows[4].t = NaN;  // the search lands here: rows 4..9 hold four moving rows
    rows[5].t = NaN;
    EXPECT_EQ(_analyze_replay_start_and_quality(table_of(rows)).motionStartTimeS, 6.0);
    // A row with its time but no position keeps its own time.
    rows[4].t = 4.0;
    rows[4].x = NaN;
    EXPECT_EQ(_analyze_replay_start_and_quality(table_of(rows)).motionStartTimeS, 4.0);
}

TEST(StartQuality, AirborneStartTwoSecondsBeforeSustainedFlight) {
    std::vector<Row> rows = steady(20, 10.0);  // moving from the first row
    for (std::size_t i = 10; i <= 12; ++i) rows[i] = {static_cast<double>(i), 50.0, 20.0};
    const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
    EXPECT_EQ(q.motionStartTimeS, 0.0);
    EXPECT_EQ(q.airborneStartTimeS, 4.0);  // index 6, minus 2 s
    EXPECT_EQ(q.recommendedStartTimeS, 4.0);
    EXPECT_EQ(q.recommendedStartKind, "airborne");
    EXPECT_FALSE(q.has_flag(quality_flag::no_airborne_start));

    // Flight-like rows before the motion start do not count: the search begins at the motion index.
    std::vector<Row> hop = steady(30, 0.0);
    for (std::size_t i = 0; i < 3; ++i) hop[i] = {static_cast<double>(i), 80.0, 6.0};
    for (std::size_t i = 20; i < 30; ++i) hop[i].speed = 20.0;
    const StartQuality h = _analyze_replay_start_and_quality(table_of(hop));
    EXPECT_EQ(h.motionStartTimeS, 18.0);
    EXPECT_EQ(h.airborneStartTimeS, std::nullopt);
}

TEST(StartQuality, AirborneLikeRows) {
    const struct {
        double speed, z, vario;
        bool airborne;
    } cases[] = {
        {80, 5, 0, true},    {79.9, 5, 0, false}, {80, 4.9, 0, false}, {60, 8, 0, true},  {60, 7.9, 0, false},
        {45, 15, 0, true},   {44.9, 15, 0, false}, {35, 25, 0, true},  {34.9, 25, 0, false},
        {35, 6, 0.8, true},  {35, 6, 0.79, false}, {35, 5.9, 0.8, false}, {120, 4.9, 5.0, false},
    };
    for (const auto& c : cases) {
        std::vector<Row> rows = steady(10, 10.0);
        for (std::size_t i = 3; i <= 5; ++i) rows[i] = {static_cast<double>(i), c.speed, c.z, 0.0, c.vario};
        const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
        EXPECT_EQ(q.airborneStartTimeS.has_value(), c.airborne) << c.speed << " km/h " << c.z << " m " << c.vario;
    }
}

TEST(StartQuality, GroundBandFromTheSlowRows) {
    // 7 rows at 10 km/h and 2 at 25 km/h: too few for the 18 km/h band, so the 28 km/h band holds 9.
    {
        std::vector<Row> rows = steady(30, 100.0, 40.0);
        for (std::size_t i = 0; i < 7; ++i) rows[i] = {static_cast<double>(i), 10.0, 0.5};
        rows[7] = {7.0, 25.0, 0.7};
        rows[8] = {8.0, 25.0, 0.7};
        const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
        EXPECT_EQ(q.groundCandidateCount, 9);
        EXPECT_EQ(q.groundMedianZM, 0.5);
        EXPECT_EQ(q.groundP90ZM, 0.7);
    }
    // Only 7 rows up to 28 km/h.
    {
        std::vector<Row> rows = steady(30, 100.0, 40.0);
        for (std::size_t i = 0; i < 7; ++i) rows[i] = {static_cast<double>(i), 20.0, 0.5};
        const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
        EXPECT_EQ(q.groundCandidateCount, 0);
        EXPECT_EQ(q.groundMedianZM, std::nullopt);
        EXPECT_TRUE(q.has_flag(quality_flag::no_low_speed_ground));
    }
    // High outliers stay out: limit = 0.35 quantile + 2 m; the first ground-like row is the second.
    {
        std::vector<Row> rows = steady(12, 0.0, 0.4);
        rows[0].z = 10.0;
        rows[5].z = 20.0;
        rows[9].z = 2.4;  // exactly at the limit
        const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
        EXPECT_EQ(q.groundCandidateCount, 10);
        EXPECT_EQ(q.firstGroundLikeTimeS, 1.0);
        EXPECT_EQ(q.groundP10ZM, 0.4);
        EXPECT_EQ(q.groundP90ZM, 0.6);  // 0.4 x 9, then 2.4: the 0.9 point lies at 8.1 of 0..9
    }
    // 8 slow rows but only 5 in the band.
    {
        std::vector<Row> rows = steady(8, 0.0, 0.0);
        for (std::size_t i = 5; i < 8; ++i) rows[i].z = 10.0;
        const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
        EXPECT_TRUE(q.has_flag(quality_flag::too_few_ground_band));
        EXPECT_EQ(q.groundCandidateCount, 0);
        EXPECT_EQ(q.firstGroundLikeTimeS, std::nullopt);
    }
}

TEST(StartQuality, GroundOffsetRefinement) {
    const struct {
        double ground_z, target, refinement;
        bool apply;
    } cases[] = {
        {5.3, 0.2, 5.1, true}, {0.9, 0.2, 0.7, false}, {30.0, 0.2, 29.8, false},
        {-1.3, 0.2, -1.5, true}, {5.3, 1.3, 4.0, true}, {20.0, 0.2, 19.8, true},
    };
    for (const auto& c : cases) {
        const StartQuality q = _analyze_replay_start_and_quality(table_of(steady(10, 0.0, c.ground_z)), c.target);
        EXPECT_EQ(q.groundMedianZM, c.ground_z);
        EXPECT_EQ(q.groundOffsetRefinementM, c.refinement) << c.ground_z;
        EXPECT_EQ(q.applyGroundOffsetRefinement, c.apply) << c.ground_z;
        EXPECT_EQ(q.has_flag(quality_flag::refinement_needed), c.apply) << c.ground_z;
    }
}

TEST(StartQuality, SamplesBelowTheGround) {
    std::vector<Row> rows = steady(10, 10.0, 0.0);
    rows[2].z = -1.5;  // before the airborne start: not counted
    for (std::size_t i = 10; i < 20; ++i) rows.push_back({static_cast<double>(i), 90.0, 30.0});
    const Row tail[] = {
        {20, 90, -3.5},  // fast and below
        {21, 70, -2.9},  // below after take-off, not deep enough for a fast negative
        {22, 59, -5.0},  // too slow for a fast negative
        {23, 10, -1.0},
        {24, 10, -0.9},  // not below
        {25, 100, -3.0},
    };
    rows.insert(rows.end(), std::begin(tail), std::end(tail));
    const StartQuality q = _analyze_replay_start_and_quality(table_of(rows));
    ASSERT_EQ(q.airborneStartTimeS, 4.0);
    EXPECT_EQ(q.fastNegativeCount, 2);
    EXPECT_EQ(q.fastNegativeMinZM, -3.5);
    EXPECT_EQ(q.airborneNegativeCount, 5);
    EXPECT_EQ(q.airborneNegativeMinZM, -5.0);
    EXPECT_EQ(q.airborneNegativeFirstTimeS, 20.0);
    EXPECT_EQ(q.qualityFlags, (std::vector<std::string>{"fast-negative-z-detected", "airborne-negative-z-detected"}));

    const auto json = q.to_json();
    EXPECT_TRUE(json["fastNegativeCount"].is_number_integer());
    EXPECT_EQ(json["airborneNegativeMinZM"], -5.0);
    EXPECT_EQ(json["recommendedStartKind"], "airborne");
}

TEST(StartQuality, MissingSpeedAndClimbRateCountAsZero) {
    Table table = table_of(steady(12, 90.0, 30.0));
    table.drop("speed_kmh");
    table.drop("vario_ms");
    const StartQuality q = _analyze_replay_start_and_quality(table);
    EXPECT_EQ(q.airborneStartTimeS, std::nullopt);  // no speed, no flight
    EXPECT_EQ(q.groundCandidateCount, 12);         // and every row is slow
    EXPECT_EQ(q.groundMedianZM, 30.0);
}

}  // namespace
}  // namespace zorvik
