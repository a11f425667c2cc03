/*
 * Estimates the ground altitude under the start of a replay and how far the recorded track sits
 * above it. The precompute function picks a few rows that probably stand on the ground, asks a
 * TerrainHeightProvider for the terrain there and reduces the answers to medians.
 * TerrainHeightService serves points from one JSON file each and requests the rest over HTTP in
 * batches, storing what it learns. A failed request starts a pause, kept in the service object,
 * that later calls share. Lookup trouble is reported through NaN heights, a source label and a
 * note, so callers must check those.
 */
#include "replay/replay_terrain.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/datetime.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"

namespace zorvik {
namespace {

using num::NaN;
using num::Series;

bool finite(double v) { return std::isfinite(v); }

// "%+.5f" without the C library.
std::string signed_fixed5(double v) {
    // The sign is judged from the finished text, so a minus already written is not doubled: 7.5
    // gives +7.50000 and -3.2 gives -3.20000.
    std::string text = format_fixed(v, 5);
    if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

// The coordinates of one batch for the query: 6 decimals, joined by raw commas.
std::string joined_coordinates(std::span<const double> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += format_fixed(values[i], 6);
    }
    return out;
}

// The heights of an answer, one per point asked (NaN for null or non-finite); none when the answer
// is not JSON, lacks `elevation`, has another count, or holds anything but numbers and nulls.
std::optional<Series> parse_elevations(const std::string& body, std::size_t expected) {
    const auto json = parse_json(body);
    if (!json || !json->is_object()) return std::nullopt;
    const auto it = json->find("elevation");
    if (it == json->end()) return std::nullopt;
    // These pointers look into `json`, which must stay alive and unchanged until the loop below is
    // done. A bare value in place of an array is taken as a list of one.
    std::vector<const nlohmann::ordered_json*> items;
    if (it->is_array()) {
        for (const auto& item : *it) items.push_back(&item);
    } else {
        items.push_back(&*it);
    }
    // Heights are matched to points by position alone, so with a different count no value could be
    // assigned reliably and the whole batch is refused.
    if (items.size() != expected) return std::nullopt;
    Series out;
    out.reserve(items.size());
    for (const auto* item : items) {
        if (item->is_null()) {
            out.push_back(NaN);
        } else if (item->is_number()) {
            const double v = item->get<double>();
            out.push_back(finite(v) ? v : NaN);
        } else {
            // A wrong type discards the whole batch, while a null costs only its own point.
            return std::nullopt;
        }
    }
    return out;
}

// The substitute has one NaN per table row, so callers can index an absent column by row number
// like any other.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// Early window of the candidate search, from the largest time of the table.
double search_window_s(double duration) {
    // 15 % of the duration, held between 45 and 120 s: 200 s gives 45, 600 s gives 90 and 1000 s
    // gives 120. A zero, negative or NaN duration fails the comparison and gets 120.
    return duration > 0.0 ? std::min(std::max(duration * 0.15, 45.0), 120.0) : 120.0;
}

// A value within the limit, or no value at all.
bool at_most_or_missing(double value, double limit) { return std::isnan(value) || value <= limit; }

}  // namespace

// Valid input still gets one NaN per point, so the result has the length the caller expects; only
// invalid input returns an empty list.
TerrainHeights OfflineTerrainProvider::_fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                                         std::span<const double> longitudes) {
    if (latitudes.empty() || longitudes.empty() || latitudes.size() != longitudes.size())
        return {{}, std::string(terrain_source::invalid_input)};
    return {Series(latitudes.size(), NaN), std::string(terrain_source::lookup_failed)};
}

// Latitude 47.5 and longitude -8.25 become p47_50000_m8_25000, a name without signs or dots.
// Points that agree to 5 decimals, roughly a metre, share one cache entry. Changing this format
// orphans the files already stored.
std::string _terrain_cache_key(double latitude, double longitude) {
    std::string key = signed_fixed5(latitude) + "_" + signed_fixed5(longitude);
    for (char& c : key) {
        if (c == '+') c = 'p';
        else if (c == '-') c = 'm';
        else if (c == '.') c = '_';
    }
    return key;
}

