/*
 * Builds the JSON diagnostics that let a reader check how raw GPS columns became replay positions
 * and heights. The main builder writes a record with fixed default keys, then fills it in stages:
 * start and ground figures, valid fixes and their bounding box, the altitude summary, and a few
 * sample rows showing raw, decoded and replay values side by side. Source rows, decoded series and
 * replay table are matched purely by row index. The altitude pass also hands over the row where
 * the height profile first departs from its start, so that this row can join the samples. Missing
 * numbers appear as null.
 */
#include "replay/replay_gps_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/pynum.hpp"
#include "replay/replay_gps.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
using num::NaN;
using num::Series;

constexpr std::size_t MAX_SPREAD_SAMPLES = 12;
// The cut happens after sorting, so it would drop the latest rows. It stays without effect while
// the spread count plus the one non-flat row is at most 16, that is up to 15 spread rows.
constexpr std::size_t MAX_SAMPLES = 16;
// A height this far from the first one marks where the profile stops being flat.
constexpr double NON_FLAT_STEP_M = 0.5;

// A rounded number, or null for a missing or infinite value.
json rounded(double v, int digits) { return std::isfinite(v) ? json(py_round(v, digits)) : json(); }
// Keeps full precision, unlike rounded(), so raw readings appear exactly as they were read.
json as_is(double v) { return std::isfinite(v) ? json(v) : json(); }
json opt_json(const std::optional<double>& v) { return v ? json(*v) : json(); }

// Raw, source and replay series may be shorter than the decoded ones; a row beyond the end reads
// as missing.
double at(const Series& values, std::size_t row) { return row < values.size() ? values[row] : NaN; }

// An absent column yields NaN for each table row, so callers can index and summarise it without a
// special case.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// An empty name counts as no column, the same as an unset one.
bool in_use(const std::optional<std::string>& column) { return column && !column->empty(); }

struct AltitudeSummary {
    json record = json::object();
    std::optional<std::size_t> first_non_flat_row;
};

// Summarises height and z ranges and finds the first row whose z is at least 0.5 m from the first
// finite z. The two firstNonFlat keys exist only when such a row is found.
AltitudeSummary altitude_summary(const Table& replay_table) {
    AltitudeSummary out;
    json& j = out.record;
    const Series altitude = column_or_nan(replay_table, replay_cols::altitude_m);
    const Series z = column_or_nan(replay_table, replay_cols::z_m);
    // Writes rounded figures but returns the unrounded range, so the 1 m test is not swayed by
    // rounding: 0.99996 is shown as 1.0 yet does not count as non-flat.
    const auto put_range = [&j](const Series& values, const char* min_key, const char* max_key,
                                const char* range_key) -> std::optional<double> {
        const auto lo = num::min_finite(values);
        const auto hi = num::max_finite(values);
        j[min_key] = lo ? rounded(*lo, 4) : json();
        j[max_key] = hi ? rounded(*hi, 4) : json();
        if (!lo) {
            j[range_key] = nullptr;
            return std::nullopt;
        }
        j[range_key] = rounded(*hi - *lo, 4);
        return *hi - *lo;
    };
    put_range(altitude, "replayAltitudeMinM", "replayAltitudeMaxM", "replayAltitudeRangeM");
    const auto z_range = put_range(z, "replayZMinM", "replayZMaxM", "replayZRangeM");
    // This test needs the full range to reach 1 m, while the row search below needs only a 0.5 m
    // step. Heights 0, 0.6, 0.2 therefore give false here but still report the second row.
    j["nonFlatAltitudeDetected"] = z_range && *z_range >= 1.0;

    if (const auto z0 = num::first_finite(z)) {
        for (std::size_t i = 0; i < z.size(); ++i) {
            // The negated comparison also skips NaN heights, because a comparison with NaN is
            // false.
            if (!(std::fabs(z[i] - *z0) >= NON_FLAT_STEP_M)) continue;
            out.first_non_flat_row = i;
            j["firstNonFlatTimeS"] = rounded(column_or_nan(replay_table, replay_cols::time_s)[i], 4);
            j["firstNonFlatZM"] = rounded(z[i], 4);
            break;
        }
    }
    return out;
}

// Up to 12 valid rows spread evenly from the first to the last, plus the first non-flat row when
// it holds a fix; ascending, without repeats, at most 16.
std::vector<std::size_t> sample_rows(const std::vector<std::size_t>& valid, std::optional<std::size_t> non_flat,
                                     const std::vector<bool>& is_valid) {
    std::vector<std::size_t> rows;
    const std::size_t k = std::min(MAX_SPREAD_SAMPLES, valid.size());
    for (std::size_t p : num::spread_positions(valid.size(), k)) rows.push_back(valid[p]);
    // The non-flat row comes from the replay table, which may be longer than the decoded series,
    // hence the bounds check before the lookup.
    if (non_flat && *non_flat < is_valid.size() && is_valid[*non_flat]) rows.push_back(*non_flat);
    // std::unique removes only adjacent repeats, so sorting must come first; the non-flat row may
    // already be among the spread rows.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.size() > MAX_SAMPLES) rows.resize(MAX_SAMPLES);
    return rows;
}

}  // namespace

