/*
 * Turns recorded GPS tracks into the numbers and texts that a slippy map display needs, and
 * fetches single map tiles through a disk cache. Coordinates are stripped of non-finite values,
 * projected to fractional tile positions and widened by a margin; from these come the zoom, the
 * tile range and the padded track box. The tile range is turned back into degrees, and the crop
 * window then relates that area to image pixels. Zooming and panning both end in the same clamping
 * step, so a changed view is fitted to the full extent before it is returned. The geometry
 * functions keep no state; the cache object holds its client, endpoint and folder, and shares
 * tiles with other runs through the files on disk.
 */
#include "replay/map_tiles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/view/time_axis.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The latitude where the square Web Mercator map ends, atan(sinh(pi)) in degrees. At the poles the
// projection runs to infinity, so latitudes have to be cut here before they are projected.
constexpr double kMaxMercatorLat = 85.05112878;

bool finite(double v) { return std::isfinite(v); }

// Filters one coordinate list by itself, so positions in the result no longer match those of the
// other list. That is enough for minimum and maximum; code that needs real points uses
// finite_pairs.
std::vector<double> finite_values(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        if (finite(v)) out.push_back(v);
    return out;
}

// Index pairs where both coordinates are finite.
std::vector<std::pair<double, double>> finite_pairs(std::span<const double> latitudes,
                                                    std::span<const double> longitudes) {
    std::vector<std::pair<double, double>> out;
    // Lists of unequal length are read only as far as the shorter one, and the surplus values are
    // ignored.
    const std::size_t n = std::min(latitudes.size(), longitudes.size());
    for (std::size_t i = 0; i < n; ++i)
        if (finite(latitudes[i]) && finite(longitudes[i])) out.emplace_back(latitudes[i], longitudes[i]);
    return out;
}

double pow2(int zoom) { return std::ldexp(1.0, zoom); }

std::string decimal(std::int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars always has room and
    // its error code needs no check. The result has no locale grouping, which matters because it
    // also forms cache paths.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Rounds towards minus infinity, where a plain cast would round towards zero: -0.2 has to land in
// tile -1, not in tile 0.
std::int64_t floor_to_int(double v) { return static_cast<std::int64_t>(std::floor(v)); }

// One axis of the view clamping.
std::pair<double, double> sanitize_range(std::pair<double, double> range, double lo_limit, double hi_limit) {
    const double full = std::max(hi_limit - lo_limit, 1e-9);
    const double smallest = std::max(full * 0.01, 1e-6);
    // One broken edge discards the whole range and shows everything on this axis, since no centre
    // could be computed from it.
    if (!finite(range.first) || !finite(range.second)) return {lo_limit, hi_limit};
    const double lo = std::min(range.first, range.second);
    const double hi = std::max(range.first, range.second);
    const double width = std::clamp(hi - lo, smallest, full);
    const double centre = (lo + hi) / 2.0;
    if (width >= full * 0.999) return {lo_limit, hi_limit};
    // Keeps the centre where possible and otherwise slides the range inside the limits without
    // changing its width. With limits 10 .. 20, a range 19 .. 23 has width 4 and centre 21; the
    // start 19 is pulled back to 16, giving 16 .. 20.
    const double start = std::max(lo_limit, std::min(centre - width / 2.0, hi_limit - width));
    return {start, start + width};
}

}  // namespace

// --- tile arithmetic -------------------------------------------------------------------------

TileXY _deg2tile(double latitude, double longitude, int zoom) {
    const double lat = std::clamp(latitude, -kMaxMercatorLat, kMaxMercatorLat);
    // Exactly 180 degrees wraps to -180 and so falls on the left edge, x = 0, not on x = n.
    const double lon = floor_mod(longitude + 180.0, 360.0) - 180.0;
    const double n = pow2(zoom);
    const double phi = lat * kPi / 180.0;
    TileXY t;
    t.x = (lon + 180.0) / 360.0 * n;
    // Rows count from the north edge downwards, so a larger latitude gives a smaller y. At zoom 1,
    // latitude 0 and longitude 0 give x = 1 and y = 1, the middle of the 2 x 2 grid.
    t.y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0 * n;
    return t;
}

