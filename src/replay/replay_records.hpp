#pragma once
// The records the replay analysis hands to the replay views and exports: the replay dataset and
// its full-rate twin (column tables with the columns below), the replay metadata with its failure
// form, the column probe, and the manual column mapping.
//
// Records written to files keep whole numbers, floating numbers and yes/no apart and write a
// missing value as null (to_json() below; NaN becomes null when dumped with dump_json()).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table.hpp"

namespace zorvik {

// Columns of the replay dataset (`replay_df`) and of the full-rate table
// (`replay_unity_source_df`), all Float64.
namespace replay_cols {
inline constexpr std::string_view time_s = "time_s";
inline constexpr std::string_view x_m = "x_m";
inline constexpr std::string_view y_m = "y_m";
inline constexpr std::string_view z_m = "z_m";
inline constexpr std::string_view altitude_m = "altitude_m";
inline constexpr std::string_view speed_kmh = "speed_kmh";
inline constexpr std::string_view vario_ms = "vario_ms";
inline constexpr std::string_view roll_deg = "roll_deg";
inline constexpr std::string_view pitch_deg = "pitch_deg";
inline constexpr std::string_view yaw_deg = "yaw_deg";
inline constexpr std::string_view rssi = "rssi";
inline constexpr std::string_view rssi2 = "rssi2";
inline constexpr std::string_view tql = "tql";
inline constexpr std::string_view tql2 = "tql2";
inline constexpr std::string_view lat_deg = "lat_deg";
inline constexpr std::string_view lon_deg = "lon_deg";
inline constexpr std::string_view motor_raw = "motor_raw";
}  // namespace replay_cols

// The 17 columns in their order.
inline constexpr std::array<std::string_view, 17> REPLAY_COLUMNS = {
    replay_cols::time_s,   replay_cols::x_m,       replay_cols::y_m,      replay_cols::z_m,
    replay_cols::altitude_m, replay_cols::speed_kmh, replay_cols::vario_ms, replay_cols::roll_deg,
    replay_cols::pitch_deg, replay_cols::yaw_deg,  replay_cols::rssi,     replay_cols::rssi2,
    replay_cols::tql,      replay_cols::tql2,      replay_cols::lat_deg,  replay_cols::lon_deg,
    replay_cols::motor_raw,
};

// A replay table of `rows` rows with every column all NaN.
Table make_replay_table(std::size_t rows);
// True when the table has exactly the replay columns in their order, all Float64.
bool is_replay_table(const Table& table);

// Model size for the views: max(span of x_m, y_m, z_m over their finite values, 1) x 0.03,
// clipped to 8..60. An absent column or one without finite values spans 0.
double base_model_size(const Table& replay_df);

// --- manual column mapping -------------------------------------------------------------------

inline constexpr std::string_view REPLAY_MAPPING_AUTO = "__AUTO__";  // the dialog's word, never stored
inline constexpr std::string_view REPLAY_MAPPING_NONE = "__NONE__";  // do not use the role

// Role keys in the order the mapping is shown and described.
inline constexpr std::array<std::string_view, 6> REPLAY_MAPPING_ROLES = {
    "time_col", "lat_col", "lon_col", "alt_col", "speed_col", "course_col",
};

// Role key -> column name or REPLAY_MAPPING_NONE. An absent key means automatic detection, and so
// does a column the current table lacks (see _resolve_replay_mapping_choice).
using ReplayManualMapping = std::map<std::string, std::string, std::less<>>;

// --- column probe ----------------------------------------------------------------------------

// A column in use whose name states a unit other than the replay's own; its values were converted.
struct ReplayUnitConversion {
    std::string role;         // "speed_col", "course_col", "alt_col", "origin_alt_col", "vario_col", ...
    std::string column;
    std::string unit;         // as the name states it, in its usual spelling ("rad", "m/s", "kn", "ft")
    std::string replay_unit;  // "°", "km/h", "m/s" or "m"
    double factor = 1.0;      // value x factor
    std::string text;         // the diagnostics line, in the language of the build

