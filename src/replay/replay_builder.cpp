/*
 * Builds a replay from a logged table: it picks the columns, puts the rows on a rising time axis
 * from 0, derives track, height and attitude, corrects the heights against the terrain and
 * resamples the result. _build_replay_dataset runs this as numbered steps, and later steps read
 * what earlier ones settled, so their order matters. After the time axis is set, columns are read
 * through one index whose rows match that axis. A probe gathers the column choices on the way and
 * ends up in the failure record or in the finished meta. The height corrections act on one
 * full-rate table in turn, and the start analysis is repeated after each dataset-stage correction
 * that takes effect, because the next gate depends on it.
 */
#include "replay/replay_builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "replay/replay_altitude.hpp"
#include "replay/replay_attitude.hpp"
#include "replay/replay_gps.hpp"
#include "replay/replay_gps_diagnostics.hpp"
#include "replay/replay_height_corrections.hpp"
#include "replay/replay_plausibility.hpp"
#include "replay/replay_resample.hpp"
#include "replay/replay_start_quality.hpp"

namespace zorvik {

namespace {

using num::NaN;
using num::Series;
using OptName = std::optional<std::string>;

// The texts of one build in the language asked for; the column search reads the global one.
class LanguageScope {
public:
    // The old language is stored as an own string before the switch, so the destructor can put it
    // back whichever return ends the build. An empty language leaves the current one in force.
    explicit LanguageScope(std::string_view language) : saved_(current_language()) {
        if (!language.empty()) set_current_language(language);
    }
    ~LanguageScope() { set_current_language(saved_); }
    // A copy would restore the saved language a second time, at the end of its own life, and could
    // undo a change made in between.
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    std::string saved_;
};

// The standard time columns, most preferred first; taken by exact name, without a numeric test.
constexpr std::array<std::string_view, 5> EXACT_TIME_COLUMNS = {
    TIME_FROM_START_S, TIME_S, TIME_FROM_START_MS, TIME_MS, SAMPLE_INDEX,
};

bool finite(double v) { return std::isfinite(v); }

// The plain number readings of the source rows' columns; NaN throughout for a column not in use.
class SourceValues {
public:
    // Keeps a reference to the index, which must outlive this object. The missing series has one
    // NaN per source row, so an absent column still lines up with the time axis.
    explicit SourceValues(const ColumnIndex& src) : src_(src), missing_(src.table().num_rows(), NaN) {}
    // A name the index does not hold is treated like a column not in use. The result is a
    // reference, so callers that want to change the values work on a copy.
    const Series& operator()(const OptName& column) const {
        if (column) {
            if (const auto index = src_.find(*column)) return src_.numbers(*index);
        }
        return missing_;
    }

private:
    const ColumnIndex& src_;
    Series missing_;
};

Series filled(const Series& values) { return num::fill_gaps_linear(values); }

// The unit a column in use is read in. A column whose name states another quantity's unit (only
// a manual mapping can bring one here) is taken as it stands.
ReplayUnit unit_in_use(const OptName& column, ReplayQuantity quantity) {
    if (!column) return {};
    ReplayUnit unit = read_replay_unit(*column, quantity);
    if (!unit.usable) return {};
    return unit;
}

// Works on a copy because the input may be the shared all-missing series. NaN stays NaN under the
// factor; with a factor of 3.6 a reading of 10 becomes 36.
Series in_replay_unit(const Series& values, const ReplayUnit& unit) {
    Series out = values;
    if (unit.factor != 1.0)
        for (double& v : out) v *= unit.factor;
    return out;
}

// Leaves no entry for a column that is not in use or already in the replay's unit, so callers can
// pass each role without testing it first.
void note_conversion(ReplayProbe& probe, std::string_view role, const OptName& column, const ReplayUnit& unit) {
    if (!column || !unit.converted()) return;
    ReplayUnitConversion c;
    c.role = std::string(role);
    c.column = *column;
    c.unit = unit.from;
    c.replay_unit = unit.to;
    c.factor = unit.factor;
    c.text = replay_unit_conversion_text(c.role, c.column, c.unit, c.replay_unit);
    probe.unit_conversions.push_back(std::move(c));
}

Series zero_where_missing(Series values) {
    for (double& v : values)
        if (!finite(v)) v = 0.0;
    return values;
}

// Two absent columns do not count as the same: the result is true only when both are set and the
// names are equal.
bool same_column(const OptName& a, const OptName& b) { return a && b && *a == *b; }

// A raw coordinate that stands for "no fix": 0, or missing.
bool raw_zero(double v) { return std::isnan(v) || std::fabs(v) < 1e-12; }

struct Track {
    Series x, y;
};

// Dead reckoning: each row's own speed and course carry the model from the previous row.
Track reckon_track(const Series& time_s, const Series& speed_kmh, const Series& course_deg) {
    const std::size_t n = time_s.size();
    // Steps are limited to 0..5 s, so a long gap in the log cannot carry the model far on one old
    // speed: after a 60 s pause the row moves it by 5 s of flight.
    const Series dt = num::clipped_steps(time_s, 0.0, 5.0);
    const Series v = zero_where_missing(filled(speed_kmh));
    const Series h = zero_where_missing(filled(course_deg));
    Series dx(n), dy(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by 3.6 turns km/h into m/s. Course counts clockwise from north, hence sine for
        // east and cosine for north: 36 km/h over 1 s at 90 degrees gives 10 m east and about 0 m
        // north.
        const double metres = v[i] / 3.6 * dt[i];
        const double heading = num::radians(h[i]);
        dx[i] = metres * std::sin(heading);
        dy[i] = metres * std::cos(heading);
    }
    return {num::cumulative_sum(dx), num::cumulative_sum(dy)};
}

using DroppedCounts = std::map<std::string, std::size_t, std::less<>>;

// A copy of the source rows whose height columns (every candidate of the altitude choices, read
// in metres) hold no impossible heights; none when nothing was dropped. The counts per column go
// to `dropped`.
std::optional<ColumnIndex> drop_impossible_heights(const ColumnIndex& src, const Series& time_s,
                                                   DroppedCounts& dropped) {
    std::vector<std::string> heights;
    // The limit is never below the number of columns, so a wide table does not lose height
    // candidates to a shorter default list.
    const std::size_t limit = std::max<std::size_t>(src.size(), 20);
    for (const TokenSets* sets : {&replay_tokens::altitude_choice, &replay_tokens::origin_altitude_choice})
        for (auto& name : _find_replay_candidates(src, *sets, true, limit))
            if (std::find(heights.begin(), heights.end(), name) == heights.end()) heights.push_back(std::move(name));
    std::optional<Table> table;
    for (const auto& name : heights) {
        const ReplayUnit unit = read_replay_unit(name, ReplayQuantity::altitude);
        // A height candidate whose name states a unit that is no altitude unit cannot be judged in
        // metres, so its values stay untouched.
        if (!unit.usable) continue;
        Series metres = in_replay_unit(src.numbers(*src.find(name)), unit);
        // The qualifier is needed: inside this function the plain name finds the helper itself,
        // which hides the function of the same name in the enclosing namespace. The call blanks
        // the heights in `metres` and returns how many it dropped.
        const std::size_t count = zorvik::drop_impossible_heights(time_s, metres);
        if (count == 0) continue;
        dropped[name] = count;
        // The column is read again later through the same unit factor, so leaving it in metres
        // would convert it twice. With a factor of 0.3048, a reading of 1000 becomes 304.8 for the
        // test and 1000 again here.
        for (double& v : metres) v /= unit.factor;  // back to the column's own unit
        // The table is copied at the first column that loses a value, so a log with plausible
        // heights costs no copy and the source index is never changed.
        if (!table) table = src.table();
        table->set(name, Column::floats(std::move(metres)));
    }
    if (!table) return std::nullopt;
    return ColumnIndex(std::move(*table));
}

// A count of 0 leaves no entry, so the drop functions' results can be passed straight in.
void note_dropped(ReplayProbe& probe, std::string_view role, const OptName& column, std::size_t count) {
    if (!column || count == 0) return;
    probe.dropped_samples.push_back({std::string(role), *column, static_cast<std::int64_t>(count)});
}

std::size_t count_of(const DroppedCounts& dropped, const OptName& column) {
    if (!column) return 0;
    const auto it = dropped.find(*column);
    return it == dropped.end() ? 0 : it->second;
}

// Rows lower than 1 m under the ground.
std::size_t rows_below_ground(std::span<const double> z) {
    std::size_t n = 0;
    // A missing height compares false and is not counted, and a height of exactly -1.0 still
    // counts as on the ground.
    for (const double v : z) n += v < -1.0 ? 1 : 0;
    return n;
}

// The ground corrections may only bring the track to the ground where the model stands on it: one
// that would put more rows below the ground than there were before it, and than the log's own
// heights from the start hold (they may dip below the start: altitude noise), is left out.
class GroundGuard {
public:
    // Must be given the heights before the first correction, since they set the limit for the
    // later ones. They are measured from the first finite height: 100, 98, 101 become 0, -2, 1, so
    // one row below the ground is tolerated from the start.
    explicit GroundGuard(std::span<const double> z) {
        const auto start = num::first_finite(z);
        Series from_start(z.begin(), z.end());
        for (double& v : from_start) v -= start.value_or(0.0);
        uncorrected_ = rows_below_ground(from_start);
    }
    // Applies sign x series to the table's heights unless that puts more rows below the ground.
    bool apply(Table& table, std::span<const double> series, double sign, std::string_view correction) {
        const auto z = table.column(replay_cols::z_m).f64();
        Series after(z.begin(), z.end());
        Series before = after;
        for (std::size_t i = 0; i < after.size(); ++i) {
            // A missing height counts as 0 in both series, so the two counts cover the same rows
            // and differ only through the correction.
            if (!std::isfinite(before[i])) before[i] = after[i] = 0.0;
            after[i] += sign * series[i];
        }
        const std::size_t below_before = rows_below_ground(before);
        const std::size_t below_after = rows_below_ground(after);
        // The larger of the two counts is the limit. Three rows at 0 with an offset of 1.5 and
        // sign -1 land at -1.5: three below against a limit of 0, so the correction is recorded as
        // rejected and the table stays as it was.
        if (below_after > std::max(below_before, uncorrected_)) {
            rejected_.push_back({std::string(correction), static_cast<std::int64_t>(below_before),
                                 static_cast<std::int64_t>(below_after)});
            return false;
        }
        apply_height_correction(table, series, sign);
        return true;
    }
    const std::vector<RejectedGroundCorrection>& rejected() const { return rejected_; }

private:
    std::size_t uncorrected_ = 0;
    std::vector<RejectedGroundCorrection> rejected_;
};

void set_column(Table& table, std::string_view name, Series values) {
    table.set(std::string(name), Column::floats(std::move(values)));
}

// Returns a copy, which stays valid when the column it came from is replaced afterwards.
Series column_values(const Table& table, std::string_view name) {
    const auto values = table.column(name).f64();
    return Series(values.begin(), values.end());
}

}  // namespace

// Gives the full lift to the rows inside a time window and 0 to the others, without a ramp at the
// edges. No value means there is nothing to lift, which the caller uses to leave the table and its
// flag alone.
std::optional<Series> _build_hard_global_lift_series(const Table& table, double lift_m,
                                                     std::optional<double> start_time_s,
                                                     std::optional<double> end_time_s) {
    // Written as a negated comparison so that a NaN lift is turned away together with zero and
    // negative ones.
    if (table.num_rows() == 0 || !(lift_m > 0.0)) return std::nullopt;
    if (!start_time_s || !end_time_s || !finite(*start_time_s) || !finite(*end_time_s)) return std::nullopt;
    if (!table.has_column(replay_cols::time_s)) return std::nullopt;
    const Series time = num::read_numbers(table.column(replay_cols::time_s));
    if (num::count_finite(time) < 2) return std::nullopt;
    const double start = *start_time_s;
    // An end that is not after the start is replaced by start + 1 s, and the window is then
    // widened by 2 s on both sides but not below 0. A start and end of 10 give an end of 11 and a
    // window of 8..13.
    const double end = *end_time_s > start ? *end_time_s : start + 1.0;
    const double lo = std::max(0.0, start - 2.0);
    const double hi = end + 2.0;
    // The finite count tested above guarantees a first value here. Window times are relative to
    // it, so a table whose time does not begin at 0 is handled the same way.
    const double base = *num::first_finite(time);
    Series series(time.size(), 0.0);
    bool any = false;
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (!finite(time[i])) continue;
        const double t = time[i] - base;
        if (t >= lo && t <= hi) {
            series[i] = lift_m;
            any = true;
        }
    }
    // When no row falls inside the window, the caller must not report a lift as applied, so no
    // all-zero series is returned.
    if (!any) return std::nullopt;
    return series;
}