double _tile2lon(double x, int zoom) { return x / pow2(zoom) * 360.0 - 180.0; }

double _tile2lat(double y, int zoom) {
    // Inverse of the row formula in _deg2tile: the middle row edge gives n = 0 and latitude 0,
    // while y = 0 gives n = pi and the northern map limit.
    const double n = kPi - 2.0 * kPi * y / pow2(zoom);
    return std::atan(std::sinh(n)) * 180.0 / kPi;
}

// --- zoom ------------------------------------------------------------------------------------

int _auto_replay_map_zoom(std::span<const double> latitudes, std::span<const double> longitudes) {
    const std::vector<double> lats = finite_values(latitudes);
    const std::vector<double> lons = finite_values(longitudes);
    if (lats.size() < 2 || lons.size() < 2) return REPLAY_MAP_DEFAULT_ZOOM;
    const auto [lat_lo, lat_hi] = std::minmax_element(lats.begin(), lats.end());
    const auto [lon_lo, lon_hi] = std::minmax_element(lons.begin(), lons.end());
    // The lower bound gives a track that hardly moves a box with some area, so the tile count
    // below is still meaningful.
    const double pad_lat = std::max((*lat_hi - *lat_lo) * 0.18, 0.0005);
    const double pad_lon = std::max((*lon_hi - *lon_lo) * 0.18, 0.0005);
    const double south = *lat_lo - pad_lat, north = *lat_hi + pad_lat;
    const double west = *lon_lo - pad_lon, east = *lon_hi + pad_lon;
    // Goes from fine to coarse, so the first level that fits is the most detailed one. Each step
    // down halves the tile coordinates.
    for (int zoom = 18; zoom >= 12; --zoom) {
        const TileXY sw = _deg2tile(south, west, zoom);
        const TileXY ne = _deg2tile(north, east, zoom);
        // Both end tiles count, hence the + 1: columns 100 and 103 make 4. The absolute value is
        // needed because the southern edge has the larger row number.
        const std::int64_t nx = std::llabs(floor_to_int(sw.x) - floor_to_int(ne.x)) + 1;
        const std::int64_t ny = std::llabs(floor_to_int(sw.y) - floor_to_int(ne.y)) + 1;
        // The product limits more than the two sides do: 6 x 4 = 24 tiles pass, 6 x 5 = 30 do not.
        if (nx <= 6 && ny <= 6 && nx * ny <= 24) return zoom;
    }
    // Returned even though the box is over the tile limits at this level too; osm_tile_range
    // applies its own limit later and may throw.
    return 12;
}

int _get_replay_map_zoom_value(std::string_view choice, std::span<const double> latitudes,
                               std::span<const double> longitudes) {
    // A sign, a blank or an empty text is not a digit string, so "-5" leads to the automatic zoom
    // rather than to the lowest level.
    const bool digits =
        !choice.empty() && std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return _auto_replay_map_zoom(latitudes, longitudes);
    long long level = 0;
    const auto res = std::from_chars(choice.data(), choice.data() + choice.size(), level);
    // On overflow from_chars leaves `level` at 0, which would clamp to the lowest zoom. A number
    // that large means the top level, just as "25" becomes 19.
    if (res.ec == std::errc::result_out_of_range) return REPLAY_MAP_MAX_ZOOM;
    return static_cast<int>(std::clamp<long long>(level, REPLAY_MAP_MIN_ZOOM, REPLAY_MAP_MAX_ZOOM));
}

std::vector<std::string> replay_map_zoom_choices() {
    std::vector<std::string> out;
    for (int z = REPLAY_MAP_CHOICE_MIN_ZOOM; z <= REPLAY_MAP_CHOICE_MAX_ZOOM; ++z) out.push_back(decimal(z));
    return out;
}