GpsAltitudeSummary gps_diagnostics_altitude_summary(const Table& replay_table) {
    AltitudeSummary summary = altitude_summary(replay_table);
    return {std::move(summary.record), summary.first_non_flat_row};
}

json GpsFlagDetails::to_json() const {
    json j = json::object();
    j["rawFlag"] = rawFlag ? json(*rawFlag) : json();
    j["targetKind"] = targetKind;
    j["flagKind"] = flagKind;
    j["hemisphere"] = hemisphere;
    j["isNegativeHemisphere"] = isNegativeHemisphere;
    return j;
}

// Bit 0 gives the kind and bit 1 the negative hemisphere. Flag 3 on a longitude column yields
// "longitude" and "W"; flag 0 there yields "latitude" and "E", which exposes a kind that differs
// from the target. Without bits, as for "decimal", the kind follows the target and the hemisphere
// is N or E.
GpsFlagDetails _gps_flag_details(const std::optional<GpsFlag>& flag, bool is_latitude) {
    GpsFlagDetails d;
    d.rawFlag = flag ? gps_flag_bits(*flag) : std::nullopt;
    d.targetKind = is_latitude ? "latitude" : "longitude";
    d.flagKind = d.rawFlag ? ((*d.rawFlag & 1) != 0 ? "longitude" : "latitude") : d.targetKind;
    d.isNegativeHemisphere = d.rawFlag && (*d.rawFlag & 2) != 0;
    if (is_latitude)
        d.hemisphere = d.isNegativeHemisphere ? "S" : "N";
    else
        d.hemisphere = d.isNegativeHemisphere ? "W" : "E";
    return d;
}

json gps_diagnostics_start_summary(const StartQuality& q) {
    json j = json::object();
    j["motionStartTimeS"] = q.motionStartTimeS;
    j["motionLeadInStartTimeS"] = q.motionLeadInStartTimeS;
    j["airborneStartTimeS"] = opt_json(q.airborneStartTimeS);
    j["recommendedStartTimeS"] = q.recommendedStartTimeS;
    j["recommendedStartKind"] = q.recommendedStartKind;
    return j;
}

json gps_diagnostics_ground_quality_summary(const StartQuality& q, const DynamicGroundBiasFigures& dynamic) {
    json j = json::object();
    j["groundCandidateCount"] = q.groundCandidateCount;
    j["groundMedianZM"] = opt_json(q.groundMedianZM);
    j["groundP10ZM"] = opt_json(q.groundP10ZM);
    j["groundP90ZM"] = opt_json(q.groundP90ZM);
    j["groundOffsetRefinementM"] = q.groundOffsetRefinementM;
    j["applyGroundOffsetRefinement"] = q.applyGroundOffsetRefinement;
    j["fastNegativeCount"] = q.fastNegativeCount;
    j["fastNegativeMinZM"] = opt_json(q.fastNegativeMinZM);
    j["dynamicRefined"] = dynamic.refined;
    j["dynamicAnchorCount"] = dynamic.anchor_count;
    j["dynamicBiasRangeM"] = as_is(dynamic.bias_range_m);
    j["dynamicMaxAbsBiasM"] = as_is(dynamic.max_abs_bias_m);
    j["qualityFlags"] = q.qualityFlags;
    return j;
}

