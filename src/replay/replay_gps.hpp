#pragma once
// The replay's GPS positions: which latitude/longitude columns form the pair (with the recovery of
// PowerBox logs whose GPS values sit in shifted or undefined channels), how raw coordinate numbers
// decode into signed decimal degrees, and the local projection to metres around the first fix.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_model.hpp"
#include "core/numeric.hpp"
#include "replay/column_search.hpp"

namespace zorvik {

// Raw forms of a coordinate pair.
namespace gps_mode {
inline constexpr std::string_view scaled_degrees = "scaled_degrees";        // degrees x 10^5..10^7
inline constexpr std::string_view gps_total_minutes = "gps_total_minutes";  // minutes x 1000 (or x 100)
inline constexpr std::string_view automatic = "auto";                       // decided per column / value
}  // namespace gps_mode

inline constexpr double REPLAY_EARTH_RADIUS_M = 6378137.0;

struct GpsColumnPair {
    std::optional<std::string> lat;
    std::optional<std::string> lon;

    bool found() const { return lat.has_value() && lon.has_value(); }
    bool operator==(const GpsColumnPair&) const = default;
};

// --- flags -----------------------------------------------------------------------------------

// The bits of a flag: a whole number as it is, a text that reads as a whole number ("2", " -3")
// as that number; "decimal" and every other text carry no bits.
std::optional<std::int64_t> gps_flag_bits(const GpsFlag& flag);
// The flag the import listed for a column (the first entry of that name), or none.
std::optional<GpsFlag> replay_gps_flag(const ImportMeta& meta, std::string_view column);
// Bit 1 set: the coordinate lies in the southern or western hemisphere and its sign is turned.
bool gps_flag_turns_sign(const std::optional<GpsFlag>& flag);

// --- pair choice -----------------------------------------------------------------------------

// One scored latitude/longitude name pair of the pair choice.
struct GpsNamePairScore {
    std::string lat;
    std::string lon;
    int score = 0;
    bool both_flagged = false;  // both columns listed in gps_flags
    bool liva = false;          // "liva" in either normalised name
};

// Every latitude candidate (numeric-like, latitude name) paired with every longitude candidate
// (numeric-like, longitude name but no latitude name), latitude candidates outer, in table order,
// each with its name score (families, flags, "gps iii", the word "gps", "liva").
std::vector<GpsNamePairScore> score_replay_gps_name_pairs(const ColumnIndex& df, const ImportMeta& meta);

// The pair the replay uses: the PowerBox recovery when it finds one; otherwise the best scored
// name pair, looked for first among pairs whose two columns are both flagged, then among pairs
// without "liva", then among all (highest score, the first of equal ones). Neither side when no
// pair exists.
GpsColumnPair _find_preferred_replay_gps_columns(const ColumnIndex& df, const ImportMeta& meta);

// PowerBox logs (a format containing "POWER") only: the pair whose values look like positions
// (latitudes 20..70, longitudes 0.5..40 after decoding), searched among the named channels in both
// readings and among the undefined "<block> <offset>" channels, the "08/5" channels of the GPS III
// (PB 040) and Core (PB 004) sensors first. Scores run on at most 1,200 sampled rows.
GpsColumnPair _find_powerbox_shifted_gps_pair(const ColumnIndex& df, const ImportMeta& meta);

// The plausibility score of column `lat` read as latitude with column `lon` read as longitude:
// -1 when the pair does not look like positions, else at least 260 (less after the penalties for
// duplicated or identical values, down to negative totals).
int powerbox_gps_plausibility(const ColumnIndex& df, std::size_t lat, std::size_t lon);

// --- decoding --------------------------------------------------------------------------------

// The raw form of a pair from the medians of the absolute values: latitude median >= 10^7 scaled
// degrees, >= 10^6 total minutes, else longitude median >= 2 x 10^6 scaled degrees, else "auto".
// An empty series counts as a side without values.
std::string _detect_gps_mode(std::span<const double> raw_lat, std::span<const double> raw_lon);

// Decimal degrees, one per value: NaN where a value is missing, does not decode or lies beyond
// 90 (latitude) / 180 (longitude). A flag with bit 1 turns the sign.
num::Series _convert_gps_series_to_decimal_fast(std::span<const double> values, bool is_latitude,
                                                const std::optional<GpsFlag>& flag = std::nullopt,
                                                std::string_view mode = gps_mode::automatic);

// One value in decimal degrees, or NaN. A value within the range limit comes back unchanged, a
// DDMM.mmmm value above it decodes as degrees and minutes (4807.5 -> 48.125), longitudes of 60° or
// more included (12030.5 -> 120.508333, not 2.005 as total minutes x 100).
double _convert_gps_to_decimal(double value, bool is_latitude, const std::optional<GpsFlag>& flag = std::nullopt,
                               std::string_view mode = gps_mode::automatic);

// --- projection ------------------------------------------------------------------------------

struct LocalXY {
    num::Series x;  // metres east of the origin
    num::Series y;  // metres north of the origin
};

// Equirectangular projection at the first row holding both coordinates; the longitude difference
// is wrapped into [-180, 180) so a track across the antimeridian stays continuous. Fewer than two
// rows with both coordinates: NaN throughout. Rows missing a coordinate: NaN.
LocalXY _latlon_to_local_xy(std::span<const double> lat_deg, std::span<const double> lon_deg);

}  // namespace zorvik