// --- background geometry ---------------------------------------------------------------------

std::optional<MapExtent> replay_map_data_extent(std::span<const double> latitudes, std::span<const double> longitudes) {
    const std::vector<double> lats = finite_values(latitudes);
    const std::vector<double> lons = finite_values(longitudes);
    // minmax_element returns the end iterator for an empty list, and that must not be dereferenced
    // below.
    if (lats.empty() || lons.empty()) return std::nullopt;
    const auto [lat_lo, lat_hi] = std::minmax_element(lats.begin(), lats.end());
    const auto [lon_lo, lon_hi] = std::minmax_element(lons.begin(), lons.end());
    // A latitude span of 0.01 degrees is padded by 0.0012; a span of 0.002 would get only 0.00024,
    // so the minimum of 0.00035 applies.
    const double pad_lat = std::max((*lat_hi - *lat_lo) * 0.12, 0.00035);
    const double pad_lon = std::max((*lon_hi - *lon_lo) * 0.12, 0.00035);
    return MapExtent{*lon_lo - pad_lon, *lon_hi + pad_lon, *lat_lo - pad_lat, *lat_hi + pad_lat};
}

MapExtent TileRange::extent() const {
    // The last column and row are included, so the east and south edges are the near edges of the
    // tiles after them. Columns are not wrapped here, which keeps east greater than west even when
    // the range runs over the date line side of the grid.
    return MapExtent{_tile2lon(static_cast<double>(x0), zoom), _tile2lon(static_cast<double>(x1 + 1), zoom),
                     _tile2lat(static_cast<double>(y1 + 1), zoom), _tile2lat(static_cast<double>(y0), zoom)};
}

TileRange osm_tile_range(std::span<const double> latitudes, std::span<const double> longitudes, int zoom) {
    // Unlike the zoom choice, this needs true pairs: a latitude whose longitude is missing must
    // not widen the range.
    const auto points = finite_pairs(latitudes, longitudes);
    if (points.empty()) throw ZorvikError(tr_text("replay_map_requires_gps"));
    // Starting from infinities lets the first point set all four bounds. The list is not empty
    // here, so they are finite after the loop.
    double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
    double min_y = min_x, max_y = -min_x;
    for (const auto& [lat, lon] : points) {
        const TileXY t = _deg2tile(lat, lon, zoom);
        min_x = std::min(min_x, t.x);
        max_x = std::max(max_x, t.x);
        min_y = std::min(min_y, t.y);
        max_y = std::max(max_y, t.y);
    }
    TileRange range;
    range.zoom = zoom;
    // The spare part of a tile pulls in the neighbour when a point lies close to a tile edge.
    // Positions 100.2 .. 101.5 become 99.85 .. 101.85, so columns 99 .. 101 are taken. x0 can turn
    // negative at the left edge of the grid; OsmTileCache::tile_path wraps it later.
    range.x0 = floor_to_int(min_x - 0.35);
    range.x1 = floor_to_int(max_x + 0.35);
    range.y0 = floor_to_int(min_y - 0.35);
    range.y1 = floor_to_int(max_y + 0.35);
    const std::int64_t nx = range.columns(), ny = range.rows();
    if (nx <= 0 || ny <= 0 || nx * ny > OSM_MAX_COMPOSITE_TILES)
        throw ZorvikError(std::string(MAP_TOO_MANY_TILES_TEXT));
    return range;
}

