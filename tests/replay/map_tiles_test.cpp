/*
 * Checks the map background of the replay: tile arithmetic, the choice of zoom and tile range,
 * cropping and moving the view, the value box, and the tile cache. A track's coordinates lead to a
 * zoom level and a range of tiles; the cache then supplies a tile from disk or from the server and
 * hands its bytes to a decoder supplied by the caller. The arithmetic tests need no files or
 * network. The cache tests use a local HTTP server and a temporary folder, and count requests to
 * tell a cached tile from a fetched one.
 */
#include "replay/map_tiles.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "replay/replay_records.hpp"
#include "support/local_http_server.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::TempDir;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The start of every PNG file; the stand-in decoder accepts exactly what starts with it.
const std::string kPngMagic = std::string("\x89PNG\r\n\x1a\n", 8);
const std::string kTileBytes = kPngMagic + "tile-body";

// Follows the decoder contract of the cache: no value means success, a text is the error that the
// fetch reports. Input shorter than the signature is handled too, because substr then returns what
// there is and the comparison fails.
std::optional<std::string> fake_decode(std::string_view bytes) {
    if (bytes.substr(0, kPngMagic.size()) == kPngMagic) return std::nullopt;
    return std::string("not an image");
}

// A square track of `span` degrees from 48 N, 11 E.
std::vector<double> lats_of(double span) { return {48.0, 48.0 + span / 2.0, 48.0 + span}; }
std::vector<double> lons_of(double span) { return {11.0, 11.0 + span / 2.0, 11.0 + span}; }

// The expected texts in these tests are English, so the language is set before each test and put
// back to German afterwards for the other suites.
class MapTilesTest : public ::testing::Test {
protected:
    void SetUp() override { set_current_language("en"); }
    void TearDown() override { set_current_language("de"); }
};

TEST_F(MapTilesTest, TileArithmeticMatchesTheTileScheme) {
    // x is (lon + 180) / 360 * 2^zoom: 191.6 / 360 * 1024 = 544.9956 for longitude 11.6 at zoom
    // 10. The whole part is the tile and the fraction the place inside it. At the southern limit y
    // is 8.0 for zoom 3, one past the last row, so a caller has to expect that value.
    struct Case {
        double lat, lon;
        int zoom;
        double x, y;
    };
    const Case cases[] = {
        {0.0, 0.0, 1, 1.0, 1.0},
        {48.1, 11.6, 10, 544.9955555555555, 355.5316533396865},
        {48.1372, 11.5756, 16, 34875.273671111114, 22743.8817961776},
        {48.1, 191.6, 10, 32.99555555555562, 355.5316533396865},  // longitude wraps to -168.4
        {89.0, -180.0, 2, 0.0, 0.0},                              // latitude clamped to the grid's top
        {-89.0, 0.0, 3, 4.0, 8.0},
    };
    for (const Case& c : cases) {
        const TileXY t = _deg2tile(c.lat, c.lon, c.zoom);
        EXPECT_NEAR(t.x, c.x, 1e-7) << c.lat << "," << c.lon;
        EXPECT_NEAR(t.y, c.y, 1e-7) << c.lat << "," << c.lon;
    }
    // A column number gives the western edge of its tile and a row number the northern one: 545 /
    // 1024 * 360 - 180 = 11.6015625.
    EXPECT_DOUBLE_EQ(_tile2lon(545, 10), 11.6015625);
    EXPECT_DOUBLE_EQ(_tile2lon(0, 7), -180.0);
    EXPECT_NEAR(_tile2lat(0, 0), 85.0511287798066, 1e-12);
    EXPECT_NEAR(_tile2lat(1, 1), 0.0, 1e-12);
    // Row edges and tile coordinates are inverse to each other.
    for (double lat : {-60.0, -1.5, 0.25, 47.9, 70.0})
        EXPECT_NEAR(_tile2lat(_deg2tile(lat, 0.0, 14).y, 14), lat, 1e-9);
}

