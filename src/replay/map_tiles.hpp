#pragma once
// The replay map without widgets: OpenStreetMap tile arithmetic (Web Mercator, 256-pixel tiles),
// the zoom choice, the tile range of a background, the crop window, the clamping of the shown view,
// the texts of the value box, and the disk tile cache in front of the tile server.
//
// Image decoding is not done here: the cache asks a decoder that the caller passes (the map widget
// decodes with Qt), so only bytes that decode are ever kept.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/endpoints.hpp"
#include "core/http.hpp"
#include "core/table.hpp"

namespace zorvik {

inline constexpr int OSM_TILE_SIZE = 256;
// A background never stitches more tiles than this.
inline constexpr int OSM_MAX_COMPOSITE_TILES = 36;
inline constexpr int REPLAY_MAP_DEFAULT_ZOOM = 15;
inline constexpr int REPLAY_MAP_MIN_ZOOM = 3;
inline constexpr int REPLAY_MAP_MAX_ZOOM = 19;
// The zoom levels the zoom choice offers besides the automatic one.
inline constexpr int REPLAY_MAP_CHOICE_MIN_ZOOM = 13;
inline constexpr int REPLAY_MAP_CHOICE_MAX_ZOOM = 18;

// Fixed German failure texts of the background.
inline constexpr std::string_view MAP_TOO_MANY_TILES_TEXT = "Zu viele Kartenteile für diese Ansicht";
inline constexpr std::string_view MAP_TILE_OUT_OF_RANGE_TEXT = "Tile außerhalb des gültigen Bereichs";

// A map area in degrees: longitude west .. east, latitude south .. north.
struct MapExtent {
    double west = 0.0;
    double east = 0.0;
    double south = 0.0;
    double north = 0.0;

    double width() const { return east - west; }
    double height() const { return north - south; }
    bool operator==(const MapExtent&) const = default;
};

// A shown range of longitude (x) and latitude (y), each ordered.
struct MapView {
    std::pair<double, double> xlim;
    std::pair<double, double> ylim;
    bool operator==(const MapView&) const = default;
};

// --- tile arithmetic -------------------------------------------------------------------------

struct TileXY {
    double x = 0.0;
    double y = 0.0;
};

// Fractional tile coordinates; the latitude is clamped to +-85.05112878, the longitude wrapped
// into -180 .. 180.
TileXY _deg2tile(double latitude, double longitude, int zoom);
// Longitude of a tile column's west edge; latitude of a tile row's north edge.
double _tile2lon(double x, int zoom);
double _tile2lat(double y, int zoom);

// --- zoom ------------------------------------------------------------------------------------

// The largest zoom from 18 down to 12 at which the track's box, padded by 18 % (at least 0.0005
// degrees), spans at most 6 x 6 and at most 24 tiles; 12 when none does; 15 with fewer than two
// latitudes or longitudes. Non-finite values are dropped.
int _auto_replay_map_zoom(std::span<const double> latitudes, std::span<const double> longitudes);

// The zoom choice's text: digits only give that level clamped to 3 .. 19; anything else (the
// automatic text) the automatic zoom.
int _get_replay_map_zoom_value(std::string_view choice, std::span<const double> latitudes,
                               std::span<const double> longitudes);

// The texts the zoom choice offers after the automatic one: "13" .. "18".
std::vector<std::string> replay_map_zoom_choices();

// --- background geometry ---------------------------------------------------------------------

// The track's box padded on every side by 12 % of its span, at least 0.00035 degrees; none
// without a finite latitude and longitude.
std::optional<MapExtent> replay_map_data_extent(std::span<const double> latitudes, std::span<const double> longitudes);

// The tiles of one background: columns x0 .. x1 (not yet wrapped) and rows y0 .. y1.
struct TileRange {
    int zoom = 0;
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;