std::optional<CropWindow> map_crop_window(int width, int height, const MapExtent& full, const MapExtent& requested) {
    // NaN has to be stopped before the pixel arithmetic, because it passes through clamp and
    // converting it to int is undefined.
    for (double v : {full.west, full.east, full.south, full.north, requested.west, requested.east, requested.south,
                     requested.north})
        if (!finite(v)) return std::nullopt;
    if (width < 2 || height < 2) return std::nullopt;
    const double full_w = full.east - full.west;
    const double full_h = full.north - full.south;
    if (!(full_w > 0.0) || !(full_h > 0.0)) return std::nullopt;
    CropWindow crop;
    crop.extent.west = std::max(requested.west, full.west);
    crop.extent.east = std::min(requested.east, full.east);
    crop.extent.south = std::max(requested.south, full.south);
    crop.extent.north = std::min(requested.north, full.north);
    if (!(crop.extent.east > crop.extent.west) || !(crop.extent.north > crop.extent.south)) return std::nullopt;
    // Converting a double beyond the range of int is undefined, so the value is limited first; the
    // real image bounds are applied further down.
    const auto px = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    // The start is rounded down and the end up, so partly covered pixels stay in. For a 1000 pixel
    // wide image of 10 .. 20 degrees, a request of 12.3456 .. 15 gives x0 = 234 and x1 = 500.
    crop.x0 = px(std::floor((crop.extent.west - full.west) / full_w * width));
    crop.x1 = px(std::ceil((crop.extent.east - full.west) / full_w * width));
    // Image row 0 lies at the north edge, so rows are measured downwards from full.north and the
    // northern edge of the crop gives the first row.
    crop.y0 = px(std::floor((full.north - crop.extent.north) / full_h * height));
    crop.y1 = px(std::ceil((full.north - crop.extent.south) / full_h * height));
    // The start must be clamped before the end, whose lower bound depends on it. Stopping at width
    // - 2 leaves room for two pixels: x0 = 999 of 1000 becomes 998, and x1 is then 1000. The size
    // check at the top keeps these bounds in order.
    crop.x0 = std::clamp(crop.x0, 0, width - 2);
    crop.x1 = std::clamp(crop.x1, crop.x0 + 2, width);
    crop.y0 = std::clamp(crop.y0, 0, height - 2);
    crop.y1 = std::clamp(crop.y1, crop.y0 + 2, height);
    return crop;
}

// --- the shown view --------------------------------------------------------------------------

MapView _sanitize_replay_map_view_limits(const MapView& view, const MapExtent& full) {
    return MapView{sanitize_range(view.xlim, full.west, full.east), sanitize_range(view.ylim, full.south, full.north)};
}

MapView zoom_map_view(const MapView& view, double centre_lon, double centre_lat, bool wheel_up, const MapExtent& full) {
    // The factors are reciprocal, so one step out undoes one step in around the same position, as
    // long as the clamping did not step in.
    const double factor = wheel_up ? 0.8 : 1.25;
    // Scales the distance of each edge from the centre, so the map position under the centre keeps
    // its relative place. A view 10 .. 20 zoomed in around 12 becomes 10.4 .. 18.4, with 12 still
    // a fifth of the way across.
    const auto scale = [factor](double edge, double centre) { return centre + (edge - centre) * factor; };
    const MapView zoomed{{scale(view.xlim.first, centre_lon), scale(view.xlim.second, centre_lon)},
                         {scale(view.ylim.first, centre_lat), scale(view.ylim.second, centre_lat)}};
    return _sanitize_replay_map_view_limits(zoomed, full);
}

MapView pan_map_view(const MapView& view, double dlon, double dlat, const MapExtent& full) {
    // Both edges move by the same amount, so the width stays the same; at the border the clamping
    // slides the view back instead of shrinking it.
    const MapView moved{{view.xlim.first + dlon, view.xlim.second + dlon},
                        {view.ylim.first + dlat, view.ylim.second + dlat}};
    return _sanitize_replay_map_view_limits(moved, full);
}

// --- value box -------------------------------------------------------------------------------

std::string _format_replay_metric(double value, std::string_view suffix) {
    if (!finite(value)) return tr_text("replay_metric_na");
    return format_fixed(value, 1) + std::string(suffix);
}