TEST_F(MapTilesTest, AutomaticZoomKeepsTheBackgroundSmall) {
    EXPECT_EQ(_auto_replay_map_zoom(lats_of(0.01), lons_of(0.01)), 16);  // 17 would need 6 x 8 tiles
    EXPECT_EQ(_auto_replay_map_zoom(lats_of(0.0001), lons_of(0.0001)), 18);
    // The automatic zoom is no promise that the background is accepted: osm_tile_range refuses
    // this same track at zoom 12, as a later test shows.
    EXPECT_EQ(_auto_replay_map_zoom(lats_of(0.5), lons_of(0.5)), 12);
    // Fewer than two usable values of either coordinate.
    EXPECT_EQ(_auto_replay_map_zoom(std::vector<double>{48.0}, std::vector<double>{11.0, 11.1}), 15);
    // The missing latitude leaves one usable value, too few for a span, so the default of 15
    // applies.
    EXPECT_EQ(_auto_replay_map_zoom(std::vector<double>{48.0, NaN}, std::vector<double>{11.0, 11.1}), 15);
    EXPECT_EQ(_auto_replay_map_zoom(std::vector<double>{}, std::vector<double>{}), 15);
    // Missing values are dropped, not read as zero.
    EXPECT_EQ(_auto_replay_map_zoom(std::vector<double>{48.0, NaN, 48.0001}, std::vector<double>{11.0, NaN, 11.0001}), 18);
}

TEST_F(MapTilesTest, ZoomChoiceTakesDigitsOnlyAndClampsThem) {
    const auto lats = lats_of(0.01), lons = lons_of(0.01);
    // Text made of digits is clamped to 3 to 19, even when it is too long for an integer. A sign,
    // a blank or a decimal point makes it no number, and the automatic zoom is used, which is 16
    // for this track.
    const std::pair<std::string, int> cases[] = {
        {"Auto", 16}, {"", 16},  {"-5", 16}, {"1 8", 16}, {"17.0", 16},
        {"18", 18},   {"13", 13}, {"2", 3},  {"25", 19},  {"99999999999999999999999", 19},
    };
    for (const auto& [choice, zoom] : cases) EXPECT_EQ(_get_replay_map_zoom_value(choice, lats, lons), zoom) << choice;
    // The menu offers less than the clamp allows; values outside the menu are still accepted as
    // text.
    EXPECT_EQ(replay_map_zoom_choices(), (std::vector<std::string>{"13", "14", "15", "16", "17", "18"}));
}