std::vector<std::string> _replay_mapping_options(const ColumnIndex& df, bool numeric_only) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < df.size(); ++i)
        if (!numeric_only || df.numeric_full(i)) out.push_back(df.name(i));
    return out;
}

// Empty and automatic choices add no entry, which leaves the role to the column search. If a role
// comes twice, its last real choice wins, and a later automatic choice does not clear an earlier
// real one.
ReplayManualMapping replay_mapping_from_choices(const std::vector<std::pair<std::string, std::string>>& role_values) {
    ReplayManualMapping mapping;
    for (const auto& [role, value] : role_values)
        if (!value.empty() && value != REPLAY_MAPPING_AUTO) mapping[role] = value;
    return mapping;
}

// Returns either a failure record without tables or the full-rate table, the resampled table and
// the meta. Failures can occur up to the track step; after that each missing input has a fallback.
ReplayBuild _build_replay_dataset(const ReplayBuildInputs& in) {
    const LanguageScope language(in.language);
    const ReplayManualMapping& mapping = in.manual_mapping;
    ReplayBuild out;
    // Takes the probe by value, so the failure record shows what had been found up to that point.
    // Both tables are cleared so that a failed build never carries one.
    const auto fail = [&](std::optional<ReplayProbe> probe) {
        out.replay_df.reset();
        out.replay_unity_source_df.reset();
        out.meta = make_replay_failure(probe, mapping);
        return out;
    };

    // 1. Nothing to build on.
    if (!in.df || in.df->num_rows() == 0) return fail(std::nullopt);
    // Static so that the reference below has something to bind to when the caller gives no file
    // meta.
    static const ImportMeta no_meta;
    const ImportMeta& file_meta = in.file_meta ? *in.file_meta : no_meta;
    const SensorAliases aliases = file_meta.powerbox_sensor_aliases.value_or(SensorAliases{});

    // 2. Probe of the whole dataset.
    const ColumnIndex dfi(*in.df);
    ReplayProbe probe;
    probe.time_candidates = _find_replay_candidates(dfi, replay_tokens::time);
    probe.speed_candidates = _find_replay_candidates(dfi, replay_tokens::speed);
    probe.course_candidates = _find_replay_candidates(dfi, replay_tokens::course);
    probe.alt_candidates = _find_replay_candidates(dfi, replay_tokens::probe_altitude);
    probe.origin_alt_candidates = _find_replay_candidates(dfi, replay_tokens::probe_origin_altitude);

    // 3. Time column; its name decides the unit.
    OptName auto_time;
    // The loop follows the order of preference, not the order of the columns in the table. The
    // token search further down runs only when none of these names is present.
    for (const auto name : EXACT_TIME_COLUMNS) {
        if (in.df->has_column(name)) {
            auto_time = std::string(name);
            break;
        }
    }
    if (!auto_time) auto_time = _find_replay_column(dfi, replay_tokens::time);
    const OptName time_col = _resolve_replay_mapping_choice(mapping, "time_col", auto_time, *in.df);
    probe.time_col = time_col;
    if (!time_col) return fail(probe);
    // A normalized name ending in "ms" is read as milliseconds and any other as seconds, so a
    // reading of 1500 becomes 1.5 or stays 1500.
    const double scale = _normalize_replay_key(*time_col).ends_with("ms") ? 0.001 : 1.0;

    // 4. Time axis: finite times only, sorted, first of equal times, from 0.
    Series raw_time = dfi.numbers(*dfi.find(*time_col));
    for (double& v : raw_time) v *= scale;
    // The result holds row numbers rather than times, so the same order can be applied to the
    // whole table. Raw times of 5000, 5000 and 5200 ms keep the first and third row, which become
    // 0 and 0.2 s.
    const std::vector<std::size_t> order = num::sort_by_time_first_of_equal(raw_time);
    if (order.empty()) return fail(probe);
    const std::size_t n = order.size();
    Series time_s(n);
    for (std::size_t k = 0; k < n; ++k) time_s[k] = raw_time[order[k]] - raw_time[order[0]];
    // The order is the identity only if no row was dropped and none moved; then the reordered copy
    // of the dataset can be saved.
    bool identity = n == in.df->num_rows();
    for (std::size_t k = 0; identity && k < n; ++k) identity = order[k] == k;
    // The source rows: the dataset itself when its times already rise.
    std::optional<ColumnIndex> reordered;
    if (!identity) reordered.emplace(in.df->take(order));
    // Heights no aircraft reaches are gone before any height column is chosen or read.
    DroppedCounts dropped;
    std::optional<ColumnIndex> cleaned = drop_impossible_heights(reordered ? *reordered : dfi, time_s, dropped);
    // The cleaned copy comes first because it was made from the reordered rows where those exist.
    // From here on columns are read through this index, not the original one, since its rows match
    // time_s one to one.
    const ColumnIndex& src = cleaned ? *cleaned : reordered ? *reordered : dfi;

    // 5. GPS pair.
    const GpsColumnPair preferred = _find_preferred_replay_gps_columns(src, file_meta);
    OptName auto_lat = preferred.lat;
    OptName auto_lon = preferred.lon;
    // The separate searches run only when no matching pair was found, because they could combine a
    // latitude and a longitude from different sensors.
    if (!preferred.found()) {
        auto_lat = _find_replay_column(src, replay_tokens::latitude);
        auto_lon = _find_replay_column(src, replay_tokens::longitude);
    }
    const OptName lat_col = _resolve_replay_mapping_choice(mapping, "lat_col", auto_lat, src.table());
    const OptName lon_col = _resolve_replay_mapping_choice(mapping, "lon_col", auto_lon, src.table());
    probe.lat_col = lat_col;
    probe.lon_col = lon_col;
    probe.lat_candidates = _find_replay_candidates(src, replay_tokens::latitude);
    probe.lon_candidates = _find_replay_candidates(src, replay_tokens::longitude);

    // 6. Speed and course.
    const OptName auto_speed = _find_replay_column_in_unit(src, replay_tokens::speed, ReplayQuantity::speed).column;
    const OptName auto_course =
        _find_replay_column_in_unit(src, replay_tokens::course, ReplayQuantity::angle).column;

    // 7. Altitude and origin altitude.
    const ReplayAltitudeChoice alt_choice = _choose_best_replay_altitude_column(src, lat_col, lon_col, aliases);
    const ReplayAltitudeChoice origin_choice =
        _choose_best_replay_origin_altitude_column(src, lat_col, lon_col, alt_choice.column, aliases);
    const OptName speed_col = _resolve_replay_mapping_choice(mapping, "speed_col", auto_speed, src.table());
    const OptName course_col = _resolve_replay_mapping_choice(mapping, "course_col", auto_course, src.table());
    OptName alt_col = _resolve_replay_mapping_choice(mapping, "alt_col", alt_choice.column, src.table());
    OptName origin_alt_col = origin_choice.column;
    // The chosen altitude can differ from the automatic one through a manual mapping. If the
    // mapped column is absolute, it takes over the origin and replaces whatever origin was found,
    // while the automatic choice supplies the profile.
    if (alt_col && _is_absolute_altitude_key(*alt_col) && alt_choice.column && *alt_choice.column != *alt_col) {
        // An absolute altitude gives the origin; the profile comes from the relative one.
        origin_alt_col = alt_col;
        alt_col = alt_choice.column;
    }
    // With no origin found, an absolute profile column also serves as the origin. Both roles then
    // name the same column, which is why later steps compare the two before noting or reading them
    // separately.
    if (!origin_alt_col && alt_col && _is_absolute_altitude_key(*alt_col)) origin_alt_col = alt_col;

    // 8. The other columns.
    const OptName vario_col =
        _find_replay_column_in_unit(src, replay_tokens::vario, ReplayQuantity::climb_rate).column;
    const OptName roll_col = _find_replay_column_in_unit(src, replay_tokens::roll, ReplayQuantity::angle).column;
    const OptName pitch_col = _find_replay_column_in_unit(src, replay_tokens::pitch, ReplayQuantity::angle).column;
    const OptName yaw_col = _find_replay_column_in_unit(src, replay_tokens::yaw, ReplayQuantity::angle).column;
    const OptName rpm_col = _find_replay_column(src, replay_tokens::motor_rpm);
    const OptName setpoint_col = _find_replay_column(src, replay_tokens::motor_setpoint);
    const OptName pwm_col = _find_replay_column(src, replay_tokens::motor_pwm);
    const OptName current_col = _find_replay_column(src, replay_tokens::motor_current);
    const OptName rssi_col = _find_replay_column(src, replay_tokens::rssi);
    OptName rssi2_col = _find_replay_column(src, replay_tokens::rssi2);
    const std::vector<std::string> quality = _find_replay_quality_columns(src);
    OptName tql_col;
    OptName tql2_col;
    // With quality columns the value is a minimum over several of them, so the name set here is
    // provisional and gives way to a label once the usable ones are known. The single-column
    // search is the fallback.
    if (!quality.empty()) {
        tql_col = quality.front();
    } else {
        tql_col = _find_replay_column(src, replay_tokens::tql);
        tql2_col = _find_replay_column(src, replay_tokens::tql2);
    }
    probe.quality_candidates = quality;
    probe.speed_col = speed_col;
    probe.course_col = course_col;
    probe.alt_col = alt_col;
    // Replaces the list from the first probe with the ranking that the choice was really made
    // from.
    probe.alt_candidates = alt_choice.ranked;
    // The units the columns in use are read in.
    const ReplayUnit speed_unit = unit_in_use(speed_col, ReplayQuantity::speed);
    const ReplayUnit course_unit = unit_in_use(course_col, ReplayQuantity::angle);
    const ReplayUnit alt_unit = unit_in_use(alt_col, ReplayQuantity::altitude);
    const ReplayUnit origin_unit = unit_in_use(origin_alt_col, ReplayQuantity::altitude);
    const ReplayUnit vario_unit = unit_in_use(vario_col, ReplayQuantity::climb_rate);
    const ReplayUnit roll_unit = unit_in_use(roll_col, ReplayQuantity::angle);
    const ReplayUnit pitch_unit = unit_in_use(pitch_col, ReplayQuantity::angle);
    const ReplayUnit yaw_unit = unit_in_use(yaw_col, ReplayQuantity::angle);
    note_conversion(probe, "speed_col", speed_col, speed_unit);
    note_conversion(probe, "course_col", course_col, course_unit);
    note_conversion(probe, "alt_col", alt_col, alt_unit);
    // A column used for both profile and origin is reported once, under the altitude role.
    if (!same_column(origin_alt_col, alt_col)) note_conversion(probe, "origin_alt_col", origin_alt_col, origin_unit);
    note_conversion(probe, "vario_col", vario_col, vario_unit);
    note_conversion(probe, "roll_col", roll_col, roll_unit);
    note_conversion(probe, "pitch_col", pitch_col, pitch_unit);
    note_conversion(probe, "yaw_col", yaw_col, yaw_unit);

    // 9. Gate.
    if (!speed_col && !lat_col && !lon_col) return fail(probe);

    // 10. Values; speeds and climb rates no aircraft reaches count as missing.
    const SourceValues values_of(src);
    // Speed and climb rate stay changeable because the plausibility checks further down blank
    // values in place. The unit conversion has to come first, since those limits are meant for the
    // replay's units.
    Series speed = in_replay_unit(values_of(speed_col), speed_unit);
    const Series course = in_replay_unit(values_of(course_col), course_unit);
    const Series altitude_raw = in_replay_unit(values_of(alt_col), alt_unit);
    const Series origin_raw = in_replay_unit(values_of(origin_alt_col), origin_unit);
    Series vario_raw = in_replay_unit(values_of(vario_col), vario_unit);
    note_dropped(probe, "alt_col", alt_col, count_of(dropped, alt_col));
    if (!same_column(origin_alt_col, alt_col))
        note_dropped(probe, "origin_alt_col", origin_alt_col, count_of(dropped, origin_alt_col));
    // Heights were dropped before a column was chosen, so candidates that lost values but were not
    // picked are reported too. They use the altitude role with their own column name.
    for (const auto& [column, count] : dropped)  // the height candidates not in use
        if (!same_column(column, alt_col) && !same_column(column, origin_alt_col))
            note_dropped(probe, "alt_col", column, count);
    note_dropped(probe, "speed_col", speed_col, drop_impossible_speeds(time_s, speed));
    note_dropped(probe, "vario_col", vario_col, drop_impossible_climb_rates(vario_raw));
    const Series roll = in_replay_unit(values_of(roll_col), roll_unit);
    const Series pitch = in_replay_unit(values_of(pitch_col), pitch_unit);
    const Series yaw = in_replay_unit(values_of(yaw_col), yaw_unit);
    // A second signal that resolved to the first one's column would show the same values twice, so
    // it is cleared and its output stays missing.
    if (same_column(rssi2_col, rssi_col)) rssi2_col.reset();
    if (same_column(tql2_col, tql_col)) tql2_col.reset();
    Series tql;
    Series tql2;
    if (!quality.empty()) {
        ReplayQualityMin minimum = _build_replay_quality_min_series(src, quality);
        tql = std::move(minimum.minimum);
        tql2 = std::move(minimum.second);
        // The label counts the columns that really fed the minimum. When none was usable, the
        // first candidate's name stays.
        if (!minimum.usable.empty()) tql_col = replay_quality_min_label(minimum.usable.size());
    } else {
        tql = values_of(tql_col);
        tql2 = values_of(tql2_col);
    }

    // 11. GPS decoding.
    const bool have_pair = lat_col && lon_col;
    Series raw_lat, raw_lon;
    // Starting as all missing means that a log without a coordinate pair counts zero fixes and
    // goes on to dead reckoning.
    Series lat_deg(n, NaN), lon_deg(n, NaN);
    std::optional<GpsFlag> lat_flag, lon_flag;
    std::string gps_mode_text;
    if (have_pair) {
        raw_lat = values_of(lat_col);
        raw_lon = values_of(lon_col);
        lat_flag = replay_gps_flag(file_meta, *lat_col);
        lon_flag = replay_gps_flag(file_meta, *lon_col);
        // The format is detected from both coordinates together and used for both, so latitude and
        // longitude are never decoded in two different ways by detection.
        gps_mode_text = _detect_gps_mode(raw_lat, raw_lon);
        lat_deg = _convert_gps_series_to_decimal_fast(raw_lat, true, lat_flag, gps_mode_text);
        lon_deg = _convert_gps_series_to_decimal_fast(raw_lon, false, lon_flag, gps_mode_text);
        for (std::size_t i = 0; i < n; ++i) {
            // Both raw values must be zero or missing. A row with latitude 0 and longitude 6.6 is
            // kept, because a position on the equator is valid.
            if (raw_zero(raw_lat[i]) && raw_zero(raw_lon[i])) lat_deg[i] = lon_deg[i] = NaN;
        }
        // Blanks far fixes in both decoded series, so it must run before the fixes are counted and
        // before the local coordinates are computed.
        note_dropped(probe, "gps_pair", *lat_col + " + " + *lon_col, drop_far_fixes(lat_deg, lon_deg));
    }

    // 12. Track.
    std::size_t fixes = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (finite(lat_deg[i]) && finite(lon_deg[i])) ++fixes;
    // Two complete fixes are not enough: each coordinate must also take at least two different
    // values, so a receiver that holds one position is not taken for a track.
    const bool use_gps = fixes >= 2 && num::count_distinct_finite_up_to(lat_deg, 2) > 1 &&
                         num::count_distinct_finite_up_to(lon_deg, 2) > 1;
    Track track;
    std::string source_key;
    if (use_gps) {
        LocalXY xy = _latlon_to_local_xy(lat_deg, lon_deg);
        track = {std::move(xy.x), std::move(xy.y)};
        source_key = "gps";
    } else {
        // Dead reckoning needs at least two readings each of speed and course; without them there
        // is no track at all and the build ends here.
        if (num::count_finite(speed) < 2 || num::count_finite(course) < 2) return fail(probe);
        track = reckon_track(time_s, speed, course);
        source_key = "integrated";
    }

    // 13. Altitude: the sensor, else the integrated climb rate, else flat.
    const Series altitude_f = filled(altitude_raw);
    const Series origin_f = filled(origin_raw);
    const ReplayAltitudeMode detected =
        _detect_replay_altitude_mode(altitude_f, alt_col.value_or(std::string()), in.powerbox);
    std::string altitude_mode = detected.mode;
    double anchor = detected.anchor;
    double origin_altitude = 0.0;
    // A column of its own counts as origin only with at least two real readings, tested before
    // gaps are filled. It is used for a relative profile; otherwise the origin comes from the
    // altitude series and its anchor.
    const bool separate_origin =
        origin_alt_col && !same_column(origin_alt_col, alt_col) && num::count_finite(origin_raw) >= 2;
    if (separate_origin && altitude_mode == ALTITUDE_MODE_RELATIVE) {
        origin_altitude = num::first_finite(origin_f).value_or(0.0);
    } else {
        origin_altitude = _safe_replay_altitude_anchor(altitude_mode, anchor, altitude_f);
    }

    const Series vario_f = filled(vario_raw);
    Series vario_abs(n);
    for (std::size_t i = 0; i < n; ++i) vario_abs[i] = std::fabs(vario_f[i]);
    const double vario_q95 = num::quantile(vario_abs, 0.95);
    // The 95 % quantile of the magnitudes must reach 0.15, so a few spikes in an otherwise still
    // sensor do not qualify it. A quantile that is not finite counts as 0. The count is taken
    // after gap filling, so filled rows count too.
    const bool vario_usable =
        num::count_finite(vario_f) >= 5 && (finite(vario_q95) ? vario_q95 : 0.0) >= 0.15;

    Series z(n, 0.0);
    Series altitude = altitude_f;
    std::string fallback_source;
    const std::optional<double> first_altitude = num::first_finite(altitude_f);
    if (first_altitude && _series_has_meaningful_altitude_variation(altitude_f)) {
        // A relative profile is measured from the detected anchor, the others from their first
        // height: absolute heights of 412 and 415 give z of 0 and 3.
        const double reference = altitude_mode == ALTITUDE_MODE_RELATIVE ? anchor : *first_altitude;
        for (std::size_t i = 0; i < n; ++i) z[i] = altitude_f[i] - reference;
        fallback_source = "sensor";
    } else if (vario_usable) {
        // Integration starts at the sensor's first height if there is one, so a flat altitude
        // sensor still sets the level. The origin is worked out again below because mode and
        // series have both changed.
        const double start = first_altitude.value_or(anchor);
        altitude = _integrate_vario_to_relative_altitude(time_s, vario_f, start);
        altitude_mode = std::string(ALTITUDE_MODE_RELATIVE);
        anchor = start;
        origin_altitude = _safe_replay_altitude_anchor(altitude_mode, start, altitude);
        for (std::size_t i = 0; i < n; ++i) z[i] = altitude[i] - start;
        fallback_source = "vario-integrated";
    } else {
        // With neither usable height nor climb rate, altitude and origin are set to 0 together, so
        // nothing of the rejected sensor reaches the output.
        altitude.assign(n, 0.0);
        altitude_mode = std::string(ALTITUDE_MODE_UNKNOWN);
        origin_altitude = 0.0;
        fallback_source = "flat";
    }
    // Fewer than two logged climb readings are replaced by a rate derived from the heights. This
    // depends on the raw count, not on whether the sensor was good enough to integrate, so a weak
    // but present sensor is still shown.
    const Series vario_out =
        num::count_finite(vario_raw) < 2 && n > 1 ? _climb_rate_from_height(time_s, z, speed) : vario_f;

    // 14.-16. The full-rate table.
    Table table = Table::with_rows(n);
    const Series x_m = filled(track.x);
    const Series y_m = filled(track.y);
    // Filling comes first so that gaps take values from their neighbours; zero is left for a
    // series that has nothing to fill from.
    const Series z_m = zero_where_missing(filled(z));
    const Series speed_kmh = filled(speed);
    const Series vario_ms = filled(vario_out);
    ReplayAttitudeInputs attitude_in;
    // The inputs are views, so the series behind them must live until build_replay_attitude has
    // returned.
    attitude_in.time_s = time_s;
    attitude_in.x_m = x_m;
    attitude_in.y_m = y_m;
    attitude_in.z_m = z_m;
    attitude_in.speed_kmh = speed_kmh;
    attitude_in.vario_ms = vario_ms;
    // The attitude sensors go in with their gaps, because whether they are usable depends on the
    // share of rows that hold a value. Filling them first would make a sparse sensor look
    // complete.
    attitude_in.roll = roll;
    attitude_in.pitch = pitch;
    attitude_in.yaw = yaw;
    attitude_in.course = course;
    ReplayAttitude attitude = build_replay_attitude(attitude_in);

    table.append(std::string(replay_cols::time_s), Column::floats(time_s));
    table.append(std::string(replay_cols::x_m), Column::floats(x_m));
    table.append(std::string(replay_cols::y_m), Column::floats(y_m));
    table.append(std::string(replay_cols::z_m), Column::floats(z_m));
    table.append(std::string(replay_cols::altitude_m), Column::floats(filled(altitude)));
    table.append(std::string(replay_cols::speed_kmh), Column::floats(speed_kmh));
    table.append(std::string(replay_cols::vario_ms), Column::floats(vario_ms));
    table.append(std::string(replay_cols::roll_deg), Column::floats(std::move(attitude.roll_deg)));
    table.append(std::string(replay_cols::pitch_deg), Column::floats(std::move(attitude.pitch_deg)));
    table.append(std::string(replay_cols::yaw_deg), Column::floats(std::move(attitude.yaw_deg)));
    table.append(std::string(replay_cols::rssi), Column::floats(filled(values_of(rssi_col))));
    table.append(std::string(replay_cols::rssi2), Column::floats(filled(values_of(rssi2_col))));
    table.append(std::string(replay_cols::tql), Column::floats(filled(tql)));
    table.append(std::string(replay_cols::tql2), Column::floats(filled(tql2)));
    // Positions keep their gaps, unlike the local x and y, so rows without a fix can still be told
    // apart.
    table.append(std::string(replay_cols::lat_deg), Column::floats(lat_deg));
    table.append(std::string(replay_cols::lon_deg), Column::floats(lon_deg));
    // Reserves the column; the motor step replaces the zeros if it finds a source.
    table.append(std::string(replay_cols::motor_raw), Column::floats(Series(n, 0.0)));

    // 17. Terrain reference.
    OfflineTerrainProvider offline;
    TerrainHeightProvider& terrain = in.terrain ? *in.terrain : offline;
    TerrainReference reference = _precompute_replay_terrain_reference(table, terrain, altitude_mode, origin_altitude);
    const bool resolved = reference.terrain_precomputed_resolved;
    // Built before the first ground correction, so its limit reflects the heights as they came
    // from the log.
    GroundGuard guard(column_values(table, replay_cols::z_m));
    if (resolved) {
        const auto offset = reference.terrain_precomputed_ground_offset_m;
        if (offset && finite(*offset)) {
            // The offset moves the height above the ground only; the altitude stays as measured.
            Table shifted = table;
            set_column(shifted, replay_cols::z_m, zero_where_missing(column_values(table, replay_cols::z_m)));
            // The correction is tried on a copy and only z_m is taken back, so nothing else it may
            // change there reaches the real table. A rejected offset leaves the table as it was.
            if (guard.apply(shifted, Series(n, *offset), -1.0, "terrain_precomputed_ground_offset"))
                set_column(table, replay_cols::z_m, column_values(shifted, replay_cols::z_m));
        }
        const auto suggested = reference.suggested_origin_altitude_m;
        if (suggested && finite(*suggested)) {
            // The suggested origin replaces the current one in each altitude mode, while the flag
            // marks it as applied only for a relative profile.
            origin_altitude = *suggested;
            reference.terrain_precomputed_origin_applied = altitude_mode == ALTITUDE_MODE_RELATIVE;
        }
    }

    // 18. Target clearance.
    const double target = effective_target_ground_z(reference.terrain_precomputed_target_clearance_m);
    // Stored back before the reference is copied into the meta, so the meta shows the clearance
    // that the analyses really used.
    reference.terrain_precomputed_target_clearance_m = target;

    ReplayMeta meta;
    reference.copy_into(meta);

    // 19. Dataset-stage corrections, each gate reading the latest analysis.
    StartQuality analysis = _analyze_replay_start_and_quality(table, target);
    meta.terrain_precomputed_refined = false;
    meta.terrain_precomputed_refinement_m = 0.0;
    // guard.apply changes the table as it answers, so it has to stand last: the tests before it
    // stop it from running when no refinement is wanted.
    if (resolved && analysis.applyGroundOffsetRefinement && finite(analysis.groundOffsetRefinementM) &&
        guard.apply(table, Series(n, analysis.groundOffsetRefinementM), -1.0, "terrain_precomputed_refinement")) {
        const double refinement = analysis.groundOffsetRefinementM;
        const auto previous = meta.terrain_precomputed_ground_offset_m;
        // The refinement is added to the recorded offset, with a missing one counting as 0: an
        // offset of 1.2 and a refinement of 0.35 are recorded as 1.55.
        const double base = previous && finite(*previous) ? *previous : 0.0;
        meta.terrain_precomputed_ground_offset_m = py_round(base + refinement, 3);
        meta.terrain_precomputed_refined = true;
        meta.terrain_precomputed_refinement_m = py_round(refinement, 3);
        analysis = _analyze_replay_start_and_quality(table, target);
    }

    // Estimated even when the terrain is unresolved, so the meta has its figures in either case.
    // The table changes only behind the gate below, where guard.apply again comes last.
    const HeightCorrectionEstimate dynamic = _estimate_dynamic_ground_bias_correction(table, target);
    meta.terrain_precomputed_dynamic_anchor_count = dynamic.count("anchorCount");
    meta.terrain_precomputed_dynamic_bias_range_m = dynamic.number("biasRangeM").value_or(0.0);
    meta.terrain_precomputed_dynamic_max_abs_bias_m = dynamic.number("maxAbsBiasM").value_or(0.0);
    meta.terrain_precomputed_dynamic_refined = false;
    if (resolved && dynamic.applies_to(n) &&
        guard.apply(table, *dynamic.correctionSeries, -1.0, "terrain_precomputed_dynamic")) {
        meta.terrain_precomputed_dynamic_refined = true;
        analysis = _analyze_replay_start_and_quality(table, target);
    }

    const HeightCorrectionEstimate residual = _estimate_fast_negative_residual_correction(table, target);
    meta.terrain_precomputed_residual_anchor_count = residual.count("anchorCount");
    meta.terrain_precomputed_residual_max_correction_m = residual.number("maxCorrectionM").value_or(0.0);
    meta.terrain_precomputed_residual_median_correction_m = residual.number("medianCorrectionM").value_or(0.0);
    meta.terrain_precomputed_residual_refined = false;
    // Runs only if the dynamic correction did not take effect, so the two never stack. The
    // fast-negative count comes from the latest analysis, which includes a refinement applied
    // above.
    if (resolved && !meta.terrain_precomputed_dynamic_refined && analysis.fastNegativeCount > 0 &&
        residual.applies_to(n)) {
        apply_height_correction(table, *residual.correctionSeries, 1.0);
        meta.terrain_precomputed_residual_refined = true;
        analysis = _analyze_replay_start_and_quality(table, target);
    }

    // Reads the table as the earlier corrections left it, and the airborne start from the analysis
    // that matches that state.
    const HeightCorrectionEstimate global =
        _estimate_global_fast_negative_lift_fallback(table, target, analysis.airborneStartTimeS);
    meta.terrain_precomputed_global_lift_m = global.number("liftM").value_or(0.0);
    meta.terrain_precomputed_global_lift_start_time_s = global.number("startTimeS");
    meta.terrain_precomputed_global_lift_end_time_s = global.number("endTimeS");
    meta.terrain_precomputed_global_lift_applied = false;
    // The last resort: it applies only when neither the dynamic nor the residual correction did
    // and fast negative rows remain. At most one of the three therefore changes the heights.
    if (resolved && !meta.terrain_precomputed_dynamic_refined && !meta.terrain_precomputed_residual_refined &&
        analysis.fastNegativeCount > 0) {
        const auto lift = _build_hard_global_lift_series(table, meta.terrain_precomputed_global_lift_m,
                                                         meta.terrain_precomputed_global_lift_start_time_s,
                                                         meta.terrain_precomputed_global_lift_end_time_s);
        if (lift) {
            apply_height_correction(table, *lift, 1.0);
            meta.terrain_precomputed_global_lift_applied = true;
            analysis = _analyze_replay_start_and_quality(table, target);
        }
    }
    // Read after the last guarded correction, so the list is complete. The figures below likewise
    // come from the analysis of the final heights.
    meta.terrain_precomputed_rejected_corrections = guard.rejected();
    meta.terrain_precomputed_ground_post_median_z_m = analysis.groundMedianZM;
    meta.terrain_precomputed_fast_negative_count = analysis.fastNegativeCount;
    meta.terrain_precomputed_fast_negative_min_z_m = analysis.fastNegativeMinZM;
    meta.start_quality = analysis.to_json();

    // 20. GPS diagnostics.
    GpsDiagnosticsInputs diagnostics;
    diagnostics.latitude_column = lat_col;
    diagnostics.longitude_column = lon_col;
    diagnostics.altitude_column = alt_col;
    if (have_pair) {
        // The raw series are handed over only for a complete pair; otherwise these inputs keep
        // their defaults.
        diagnostics.raw_latitude = raw_lat;
        diagnostics.raw_longitude = raw_lon;
    }
    diagnostics.latitude_deg = lat_deg;
    diagnostics.longitude_deg = lon_deg;
    diagnostics.latitude_flag = lat_flag;
    diagnostics.longitude_flag = lon_flag;
    diagnostics.mode = gps_mode_text;
    diagnostics.use_gps = use_gps;
    diagnostics.start_quality = analysis;
    diagnostics.dynamic = {meta.terrain_precomputed_dynamic_refined, meta.terrain_precomputed_dynamic_anchor_count,
                           meta.terrain_precomputed_dynamic_bias_range_m,
                           meta.terrain_precomputed_dynamic_max_abs_bias_m};
    meta.gps_diagnostics = _build_gps_diagnostics(src.table(), table, diagnostics);

    // 21. Motor value: rpm, else set point, else PWM, else battery current.
    const std::pair<const OptName*, std::string_view> motors[] = {
        {&rpm_col, "rpm"}, {&setpoint_col, "%"}, {&pwm_col, "%"}, {&current_col, "A"}};
    for (const auto& [column, unit] : motors) {
        if (!*column) continue;
        meta.motor_col = **column;
        meta.motor_unit = std::string(unit);
        set_column(table, replay_cols::motor_raw, zero_where_missing(filled(values_of(*column))));
        break;
    }

    // 22.-24. The full-rate table for the player export, then the grid.
    out.replay_unity_source_df = table;
    ReplayResample resampled = _interpolate_replay_dataframe(table, source_key);
    const auto grid_time = resampled.table.column(replay_cols::time_s).f64();
    // The grid times are a view into the resampled table, so they are copied out before that table
    // is moved into the result.
    meta.time_values.assign(grid_time.begin(), grid_time.end());
    meta.base_model_size = base_model_size(resampled.table);

    // 25. The record.
    meta.source_key = source_key;
    meta.speed_col = speed_col;
    meta.course_col = course_col;
    meta.alt_col = alt_col;
    meta.origin_alt_col = origin_alt_col;
    meta.vario_col = vario_col;
    meta.roll_col = roll_col;
    meta.pitch_col = pitch_col;
    meta.yaw_col = yaw_col;
    meta.roll_source = attitude.roll_source;
    meta.pitch_source = attitude.pitch_source;
    meta.yaw_source = attitude.yaw_source;
    meta.rssi_col = rssi_col;
    meta.rssi2_col = rssi2_col;
    meta.tql_col = tql_col;
    meta.tql2_col = tql2_col;
    meta.interp_mode = resampled.mode;
    meta.interp_step_s = resampled.step_s;
    meta.altitude_mode = altitude_mode;
    meta.unity_origin_altitude_m = origin_altitude;
    meta.source_points = resampled.source_points;
    meta.interp_points = resampled.interp_points;
    meta.altitude_fallback_source = fallback_source;
    // The text reads the probe and therefore has to be built before the probe is moved into the
    // meta.
    meta.detail = _build_replay_diagnostics_text(probe, mapping);
    for (const auto& r : meta.terrain_precomputed_rejected_corrections)
        meta.detail += "\n" + replay_rejected_ground_correction_text(r);
    meta.probe = std::move(probe);
    out.replay_df = std::move(resampled.table);
    out.meta = std::move(meta);
    return out;
}

}  // namespace zorvik
