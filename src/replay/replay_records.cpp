/*
 * Lays out the fixed-column replay table and turns the replay records into JSON. Table creation
 * and the layout check both walk REPLAY_COLUMNS, so they agree on names and order. Each to_json()
 * starts an ordered object and assigns keys one by one, so the order of the statements is the
 * order of the keys in the output. The metadata and failure records nest the probe's JSON, and the
 * probe nests its conversion and dropped-sample records. None of the writers changes its record.
 */
#include "replay/replay_records.hpp"

#include <algorithm>
#include <cmath>

#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "replay/column_search.hpp"

namespace zorvik {

using nlohmann::ordered_json;

namespace {

// Tests presence, not content: an empty string that is set stays "" and only an unset one becomes
// null. Both branches are wrapped because a string and nullptr share no type for the conditional.
ordered_json opt(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }
// A set 0.0 is written as 0.0, so readers can tell it from a missing figure.
ordered_json opt(const std::optional<double>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

ordered_json names(const std::vector<std::string>& v) {
    // Starting from an explicit array makes an empty list come out as []; a default-constructed
    // value would stay null.
    ordered_json out = ordered_json::array();
    for (const auto& s : v) out.push_back(s);
    return out;
}

double finite_span(const Table& table, std::string_view name) {
    if (!table.has_column(name)) return 0.0;
    const auto values = num::read_numbers(table.column(name));
    const auto lo = num::min_finite(values);
    const auto hi = num::max_finite(values);
    // The condition is (lo && hi), so both extremes must exist. A column holding one constant
    // value also spans 0.
    return lo && hi ? *hi - *lo : 0.0;
}

}  // namespace

Table make_replay_table(std::size_t rows) {
    Table t = Table::with_rows(rows);
    // Every column gets its own vector of exactly `rows` values. Appending in REPLAY_COLUMNS order
    // is what lets is_replay_table() accept the result.
    for (const auto name : REPLAY_COLUMNS) t.append(std::string(name), Column::floats(std::vector<double>(rows, num::NaN)));
    return t;
}

bool is_replay_table(const Table& table) {
    // Comparing the counts first rejects tables with extra columns and keeps the index within the
    // table in the loop below.
    if (table.num_columns() != REPLAY_COLUMNS.size()) return false;
    for (std::size_t i = 0; i < REPLAY_COLUMNS.size(); ++i) {
        if (table.name(i) != REPLAY_COLUMNS[i] || !table.column(i).is_float()) return false;
    }
    return true;
}

double base_model_size(const Table& replay_df) {
    // The largest extent along a single axis counts, not the diagonal: spans of 300, 400 and 50 m
    // give 400.
    const double span = std::max({finite_span(replay_df, replay_cols::x_m), finite_span(replay_df, replay_cols::y_m),
                                  finite_span(replay_df, replay_cols::z_m), 1.0});
    // For example, a span of 100 m gives 3 and is raised to 8, 1000 m gives 30, and 3000 m gives
    // 90 and is cut to 60.
    return std::clamp(span * 0.03, 8.0, 60.0);
}

ordered_json ReplayProbe::to_json() const {
    ordered_json j = ordered_json::object();
    j["time_col"] = opt(time_col);
    j["time_candidates"] = names(time_candidates);
    j["lat_col"] = opt(lat_col);
    j["lon_col"] = opt(lon_col);
    j["lat_candidates"] = names(lat_candidates);
    j["lon_candidates"] = names(lon_candidates);
    j["speed_col"] = opt(speed_col);
    j["speed_candidates"] = names(speed_candidates);
    j["course_col"] = opt(course_col);
    j["course_candidates"] = names(course_candidates);
    j["alt_col"] = opt(alt_col);
    j["alt_candidates"] = names(alt_candidates);
    j["origin_alt_candidates"] = names(origin_alt_candidates);
    // Unset leaves the key out, while a search that found nothing still writes an empty array, so
    // the two cases stay distinguishable.
    if (quality_candidates) j["quality_candidates"] = names(*quality_candidates);
    // An empty list writes no key at all, unlike the candidate lists above, so a reader must take
    // the absent key as no conversions.
    if (!unit_conversions.empty()) {
        ordered_json list = ordered_json::array();
        for (const auto& c : unit_conversions) list.push_back(c.to_json());
        j["unit_conversions"] = std::move(list);
    }
    if (!dropped_samples.empty()) {
        ordered_json list = ordered_json::array();
        for (const auto& d : dropped_samples) list.push_back(d.to_json());
        j["dropped_samples"] = std::move(list);
    }
    return j;
}

ordered_json RejectedGroundCorrection::to_json() const {
    ordered_json j = ordered_json::object();
    j["correction"] = correction;
    // The two counts use camel-case keys, unlike the snake-case keys of the other records here.
    j["belowGroundBefore"] = below_ground_before;
    j["belowGroundAfter"] = below_ground_after;
    return j;
}

ordered_json ReplayDroppedSamples::to_json() const {
    ordered_json j = ordered_json::object();
    j["role"] = role;
    j["column"] = column;
    j["count"] = count;
    return j;
}

ordered_json ReplayUnitConversion::to_json() const {
    ordered_json j = ordered_json::object();
    j["role"] = role;
    j["column"] = column;
    j["unit"] = unit;
    j["replay_unit"] = replay_unit;
    // Only states the factor, such as 3.6 from m/s to km/h; no value is converted here.
    j["factor"] = factor;
    j["text"] = text;
    return j;
}

// Nothing loops over the members, so a field added to the struct stays out of the output until it
// gets a line here, at the place its key should have.
ordered_json ReplayMeta::to_json() const {
    ordered_json j = ordered_json::object();
    j["source_key"] = source_key;
    j["time_values"] = time_values;
    j["base_model_size"] = base_model_size;
    j["speed_col"] = opt(speed_col);
    j["course_col"] = opt(course_col);
    j["alt_col"] = opt(alt_col);
    j["origin_alt_col"] = opt(origin_alt_col);
    j["vario_col"] = opt(vario_col);
    j["roll_col"] = opt(roll_col);
    j["pitch_col"] = opt(pitch_col);
    j["yaw_col"] = opt(yaw_col);
    j["roll_source"] = roll_source;
    j["pitch_source"] = pitch_source;
    j["yaw_source"] = yaw_source;
    j["motor_col"] = opt(motor_col);
    j["motor_unit"] = motor_unit;
    j["rssi_col"] = opt(rssi_col);
    j["rssi2_col"] = opt(rssi2_col);
    j["tql_col"] = opt(tql_col);
    j["tql2_col"] = opt(tql2_col);
    j["interp_mode"] = interp_mode;
    j["interp_step_s"] = interp_step_s;
    j["altitude_mode"] = altitude_mode;
    j["unity_origin_altitude_m"] = unity_origin_altitude_m;
    j["source_points"] = source_points;
    j["interp_points"] = interp_points;
    // Copied in as it stands; being ordered JSON itself, it keeps its own key order.
    j["gps_diagnostics"] = gps_diagnostics;
    // Inserts eleven terrain keys at this point, from terrain_precomputed_resolved to
    // terrain_precomputed_lookup_note. The template reads the members by name, so renaming one in
    // ReplayMeta means changing it there too.
    write_terrain_reference_fields(j, *this);
    j["terrain_precomputed_refined"] = terrain_precomputed_refined;
    j["terrain_precomputed_refinement_m"] = terrain_precomputed_refinement_m;
    j["terrain_precomputed_dynamic_refined"] = terrain_precomputed_dynamic_refined;
    j["terrain_precomputed_dynamic_anchor_count"] = terrain_precomputed_dynamic_anchor_count;
    j["terrain_precomputed_dynamic_bias_range_m"] = terrain_precomputed_dynamic_bias_range_m;
    j["terrain_precomputed_dynamic_max_abs_bias_m"] = terrain_precomputed_dynamic_max_abs_bias_m;
    j["terrain_precomputed_residual_refined"] = terrain_precomputed_residual_refined;
    j["terrain_precomputed_residual_anchor_count"] = terrain_precomputed_residual_anchor_count;
    j["terrain_precomputed_residual_max_correction_m"] = terrain_precomputed_residual_max_correction_m;
    j["terrain_precomputed_residual_median_correction_m"] = terrain_precomputed_residual_median_correction_m;
    j["terrain_precomputed_ground_post_median_z_m"] = opt(terrain_precomputed_ground_post_median_z_m);
    j["terrain_precomputed_fast_negative_count"] = terrain_precomputed_fast_negative_count;
    j["terrain_precomputed_fast_negative_min_z_m"] = opt(terrain_precomputed_fast_negative_min_z_m);
    j["terrain_precomputed_global_lift_applied"] = terrain_precomputed_global_lift_applied;
    j["terrain_precomputed_global_lift_m"] = terrain_precomputed_global_lift_m;
    j["terrain_precomputed_global_lift_start_time_s"] = opt(terrain_precomputed_global_lift_start_time_s);
    j["terrain_precomputed_global_lift_end_time_s"] = opt(terrain_precomputed_global_lift_end_time_s);
    if (!terrain_precomputed_rejected_corrections.empty()) {
        ordered_json list = ordered_json::array();
        for (const auto& r : terrain_precomputed_rejected_corrections) list.push_back(r.to_json());
        j["terrain_precomputed_rejected_corrections"] = std::move(list);
    }
    j["start_quality"] = start_quality;
    j["altitude_fallback_source"] = altitude_fallback_source;
    j["probe"] = probe.to_json();
    j["detail"] = detail;
    // Tests presence, so a zoom of 0 would be written as well.
    if (map_zoom) j["map_zoom"] = *map_zoom;
    return j;
}

ordered_json ReplayFailure::to_json() const {
    ordered_json j = ordered_json::object();
    j["message"] = message;
    j["detail"] = detail;
    // Without a probe the key is left out, not written as null.
    if (probe) j["probe"] = probe->to_json();
    return j;
}

// The texts are looked up during the call and stored as plain strings, so a later change of
// language does not reach an existing record.
ReplayFailure make_replay_failure(const std::optional<ReplayProbe>& probe, const ReplayManualMapping& mapping) {
    ReplayFailure failure;
    failure.message = tr_text("replay_unavailable");
    const std::string missing = tr_text("replay_missing");
    failure.detail = probe ? _build_replay_diagnostics_text(*probe, mapping, missing) : missing;
    failure.probe = probe;
    return failure;
}

}  // namespace zorvik
