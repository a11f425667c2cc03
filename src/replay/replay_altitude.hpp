#pragma once
// The replay's altitude: which column shows the height profile and which one gives the origin
// altitude above sea level (both chosen by scoring names and value ranges), whether an altitude
// is absolute or relative, a safe origin altitude, whether an altitude varies enough to be used,
// and a relative altitude integrated from the climb rate when none is usable.
//
// Values are plain number readings; infinite values count as missing throughout.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replay/column_search.hpp"

namespace zorvik {

inline constexpr std::string_view ALTITUDE_MODE_ABSOLUTE = "absolute";  // above sea level
inline constexpr std::string_view ALTITUDE_MODE_RELATIVE = "relative";  // above a start level
inline constexpr std::string_view ALTITUDE_MODE_UNKNOWN = "unknown";    // no usable altitude

// Sensor identifier -> sensor name, as the import metadata's `powerbox_sensor_aliases` holds it.
using SensorAliases = std::vector<std::pair<std::string, std::string>>;

// Above sea level by name: a word amsl/msl/asl, "meeresspiegel" or "sea level" anywhere, a height
// word with a word "nn", "gps" with "abs"/"absolute", or a height word with "absolute"/"abs".
bool _is_absolute_altitude_key(std::string_view name);
// Relative to the start by name: never when absolute or a climb-rate word; a word rel/relative/
// relativ/startpunkt/start; else any plain height word (hoehe, hohe, height, altitude).
bool _is_relative_altitude_key(std::string_view name);

struct ReplayAltitudeMode {
    std::string mode;     // one of the ALTITUDE_MODE_ texts
    double anchor = 0.0;  // the level a relative altitude counts from; the first value otherwise
    bool operator==(const ReplayAltitudeMode&) const = default;
};

// Absolute or relative from the name and the values. `powerbox` says the dataset is a PowerBox
// log, whose relative-named altitudes count as relative whenever their range looks relative.
// No values: ("unknown", 0); fewer than two finite values: ("unknown", first finite or 0).
ReplayAltitudeMode _detect_replay_altitude_mode(std::span<const double> values, std::string_view column_name = {},
                                                bool powerbox = false);

// Origin altitude in metres. Relative: the anchor clipped to -50..50 (a missing or non-finite
// anchor counts as 0). Otherwise: the first finite value, else the anchor, else 0.
double _safe_replay_altitude_anchor(std::string_view mode, std::optional<double> anchor,
                                    std::span<const double> values = {});

// The sensor a column belongs to: the trimmed text before the first "|" of a name of the form
// "sensor | channel", mapped through the aliases ("PB 040" -> "GPS III", "PB 004" -> "Core" when
// no alias names them). "" for a name without " | ". Compare families by their normalised form.
std::string _replay_column_family_name(std::string_view name, const SensorAliases& aliases = {});

// At least 4 finite values, more than 3 distinct ones and a 5 %..95 % span of at least 0.8 m.
bool _series_has_meaningful_altitude_variation(std::span<const double> values);

struct ReplayAltitudeChoice {
    std::optional<std::string> column;  // none when no candidate scored or the best scored below -150
    // The scored candidates, best first (equal scores: the later name first); with no candidate
    // scored, the candidates in table order.
    std::vector<std::string> ranked;
    std::vector<double> scores;  // parallel to `ranked` when candidates were scored, else empty
};

// The altitude column that best shows the height profile (relative names and GPS words win,
// absolute names and climb rates lose, the GPS pair's sensor family wins). Candidates with fewer
// than 3 finite values are not scored.
ReplayAltitudeChoice _choose_best_replay_altitude_column(const ColumnIndex& table,
                                                         const std::optional<std::string>& lat_col = std::nullopt,
                                                         const std::optional<std::string>& lon_col = std::nullopt,
                                                         const SensorAliases& aliases = {});

// The column that best gives the origin altitude above sea level; the preferred relative column
// (the altitude column) loses points and lends its sensor family as the target.
ReplayAltitudeChoice _choose_best_replay_origin_altitude_column(
    const ColumnIndex& table, const std::optional<std::string>& lat_col = std::nullopt,
    const std::optional<std::string>& lon_col = std::nullopt,
    const std::optional<std::string>& preferred_relative_col = std::nullopt, const SensorAliases& aliases = {});

// start + running sum of climb rate x dt, dt the step from the previous row clipped to 0..5 s (0 on
// the first row). Times are carried forward over gaps (0 before the first), climb rates gap-filled
// linearly (0 when none). One value per time row.
std::vector<double> _integrate_vario_to_relative_altitude(std::span<const double> time_s,
                                                          std::span<const double> climb_ms,
                                                          double start_altitude = 0.0);

// The climb rate of a height series without a climb-rate column, in m/s: the least-squares slope
// of the height over a centred span of three of the height's own update intervals (the median time
// between changes of its value), 2 to 10 s, shorter only at the ends of the series; so a height
// that arrives in steps, or rows a few milliseconds apart, make no spike. Bounded by what the
// log's speed allows: the highest speed (at least 10 m/s), and never beyond 200 m/s. NaN where the
// height or the time is missing.
std::vector<double> _climb_rate_from_height(std::span<const double> time_s, std::span<const double> height_m,
                                            std::span<const double> speed_kmh = {});

// The height's update interval in seconds (the median time between changes of its value), 1 to
// 10 s.
double height_update_span_s(std::span<const double> time_s, std::span<const double> height_m);

}  // namespace zorvik
