/*
 * Pins down the fixed shapes that replay data is handed over in: the column layout of a replay
 * table, the model size derived from its coordinates, and the JSON form of the metadata, probe and
 * failure records. Key lists are compared in order, so moving, adding or removing a field breaks a
 * test even when the values stay right. The records are built directly in memory, with no log or
 * terrain lookup. The failure test also depends on the current language, which has to be set
 * before a failure is made because its texts are translated.
 */
#include "replay/replay_records.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n.hpp"
#include "core/json_io.hpp"

namespace zorvik {
namespace {

// Stands for a missing number in the inputs below. NaN is unequal even to itself, so a cell
// expected to hold it is checked with std::isnan rather than EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ordered_json iterates in insertion order, so the result shows the order in which to_json wrote
// the keys. A plain nlohmann::json would sort them and hide a reordering.
std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

TEST(ReplayTable, ColumnsInOrder) {
    const Table t = make_replay_table(3);
    // Stops the test on a wrong row count, since the check on motor_raw below reads row 2, the
    // last of three.
    ASSERT_EQ(t.num_rows(), 3u);
    EXPECT_EQ(t.column_names(),
              (std::vector<std::string>{"time_s", "x_m", "y_m", "z_m", "altitude_m", "speed_kmh", "vario_ms", "roll_deg",
                                        "pitch_deg", "yaw_deg", "rssi", "rssi2", "tql", "tql2", "lat_deg", "lon_deg",
                                        "motor_raw"}));
    EXPECT_TRUE(std::isnan(t.column(replay_cols::motor_raw).number_at(2)));
    EXPECT_TRUE(is_replay_table(t));

    // Dropping and appending time_s leaves the same set of names but puts it last, so this
    // rejection rests on column order alone.
    Table moved = t;
    moved.drop(replay_cols::time_s);
    moved.append("time_s", Column::floats({0, 1, 2}));
    EXPECT_FALSE(is_replay_table(moved));
    // Here the names stay as they were and rssi holds text instead of numbers, which is enough to
    // be rejected.
    Table texts = t;
    texts.set("rssi", Column::texts({"a", "b", "c"}));
    EXPECT_FALSE(is_replay_table(texts));
}

TEST(ReplayTable, BaseModelSize) {
    // The row count is taken from x before x is moved into its column. y and z must have as many
    // entries as x to fit the table.
    auto with = [](std::vector<double> x, std::vector<double> y, std::vector<double> z) {
        Table t = make_replay_table(x.size());
        t.set("x_m", Column::floats(std::move(x)));
        t.set("y_m", Column::floats(std::move(y)));
        t.set("z_m", Column::floats(std::move(z)));
        return t;
    };
    // The expected size is 3% of the widest axis span, held between 8 and 60. Here x spans 1000,
    // giving 30; the diagonal would give slightly more and fail.
    EXPECT_DOUBLE_EQ(base_model_size(with({0, 1000}, {0, 10}, {0, 5})), 30.0);
    // NaN coordinates are passed over axis by axis: x spans 10, y spans 5 and z spans 400, so 400
    // * 0.03 = 12.
    EXPECT_DOUBLE_EQ(base_model_size(with({NaN, 0, 10}, {0, 5, NaN}, {0, 400, 1})), 12.0);  // z spans most
    // 3% of 10 is 0.3, which is raised to the lower limit of 8.
    EXPECT_DOUBLE_EQ(base_model_size(with({0, 10}, {0, 10}, {0, 1})), 8.0);
    // 3% of 5000 is 150, which is cut to the upper limit of 60.
    EXPECT_DOUBLE_EQ(base_model_size(with({0, 5000}, {0, 1}, {0, 1})), 60.0);
    // A table without coordinate columns has no span and gets the lower limit.
    EXPECT_DOUBLE_EQ(base_model_size(Table()), 8.0);
}

// Only a few fields are set, so the remaining values checked in the text are the defaults of
// ReplayMeta.
TEST(ReplayRecords, MetadataKeysInOrderWithTheirKinds) {
    ReplayMeta meta;
    meta.source_key = "gps";
    meta.time_values = {0.0, 1.0};
    meta.speed_col = "Speed";
    meta.unity_origin_altitude_m = NaN;
    meta.source_points = 250;
    const nlohmann::ordered_json j = meta.to_json();
    EXPECT_EQ(keys_of(j),
              (std::vector<std::string>{
                  "source_key", "time_values", "base_model_size", "speed_col", "course_col", "alt_col", "origin_alt_col",
                  "vario_col", "roll_col", "pitch_col", "yaw_col", "roll_source", "pitch_source", "yaw_source",
                  "motor_col", "motor_unit", "rssi_col", "rssi2_col", "tql_col", "tql2_col", "interp_mode",
                  "interp_step_s", "altitude_mode", "unity_origin_altitude_m", "source_points", "interp_points",
                  "gps_diagnostics", "terrain_precomputed_resolved", "terrain_precomputed_source",
                  "terrain_precomputed_ground_altitude_m", "terrain_precomputed_sample_count",
                  "terrain_precomputed_candidate_count", "terrain_precomputed_median_clearance_m",
                  "terrain_precomputed_ground_offset_m", "terrain_precomputed_target_clearance_m",
                  "terrain_precomputed_search_window_s", "terrain_precomputed_origin_applied",
                  "terrain_precomputed_lookup_note", "terrain_precomputed_refined", "terrain_precomputed_refinement_m",
                  "terrain_precomputed_dynamic_refined", "terrain_precomputed_dynamic_anchor_count",
                  "terrain_precomputed_dynamic_bias_range_m", "terrain_precomputed_dynamic_max_abs_bias_m",
                  "terrain_precomputed_residual_refined", "terrain_precomputed_residual_anchor_count",
                  "terrain_precomputed_residual_max_correction_m", "terrain_precomputed_residual_median_correction_m",
                  "terrain_precomputed_ground_post_median_z_m", "terrain_precomputed_fast_negative_count",
                  "terrain_precomputed_fast_negative_min_z_m", "terrain_precomputed_global_lift_applied",
                  "terrain_precomputed_global_lift_m", "terrain_precomputed_global_lift_start_time_s",
                  "terrain_precomputed_global_lift_end_time_s", "start_quality", "altitude_fallback_source", "probe",
                  "detail"}));
    // Whole numbers, floating numbers and yes/no stay apart; missing values are null.
    const std::string text = dump_json(j);
    // The comma belongs to the pattern: it ends the number, so 250.0 would not match. It works for
    // these keys because none of them is the last one written.
    EXPECT_NE(text.find("\"source_points\": 250,"), std::string::npos);
    EXPECT_NE(text.find("\"interp_step_s\": 0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"base_model_size\": 8.0,"), std::string::npos);
    EXPECT_NE(text.find("\"terrain_precomputed_target_clearance_m\": 0.2,"), std::string::npos);
    EXPECT_NE(text.find("\"terrain_precomputed_resolved\": false,"), std::string::npos);
    // JSON has no NaN, so a NaN altitude has to come out as null, just like the column name that
    // was never set.
    EXPECT_NE(text.find("\"unity_origin_altitude_m\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"speed_col\": \"Speed\","), std::string::npos);
    EXPECT_NE(text.find("\"course_col\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"terrain_precomputed_global_lift_end_time_s\": null,"), std::string::npos);

    // map_zoom is left out of the key list above while unset, rather than written as null. Once
    // set, it follows detail at the end.
    meta.map_zoom = 15;
    EXPECT_EQ(keys_of(meta.to_json()).back(), "map_zoom");
}

TEST(ReplayRecords, ProbeListsQualityCandidatesOnceSearched) {
    ReplayProbe probe;
    probe.time_col = "Time_s";
    EXPECT_EQ(keys_of(probe.to_json()),
              (std::vector<std::string>{"time_col", "time_candidates", "lat_col", "lon_col", "lat_candidates",
                                        "lon_candidates", "speed_col", "speed_candidates", "course_col",
                                        "course_candidates", "alt_col", "alt_candidates", "origin_alt_candidates"}));
    // A column that was not found stays in the record as null, and a candidate list with nothing
    // in it as an empty array, so both keys can be read without checking that they exist.
    EXPECT_TRUE(probe.to_json().at("lat_col").is_null());
    EXPECT_TRUE(probe.to_json().at("lat_candidates").is_array());
    // Unlike the other lists, this key is absent until a list is assigned, which keeps "not
    // searched" apart from "searched, none found".
    probe.quality_candidates = std::vector<std::string>{"RX LQI"};
    EXPECT_EQ(probe.to_json().at("quality_candidates"), nlohmann::ordered_json::array({"RX LQI"}));
}

TEST(ReplayRecords, FailureRecord) {
    // Must come first: the literal German texts and the tr_text calls below both depend on the
    // current language.
    set_current_language("de");
    // Without a probe there is nothing to explain, so the detail is just the general text and the
    // JSON has no probe key.
    const ReplayFailure no_data = make_replay_failure(std::nullopt, {});
    EXPECT_EQ(no_data.message, "Für diesen Datensatz ist kein Flug-Replay verfügbar.");
    EXPECT_EQ(no_data.detail, tr_text("replay_missing"));
    EXPECT_EQ(keys_of(no_data.to_json()), (std::vector<std::string>{"message", "detail"}));

    ReplayProbe probe;
    probe.time_col = "Time_s";
    // The mapping value __NONE__ is shown to the user as "Nicht verwenden", and the role lat_col
    // as "Breitengrad".
    const ReplayFailure no_gps = make_replay_failure(probe, {{"lat_col", "__NONE__"}});
    // rfind with position 0 can match only at the start, so this is a prefix test. The lines after
    // the time axis are left open, and the whole detail is printed on failure.
    EXPECT_EQ(no_gps.detail.rfind("Replay-Prüfung: " + tr_text("replay_missing") +
                                      "\n\nManuelle Zuordnung: Breitengrad=Nicht verwenden\n\nZeitachse: gefunden (Time_s)\n",
                                  0),
              0u)
        << no_gps.detail;
    EXPECT_EQ(keys_of(no_gps.to_json()), (std::vector<std::string>{"message", "detail", "probe"}));

    // A result carries either a failure in place of the metadata and no table, or a table together
    // with its metadata; ok() tells the two apart.
    const ReplayBuildResult failed{std::nullopt, no_gps};
    EXPECT_FALSE(failed.ok());
    const ReplayBuildResult built{make_replay_table(2), ReplayMeta{}};
    EXPECT_TRUE(built.ok());
}

}  // namespace
}  // namespace zorvik