std::filesystem::path elevation_cache_dir(const std::filesystem::path& app_dir) {
    return app_dir / ELEVATION_CACHE_DIR_NAME;
}

TerrainHeightService::TerrainHeightService(HttpClient& http, ElevationEndpoint endpoint,
                                           std::filesystem::path cache_dir, Clock clock)
    : http_(http), endpoint_(std::move(endpoint)), cache_dir_(std::move(cache_dir)), clock_(std::move(clock)) {}

// Loading and storing both build the path here, which keeps them on the same file for a point.
std::filesystem::path TerrainHeightService::_terrain_cache_path(double latitude, double longitude) const {
    return cache_dir_ / (_terrain_cache_key(latitude, longitude) + ".json");
}

// Whatever goes wrong, from an absent file to broken JSON or a non-numeric height, counts as a
// cache miss, and the caller then asks the service for that point.
std::optional<double> TerrainHeightService::_load_cached_terrain_height(double latitude, double longitude) const {
    try {
        const auto path = _terrain_cache_path(latitude, longitude);
        std::error_code ec;
        // The error_code overload reports an inaccessible path as false instead of throwing.
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        const auto json = parse_json(read_file_bytes(path));
        if (!json || !json->is_object()) return std::nullopt;
        const auto it = json->find("elevation");
        if (it == json->end() || !it->is_number()) return std::nullopt;
        const double v = it->get<double>();
        if (!finite(v)) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The loader reads back only `elevation`, so the age of an entry plays no part in its use. The
// height is stored to 3 decimals: 412.34567 is used in full by the current call but comes back as
// 412.346 later.
void TerrainHeightService::_store_cached_terrain_height(double latitude, double longitude, double height) const {
    try {
        std::error_code ec;
        // An existing directory is not an error here, so `ec` stops the write only when the
        // directory cannot be had.
        std::filesystem::create_directories(cache_dir_, ec);
        if (ec) return;
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["lat"] = py_round(latitude, 6);
        entry["lon"] = py_round(longitude, 6);
        entry["elevation"] = py_round(height, 3);
        entry["cachedAt"] = format_datetime_iso_seconds(local_now());
        entry["source"] = std::string(ELEVATION_SOURCE_LABEL);
        write_file_atomic(_terrain_cache_path(latitude, longitude), dump_json(entry));
    } catch (const std::exception&) {
        // The height stays in use; only the caching is lost.
    }
}

// Heights come back in the order of the input, NaN where nothing was found. The source label
// starts as cache, and a failed or skipped batch changes it only from that state, whereas a
// readable answer always sets it to service. Batches that fail, succeed and fail again therefore
// end as service, even though some heights are NaN.
TerrainHeights TerrainHeightService::_fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                                       std::span<const double> longitudes) {
    if (latitudes.empty() || longitudes.empty() || latitudes.size() != longitudes.size())
        return {{}, std::string(terrain_source::invalid_input)};

    TerrainHeights out{Series(latitudes.size(), NaN), std::string(terrain_source::cache)};
    // Holds positions in the input rather than coordinates, so that batch answers can be written
    // back to the right points.
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < latitudes.size(); ++i) {
        if (const auto cached = _load_cached_terrain_height(latitudes[i], longitudes[i]))
            out.heights[i] = *cached;
        else
            missing.push_back(i);
    }

    // A configured size of 0 would never advance the loop below, hence the minimum of 1. With 23
    // missing points and a size of 10 the batches cover 0-9, 10-19 and 20-22.
    const std::size_t batch_size = std::max<std::size_t>(endpoint_.batch_size, 1);
    for (std::size_t begin = 0; begin < missing.size(); begin += batch_size) {
        const std::size_t end = std::min(missing.size(), begin + batch_size);
        Series lats, lons;
        for (std::size_t k = begin; k < end; ++k) {
            lats.push_back(latitudes[missing[k]]);
            lons.push_back(longitudes[missing[k]]);
        }
        // Every rebuild would otherwise wait out the time-out again while the service is out of reach.
        if (unreachable_since_ && clock_() - *unreachable_since_ < TERRAIN_RETRY_AFTER_FAILURE) {
            // The pause is tested for every batch, so one failure also skips the remaining batches
            // of this call until the retry time has passed. Cached heights already filled in are
            // kept.
            if (out.source == terrain_source::cache) out.source = std::string(terrain_source::lookup_failed);
            continue;
        }
        const std::string url = endpoint_.url() + "?" + endpoint_.latitude_key + "=" + joined_coordinates(lats) +
                                "&" + endpoint_.longitude_key + "=" + joined_coordinates(lons);
        const HttpResult answer = http_.get(url, endpoint_.user_agent, endpoint_.timeout);
        // Any status shows that the service was reached, even when ok() is false. Such an answer
        // fails its own batch without starting the pause.
        if (answer.status) {
            unreachable_since_.reset();
        } else {
            // The clock is read after the request returns, so time spent waiting for it does not
            // shorten the pause.
            unreachable_since_ = clock_();
        }
        const auto values = answer.ok() ? parse_elevations(answer.body, lats.size()) : std::nullopt;
        if (!values) {
            if (out.source == terrain_source::cache) out.source = std::string(terrain_source::lookup_failed);
            continue;
        }
        for (std::size_t k = 0; k < values->size(); ++k) {
            const double v = (*values)[k];
            // A point without a height is not cached, so the next call asks for it again.
            if (!finite(v)) continue;
            // `k` counts within the batch and `missing` leads back to the input: with missing =
            // {2, 5, 7} and a size of 2, the second batch has begin = 2 and its first value goes
            // to point 7.
            out.heights[missing[begin + k]] = v;
            _store_cached_terrain_height(lats[k], lons[k], v);
        }
        out.source = std::string(terrain_source::service);
    }
    return out;
}

