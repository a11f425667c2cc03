#pragma once
// Finding the replay's source columns by the words in their names: name normalisation into plain
// ASCII keys, the latitude/longitude word tests, the numeric-like tests, the token-set searches,
// the link-quality columns, the manual mapping rule and the diagnostics text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

// A token set matches a normalised name when every token occurs in it as a substring.
using TokenSet = std::vector<std::string_view>;
using TokenSets = std::vector<TokenSet>;

// The token sets of every role the replay looks up by name, in their order of preference.
namespace replay_tokens {
extern const TokenSets time;
extern const TokenSets latitude;
extern const TokenSets longitude;
extern const TokenSets speed;
extern const TokenSets course;
// The probe's altitude and origin-altitude candidate lists.
extern const TokenSets probe_altitude;
extern const TokenSets probe_origin_altitude;
// The altitude column choice and the origin altitude column choice.
extern const TokenSets altitude_choice;
extern const TokenSets origin_altitude_choice;
extern const TokenSets vario;
extern const TokenSets roll;
extern const TokenSets pitch;
extern const TokenSets yaw;
extern const TokenSets motor_rpm;
extern const TokenSets motor_setpoint;
extern const TokenSets motor_pwm;
extern const TokenSets motor_current;
extern const TokenSets rssi;
extern const TokenSets rssi2;
extern const TokenSets tql;
extern const TokenSets tql2;
}  // namespace replay_tokens

// Lower-case ASCII letters, digits and single blanks: mis-decoded umlauts repaired, Unicode
// lower-case, umlauts spelled out, degree signs dropped, accents removed.
// "GPS-Höhe (m)" -> "gps hoehe m", "HÃ¶he" -> "hoehe", "Kurs (°)" -> "kurs".
// The blank-separated words of a normalised key.
std::vector<std::string_view> replay_key_words(std::string_view key);

std::string _normalize_replay_key(std::string_view name);

bool token_set_matches(const TokenSet& tokens, std::string_view normalized_name);

// A word "latitude" or "lat", or a word beginning with "breitengr".
bool _is_replay_latitude_key(std::string_view name);
// A word "longitude", "lon" or "long", or a word beginning with "laengengr" or "langengr".
bool _is_replay_longitude_key(std::string_view name);

// Numeric-like: a numeric column (floats, whole numbers, true/false), or one whose values the
// decimal-comma aware reading turns into numbers for at least 30 % of the values tested (missing
// values count among the tested ones). The whole column is tested.
bool _replay_series_is_numeric_candidate(const Column& column);
// The same on at most 1,200 values: a column of more than 2,500 values is tested on every k-th
// value, k = max(size / 1200, 1), the first 1,200 of them.
bool _series_is_numeric_candidate_fast(const Column& column);

// The normalised names of one table, and its numeric-like test results and number readings,
// each computed once on first use and shared by every search over that table.
// Not thread-safe (the caches fill lazily).
class ColumnIndex {
public:
    ColumnIndex() = default;
    explicit ColumnIndex(Table table);

    const Table& table() const { return table_; }
    std::size_t size() const { return keys_.size(); }
    const std::string& name(std::size_t i) const { return table_.name(i); }
    const std::string& key(std::size_t i) const { return keys_.at(i); }
    std::optional<std::size_t> find(std::string_view name) const { return table_.find(name); }

    bool numeric_fast(std::size_t i) const;  // _series_is_numeric_candidate_fast
    bool numeric_full(std::size_t i) const;  // _replay_series_is_numeric_candidate
    // The plain number reading of the column.
    const std::vector<double>& numbers(std::size_t i) const;

private:
    Table table_;
    std::vector<std::string> keys_;
    mutable std::vector<signed char> fast_;  // -1 unknown, 0 no, 1 yes
    mutable std::vector<signed char> full_;
    mutable std::vector<std::optional<std::vector<double>>> numbers_;
};

// For each token set in order, for each column in table order (numeric-like ones only, by the
// fast test, when asked): the first column the set matches. An earlier set beats an earlier column.
std::optional<std::string> _find_replay_column(const ColumnIndex& df, const TokenSets& token_sets,
                                               bool numeric_only = true);
// --- units read from column names --------------------------------------------------------------

// What a replay column measures; each has the replay's own unit: km/h, degrees, m/s, metres.
enum class ReplayQuantity { speed, angle, climb_rate, altitude };

