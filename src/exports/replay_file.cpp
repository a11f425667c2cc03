/*
 * Builds the object handed to the 3D player from an export table and the replay metadata, then
 * serialises and writes it. The height correction comes first, because the column snapshot, the
 * origins, the start analysis, the track and the renewed diagnostics all have to describe the same
 * corrected heights. A possible shift to sea level is then made in both the snapshot and the
 * table, as the later steps read one or the other. Metadata passes through small lookup helpers
 * that turn absent or ill-typed entries into defaults, so an incomplete record still gives a
 * complete file. No state is kept between calls except the origin altitude, which is stored back
 * in the caller's metadata.
 */
#include "exports/replay_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/constants.hpp"
#include "core/datetime.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "replay/replay_gps_diagnostics.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
using num::NaN;
using num::Series;

// A missing column gives NaN for each row of the table, so loops can index all series by the same
// row number without asking which columns exist; the NaN is then handled like a gap in the data.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// Infinities count as missing as well as NaN. The caller chooses what stands in for a missing
// value, null or a number.
json rounded_or(double v, int digits, const json& missing) {
    return std::isfinite(v) ? json(py_round(v, digits)) : missing;
}
// An empty optional becomes JSON null, which a default-constructed json is.
json opt_rounded(const std::optional<double>& v, int digits) { return v ? json(py_round(*v, digits)) : json(); }

// --- reading the metadata the way a dict lookup with a default does ----------------------------