// The suggested origin altitude is left out when there is none, so readers must expect an absent
// key rather than a null.
nlohmann::ordered_json TerrainReference::to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    write_terrain_reference_fields(j, *this);
    if (suggested_origin_altitude_m) j["suggested_origin_altitude_m"] = *suggested_origin_altitude_m;
    return j;
}

// Copies field by field, so a new precomputed field reaches the replay metadata only if it is
// added here too. The suggested origin altitude is not passed on by this method.
void TerrainReference::copy_into(ReplayMeta& meta) const {
    meta.terrain_precomputed_resolved = terrain_precomputed_resolved;
    meta.terrain_precomputed_source = terrain_precomputed_source;
    meta.terrain_precomputed_ground_altitude_m = terrain_precomputed_ground_altitude_m;
    meta.terrain_precomputed_sample_count = terrain_precomputed_sample_count;
    meta.terrain_precomputed_candidate_count = terrain_precomputed_candidate_count;
    meta.terrain_precomputed_median_clearance_m = terrain_precomputed_median_clearance_m;
    meta.terrain_precomputed_ground_offset_m = terrain_precomputed_ground_offset_m;
    meta.terrain_precomputed_target_clearance_m = terrain_precomputed_target_clearance_m;
    meta.terrain_precomputed_search_window_s = terrain_precomputed_search_window_s;
    meta.terrain_precomputed_origin_applied = terrain_precomputed_origin_applied;
    meta.terrain_precomputed_lookup_note = terrain_precomputed_lookup_note;
}