TEST_F(MapTilesTest, TileRangeCoversTheTrackAndRefusesLargeBackgrounds) {
    // Both ends are inclusive: columns 34770 to 34772 and rows 22778 to 22781 make 3 x 4 tiles.
    const TileRange r = osm_tile_range(lats_of(0.01), lons_of(0.01), 16);
    EXPECT_EQ(r.x0, 34770);
    EXPECT_EQ(r.x1, 34772);
    EXPECT_EQ(r.y0, 22778);
    EXPECT_EQ(r.y1, 22781);
    const MapExtent e = r.extent();
    EXPECT_DOUBLE_EQ(e.west, _tile2lon(34770, 16));
    // A tile number stands for its western or northern edge, so the far edges come from the number
    // after the last tile. With 34772 here the last column would be cut off.
    EXPECT_DOUBLE_EQ(e.east, _tile2lon(34773, 16));
    EXPECT_DOUBLE_EQ(e.north, _tile2lat(22778, 16));
    EXPECT_DOUBLE_EQ(e.south, _tile2lat(22782, 16));
    EXPECT_LE(e.west, 11.0);
    EXPECT_GE(e.east, 11.01);
    EXPECT_LE(e.south, 48.0);
    EXPECT_GE(e.north, 48.01);

    // Turns the outcome into text, so that a call that does not throw shows up as "no failure" in
    // the comparison.
    const auto too_many = [](std::vector<double> lats, std::vector<double> lons, int zoom) {
        try {
            osm_tile_range(lats, lons, zoom);
        } catch (const ZorvikError& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(too_many(lats_of(0.5), lons_of(0.5), 12), MAP_TOO_MANY_TILES_TEXT);   // 8 x 11
    EXPECT_EQ(too_many(lats_of(0.01), lons_of(0.01), 18), MAP_TOO_MANY_TILES_TEXT);  // manual zoom 18
    // The two longitudes are a thousandth of a degree apart on the globe, but between their plain
    // minimum and maximum lies almost the entire width of the map.
    EXPECT_EQ(too_many({10.0, 10.001}, {179.9995, -179.9995}, 14), MAP_TOO_MANY_TILES_TEXT);  // crosses 180
    // Without a usable coordinate the failure has its own message, distinct from the one about
    // size.
    EXPECT_EQ(too_many({NaN}, {11.0}, 14), "The map view requires GPS coordinates.");

    // Close to longitude 180 the range runs past the grid's last column; the columns wrap later.
    const TileRange edge = osm_tile_range(std::vector<double>{10.0, 10.0005}, std::vector<double>{179.999, 179.9995}, 14);
    // The track itself ends in column 16383, since 359.9995 / 360 * 16384 = 16383.98. That x1 is
    // one higher shows that the range reaches a little beyond the track.
    EXPECT_EQ(edge.x1, 16384);
    // The extent is not wrapped, so east stays greater than west and the image can be placed
    // without a jump.
    EXPECT_GT(edge.extent().east, 180.0);
}

TEST_F(MapTilesTest, CropWindowTakesRowsLinearInLatitude) {
    // The order is west, east, south, north, and 100 pixels cover 10 degrees.
    const MapExtent full{0.0, 10.0, 0.0, 10.0};
    const auto crop = map_crop_window(100, 100, full, MapExtent{2.0, 5.0, 3.0, 7.0});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->x0, 20);
    EXPECT_EQ(crop->x1, 50);
    // Rows count from the north: the northern edge 7 gives (10 - 7) * 10 = 30 and the southern
    // edge 3 gives (10 - 3) * 10 = 70.
    EXPECT_EQ(crop->y0, 30);
    EXPECT_EQ(crop->y1, 70);
    EXPECT_EQ(crop->extent, (MapExtent{2.0, 5.0, 3.0, 7.0}));

    // A request reaching beyond the image is clamped; the clamped extent is returned, not the
    // pixel-rounded one.
    const auto clamped = map_crop_window(100, 100, full, MapExtent{-5.0, 2.345, 8.0, 20.0});
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->x0, 0);
    // 2.345 degrees are 23.45 pixels; the far side is rounded up so that the requested part is
    // fully covered.
    EXPECT_EQ(clamped->x1, 24);
    EXPECT_EQ(clamped->y0, 0);
    EXPECT_EQ(clamped->y1, 20);
    EXPECT_EQ(clamped->extent, (MapExtent{0.0, 2.345, 8.0, 10.0}));

    // At least 2 x 2 pixels, also at the far edge.
    const auto tiny = map_crop_window(100, 100, full, MapExtent{9.999, 10.0, 0.0, 0.0001});
    ASSERT_TRUE(tiny);
    // The request covers only the last pixel column, 99. The window grows inwards to 98, because
    // growing outwards would leave the image.
    EXPECT_EQ(tiny->x0, 98);
    EXPECT_EQ(tiny->x1, 100);
    EXPECT_EQ(tiny->y0, 98);
    EXPECT_EQ(tiny->y1, 100);

    // Unchanged: outside, empty after clamping, tiny image, flat full extent, unreadable input.
    EXPECT_FALSE(map_crop_window(100, 100, full, MapExtent{11.0, 12.0, 1.0, 2.0}));
    EXPECT_FALSE(map_crop_window(1, 100, full, MapExtent{2.0, 5.0, 3.0, 7.0}));
    EXPECT_FALSE(map_crop_window(100, 100, MapExtent{0.0, 0.0, 0.0, 10.0}, MapExtent{0.0, 0.0, 3.0, 7.0}));
    EXPECT_FALSE(map_crop_window(100, 100, full, MapExtent{NaN, 5.0, 3.0, 7.0}));
}