    nlohmann::ordered_json to_json() const;
    bool operator==(const ReplayUnitConversion&) const = default;
};

// Values of a column in use that no aircraft can produce, treated as missing by the build.
struct ReplayDroppedSamples {
    std::string role;    // "alt_col", "origin_alt_col", "speed_col", "vario_col" or "gps_pair"
    std::string column;  // for the GPS pair: the two names joined by " + "
    std::int64_t count = 0;

    nlohmann::ordered_json to_json() const;
    bool operator==(const ReplayDroppedSamples&) const = default;
};

// What the column search found; the diagnostics text is written from it. The *_col fields hold
// the column in use after the manual mapping; candidate lists hold at most five names in table
// order, except alt_candidates, which ends as the altitude choice's complete ranked list.
struct ReplayProbe {
    std::optional<std::string> time_col;
    std::vector<std::string> time_candidates;
    std::optional<std::string> lat_col;
    std::optional<std::string> lon_col;
    std::vector<std::string> lat_candidates;
    std::vector<std::string> lon_candidates;
    std::optional<std::string> speed_col;
    std::vector<std::string> speed_candidates;
    std::optional<std::string> course_col;
    std::vector<std::string> course_candidates;
    std::optional<std::string> alt_col;
    std::vector<std::string> alt_candidates;
    std::vector<std::string> origin_alt_candidates;
    // Set once the builder has searched the link-quality columns.
    std::optional<std::vector<std::string>> quality_candidates;
    // The columns in use read in another unit; written only when there is one.
    std::vector<ReplayUnitConversion> unit_conversions;
    // The columns in use that lost impossible values; written only when there is one.
    std::vector<ReplayDroppedSamples> dropped_samples;

    nlohmann::ordered_json to_json() const;
    bool operator==(const ReplayProbe&) const = default;
};

// --- replay metadata -------------------------------------------------------------------------

// A ground correction of the build that was left out because it would have put more rows of the
// full-rate table below the ground (lower than 1 m under it) than there were before.
struct RejectedGroundCorrection {
    std::string correction;  // "terrain_precomputed_ground_offset", "..._refinement" or "..._dynamic"
    std::int64_t below_ground_before = 0;
    std::int64_t below_ground_after = 0;

    nlohmann::ordered_json to_json() const;
    bool operator==(const RejectedGroundCorrection&) const = default;
};

// `replay_meta` after a successful build; to_json() writes the keys in this order. The start and
// quality record and the GPS diagnostics record are kept in the JSON form their own modules
// write.
struct ReplayMeta {
    std::string source_key;  // "gps" or "integrated"
    std::vector<double> time_values;
    double base_model_size = 8.0;
    std::optional<std::string> speed_col;
    std::optional<std::string> course_col;
    std::optional<std::string> alt_col;
    std::optional<std::string> origin_alt_col;
    std::optional<std::string> vario_col;
    std::optional<std::string> roll_col;
    std::optional<std::string> pitch_col;
    std::optional<std::string> yaw_col;
    std::string roll_source;   // "sensor" or "estimated_turn_rate"
    std::string pitch_source;  // "sensor" or "estimated_flight_path"
    std::string yaw_source;    // "sensor", "course" or "track"
    std::optional<std::string> motor_col;
    std::string motor_unit;  // "rpm", "%", "A" or ""
    std::optional<std::string> rssi_col;
    std::optional<std::string> rssi2_col;
    std::optional<std::string> tql_col;
    std::optional<std::string> tql2_col;
    std::string interp_mode;  // "linear_time_resample_smooth", "linear_time_resample" or "original"
    double interp_step_s = 0.0;
    std::string altitude_mode;  // "absolute", "relative" or "unknown"
    double unity_origin_altitude_m = 0.0;
    std::int64_t source_points = 0;
    std::int64_t interp_points = 0;
    nlohmann::ordered_json gps_diagnostics = nlohmann::ordered_json::object();
    bool terrain_precomputed_resolved = false;
    std::string terrain_precomputed_source;
    std::optional<double> terrain_precomputed_ground_altitude_m;
    std::int64_t terrain_precomputed_sample_count = 0;
    std::int64_t terrain_precomputed_candidate_count = 0;
    std::optional<double> terrain_precomputed_median_clearance_m;
    std::optional<double> terrain_precomputed_ground_offset_m;
    double terrain_precomputed_target_clearance_m = 0.2;
    double terrain_precomputed_search_window_s = 120.0;
    bool terrain_precomputed_origin_applied = false;
    std::string terrain_precomputed_lookup_note;
    bool terrain_precomputed_refined = false;
    double terrain_precomputed_refinement_m = 0.0;
    bool terrain_precomputed_dynamic_refined = false;
    std::int64_t terrain_precomputed_dynamic_anchor_count = 0;
    double terrain_precomputed_dynamic_bias_range_m = 0.0;
    double terrain_precomputed_dynamic_max_abs_bias_m = 0.0;
    bool terrain_precomputed_residual_refined = false;
    std::int64_t terrain_precomputed_residual_anchor_count = 0;
    double terrain_precomputed_residual_max_correction_m = 0.0;
    double terrain_precomputed_residual_median_correction_m = 0.0;
    std::optional<double> terrain_precomputed_ground_post_median_z_m;
    std::int64_t terrain_precomputed_fast_negative_count = 0;
    std::optional<double> terrain_precomputed_fast_negative_min_z_m;
    bool terrain_precomputed_global_lift_applied = false;
    double terrain_precomputed_global_lift_m = 0.0;
    std::optional<double> terrain_precomputed_global_lift_start_time_s;
    std::optional<double> terrain_precomputed_global_lift_end_time_s;
    // Written after the global lift figures, only when a correction was left out.
    std::vector<RejectedGroundCorrection> terrain_precomputed_rejected_corrections;
    nlohmann::ordered_json start_quality = nlohmann::ordered_json::object();
    std::string altitude_fallback_source;  // "sensor", "vario-integrated" or "flat"
    ReplayProbe probe;
    std::string detail;  // the diagnostics text of the probe, without a reason line
    // Added by the map view after the build; written last, only when set.
    std::optional<std::int64_t> map_zoom;