// The value when the key is there (null included), else the default.
json value_or(const json& record, std::string_view key, const json& fallback = nullptr) {
    const json* v = find_key(record, key);
    return v ? *v : fallback;
}
// The value when it is there and not empty, zero or false, else the default.
json truthy_or(const json& record, std::string_view key, const json& fallback) {
    const json* v = find_key(record, key);
    return v && truthy(*v) ? *v : fallback;
}
// An absent key reads as false, and a stored 1 or a non-empty text as true, so the result is a
// real JSON boolean whatever type the metadata holds.
bool flag(const json& record, std::string_view key) {
    const json* v = find_key(record, key);
    return v && truthy(*v);
}
// A number cut to a whole number; 0 when absent, empty or not a finite number.
std::int64_t whole(const json& record, std::string_view key) {
    const json* v = find_key(record, key);
    if (!v) return 0;
    // The JSON library does not count booleans as numbers, so without this step a stored true
    // would fall through to the 0 at the end.
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) return static_cast<std::int64_t>(v->get<std::uint64_t>());
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Just below 2^63 (about 9.223e18): casting a double outside the range of int64 is
        // undefined, so the value is clamped before the cast. The fraction is cut toward zero, 2.9
        // giving 2 and -2.9 giving -2.
        constexpr double limit = 9.2e18;
        return std::isfinite(d) ? static_cast<std::int64_t>(std::clamp(std::trunc(d), -limit, limit)) : 0;
    }
    return 0;
}
// Texts, booleans and null all give an empty optional, never 0, so a caller can tell an unknown
// figure from a real zero and go on to its next source.
std::optional<double> finite_number(const json& record, std::string_view key) {
    const json* v = find_key(record, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}
// Null counts as absent here, unlike in value_or. A value of another type is not dropped but
// written as its JSON text, so 3 becomes "3".
std::string text_or(const json& record, std::string_view key, std::string_view fallback) {
    const json* v = find_key(record, key);
    if (!v || v->is_null()) return std::string(fallback);
    return v->is_string() ? v->get<std::string>() : dump_json(*v);
}

// --- the refreshed diagnostics -------------------------------------------------------------------

void merge_into(json& target, const json& updates) {
    // The merge is shallow: a nested object in `updates` replaces the target's one whole. Keys the
    // target already has keep their place in the order, new ones go to the end, and keys missing
    // from `updates` keep their old value. `updates` must be an object, since the iterators of
    // other JSON types have no key().
    for (auto it = updates.begin(); it != updates.end(); ++it) target[it.key()] = it.value();
}

// Returns a copy, so the caller can edit it without touching the stored record; anything that is
// not an object starts as an empty one.
json object_copy(const json& record, std::string_view key) {
    const json* v = find_key(record, key);
    return v && v->is_object() ? *v : json::object();
}

// A sample's time when it reads as a finite number.
std::optional<double> sample_time(const json& sample) {
    // A time stored as text is accepted too. Without a finite time the sample cannot be matched to
    // a row, and refreshed_samples leaves it out.
    const json* v = find_key(sample, "timeS");
    if (!v) return std::nullopt;
    std::optional<double> t;
    if (v->is_number()) t = v->get<double>();
    if (v->is_string()) t = py_float(v->get<std::string>());
    return t && std::isfinite(*t) ? t : std::nullopt;
}

// The series cover the whole table and are indexed by table row, not by position in `rows`; `rows`
// holds the row numbers that may be used with them.
struct ExportRows {
    std::vector<std::size_t> rows;  // rows of the table with a finite time, in order
    Series time, x, y, z, altitude, lon, lat, speed, vario;
};

// Moves a sample onto a table row. The sample is taken by value, so the base record keeps its own,
// and keys not set here are carried over. `row` must come from `e.rows`, because its time is
// written without a finite check.
json map_sample(json sample, std::size_t row, const ExportRows& e) {
    sample["rowIndex"] = static_cast<std::int64_t>(row);
    sample["timeS"] = py_round(e.time[row], 4);
    const struct {
        const char* key;
        const Series& values;
        int digits;
    } values[] = {
        {"xM", e.x, 4},           {"yM", e.y, 4},           {"zM", e.z, 4},
        {"altitudeReplayM", e.altitude, 4},                 {"longitudeDeg", e.lon, 7},
        {"latitudeDeg", e.lat, 7}, {"speedKmh", e.speed, 3}, {"varioMs", e.vario, 3},
    };
    // A gap in the table leaves the key as it was: a base sample keeps its earlier value, and a
    // sample started from an empty object simply lacks the key.
    for (const auto& v : values)
        if (std::isfinite(v.values[row])) sample[v.key] = py_round(v.values[row], v.digits);
    return sample;
}

// Two ways to a result: base samples are each moved to the row nearest in time, or, without any,
// new samples are spread evenly over the rows that have a time.
json refreshed_samples(const json* base_samples, const Table& table) {
    ExportRows e;
    e.time = column_or_nan(table, replay_cols::time_s);
    for (std::size_t i = 0; i < e.time.size(); ++i)
        if (std::isfinite(e.time[i])) e.rows.push_back(i);
    // With no usable time nothing can be matched, so the base samples are returned as they are,
    // and the other columns need not be read.
    if (e.rows.empty()) return base_samples ? *base_samples : json::array();
    e.x = column_or_nan(table, replay_cols::x_m);
    e.y = column_or_nan(table, replay_cols::y_m);
    e.z = column_or_nan(table, replay_cols::z_m);
    e.altitude = column_or_nan(table, replay_cols::altitude_m);
    e.lon = column_or_nan(table, replay_cols::lon_deg);
    e.lat = column_or_nan(table, replay_cols::lat_deg);
    e.speed = column_or_nan(table, replay_cols::speed_kmh);
    e.vario = column_or_nan(table, replay_cols::vario_ms);

    json mapped = json::array();
    const bool have_base = base_samples && base_samples->is_array() && !base_samples->empty();
    if (have_base) {
        for (const json& sample : *base_samples) {
            // Entries that are not objects or have no readable time are skipped, so the result can
            // be shorter than the base list.
            if (!sample.is_object()) continue;
            const auto t = sample_time(sample);
            if (!t) continue;
            std::size_t best = e.rows.front();
            double best_distance = std::numeric_limits<double>::infinity();
            // The full scan does not rely on the times being sorted. The strict comparison keeps
            // the earlier row on a tie: a sample at 1.5 s between rows at 1.0 s and 2.0 s goes to
            // the row at 1.0 s.
            for (std::size_t row : e.rows) {
                const double distance = std::fabs(e.time[row] - *t);
                if (distance < best_distance) {
                    best_distance = distance;
                    best = row;
                }
            }
            mapped.push_back(map_sample(sample, best, e));
        }
    } else {
        const std::size_t count = e.rows.size();
        const std::size_t k = std::min(EXPORT_DIAGNOSTIC_SAMPLES, count);
        for (std::size_t i = 0; i < k; ++i) {
            // Whole-number spacing that hits the first and the last row: with 30 rows and 12
            // samples, i = 1 gives 29 / 11 = 2, i = 2 gives 58 / 11 = 5 and i = 11 gives 29. With
            // 12 rows or fewer, k equals count and each row is taken once. The case k = 1 is split
            // off because k - 1 would divide by zero.
            const std::size_t position = k == 1 ? 0 : i * (count - 1) / (k - 1);
            mapped.push_back(map_sample(json::object(), e.rows[position], e));
        }
    }
    // Reached with nothing mapped when no base sample was usable; the base list is then kept
    // rather than replaced by an empty one.
    if (mapped.empty()) return base_samples ? *base_samples : json::array();
    return mapped;
}

// --- track points ----------------------------------------------------------------------------

struct TrackColumns {
    // A snapshot of the columns as numbers, all as long as the table. Later changes to the table
    // do not show up here, so whoever alters one must alter the other.
    Series time, x, y, z, lon, lat, altitude, roll, pitch, yaw, speed, vario, motor, rssi, rssi2, tql, tql2;
    explicit TrackColumns(const Table& t)
        : time(column_or_nan(t, replay_cols::time_s)),
          x(column_or_nan(t, replay_cols::x_m)),
          y(column_or_nan(t, replay_cols::y_m)),
          z(column_or_nan(t, replay_cols::z_m)),
          lon(column_or_nan(t, replay_cols::lon_deg)),
          lat(column_or_nan(t, replay_cols::lat_deg)),
          altitude(column_or_nan(t, replay_cols::altitude_m)),
          roll(column_or_nan(t, replay_cols::roll_deg)),
          pitch(column_or_nan(t, replay_cols::pitch_deg)),
          yaw(column_or_nan(t, replay_cols::yaw_deg)),
          speed(column_or_nan(t, replay_cols::speed_kmh)),
          vario(column_or_nan(t, replay_cols::vario_ms)),
          motor(column_or_nan(t, replay_cols::motor_raw)),
          rssi(column_or_nan(t, replay_cols::rssi)),
          rssi2(column_or_nan(t, replay_cols::rssi2)),
          tql(column_or_nan(t, replay_cols::tql)),
          tql2(column_or_nan(t, replay_cols::tql2)) {}
};

// The first altitude - z over the rows where both are there; this puts z = 0 at the ground
// reference the replay used.
std::optional<double> origin_altitude_from_track(const TrackColumns& c) {
    for (std::size_t i = 0; i < c.altitude.size(); ++i) {
        if (!std::isfinite(c.altitude[i]) || !std::isfinite(c.z[i])) continue;
        // Example: altitude 512.4 and z 2.4 give an origin of 510.0. The difference is tested
        // again because two huge finite numbers can still overflow to infinity.
        const double d = c.altitude[i] - c.z[i];
        if (std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// How far a relative height profile (a barometer) lies below sea level when the log also has an
// absolute altitude (a GPS height) that set the replay's origin altitude: the profile's first
// altitude - z then reads the barometer's zero, and the player would fly heights above the
// take-off as altitudes. None when the replay's altitudes are absolute already or nothing absolute
// is known.
std::optional<double> sea_level_shift(const TrackColumns& c, const json& replay_meta) {
    // Each condition that fails means no shift. The caller has to ask before it overwrites
    // `unity_origin_altitude_m`, since the value set by the replay is one of the two figures
    // compared.
    if (text_or(replay_meta, "altitude_mode", "") != "relative") return std::nullopt;
    const json* origin_col = find_key(replay_meta, "origin_alt_col");
    if (!origin_col || !origin_col->is_string() || origin_col->get<std::string>().empty()) return std::nullopt;
    const json* alt_col = find_key(replay_meta, "alt_col");
    // When the heights and the origin come from the same column there is no second, absolute
    // reference to shift to.
    if (!alt_col || !alt_col->is_string() || *alt_col == *origin_col) return std::nullopt;
    const std::optional<double> origin = finite_number(replay_meta, "unity_origin_altitude_m");
    const std::optional<double> profile_origin = origin_altitude_from_track(c);
    if (!origin || !profile_origin) return std::nullopt;
    // Example: the replay's origin is 480 and the profile starts at altitude 3 with z 3, so its
    // own origin is 0 and the shift 480; an altitude of 50 then becomes 530.
    return *origin - *profile_origin;
}

// Gives one point per table row, even for a row without a time, so an index into the track is also
// the table row that `rowIndex` in the diagnostics samples refers to. x and y are moved to the
// given origin, while z is already relative to the ground reference and is not.
json track_points(const TrackColumns& c, double origin_x, double origin_y, double origin_alt) {
    // Null says that a time, position, altitude or radio figure is unknown; height, attitude,
    // speed, climb and motor get 0.0 instead, so these are numbers in each point.
    const json null_value = nullptr;
    const json zero = 0.0;
    json track = json::array();
    for (std::size_t i = 0; i < c.time.size(); ++i) {
        double z = c.z[i];
        // A missing z is rebuilt from the altitude, so 515 over an origin of 510 gives 5. This
        // needs altitude and origin on the same reference, which is why the sea-level shift comes
        // earlier. With neither value the point lies at 0.
        if (!std::isfinite(z)) z = std::isfinite(c.altitude[i]) ? c.altitude[i] - origin_alt : 0.0;
        json p = json::object();
        p["timeS"] = rounded_or(c.time[i], 4, null_value);
        p["xM"] = rounded_or(c.x[i] - origin_x, 4, null_value);
        p["yM"] = rounded_or(c.y[i] - origin_y, 4, null_value);
        p["zM"] = rounded_or(z, 4, zero);
        p["longitudeDeg"] = rounded_or(c.lon[i], 8, null_value);
        p["latitudeDeg"] = rounded_or(c.lat[i], 8, null_value);
        p["altitudeM"] = rounded_or(c.altitude[i], 4, null_value);
        p["rollDeg"] = rounded_or(c.roll[i], 3, zero);
        p["pitchDeg"] = rounded_or(c.pitch[i], 3, zero);
        p["yawDeg"] = rounded_or(c.yaw[i], 3, zero);
        p["speedKmh"] = rounded_or(c.speed[i], 3, zero);
        p["varioMs"] = rounded_or(c.vario[i], 3, zero);
        p["motorRaw"] = rounded_or(c.motor[i], 3, zero);
        p["rssi"] = rounded_or(c.rssi[i], 3, null_value);
        p["rssi2"] = rounded_or(c.rssi2[i], 3, null_value);
        p["tql"] = rounded_or(c.tql[i], 3, null_value);
        p["tql2"] = rounded_or(c.tql2[i], 3, null_value);
        track.push_back(std::move(p));
    }
    return track;
}

}  // namespace

// Works on a copy of `base` and expects the table after all height changes, with `start` analysed
// from that same table; otherwise the summaries and the samples would describe different heights.
json _refresh_export_gps_diagnostics(const json& base, const Table& export_table, const StartQuality& start,
                                     const ExportStageLift* summary, const json& replay_meta) {
    json out = base.is_object() ? base : json::object();
    // Without rows there are no fresh figures, so the base record goes back unchanged.
    if (export_table.num_rows() == 0) return out;

    json altitude = object_copy(out, "altitudeSummary");
    const GpsAltitudeSummary fresh = gps_diagnostics_altitude_summary(export_table);
    merge_into(altitude, fresh.record);
    // Heights exist but no row counts as non-flat: the two keys are set to null explicitly, so
    // that a time and height from the base record do not survive the merge. When no z is finite,
    // this step leaves them alone.
    if (!fresh.first_non_flat_row && num::first_finite(column_or_nan(export_table, replay_cols::z_m))) {
        altitude["firstNonFlatTimeS"] = nullptr;
        altitude["firstNonFlatZM"] = nullptr;
    }
    out["altitudeSummary"] = std::move(altitude);

    // Replaced as a whole, unlike the altitude and ground summaries, whose other keys are kept.
    out["startSummary"] = gps_diagnostics_start_summary(start);

    DynamicGroundBiasFigures dynamic;
    dynamic.refined = flag(replay_meta, "terrain_precomputed_dynamic_refined");
    dynamic.anchor_count = whole(replay_meta, "terrain_precomputed_dynamic_anchor_count");
    // NaN carries "unknown" into the figures, as these two fields are plain numbers; the count
    // above uses 0 for that.
    dynamic.bias_range_m = finite_number(replay_meta, "terrain_precomputed_dynamic_bias_range_m").value_or(NaN);
    dynamic.max_abs_bias_m = finite_number(replay_meta, "terrain_precomputed_dynamic_max_abs_bias_m").value_or(NaN);
    json ground = object_copy(out, "groundQualitySummary");
    merge_into(ground, gps_diagnostics_ground_quality_summary(start, dynamic));
    // Without a summary the empty object makes each flag below false, each count 0 and each other
    // value null, so the keys are there in either case and no figure of an earlier export remains.
    const json stage = summary ? summary->to_json() : json::object();
    ground["exportStageGlobalLiftApplied"] = flag(stage, "applied");
    ground["exportStageFastNegativeCountBefore"] = whole(stage, "fastNegativeCountBefore");
    ground["exportStageFastNegativeCountAfter"] = whole(stage, "fastNegativeCountAfter");
    ground["exportStageGlobalLiftM"] = value_or(stage, "liftM");
    ground["exportStageGlobalLiftStartTimeS"] = value_or(stage, "startTimeS");
    ground["exportStageGlobalLiftEndTimeS"] = value_or(stage, "endTimeS");
    const struct {
        const char* key;
        char kind;  // f: flag, c: count, v: as it is
    } passes[] = {
        {"finalResidualPassApplied", 'f'},       {"finalResidualPassSegmentCount", 'c'},
        {"finalResidualPassNegativeCountBefore", 'c'}, {"finalResidualPassNegativeCountAfter", 'c'},
        {"finalResidualPassMinBeforeZM", 'v'},   {"finalResidualPassMinAfterZM", 'v'},
        {"finalHardClampApplied", 'f'},          {"finalHardClampSegmentCount", 'c'},
        {"finalHardClampNegativeCountBefore", 'c'}, {"finalHardClampNegativeCountAfter", 'c'},
        {"finalHardClampMinBeforeZM", 'v'},      {"finalHardClampMinAfterZM", 'v'},
        {"finalHardClampFloorZM", 'v'},
    };
    // These keys have the same name in the stage record and in the ground summary, so a table
    // suffices; the six above are renamed and set one by one.
    for (const auto& p : passes) {
        if (p.kind == 'f')
            ground[p.key] = flag(stage, p.key);
        else if (p.kind == 'c')
            ground[p.key] = whole(stage, p.key);
        else
            ground[p.key] = value_or(stage, p.key);
    }
    out["groundQualitySummary"] = std::move(ground);

    // The helper gets a pointer into `out` but returns a new value, so the old samples are fully
    // read before they are replaced.
    out["samples"] = refreshed_samples(find_key(out, "samples"), export_table);
    return out;
}

// The order of steps matters: correct the heights, take the column snapshot, shift to sea level,
// settle the origin altitude, analyse the start, and only then build track and metadata.
json _build_unity_export_payload(const Table& export_table, json& replay_meta, const ReplayFileContext& context) {
    const std::optional<double> clearance = finite_number(replay_meta, "terrain_precomputed_target_clearance_m");
    ExportStageResult corrected = _apply_export_stage_global_lift_fallback(export_table, clearance);
    Table& table = corrected.table;
    const ExportStageLift& stage = corrected.summary;
    TrackColumns c(table);
    // The shift goes into the snapshot, which the origin and the track use, and into the table,
    // which the start analysis and the diagnostics use. NaN altitudes stay NaN.
    if (const auto shift = sea_level_shift(c, replay_meta); shift && table.has_column(replay_cols::altitude_m)) {
        for (double& v : c.altitude) v += *shift;
        table.set(std::string(replay_cols::altitude_m), Column::floats(c.altitude));
    }

    // Each origin is the first finite value of its own column, so longitude and latitude may come
    // from different rows when the data has gaps.
    const double origin_lon = num::first_finite(c.lon).value_or(0.0);
    const double origin_lat = num::first_finite(c.lat).value_or(0.0);
    // Origin altitude by preference: the track's own altitude - z, which keeps both heights of a
    // point consistent; the value stored by the replay; the first known altitude; finally 0.
    std::optional<double> origin_alt = origin_altitude_from_track(c);
    if (!origin_alt) origin_alt = finite_number(replay_meta, "unity_origin_altitude_m");
    if (!origin_alt) origin_alt = num::first_finite(c.altitude);
    const double origin_altitude = origin_alt.value_or(0.0);
    // Indexing by key turns null into an object but throws on any other non-object type, hence the
    // test. After a sea-level shift the value stored is again the replay's origin, so exporting
    // the same table once more finds the same shift.
    if (replay_meta.is_object() || replay_meta.is_null()) replay_meta["unity_origin_altitude_m"] = origin_altitude;

    const double target = effective_target_ground_z(clearance);
    const StartQuality start = _analyze_replay_start_and_quality(table, target);
    // The track starts at its first known position: with a first x of 120.5, a later 123.5 is
    // written as 3.0.
    const double origin_x = num::first_finite(c.x).value_or(0.0);
    const double origin_y = num::first_finite(c.y).value_or(0.0);
    json track = track_points(c, origin_x, origin_y, origin_altitude);

    // A read-only name for the caller's metadata, which already holds the origin altitude written
    // above.
    const json& m = replay_meta;
    json meta = json::object();
    meta["app"] = std::string(APP_TITLE);
    meta["sourceFile"] = context.current_file.value_or("");
    meta["exportedAt"] = format_datetime_iso_seconds(context.exported_at.value_or(local_now()));
    meta["languageCode"] = context.language_code.empty() ? std::string("de") : context.language_code;
    meta["sourceKey"] = value_or(m, "source_key", "");
    meta["motorUnit"] = value_or(m, "motor_unit", "");
    meta["rollSource"] = truthy_or(m, "roll_source", "");
    meta["pitchSource"] = truthy_or(m, "pitch_source", "");
    meta["yawSource"] = truthy_or(m, "yaw_source", "");
    meta["pointCount"] = static_cast<std::int64_t>(track.size());
    meta["originLongitudeDeg"] = origin_lon;
    meta["originLatitudeDeg"] = origin_lat;
    meta["originAltitudeM"] = origin_altitude;
    meta["altitudeMode"] = text_or(m, "altitude_mode", "unknown");
    meta["suggestedStartTimeS"] = py_round(start.recommendedStartTimeS, 3);
    meta["suggestedMotionStartTimeS"] = py_round(start.motionLeadInStartTimeS, 3);
    // Null when the analysis found no airborne start, so the player's file does not show a made-up
    // time.
    meta["suggestedAirborneStartTimeS"] = opt_rounded(start.airborneStartTimeS, 3);
    meta["suggestedStartKind"] =
        start.recommendedStartKind.empty() ? std::string("motion") : start.recommendedStartKind;
    // A stored size of 0 counts as not set and gives 20.0 too.
    meta["baseModelSize"] = truthy_or(m, "base_model_size", 20.0);
    meta["rssiColumn"] = truthy_or(m, "rssi_col", "");
    meta["rssi2Column"] = truthy_or(m, "rssi2_col", "");
    meta["tqlColumn"] = truthy_or(m, "tql_col", "");
    meta["tql2Column"] = truthy_or(m, "tql2_col", "");
    meta["terrainPrecomputedResolved"] = flag(m, "terrain_precomputed_resolved");
    meta["terrainPrecomputedSource"] = truthy_or(m, "terrain_precomputed_source", "");
    // Looked up by presence, not by truth, so that a ground altitude of 0.0 stays 0.0 and only an
    // absent key gives null.
    meta["terrainPrecomputedGroundAltitudeM"] = value_or(m, "terrain_precomputed_ground_altitude_m");
    meta["terrainPrecomputedSampleCount"] = whole(m, "terrain_precomputed_sample_count");
    meta["terrainPrecomputedCandidateCount"] = whole(m, "terrain_precomputed_candidate_count");
    meta["terrainPrecomputedMedianClearanceM"] = value_or(m, "terrain_precomputed_median_clearance_m");
    meta["terrainPrecomputedGroundOffsetM"] = value_or(m, "terrain_precomputed_ground_offset_m");
    meta["terrainPrecomputedTargetClearanceM"] = truthy_or(m, "terrain_precomputed_target_clearance_m", 0.2);
    meta["terrainPrecomputedSearchWindowS"] = truthy_or(m, "terrain_precomputed_search_window_s", 120.0);
    meta["terrainPrecomputedOriginApplied"] = flag(m, "terrain_precomputed_origin_applied");
    meta["terrainPrecomputedLookupNote"] = truthy_or(m, "terrain_precomputed_lookup_note", "");
    meta["terrainPrecomputedRefined"] = flag(m, "terrain_precomputed_refined");
    meta["terrainPrecomputedRefinementM"] = value_or(m, "terrain_precomputed_refinement_m");
    // This figure and the fast-negative ones come from the fresh analysis, not from the metadata
    // like their neighbours, so they describe the corrected heights.
    meta["terrainPrecomputedGroundPostMedianZM"] = start.groundMedianZM ? json(*start.groundMedianZM) : json();
    meta["terrainPrecomputedFastNegativeCount"] = start.fastNegativeCount;
    meta["terrainPrecomputedFastNegativeMinZM"] = start.fastNegativeMinZM ? json(*start.fastNegativeMinZM) : json();
    meta["terrainPrecomputedDynamicRefined"] = flag(m, "terrain_precomputed_dynamic_refined");
    meta["terrainPrecomputedDynamicAnchorCount"] = whole(m, "terrain_precomputed_dynamic_anchor_count");
    meta["terrainPrecomputedDynamicBiasRangeM"] = value_or(m, "terrain_precomputed_dynamic_bias_range_m");
    meta["terrainPrecomputedDynamicMaxAbsBiasM"] = value_or(m, "terrain_precomputed_dynamic_max_abs_bias_m");
    meta["terrainPrecomputedResidualRefined"] = flag(m, "terrain_precomputed_residual_refined");
    meta["terrainPrecomputedResidualAnchorCount"] = whole(m, "terrain_precomputed_residual_anchor_count");
    meta["terrainPrecomputedResidualMaxCorrectionM"] = value_or(m, "terrain_precomputed_residual_max_correction_m");
    meta["terrainPrecomputedResidualMedianCorrectionM"] =
        value_or(m, "terrain_precomputed_residual_median_correction_m");
    const bool stage_applied = stage.applied;
    // True when either stage lifted the track; the three lift figures below then come from one
    // stage together and are never mixed.
    meta["terrainPrecomputedGlobalLiftApplied"] =
        stage_applied || flag(m, "terrain_precomputed_global_lift_applied");
    // The export stage's lift when it applied, else the one of the replay build.
    const json stage_json = stage.to_json();
    const auto lift_value = [&](const char* stage_key, const char* meta_key) {
        // When the export stage applied, a figure missing from its record gives null and does not
        // fall back to the replay build's.
        return stage_applied ? value_or(stage_json, stage_key) : value_or(m, meta_key);
    };
    meta["terrainPrecomputedGlobalLiftM"] = lift_value("liftM", "terrain_precomputed_global_lift_m");
    meta["terrainPrecomputedGlobalLiftStartTimeS"] =
        lift_value("startTimeS", "terrain_precomputed_global_lift_start_time_s");
    meta["terrainPrecomputedGlobalLiftEndTimeS"] = lift_value("endTimeS", "terrain_precomputed_global_lift_end_time_s");
    // Uses the shifted table and the same start analysis as the keys above, so the nested record
    // agrees with them. The stored diagnostics are copied first and stay as they were.
    meta["gpsDiagnostics"] =
        _refresh_export_gps_diagnostics(object_copy(m, "gps_diagnostics"), table, start, &stage, m);

    // The object keeps insertion order, so `meta` comes before `track` in the file. The track is
    // moved, not copied, which is possible only now that its size has been read for `pointCount`.
    json payload = json::object();
    payload["meta"] = std::move(meta);
    payload["track"] = std::move(track);
    return payload;
}

std::string replay_file_text(const json& payload) { return dump_json(payload); }

void write_replay_file(const std::filesystem::path& target, const json& payload) {
    // The whole text is made before the write begins, so a failure while serialising does not
    // touch the target.
    write_file_atomic(target, replay_file_text(payload));
}

}  // namespace zorvik