std::string _format_replay_metric(const Column& column, std::size_t row, std::string_view suffix) {
    // The row is checked first, so is_missing is not asked about a row beyond the column. The
    // branches below dereference the cell's value and rely on this check.
    if (row >= column.size() || column.is_missing(row)) return tr_text("replay_metric_na");
    switch (column.kind()) {
        // Whole numbers are written from the integer itself, without passing through double, so
        // they get no decimal and lose no digits.
        case ColumnKind::Int64: return decimal(*column.int_at(row)) + std::string(suffix);
        case ColumnKind::Text: return std::string(*column.text_at(row)) + std::string(suffix);
        default: return _format_replay_metric(column.number_at(row), suffix);
    }
}

std::vector<std::string> replay_map_value_lines(const Table& replay_df, std::size_t row,
                                                std::string_view altitude_mode) {
    const auto metric = [&](std::string_view name, std::string_view suffix) {
        const auto index = replay_df.find(name);
        if (!index) return tr_text("replay_metric_na");
        return _format_replay_metric(replay_df.column(*index), row, suffix);
    };
    // Yields a plain number for the time line, with NaN standing for a missing column or a row
    // past the end.
    const auto number = [&](std::string_view name, std::size_t r) {
        const auto index = replay_df.find(name);
        return index && r < replay_df.num_rows() ? replay_df.column(*index).number_at(r)
                                                 : std::numeric_limits<double>::quiet_NaN();
    };
    const auto line = [](std::string_view key, const std::string& value) { return tr_text(key) + ": " + value; };

    const std::size_t rows = replay_df.num_rows();
    // rows is unsigned, so rows - 1 would wrap to a huge index for an empty table.
    const double last_time =
        rows > 0 ? number(replay_cols::time_s, rows - 1) : std::numeric_limits<double>::quiet_NaN();
    const std::string mode = altitude_mode.empty() ? std::string("unknown") : std::string(altitude_mode);
    // The altitude mode is appended after the metric is formatted, so it appears in brackets even
    // when the altitude itself is missing.
    return {
        line("replay_status_time", _format_auto_time_seconds(number(replay_cols::time_s, row), last_time)),
        line("replay_status_speed", metric(replay_cols::speed_kmh, " km/h")),
        line("replay_status_altitude", metric(replay_cols::altitude_m, " m") + " (" + mode + ")"),
        line("replay_status_course", metric(replay_cols::yaw_deg, "°")),
        line("replay_status_gps", metric(replay_cols::lat_deg, "") + ", " + metric(replay_cols::lon_deg, "")),
    };
}

ReplayMapMetaInfo replay_map_meta_info(const nlohmann::ordered_json& replay_meta) {
    ReplayMapMetaInfo info;
    if (!replay_meta.is_object()) return info;
    // The type is tested before get, which throws for a value that is not a string. A key that is
    // absent or of another type leaves the field's default.
    if (const auto it = replay_meta.find("source_key"); it != replay_meta.end() && it->is_string())
        info.source_key = it->get<std::string>();
    if (const auto it = replay_meta.find("altitude_mode"); it != replay_meta.end() && it->is_string())
        info.altitude_mode = it->get<std::string>();
    return info;
}

TrackPoints replay_track_points(const Table& replay_df) {
    TrackPoints out;
    const auto lat_index = replay_df.find(replay_cols::lat_deg);
    const auto lon_index = replay_df.find(replay_cols::lon_deg);
    if (!lat_index || !lon_index) return out;
    const Column& lat = replay_df.column(*lat_index);
    const Column& lon = replay_df.column(*lon_index);
    for (std::size_t r = 0; r < replay_df.num_rows(); ++r) {
        const double a = lat.number_at(r), b = lon.number_at(r);
        if (!finite(a) || !finite(b)) continue;
        // The table row is kept beside each point because skipped rows shift the positions: if row
        // 0 has no fix, the first point belongs to row 1. The three lists must grow together.
        out.rows.push_back(r);
        out.latitudes.push_back(a);
        out.longitudes.push_back(b);
    }
    return out;
}

// --- tile cache ------------------------------------------------------------------------------

