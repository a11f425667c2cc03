#pragma once
// The GPS checks that telemetry importers run before a position may count as valid (fix
// hysteresis, zero and range tests, jumps between fixes), the track length of the valid fixes and
// the summary that classifies a log as a flight, a ground run or a static recording.
//
// One component serves every log system; what differs between them is a parameter record. The
// EdgeTX record also serves Ethos (with its own speed reference columns); the HoTT record also
// serves Jeti.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data_model.hpp"
#include "core/numeric.hpp"
#include "core/table.hpp"

namespace zorvik {

struct GpsCheckParams {
    // Prefix of the summary keys: "edge_tx_" or "hott_".
    std::string summary_prefix;
    // Whether a `DateTime` column may serve as the time base (after Time_from_start_s and Time_s).
    bool datetime_time_base = false;
    // Speed reference of the jump test: the first present column wins.
    std::vector<std::string> speed_reference_columns;
    // Rows counted for the track when there is no GPS_Valid column: those whose GPS_Lat and
    // GPS_Lon are numbers (true), or none (false).
    bool track_without_valid_uses_coordinates = false;
    // Summary columns, first present wins; an empty list reads as a column of NaN.
    std::vector<std::string> summary_speed_columns;
    std::vector<std::string> summary_altitude_columns;
    std::vector<std::string> summary_heading_columns;
    std::vector<std::string> summary_current_columns;
    // Course-and-speed replay: rows whose speed magnitude exceeds this count; without a value
    // every finite speed counts.
    std::optional<double> course_speed_min_kmh;

    // A bad first fix must not reject a whole track: this many consecutive rejected fixes that
    // agree within the radius of their own median over at least the span become the new anchor.
    std::size_t reanchor_min_fixes = 5;
    double reanchor_radius_m = 20.0;
    double reanchor_min_seconds = 2.0;
};

// A GPS cell "lat lon": two numbers (a decimal point or comma) separated by white space.
bool read_gps_cell(std::string_view cell, double& lat, double& lon);

// The EdgeTX set; Ethos differs only in its speed reference columns; HoTT binary and Jeti.
const GpsCheckParams& edge_tx_gps_params();
const GpsCheckParams& ethos_gps_params();
const GpsCheckParams& hott_gps_params();

inline constexpr double GPS_EARTH_RADIUS_M = 6371000.0;

struct GpsJumpResult {
    num::Mask valid;
    // jump_rejected_rows, accepted_rows
    nlohmann::ordered_json counters = nlohmann::ordered_json::object();
};

struct GpsSplitResult {
    Table table;
    GpsFlags gps_flags;
    // parsed_rows, base_valid_rows, fix_rows, valid_rows, jump_rejected_rows
    nlohmann::ordered_json counters = nlohmann::ordered_json::object();
};

class GpsChecks {
public:
    explicit GpsChecks(GpsCheckParams params) : params_(std::move(params)) {}
    const GpsCheckParams& params() const { return params_; }

    // Seconds per row: Time_from_start_s, else Time_s from its first value, else (where the set
    // allows) DateTime from its first valid value, else the row number. A clock that drops by
    // more than 12 hours has crossed midnight: 24 hours are added from there on.
    std::vector<double> _gps_time_seconds(const Table& table) const;

    // Haversine distance in metres; NaN when any input is not finite.
    static double _gps_distance_m(double lat1, double lon1, double lat2, double lon2);

    // A fix switches on at the first row whose window of `activate_window` rows (cut at the end)
    // holds `activate_hits` valid rows, and off at the first whose window of `keep_window` rows
    // holds fewer than `keep_hits`.
    static num::Mask _stable_gps_fix_mask(const num::Mask& valid, std::size_t activate_hits = 4,
                                          std::size_t activate_window = 6, std::size_t keep_hits = 2,
                                          std::size_t keep_window = 6);

    const std::vector<std::string>& _gps_speed_reference_columns() const { return params_.speed_reference_columns; }

    // Each valid row is compared with the last accepted fix; implausible jumps are rejected.
    GpsJumpResult _reject_gps_jump_outliers(const Table& table, std::span<const double> lat,
                                            std::span<const double> lon, const num::Mask& valid) const;

    // The "lat lon" text column `GPS` split into checked GPS_Lat, GPS_Lon, GPS_Fix, GPS_Valid.
    GpsSplitResult _split_gps_column(const Table& table) const;

    double _track_distance_from_valid_gps(const Table& table) const;

    // The first present column read as numbers; all NaN when none is present.
    static std::vector<double> _first_numeric_series(const Table& table, const std::vector<std::string>& names);

    // The fourteen summary keys of each set, in their order.
    nlohmann::ordered_json _analyze_edge_tx_dataset(const Table& table) const;
    // `sensor_groups`: lower-case group names the loader found ("gps", "gam", ...).
    nlohmann::ordered_json _analyze_hott_dataset(const Table& table,
                                                 const std::set<std::string>& sensor_groups = {}) const;

private:
    GpsCheckParams params_;
};

const GpsChecks& edge_tx_gps_checks();
const GpsChecks& ethos_gps_checks();
const GpsChecks& hott_gps_checks();

}  // namespace zorvik