TEST_F(MapTilesTest, ViewStaysInsideTheMapAndAboveOnePercent) {
    const MapExtent full{10.0, 12.0, 47.0, 48.0};
    const MapView whole{{10.0, 12.0}, {47.0, 48.0}};

    // Zooming out beyond the whole map stops at the whole map.
    EXPECT_EQ(zoom_map_view(whole, 11.0, 47.5, false, full), whole);
    // Zooming in around a point moves every edge towards it.
    const MapView in = zoom_map_view(whole, 10.5, 47.25, true, full);
    EXPECT_NEAR(in.xlim.first, 10.1, 1e-12);
    EXPECT_NEAR(in.xlim.second, 11.7, 1e-12);
    EXPECT_NEAR(in.ylim.first, 47.05, 1e-12);
    EXPECT_NEAR(in.ylim.second, 47.85, 1e-12);
    // ... and stops at 1 % of the width and height.
    MapView deep = whole;
    // The limit is reached after about 21 steps, as 0.8^21 is just under 0.01. The remaining steps
    // check that the view does not shrink further.
    for (int i = 0; i < 60; ++i) deep = zoom_map_view(deep, 11.0, 47.5, true, full);
    EXPECT_NEAR(deep.xlim.second - deep.xlim.first, 0.02, 1e-12);
    EXPECT_NEAR(deep.ylim.second - deep.ylim.first, 0.01, 1e-12);

    // Panning stops at the edges and keeps the size.
    const MapView small{{11.0, 11.5}, {47.2, 47.4}};
    // The shift of 5 degrees is far more than the map allows. The view is pushed against the
    // eastern and southern edges as a whole; cutting it there would change its size.
    const MapView panned = pan_map_view(small, 5.0, -5.0, full);
    EXPECT_NEAR(panned.xlim.first, 11.5, 1e-12);
    EXPECT_NEAR(panned.xlim.second, 12.0, 1e-12);
    EXPECT_NEAR(panned.ylim.first, 47.0, 1e-12);
    EXPECT_NEAR(panned.ylim.second, 47.2, 1e-12);

    // Reversed ranges are ordered; 99.9 % of the map is the whole map; unreadable is the whole map.
    const MapView reversed = _sanitize_replay_map_view_limits(MapView{{11.5, 11.0}, {47.4, 47.2}}, full);
    EXPECT_EQ(reversed, small);
    // The width is 1.9985 of 2 degrees, or 99.925 %, so the view snaps to the whole map.
    EXPECT_EQ(_sanitize_replay_map_view_limits(MapView{{10.001, 11.9995}, {47.0, 48.0}}, full), whole);
    EXPECT_EQ(_sanitize_replay_map_view_limits(MapView{{NaN, 11.0}, {NaN, 47.5}}, full), whole);
}

// Three rows with different gaps: row 0 lacks the speed, row 1 is complete and row 2 lacks the
// longitude. The values of row 2 also sit on rounding edges.
Table value_table() {
    Table t = make_replay_table(3);
    t.set(std::string(replay_cols::time_s), Column::floats({0.0, 42.7, 95.0}));
    t.set(std::string(replay_cols::speed_kmh), Column::floats({NaN, 42.44, 50.0}));
    t.set(std::string(replay_cols::altitude_m), Column::floats({0.0, 120.0, 3.25}));
    t.set(std::string(replay_cols::yaw_deg), Column::floats({0.0, 270.0, -0.04}));
    t.set(std::string(replay_cols::lat_deg), Column::floats({48.0, 48.137154, 48.2}));
    t.set(std::string(replay_cols::lon_deg), Column::floats({11.0, 11.576124, NaN}));
    return t;
}

TEST_F(MapTilesTest, ValueBoxShowsOneDecimalAndTheRawAltitudeMode) {
    // Time is cut to whole seconds, so 42.7 s reads 00:42. In row 2, 3.25 lies exactly between two
    // decimals and goes to the even one, 3.2, and -0.04 keeps its sign as -0.0. A missing half of
    // the position becomes "-" without hiding the other half.
    const Table t = value_table();
    EXPECT_EQ(replay_map_value_lines(t, 1, "relative"),
              (std::vector<std::string>{"Time: 00:42", "Speed: 42.4 km/h", "Altitude: 120.0 m (relative)",
                                        "Heading: 270.0°", "GPS: 48.1, 11.6"}));
    EXPECT_EQ(replay_map_value_lines(t, 2, ""),
              (std::vector<std::string>{"Time: 01:35", "Speed: 50.0 km/h", "Altitude: 3.2 m (unknown)",
                                        "Heading: -0.0°", "GPS: 48.2, -"}));
    // A missing value drops its unit as well, so the line does not read "- km/h".
    EXPECT_EQ(replay_map_value_lines(t, 0, "absolute")[1], "Speed: -");
    set_current_language("de");
    EXPECT_EQ(replay_map_value_lines(t, 1, "relative")[3], "Richtung: 270.0°");

    // Whole-number and text columns keep their own form.
    EXPECT_EQ(_format_replay_metric(Column::ints({7}), 0, " m"), "7 m");
    EXPECT_EQ(_format_replay_metric(Column::optional_ints({std::nullopt}), 0, " m"), "-");
    EXPECT_EQ(_format_replay_metric(Column::texts({"n/a"}), 0, "°"), "n/a°");
    // Infinity is shown like a missing value.
    EXPECT_EQ(_format_replay_metric(std::numeric_limits<double>::infinity(), " m"), "-");
    EXPECT_EQ(_format_replay_metric(3.0), "3.0");
}