    std::int64_t columns() const { return x1 - x0 + 1; }
    std::int64_t rows() const { return y1 - y0 + 1; }
    // West edge of x0 .. west edge of x1 + 1, north edge of y0 .. north edge of y1 + 1.
    MapExtent extent() const;
};

// The tiles that cover the points with 0.35 of a tile to spare. Throws ZorvikError with the text
// of replay_map_requires_gps without a finite point pair, and with MAP_TOO_MANY_TILES_TEXT beyond
// 36 tiles.
TileRange osm_tile_range(std::span<const double> latitudes, std::span<const double> longitudes, int zoom);

// Pixel window of an image of `width` x `height` pixels covering `full` that shows `requested`
// (rows taken as linear in latitude), at least 2 x 2 pixels.
struct CropWindow {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // end exclusive
    MapExtent extent;                    // the requested extent clamped into the full one
};

// None when the image comes back unchanged: an extent that is not finite, a clamped request that
// is empty, an image smaller than 2 x 2, or a full extent without width or height.
std::optional<CropWindow> map_crop_window(int width, int height, const MapExtent& full, const MapExtent& requested);

// --- the shown view --------------------------------------------------------------------------

// Each range ordered and kept between 1 % (at least 1e-6 degrees) and all of the full extent's
// size, and shifted inside it; a range of at least 99.9 % of the full size becomes all of it.
MapView _sanitize_replay_map_view_limits(const MapView& view, const MapExtent& full);

// The view zoomed around a map position: 0.8 for the wheel turned up (in), 1.25 otherwise.
MapView zoom_map_view(const MapView& view, double centre_lon, double centre_lat, bool wheel_up, const MapExtent& full);

// The view shifted by (dlon, dlat), then clamped.
MapView pan_map_view(const MapView& view, double dlon, double dlat, const MapExtent& full);

// --- value box -------------------------------------------------------------------------------

// One value of the value box: the text of replay_metric_na when missing or not finite; a
// whole-number value of an Int64 column as its digits; any other number with one decimal; the
// suffix after it.
std::string _format_replay_metric(const Column& column, std::size_t row, std::string_view suffix = {});
std::string _format_replay_metric(double value, std::string_view suffix = {});

// The five lines of the value box of one replay row (time, speed, altitude with the altitude mode,
// heading, GPS), in the current language. A column the table lacks counts as missing.
std::vector<std::string> replay_map_value_lines(const Table& replay_df, std::size_t row,
                                                std::string_view altitude_mode);

// `source_key` and `altitude_mode` ("unknown" when absent) of a replay metadata record.
struct ReplayMapMetaInfo {
    std::string source_key;
    std::string altitude_mode = "unknown";
};
ReplayMapMetaInfo replay_map_meta_info(const nlohmann::ordered_json& replay_meta);

// Rows with a finite `lat_deg` and `lon_deg`, as parallel lists (empty without the columns).
struct TrackPoints {
    std::vector<std::size_t> rows;
    std::vector<double> latitudes;
    std::vector<double> longitudes;
};
TrackPoints replay_track_points(const Table& replay_df);

// --- tile cache ------------------------------------------------------------------------------

// Decodes tile bytes; returns none when they decode, else the decoder's message.
using TileDecoder = std::function<std::optional<std::string>(std::string_view bytes)>;

// What one tile fetch ended with. `decoded` is true when the decoder accepted bytes from the
// cache or the server; otherwise `error` says why the tile could not be had.
struct TileFetch {
    bool decoded = false;
    bool from_cache = false;
    std::string error;
    // The tile server could not be reached (address, connection or time-out).
    bool unreachable = false;
};

// Tiles from the disk cache ("{zoom}/{column}/{row}.png" in the cache folder, the column wrapped
// into the tile grid), else from the tile server. Only answers that decode are written to the
// cache, atomically; a cached file that does not decode is fetched again and replaced. A cache
// that cannot be written only loses the caching. Safe to call from a worker thread as long as the
// HTTP client is.
class OsmTileCache {
public:
    OsmTileCache(std::shared_ptr<HttpClient> http, MapTileEndpoint endpoint, std::filesystem::path cache_dir);

    const std::filesystem::path& cache_dir() const { return cache_dir_; }
    const MapTileEndpoint& endpoint() const { return endpoint_; }

    // The cache file of a tile, the column wrapped; none for a row outside the grid.
    std::optional<std::filesystem::path> tile_path(int zoom, std::int64_t x, std::int64_t y) const;

    // One tile; never throws. A row outside the grid fails with MAP_TILE_OUT_OF_RANGE_TEXT.
    // Without `use_network` only the cache is asked; a miss fails with `offline_error`. A request
    // is given up once `stop` is requested.
    TileFetch _fetch_osm_tile(int zoom, std::int64_t x, std::int64_t y, const TileDecoder& decode,
                              bool use_network = true, std::string_view offline_error = {}, std::stop_token stop = {});

private:
    std::shared_ptr<HttpClient> http_;
    MapTileEndpoint endpoint_;
    std::filesystem::path cache_dir_;
};

// The cache folder inside a data folder.
std::filesystem::path map_tile_cache_dir(const std::filesystem::path& app_dir);

// The public tile server behind a libcurl client, with its cache in the data folder.
std::shared_ptr<OsmTileCache> public_osm_tile_cache(const std::filesystem::path& app_dir);

}  // namespace zorvik