OsmTileCache::OsmTileCache(std::shared_ptr<HttpClient> http, MapTileEndpoint endpoint, fs::path cache_dir)
    : http_(std::move(http)), endpoint_(std::move(endpoint)), cache_dir_(std::move(cache_dir)) {}

std::optional<fs::path> OsmTileCache::tile_path(int zoom, std::int64_t x, std::int64_t y) const {
    // Bounds the shift below, and _fetch_osm_tile relies on it too when it repeats the shift for
    // the URL.
    if (zoom < 0 || zoom > 30) return std::nullopt;
    const std::int64_t n = std::int64_t{1} << zoom;
    // Rows do not wrap as columns do, since the map has an end in the north and the south.
    if (y < 0 || y >= n) return std::nullopt;
    // The remainder keeps the sign of x in C++, so it is shifted to positive and reduced again.
    // With n = 8, column -1 becomes 7 and column 8 becomes 0.
    const std::int64_t column = ((x % n) + n) % n;
    return cache_dir_ / decimal(zoom) / decimal(column) / (decimal(y) + ".png");
}

TileFetch OsmTileCache::_fetch_osm_tile(int zoom, std::int64_t x, std::int64_t y, const TileDecoder& decode,
                                        bool use_network, std::string_view offline_error, std::stop_token stop) {
    TileFetch out;
    try {
        const auto path = tile_path(zoom, x, y);
        if (!path) {
            out.error = std::string(MAP_TILE_OUT_OF_RANGE_TEXT);
            return out;
        }
        // The error code overload turns a file system failure into a cache miss instead of an
        // exception.
        std::error_code ec;
        if (fs::is_regular_file(*path, ec)) {
            try {
                // An empty result from the decoder means success, hence the negation. A message is
                // dropped here, and the fetch goes on as if the file did not exist.
                if (!decode(read_file_bytes(*path))) {
                    out.decoded = true;
                    out.from_cache = true;
                    return out;
                }
            } catch (const std::exception&) {
                // An unreadable cache file is a miss.
            }
        }
        // Reached after any cache miss, including a cached file that did not decode.
        if (!use_network) {
            out.error = offline_error.empty() ? std::string("tile server not reachable") : std::string(offline_error);
            out.unreachable = true;
            return out;
        }
        const std::int64_t n = std::int64_t{1} << zoom;
        // The same wrapping as in tile_path, so the requested tile and the cache file name the
        // same column.
        const std::int64_t column = ((x % n) + n) % n;
        const HttpResult answer =
            http_->get_or_stop(endpoint_.tile_url(zoom, column, y), endpoint_.user_agent, endpoint_.timeout, stop);
        if (!answer.ok()) {
            out.error = answer.error.empty() ? std::string("HTTP request failed") : answer.error;
            out.unreachable = answer.unreachable;
            return out;
        }
        // Decoding comes before the write, so an error page sent with a successful status does not
        // end up in the cache.
        if (const auto why = decode(answer.body)) {
            out.error = *why;
            return out;
        }
        out.decoded = true;
        // Only a tile that decoded is kept; losing the cache write only loses the caching.
        fs::create_directories(path->parent_path(), ec);
        // Needs its own handler: if a failed write reached the outer one, the tile that was just
        // decoded would be reported as failed. A folder that could not be created also shows up
        // here, as its error code is not checked.
        try {
            write_file_atomic(*path, answer.body);
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        // An exception may arrive after the flag was set, so it is reset to keep the result
        // consistent with the error text.
        out.decoded = false;
        out.error = e.what();
    }
    return out;
}

fs::path map_tile_cache_dir(const fs::path& app_dir) { return app_dir / MAP_TILE_CACHE_DIR_NAME; }

std::shared_ptr<OsmTileCache> public_osm_tile_cache(const fs::path& app_dir) {
    // Every call builds a new client and cache object; objects made for the same data folder share
    // only the files in it.
    return std::make_shared<OsmTileCache>(std::make_shared<CurlHttpClient>(), public_map_tile_endpoint(),
                                          map_tile_cache_dir(app_dir));
}

}  // namespace zorvik