json _build_gps_diagnostics(const Table& source_rows, const Table& replay_table, const GpsDiagnosticsInputs& in) {
    const GpsFlagDetails lat_flag = _gps_flag_details(in.latitude_flag, true);
    const GpsFlagDetails lon_flag = _gps_flag_details(in.longitude_flag, false);
    // Availability depends on the column names alone, so it can be true while no fix decodes.
    const bool have_pair = in_use(in.latitude_column) && in_use(in.longitude_column);

    json j = json::object();
    j["available"] = have_pair;
    j["useGps"] = in.use_gps;
    j["mode"] = in.mode;
    j["latitudeColumn"] = in.latitude_column.value_or("");
    j["longitudeColumn"] = in.longitude_column.value_or("");
    j["altitudeColumn"] = in.altitude_column.value_or("");
    j["sourceSelection"] = "preferred_pair";
    j["latitudeFlag"] = lat_flag.to_json();
    j["longitudeFlag"] = lon_flag.to_json();
    // These defaults keep the record's shape and key order the same when the function returns
    // early.
    j["validDecodedPoints"] = 0;
    j["boundingBox"] = json::object();
    j["samples"] = json::array();
    j["altitudeSummary"] = json::object();
    j["startSummary"] = json::object();
    j["groundQualitySummary"] = json::object();

    // Filled before the early return, so start and ground figures appear even without a GPS pair.
    if (in.start_quality) {
        j["startSummary"] = gps_diagnostics_start_summary(*in.start_quality);
        j["groundQualitySummary"] = gps_diagnostics_ground_quality_summary(*in.start_quality, in.dynamic);
    }
    if (!have_pair || !in.raw_latitude || !in.raw_longitude || !in.latitude_deg || !in.longitude_deg) return j;

    const Series& lat = *in.latitude_deg;
    const Series& lon = *in.longitude_deg;
    const std::size_t rows = std::min(lat.size(), lon.size());
    std::vector<std::size_t> valid;
    std::vector<bool> is_valid(rows, false);
    for (std::size_t i = 0; i < rows; ++i) {
        // A fix needs both coordinates finite; one alone counts neither as a point nor towards the
        // box.
        is_valid[i] = std::isfinite(lat[i]) && std::isfinite(lon[i]);
        if (is_valid[i]) valid.push_back(i);
    }
    j["validDecodedPoints"] = static_cast<std::int64_t>(valid.size());
    if (!valid.empty()) {
        double lat_lo = lat[valid[0]], lat_hi = lat_lo, lon_lo = lon[valid[0]], lon_hi = lon_lo;
        for (std::size_t i : valid) {
            lat_lo = std::min(lat_lo, lat[i]);
            lat_hi = std::max(lat_hi, lat[i]);
            lon_lo = std::min(lon_lo, lon[i]);
            lon_hi = std::max(lon_hi, lon[i]);
        }
        json& box = j["boundingBox"];
        box["minLatitudeDeg"] = rounded(lat_lo, 8);
        box["maxLatitudeDeg"] = rounded(lat_hi, 8);
        box["minLongitudeDeg"] = rounded(lon_lo, 8);
        box["maxLongitudeDeg"] = rounded(lon_hi, 8);
    }

    AltitudeSummary altitude = altitude_summary(replay_table);
    // Only the record is moved out; the non-flat row is still needed for sampling.
    j["altitudeSummary"] = std::move(altitude.record);

    const bool with_altitude = in_use(in.altitude_column);
    Series altitude_raw;
    // Read from the source rows, not the replay table. A named but absent column gives null
    // samples, whereas no column at all omits the key.
    if (with_altitude) altitude_raw = column_or_nan(source_rows, *in.altitude_column);
    const Series time = column_or_nan(replay_table, replay_cols::time_s);
    struct ReplayValue {
        const char* key;
        Series values;
    };
    // Read once here so the sample loop does not convert whole columns again for each row.
    const ReplayValue replay_values[] = {
        {"xM", column_or_nan(replay_table, replay_cols::x_m)},
        {"yM", column_or_nan(replay_table, replay_cols::y_m)},
        {"zM", column_or_nan(replay_table, replay_cols::z_m)},
        {"altitudeReplayM", column_or_nan(replay_table, replay_cols::altitude_m)},
        {"speedKmh", column_or_nan(replay_table, replay_cols::speed_kmh)},
        {"varioMs", column_or_nan(replay_table, replay_cols::vario_ms)},
    };

    // ordered_json stores its members in a vector, so adding a new key to j while this reference
    // is in use could invalidate it.
    json& samples = j["samples"];
    // Sampled rows are valid fixes, so lat and lon can be indexed directly; the other series go
    // through at().
    for (std::size_t row : sample_rows(valid, altitude.first_non_flat_row, is_valid)) {
        json s = json::object();
        s["rowIndex"] = static_cast<std::int64_t>(row);
        s["timeS"] = rounded(at(time, row), 4);
        s["latitudeRaw"] = as_is(at(*in.raw_latitude, row));
        s["longitudeRaw"] = as_is(at(*in.raw_longitude, row));
        s["latitudeDeg"] = rounded(lat[row], 8);
        s["longitudeDeg"] = rounded(lon[row], 8);
        s["latitudeHemisphere"] = lat_flag.hemisphere;
        s["longitudeHemisphere"] = lon_flag.hemisphere;
        if (with_altitude) s["altitudeRaw"] = as_is(at(altitude_raw, row));
        for (const ReplayValue& v : replay_values) s[v.key] = rounded(at(v.values, row), 4);
        samples.push_back(std::move(s));
    }
    return j;
}

}  // namespace zorvik