// Runs as a funnel: rows with coordinates, early rows, slow and level rows, low rows, then at most
// TERRAIN_CANDIDATE_LIMIT of them for the lookup. Each stage that ends up with too little data
// leaves through end_with. Only a run that reaches the final block marks the reference as
// resolved, so that flag has to be tested before the ground figures are used.
TerrainReference _precompute_replay_terrain_reference(const Table& replay, TerrainHeightProvider& terrain,
                                                      std::string_view altitude_mode, double origin_altitude_m) {
    TerrainReference ref;
    // Returns a copy of `ref` as filled so far, so an early exit still carries the search window,
    // counts or source already found.
    auto end_with = [&ref](std::string_view note) {
        ref.terrain_precomputed_lookup_note = std::string(note);
        return ref;
    };
    if (replay.empty()) return end_with(terrain_note::no_replay);
    // Altitude, speed and climb rate are not required: their absence reads as NaN, which passes
    // the slow and level tests below.
    for (std::string_view name : {replay_cols::z_m, replay_cols::time_s, replay_cols::lat_deg, replay_cols::lon_deg})
        if (!replay.has_column(name)) return end_with(terrain_note::missing_columns);

    const Series time = column_or_nan(replay, replay_cols::time_s);
    const Series lat = column_or_nan(replay, replay_cols::lat_deg);
    const Series lon = column_or_nan(replay, replay_cols::lon_deg);
    const Series z = column_or_nan(replay, replay_cols::z_m);
    const Series altitude = column_or_nan(replay, replay_cols::altitude_m);
    const Series speed = column_or_nan(replay, replay_cols::speed_kmh);
    const Series vario = column_or_nan(replay, replay_cols::vario_ms);

    std::vector<std::size_t> gps_rows;
    for (std::size_t i = 0; i < lat.size(); ++i)
        if (finite(lat[i]) && finite(lon[i])) gps_rows.push_back(i);
    if (gps_rows.size() < 3) return end_with(terrain_note::too_few_gps);

    const double window = search_window_s(num::max_finite(time).value_or(0.0));
    ref.terrain_precomputed_search_window_s = py_round(window, 2);

    // The window is compared with the raw time values, so it counts from time 0 and not from the
    // first row.
    std::vector<std::size_t> early;
    for (std::size_t i : gps_rows)
        if (finite(time[i]) && time[i] <= window) early.push_back(i);

    // Slow, level rows are the likeliest to stand on the ground; loosen the test step by step.
    auto early_where = [&](double max_speed_kmh, double max_abs_vario_ms) {
        std::vector<std::size_t> rows;
        for (std::size_t i : early)
            if (at_most_or_missing(speed[i], max_speed_kmh) && at_most_or_missing(std::fabs(vario[i]), max_abs_vario_ms))
                rows.push_back(i);
        return rows;
    };
    // Six strict matches are enough; otherwise the looser limits need four, then all early rows
    // are taken, and finally the first rows with coordinates regardless of time. With 5 strict and
    // 9 loose matches the 9 are used; with 5 strict and 3 loose ones all early rows are.
    std::vector<std::size_t> candidates = early_where(12.0, 1.8);
    if (candidates.size() < 6) {
        candidates = early_where(24.0, 3.2);
        if (candidates.size() < 4) {
            candidates = early;
            if (candidates.size() < 4)
                candidates.assign(gps_rows.begin(), gps_rows.begin() + std::min(gps_rows.size(), TERRAIN_CANDIDATE_LIMIT));
        }
    }
    // Slow is not yet on the ground: a hovering or slowly climbing model passes the tests above,
    // so only the candidates near the lowest of their heights stay.
    {
        Series heights;
        for (std::size_t i : candidates)
            if (finite(z[i])) heights.push_back(z[i]);
        if (heights.size() >= 3) {
            // A low quantile limits how far one stray low reading can pull the cut-off down, which
            // the minimum would not. If it is 0.3 m, rows up to 2.3 m stay and one hovering at 15
            // m goes.
            const double near_ground = num::quantile(heights, 0.1) + 2.0;
            std::vector<std::size_t> low;
            for (std::size_t i : candidates)
                if (finite(z[i]) && z[i] <= near_ground) low.push_back(i);
            // The cut applies only if 3 rows survive, as fewer could not pass the sample checks
            // further down. When it applies, rows without a finite height drop out as well.
            if (low.size() >= 3) candidates = std::move(low);
        }
    }
    if (candidates.size() > TERRAIN_CANDIDATE_LIMIT) {
        // Picks positions across the whole candidate list instead of cutting off its tail, so the
        // lookup is not confined to the earliest rows.
        std::vector<std::size_t> spread;
        for (std::size_t p : num::spread_positions(candidates.size(), TERRAIN_CANDIDATE_LIMIT))
            spread.push_back(candidates[p]);
        candidates = std::move(spread);
    }
    ref.terrain_precomputed_candidate_count = static_cast<std::int64_t>(candidates.size());
    if (candidates.empty()) return end_with(terrain_note::no_candidates);

    // These four lists run in parallel: index k means the same candidate in each of them and in
    // the heights returned for them.
    Series cand_lat, cand_lon, cand_z, cand_alt;
    for (std::size_t i : candidates) {
        cand_lat.push_back(lat[i]);
        cand_lon.push_back(lon[i]);
        cand_z.push_back(z[i]);
        cand_alt.push_back(altitude[i]);
    }
    TerrainHeights looked_up = terrain._fetch_terrain_heights_for_points(cand_lat, cand_lon);
    Series heights = std::move(looked_up.heights);
    // An answer of another length cannot be matched to the candidates. Replacing it with NaN keeps
    // the indexing below in range and leads to the exit for too few terrain samples.
    if (heights.size() != candidates.size()) heights.assign(candidates.size(), NaN);
    ref.terrain_precomputed_source = std::move(looked_up.source);
    ref.terrain_precomputed_sample_count = static_cast<std::int64_t>(num::count_finite(heights));
    if (ref.terrain_precomputed_sample_count < 3) return end_with(terrain_note::too_few_terrain_samples);

    // A median keeps a single odd terrain height from shifting the ground level much.
    const double ground_altitude = num::median(heights);

    // By default z itself serves as the clearance. In absolute mode each altitude is compared with
    // the terrain at its own point, so sloping ground cancels out: 512.4 m over terrain at 510.0 m
    // gives 2.4 m. With fewer than 3 finite altitudes, z is used in that mode too.
    Series clearance = cand_z;
    if (altitude_mode == "absolute" && num::count_finite(cand_alt) >= 3)
        for (std::size_t k = 0; k < clearance.size(); ++k) clearance[k] = cand_alt[k] - heights[k];
    // Needed although both inputs were counted: a difference is finite only where altitude and
    // terrain are both known. Altitudes on candidates 0-2 and terrain on 3-5 would give none.
    if (num::count_finite(clearance) < 3) return end_with(terrain_note::too_few_clearance_samples);

    const double median_clearance = num::median(clearance);
    ref.terrain_precomputed_resolved = true;
    ref.terrain_precomputed_ground_altitude_m = py_round(ground_altitude, 3);
    ref.terrain_precomputed_median_clearance_m = py_round(median_clearance, 3);
    // Positive when the track sits higher above the ground than the target clearance, negative
    // when it sits lower. It is taken from the unrounded median, so it can differ in the last
    // digit from a subtraction of the stored figure.
    ref.terrain_precomputed_ground_offset_m = py_round(median_clearance - TERRAIN_TARGET_CLEARANCE_M, 3);
    ref.terrain_precomputed_lookup_note = std::string(terrain_note::ok);

    // With relative altitudes the terrain supplies the origin; in other modes the given origin is
    // handed back rounded, or nothing if it is not finite. This remains a suggestion, as the
    // origin-applied field is not set here.
    if (altitude_mode == "relative")
        ref.suggested_origin_altitude_m = py_round(ground_altitude, 3);
    else if (finite(origin_altitude_m))
        ref.suggested_origin_altitude_m = py_round(origin_altitude_m, 3);
    return ref;
}

}  // namespace zorvik
