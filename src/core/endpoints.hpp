#pragma once
// The outside services the program talks to, as data. The launcher builds the endpoint records from
// the constants below and injects them; tests point them at a local server instead.

#include <charconv>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik {

// --- terrain heights -------------------------------------------------------------------------

inline constexpr std::string_view ELEVATION_API_BASE_URL = "https://api.open-meteo.com";
inline constexpr std::string_view ELEVATION_API_PATH = "/v1/elevation";
inline constexpr std::string_view ELEVATION_USER_AGENT = "CSVZorvikFlightReplay/1.1 (+desktop app terrain lookup)";
// The label a lookup answered by the service reports, and the one written into each cache file.
inline constexpr std::string_view ELEVATION_SOURCE_LABEL = "open-meteo-elevation";
// Folder of the per-point height cache inside the data folder.
inline constexpr std::string_view ELEVATION_CACHE_DIR_NAME = "elevation_cache";
inline constexpr std::chrono::milliseconds ELEVATION_TIMEOUT{10'000};
inline constexpr std::size_t ELEVATION_BATCH_SIZE = 100;

struct ElevationEndpoint {
    std::string base_url;  // scheme, host and port, without a trailing "/"
    std::string path{ELEVATION_API_PATH};
    std::string latitude_key = "latitude";
    std::string longitude_key = "longitude";
    std::string user_agent{ELEVATION_USER_AGENT};
    std::chrono::milliseconds timeout = ELEVATION_TIMEOUT;
    std::size_t batch_size = ELEVATION_BATCH_SIZE;

    std::string url() const { return base_url + path; }
};

// The endpoint of the public service, for the launcher.
inline ElevationEndpoint public_elevation_endpoint() {
    ElevationEndpoint endpoint;
    endpoint.base_url = std::string(ELEVATION_API_BASE_URL);
    return endpoint;
}

// --- map tiles -------------------------------------------------------------------------------

inline constexpr std::string_view OSM_TILE_BASE_URL = "https://tile.openstreetmap.org";
// Zoom, column and row as decimal numbers.
inline constexpr std::string_view OSM_TILE_URL_TEMPLATE = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view OSM_USER_AGENT = "CSVZorvikFlightReplay/1.1 (+desktop app map view)";
// Folder of the tile cache inside the data folder.
inline constexpr std::string_view MAP_TILE_CACHE_DIR_NAME = "map_tiles";
inline constexpr std::chrono::milliseconds OSM_TILE_TIMEOUT{8'000};

struct MapTileEndpoint {
    std::string base_url;  // scheme, host and port, without a trailing "/"
    std::string user_agent{OSM_USER_AGENT};
    std::chrono::milliseconds timeout = OSM_TILE_TIMEOUT;

    // base_url + "/{z}/{x}/{y}.png"
    std::string tile_url(int zoom, long long x, long long y) const {
        return base_url + "/" + decimal(zoom) + "/" + decimal(x) + "/" + decimal(y) + ".png";
    }

private:
    static std::string decimal(long long v) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, res.ptr);
    }
};

// The endpoint of the public tile server, for the launcher.
inline MapTileEndpoint public_map_tile_endpoint() {
    MapTileEndpoint endpoint;
    endpoint.base_url = std::string(OSM_TILE_BASE_URL);
    return endpoint;
}

}  // namespace zorvik