    nlohmann::ordered_json to_json() const;
};

// `replay_meta` after a failed build.
struct ReplayFailure {
    std::string message;                // text of replay_unavailable
    std::string detail;                 // replay_missing, or the diagnostics text with it as reason
    std::optional<ReplayProbe> probe;   // none when there was no dataset

    nlohmann::ordered_json to_json() const;
};

// The failure record in the current language. Without a probe (no dataset, or one without rows)
// the detail is the plain text of replay_missing; with one it is the diagnostics text of the probe
// (and of the mapping) with that text as its reason.
ReplayFailure make_replay_failure(const std::optional<ReplayProbe>& probe, const ReplayManualMapping& mapping);

// What a replay build returns: the resampled table and its metadata, or no table and the failure.
struct ReplayBuildResult {
    std::optional<Table> replay_df;
    std::variant<ReplayFailure, ReplayMeta> meta;

    bool ok() const { return replay_df.has_value() && std::holds_alternative<ReplayMeta>(meta); }
};

// The terrain reference figures in their order; the replay metadata and the terrain lookup both
// write them.
template <class T>
void write_terrain_reference_fields(nlohmann::ordered_json& j, const T& t) {
    const auto opt = [](const std::optional<double>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    j["terrain_precomputed_resolved"] = t.terrain_precomputed_resolved;
    j["terrain_precomputed_source"] = t.terrain_precomputed_source;
    j["terrain_precomputed_ground_altitude_m"] = opt(t.terrain_precomputed_ground_altitude_m);
    j["terrain_precomputed_sample_count"] = t.terrain_precomputed_sample_count;
    j["terrain_precomputed_candidate_count"] = t.terrain_precomputed_candidate_count;
    j["terrain_precomputed_median_clearance_m"] = opt(t.terrain_precomputed_median_clearance_m);
    j["terrain_precomputed_ground_offset_m"] = opt(t.terrain_precomputed_ground_offset_m);
    j["terrain_precomputed_target_clearance_m"] = t.terrain_precomputed_target_clearance_m;
    j["terrain_precomputed_search_window_s"] = t.terrain_precomputed_search_window_s;
    j["terrain_precomputed_origin_applied"] = t.terrain_precomputed_origin_applied;
    j["terrain_precomputed_lookup_note"] = t.terrain_precomputed_lookup_note;
}

}  // namespace zorvik