TEST_F(MapTilesTest, MetaInfoAndTrackPoints) {
    nlohmann::ordered_json meta = {{"source_key", "gps"}, {"altitude_mode", "absolute"}};
    EXPECT_EQ(replay_map_meta_info(meta).source_key, "gps");
    EXPECT_EQ(replay_map_meta_info(meta).altitude_mode, "absolute");
    // A missing mode falls back to "unknown", and metadata that is not an object gives empty
    // information instead of an exception.
    meta.erase("altitude_mode");
    EXPECT_EQ(replay_map_meta_info(meta).altitude_mode, "unknown");
    EXPECT_EQ(replay_map_meta_info(nlohmann::ordered_json::array()).source_key, "");

    const TrackPoints track = replay_track_points(value_table());
    // A row needs both coordinates to become a point. The row numbers are kept next to the points
    // because dropped rows would otherwise break the link back to the table.
    EXPECT_EQ(track.rows, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(track.latitudes, (std::vector<double>{48.0, 48.137154}));
    EXPECT_TRUE(replay_track_points(Table::with_rows(3)).rows.empty());
}

// --- tile cache against a local server ------------------------------------------------------

struct CacheFixture {
    // Members are initialised in the order they are declared. The cache has to come last, because
    // its initialiser reads the address of the server and the path of the folder.
    LocalHttpServer server;
    TempDir dir;
    OsmTileCache cache;

    // Without an argument the cache lives in the temporary folder. A test can pass another path to
    // try a folder that cannot be created.
    explicit CacheFixture(std::filesystem::path cache_dir = {})
        : cache(std::make_shared<CurlHttpClient>(), endpoint(server),
                cache_dir.empty() ? map_tile_cache_dir(dir.path()) : cache_dir) {}

    static MapTileEndpoint endpoint(const LocalHttpServer& server) {
        MapTileEndpoint e;
        e.base_url = server.base_url();
        // Limits how long a test can hang if the local server does not answer.
        e.timeout = 2s;
        return e;
    }
};

TEST_F(MapTilesTest, TileComesFromTheServerOnceAndThenFromTheCache) {
    CacheFixture f;
    f.server.answer(200, kTileBytes, "image/png");
    const TileFetch first = f.cache._fetch_osm_tile(16, 34770, 22778, fake_decode);
    EXPECT_TRUE(first.decoded) << first.error;
    EXPECT_FALSE(first.from_cache);
    ASSERT_EQ(f.server.request_count(), 1u);
    EXPECT_EQ(f.server.requests()[0].path, "/16/34770/22778.png");
    EXPECT_EQ(f.server.requests()[0].user_agent, OSM_USER_AGENT);
    // The cache mirrors the address: zoom, column, then row as the file name.
    const auto path = f.dir.path() / "map_tiles" / "16" / "34770" / "22778.png";
    EXPECT_EQ(testing::read_file(path), kTileBytes);  // the bytes as received

    const TileFetch second = f.cache._fetch_osm_tile(16, 34770, 22778, fake_decode);
    EXPECT_TRUE(second.decoded);
    EXPECT_TRUE(second.from_cache);
    // The unchanged count proves that the second tile came from disk, independently of the
    // from_cache flag.
    EXPECT_EQ(f.server.request_count(), 1u);

    // The column wraps around the grid, in the address and in the cache.
    const TileFetch wrapped = f.cache._fetch_osm_tile(2, -1, 1, fake_decode);
    EXPECT_TRUE(wrapped.decoded);
    EXPECT_EQ(f.server.requests().back().path, "/2/3/1.png");
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "map_tiles" / "2" / "3" / "1.png"));
    EXPECT_EQ(f.cache.tile_path(2, 5, 1), f.cache.tile_path(2, 1, 1));
}

TEST_F(MapTilesTest, CorruptCachedTileIsFetchedAgainAndReplaced) {
    CacheFixture f;
    // The path is present because row 200 lies inside the grid; for a row outside it there would
    // be nothing to dereference.
    const auto path = *f.cache.tile_path(15, 100, 200);
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, "garbage");
    f.server.answer(200, kTileBytes, "image/png");
    // Cached bytes go through the decoder too. When it rejects them, the tile is treated as
    // absent, fetched, and the file overwritten.
    const TileFetch fetch = f.cache._fetch_osm_tile(15, 100, 200, fake_decode);
    EXPECT_TRUE(fetch.decoded);
    EXPECT_FALSE(fetch.from_cache);
    EXPECT_EQ(f.server.request_count(), 1u);
    EXPECT_EQ(testing::read_file(path), kTileBytes);
}