// The unit a column name states: the text of a trailing "(...)" or "[...]", as the importers write
// it ("Roll(rad)", "GPS speed(knots)", "Sensor | Hoehe (m)").
struct ReplayUnit {
    std::string text;       // as written, trimmed; "" when the name states none
    bool usable = true;     // false: a unit of another quantity, so not this column
    bool own = true;        // already the replay's own unit (or none stated)
    double factor = 1.0;    // value x factor gives the replay's own unit
    std::string from;       // the unit's usual spelling ("rad", "m/s", "kn", "ft", ...) when converted
    std::string to;         // the replay's unit ("°", "km/h", "m/s", "m") when converted
    bool converted() const { return usable && !own; }
};

// A name without a unit, or with one that names nothing known, keeps the replay's own unit; for
// the climb rate only a rate (".../s", ".../min") or no unit is usable.
ReplayUnit read_replay_unit(std::string_view column_name, ReplayQuantity quantity);

// An air speed (pitot, airspeed, IAS/TAS) rather than a ground speed.
bool is_replay_air_speed_key(std::string_view column_name);

struct ReplayUnitColumn {
    std::optional<std::string> column;
    ReplayUnit unit;
};

// The search of _find_replay_column, skipping columns in a unit of another quantity and preferring
// a match in the replay's own unit (or without one); a convertible match is taken only when no
// such match exists. Speeds also prefer a ground speed over an air speed.
ReplayUnitColumn _find_replay_column_in_unit(const ColumnIndex& df, const TokenSets& token_sets,
                                             ReplayQuantity quantity);

// Every column in table order matched by at least one set, at most `limit` (at least 1).
std::vector<std::string> _find_replay_candidates(const ColumnIndex& table, const TokenSets& token_sets,
                                                 bool numeric_only = true, std::size_t limit = 5);
// Numeric-like columns with a word beginning with "lqi", "tql" or "quality", in table order.
std::vector<std::string> _find_replay_quality_columns(const ColumnIndex& table);

struct ReplayQualityMin {
    std::vector<double> minimum;        // row-wise minimum of the usable columns
    std::vector<double> second;         // NaN throughout
    std::vector<std::string> usable;    // the listed columns holding at least one value
};
// Empty series for an empty table; NaN series and no usable column when none of the listed
// columns exists in the table or holds a value.
ReplayQualityMin _build_replay_quality_min_series(const ColumnIndex& table,
                                                  const std::vector<std::string>& quality_columns);
// "LQI-Minimum (<n> Quellen)": the `tql_col` label of a minimum over n columns.
std::string replay_quality_min_label(std::size_t usable_columns);

// The column in use for a role: none for "__NONE__"; the mapped column when the table has it;
// otherwise (absent, empty or "__AUTO__" entry, or a column the table lacks) the automatic one.
std::optional<std::string> _resolve_replay_mapping_choice(const ReplayManualMapping& mapping, std::string_view role,
                                                          const std::optional<std::string>& automatic,
                                                          const Table& table);

// "label=value; label=value" over the roles that are not automatic, in the roles' order, in the
// current language; "" for an automatic mapping.
std::string _describe_replay_manual_mapping(const ReplayManualMapping& mapping);

// One line: "<label>: found (<column>)", or "<label>: not found | Candidates: a, b" (or "none").
std::string _format_replay_diag_field(std::string_view label_key, const std::optional<std::string>& found,
                                      const std::vector<std::string>& candidates);

// "Unit converted: Roll = Roll(rad) (rad → °)" in the current language; `role` is the record key
// of the column ("speed_col", "course_col", "alt_col", "origin_alt_col", "vario_col", "roll_col",
// "pitch_col", "yaw_col").
std::string replay_unit_conversion_text(std::string_view role, std::string_view column, std::string_view unit,
                                        std::string_view replay_unit);

// "Impossible values treated as missing: Altitude = GPS_Altitude(m): 1,204" in the current
// language; `role` as above, or "gps_pair" for fixes dropped from both coordinates.
std::string replay_dropped_samples_text(std::string_view role, std::string_view column, std::int64_t count);

// "Ground correction not applied, it would have put more points below the ground:
// terrain_precomputed_dynamic (401 > 47)" in the current language.
std::string replay_rejected_ground_correction_text(const RejectedGroundCorrection& rejected);

// Lines joined by "\n": the reason and an empty line (with a reason), the mapping description and
// an empty line (when the mapping is not automatic), then the time axis, GPS pair, latitude,
// longitude, speed, course and altitude lines, then one line per column read in another unit and
// one per column that lost impossible values.
std::string _build_replay_diagnostics_text(const ReplayProbe& probe, const ReplayManualMapping& mapping,
                                           const std::optional<std::string>& reason = std::nullopt);

}  // namespace zorvik
