#pragma once
// The GPS diagnostics record written beside every replay: which columns formed the GPS pair, how
// their raw numbers were decoded, the hemisphere flags the log carried, how many positions were
// valid and where they lie, the height profile, a few sample rows with raw and decoded values
// side by side, and the start and ground figures of the start and quality analysis. Nothing in
// the program reads it back to make a decision.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/data_model.hpp"
#include "core/numeric.hpp"
#include "core/table.hpp"
#include "replay/replay_start_quality.hpp"

namespace zorvik {

// What a column's GPS flag says. Bit 0 names the role (set: longitude), bit 1 the negative
// hemisphere (south or west). A flag that is not a whole number ("decimal") counts as no flag.
struct GpsFlagDetails {
    std::optional<std::int64_t> rawFlag;
    std::string targetKind;  // "latitude" or "longitude": the role of the column
    std::string flagKind;    // the role the flag names; the target kind without a flag
    std::string hemisphere;  // "N"/"S" for a latitude, "E"/"W" for a longitude
    bool isNegativeHemisphere = false;

    nlohmann::ordered_json to_json() const;
    bool operator==(const GpsFlagDetails&) const = default;
};

GpsFlagDetails _gps_flag_details(const std::optional<GpsFlag>& flag, bool is_latitude);

// The dynamic ground-bias figures of a build (the `terrain_precomputed_dynamic_` keys).
struct DynamicGroundBiasFigures {
    bool refined = false;
    std::int64_t anchor_count = 0;
    double bias_range_m = 0.0;
    double max_abs_bias_m = 0.0;
};

// What the replay build knows about its GPS pair. Every series has one value per source row.
struct GpsDiagnosticsInputs {
    std::optional<std::string> latitude_column;
    std::optional<std::string> longitude_column;
    std::optional<std::string> altitude_column;
    std::optional<num::Series> raw_latitude;  // read as numbers
    std::optional<num::Series> raw_longitude;
    std::optional<num::Series> latitude_deg;  // decoded; NaN where there is no valid fix
    std::optional<num::Series> longitude_deg;
    std::optional<GpsFlag> latitude_flag;
    std::optional<GpsFlag> longitude_flag;
    std::string mode;  // "" when the pair was not decoded
    bool use_gps = false;
    std::optional<StartQuality> start_quality;
    DynamicGroundBiasFigures dynamic;
};

// `altitudeSummary` of the record for a replay table, and the row whose `z_m` first lies 0.5 m or
// more from the first present one (the summary then holds its time and height).
struct GpsAltitudeSummary {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    std::optional<std::size_t> first_non_flat_row;
};
GpsAltitudeSummary gps_diagnostics_altitude_summary(const Table& replay_table);

// `startSummary` and `groundQualitySummary` of the record.
nlohmann::ordered_json gps_diagnostics_start_summary(const StartQuality& quality);
nlohmann::ordered_json gps_diagnostics_ground_quality_summary(const StartQuality& quality,
                                                              const DynamicGroundBiasFigures& dynamic);

// The record, keys in their order. `source_rows` are the dataset rows of the replay time axis,
// `replay_table` the full-rate replay table with one row per source row; sample rows are numbered
// by that row. Heights and times carry 4 decimals, degrees 8; missing values are null.
nlohmann::ordered_json _build_gps_diagnostics(const Table& source_rows, const Table& replay_table,
                                              const GpsDiagnosticsInputs& inputs);

}  // namespace zorvik