TEST_F(MapTilesTest, BadAnswersAreReportedAndNeverCached) {
    CacheFixture f;
    const auto path = *f.cache.tile_path(15, 1, 2);

    // An answer that is not an image: the decoder's message, nothing kept, asked again next time.
    f.server.answer(200, "<html>busy</html>", "text/html");
    TileFetch fetch = f.cache._fetch_osm_tile(15, 1, 2, fake_decode);
    EXPECT_FALSE(fetch.decoded);
    EXPECT_EQ(fetch.error, "not an image");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The second request shows that the rejected answer left nothing behind that could be served
    // later. Bytes have to pass the decoder before they are stored.
    f.cache._fetch_osm_tile(15, 1, 2, fake_decode);
    EXPECT_EQ(f.server.request_count(), 2u);

    // An error status, even with image bytes in its body.
    f.server.answer(404, kTileBytes, "image/png");
    fetch = f.cache._fetch_osm_tile(15, 1, 2, fake_decode);
    EXPECT_FALSE(fetch.decoded);
    // The status is judged before the body: the decoder would have accepted these bytes.
    EXPECT_EQ(fetch.error, "HTTP status 404");
    EXPECT_FALSE(std::filesystem::exists(path));

    // A row outside the grid asks no one.
    const std::size_t before = f.server.request_count();
    // Zoom 15 has rows 0 to 32767, so these are the first ones outside on either side. Unlike
    // columns, rows do not wrap, as the map has no neighbour beyond its top and bottom.
    for (std::int64_t row : {-1, 32768}) {
        fetch = f.cache._fetch_osm_tile(15, 1, row, fake_decode);
        EXPECT_FALSE(fetch.decoded);
        EXPECT_EQ(fetch.error, MAP_TILE_OUT_OF_RANGE_TEXT);
    }
    EXPECT_EQ(f.server.request_count(), before);
    EXPECT_FALSE(f.cache.tile_path(15, 1, -1));
}

TEST_F(MapTilesTest, TransportFailuresAndUnwritableCaches) {
    // Nothing listens: the client's message, no file.
    std::string closed_base;
    {
        LocalHttpServer gone;
        // The server stops at the end of this block, which leaves an address where nothing
        // answers.
        closed_base = gone.base_url();
    }
    TempDir dir;
    MapTileEndpoint endpoint;
    endpoint.base_url = closed_base;
    endpoint.timeout = 2s;
    OsmTileCache offline(std::make_shared<CurlHttpClient>(), endpoint, map_tile_cache_dir(dir.path()));
    const TileFetch fetch = offline._fetch_osm_tile(14, 1, 1, fake_decode);
    EXPECT_FALSE(fetch.decoded);
    EXPECT_FALSE(fetch.error.empty());
    // Tells a failed connection from a bad answer, so a caller can stop asking when the network is
    // gone.
    EXPECT_TRUE(fetch.unreachable);
    // The folder is not created merely by asking for a tile; a failed fetch leaves no trace on
    // disk.
    EXPECT_FALSE(std::filesystem::exists(map_tile_cache_dir(dir.path())));

    // A cache folder that cannot be made only loses the caching; the tile is still had.
    TempDir blocked;
    // An ordinary file stands where a parent folder would be needed, so creating the cache folder
    // below it has to fail.
    testing::write_file(blocked / "file", "x");
    CacheFixture f(blocked.path() / "file" / "map_tiles");
    f.server.answer(503, "busy", "text/plain");
    EXPECT_FALSE(f.cache._fetch_osm_tile(14, 1, 1, fake_decode).unreachable);  // an answer came
    f.server.answer(200, kTileBytes, "image/png");
    EXPECT_TRUE(f.cache._fetch_osm_tile(14, 1, 1, fake_decode).decoded);
    EXPECT_TRUE(f.cache._fetch_osm_tile(14, 1, 1, fake_decode).decoded);
    // One request met the 503 and two brought the tile. The last of them was needed because the
    // tile could not be stored.
    EXPECT_EQ(f.server.request_count(), 3u);
    // Asked to stay offline, only the cache answers.
    const TileFetch cache_only = f.cache._fetch_osm_tile(14, 1, 1, fake_decode, false, "no route");
    EXPECT_FALSE(cache_only.decoded);
    EXPECT_EQ(cache_only.error, "no route");
    EXPECT_EQ(f.server.request_count(), 3u);
}

}  // namespace
}  // namespace zorvik
