#pragma once
// Terrain heights under the start of a replay, from the elevation service with a per-point disk
// cache, and the ground reference derived from them: the terrain height at the start, how far the
// ground samples sit above it, the offset that brings them to the target clearance, and the origin
// altitude to suggest to the player.
//
// Nothing here fails its caller: an unreadable cache file is a miss, a failed cache write only
// loses the caching, a failed request leaves its points unknown, and too little data ends with an
// unresolved record whose note says why.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/endpoints.hpp"
#include "core/http.hpp"
#include "core/table.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

// Where the heights of a lookup came from.
namespace terrain_source {
inline constexpr std::string_view cache = "cache";                // no point needed the service
inline constexpr std::string_view service = ELEVATION_SOURCE_LABEL;  // at least one request answered
inline constexpr std::string_view lookup_failed = "lookup-failed";  // points were missing, no answer
inline constexpr std::string_view invalid_input = "invalid-input";  // empty or unequal coordinate lists
}  // namespace terrain_source

struct TerrainHeights {
    std::vector<double> heights;  // one per point, NaN where unknown; empty for invalid input
    std::string source;           // one of terrain_source
};

// The terrain lookup the ground reference uses; the replay build gets one injected.
class TerrainHeightProvider {
public:
    virtual ~TerrainHeightProvider() = default;
    virtual TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                             std::span<const double> longitudes) = 0;
};

// Knows no heights and asks no one: for builds that must stay offline.
class OfflineTerrainProvider final : public TerrainHeightProvider {
public:
    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                     std::span<const double> longitudes) override;
};

// Latitude and longitude with a sign and 5 decimals, joined by "_", with "+" -> "p", "-" -> "m",
// "." -> "_": (48.1234567, -11.5) -> "p48_12346_m11_50000". Independent of the C locale.
std::string _terrain_cache_key(double latitude, double longitude);

// The cache folder inside a data folder.
std::filesystem::path elevation_cache_dir(const std::filesystem::path& app_dir);

// How long a service that could not be reached is left alone before it is asked again.
inline constexpr std::chrono::minutes TERRAIN_RETRY_AFTER_FAILURE{5};

// The elevation service behind an HTTP client, with the cache in front of it. After a request that
// got no answer (no connection, time-out) the service asks no more for TERRAIN_RETRY_AFTER_FAILURE:
// the lookups in between say "lookup-failed" at once. That memory lives in this object only and is
// never written to the cache.
class TerrainHeightService final : public TerrainHeightProvider {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TerrainHeightService(HttpClient& http, ElevationEndpoint endpoint, std::filesystem::path cache_dir,
                         Clock clock = std::chrono::steady_clock::now);

    std::filesystem::path _terrain_cache_path(double latitude, double longitude) const;
    // None when there is no file, it does not read as JSON, or its `elevation` is not a finite number.
    std::optional<double> _load_cached_terrain_height(double latitude, double longitude) const;
    // Creates the folder when needed and writes the file atomically; failures are ignored.
    void _store_cached_terrain_height(double latitude, double longitude, double height) const;

    // Cached points first, the rest in batches of the endpoint's size. A batch's answer is checked
    // whole (one number or null per point) before any of it is used or cached.
    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                     std::span<const double> longitudes) override;

private:
    HttpClient& http_;
    ElevationEndpoint endpoint_;
    std::filesystem::path cache_dir_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> unreachable_since_;
};

inline constexpr double TERRAIN_TARGET_CLEARANCE_M = 0.2;
inline constexpr std::size_t TERRAIN_CANDIDATE_LIMIT = 24;

// Why a ground reference stayed unresolved, or "ok".
namespace terrain_note {
inline constexpr std::string_view ok = "ok";
inline constexpr std::string_view no_replay = "no-replay";
inline constexpr std::string_view missing_columns = "missing-columns";
inline constexpr std::string_view too_few_gps = "too-few-gps";
inline constexpr std::string_view no_candidates = "no-candidates";
inline constexpr std::string_view too_few_terrain_samples = "too-few-terrain-samples";
inline constexpr std::string_view too_few_clearance_samples = "too-few-clearance-samples";
}  // namespace terrain_note

// The terrain figures of one replay build (`terrain_precomputed_*` and the suggested origin).
struct TerrainReference {
    bool terrain_precomputed_resolved = false;
    std::string terrain_precomputed_source;                      // set once a lookup was made
    std::optional<double> terrain_precomputed_ground_altitude_m;  // median terrain height, 3 decimals
    std::int64_t terrain_precomputed_sample_count = 0;           // candidates with a finite height
    std::int64_t terrain_precomputed_candidate_count = 0;
    std::optional<double> terrain_precomputed_median_clearance_m;  // 3 decimals
    std::optional<double> terrain_precomputed_ground_offset_m;     // median clearance - target, 3 decimals
    double terrain_precomputed_target_clearance_m = TERRAIN_TARGET_CLEARANCE_M;
    double terrain_precomputed_search_window_s = 120.0;  // 2 decimals
    bool terrain_precomputed_origin_applied = false;     // the builder decides
    std::string terrain_precomputed_lookup_note;
    std::optional<double> suggested_origin_altitude_m;  // only when resolved

    // The keys in their order; `suggested_origin_altitude_m` only when it has a value.
    nlohmann::ordered_json to_json() const;
    // Copies every terrain_precomputed_* figure into the replay metadata (not the suggestion).
    void copy_into(ReplayMeta& meta) const;
    bool operator==(const TerrainReference&) const = default;
};

// The ground reference of a full-rate replay table (`time_s`, `lat_deg`, `lon_deg`, `z_m`, and
// where present `altitude_m`, `speed_kmh`, `vario_ms`). Candidates are the GPS rows of the early
// window min(max(0.15 x duration, 45 s), 120 s) where the model most likely stood on the ground;
// at most 24 are looked up. `altitude_mode` is "absolute", "relative" or "unknown";
// `origin_altitude_m` may be NaN.
TerrainReference _precompute_replay_terrain_reference(const Table& replay, TerrainHeightProvider& terrain,
                                                      std::string_view altitude_mode, double origin_altitude_m);

}  // namespace zorvik
