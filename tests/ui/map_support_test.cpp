// The replay map widget against a local tile server: the view after a replay is set, the
// background built off the GUI thread, pan and zoom with the mouse, failures, and clearing.

#include "ui/map_support.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "core/i18n.hpp"
#include "replay/replay_records.hpp"
#include "support/local_http_server.hpp"
#include "support/qt_test_support.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::TempDir;
using testing::test_app;
using testing::wait_ms;

std::string png_tile() {
    QImage tile(256, 256, QImage::Format_RGB888);
    tile.fill(QColor("#cfe8cf"));
    QPainter p(&tile);
    p.setPen(QPen(QColor("#8fbf8f"), 3));
    p.drawLine(0, 128, 255, 128);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A square track of `span` degrees north-east from 48 N, 11 E, with a steady climb.
Table track(double span, std::size_t rows = 41) {
    Table t = make_replay_table(rows);
    std::vector<double> time, lat, lon, alt, speed, yaw;
    for (std::size_t i = 0; i < rows; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(rows - 1);
        time.push_back(static_cast<double>(i) * 0.5);
        lat.push_back(48.0 + span * (f < 0.5 ? 2 * f : 1.0));
        lon.push_back(11.0 + span * (f < 0.5 ? 0.0 : 2 * (f - 0.5)));
        alt.push_back(10.0 + static_cast<double>(i));
        speed.push_back(36.0);
        yaw.push_back(f < 0.5 ? 0.0 : 90.0);
    }
    t.set(std::string(replay_cols::time_s), Column::floats(time));
    t.set(std::string(replay_cols::lat_deg), Column::floats(lat));
    t.set(std::string(replay_cols::lon_deg), Column::floats(lon));
    t.set(std::string(replay_cols::altitude_m), Column::floats(alt));
    t.set(std::string(replay_cols::speed_kmh), Column::floats(speed));
    t.set(std::string(replay_cols::yaw_deg), Column::floats(yaw));
    return t;
}

nlohmann::ordered_json gps_meta() { return {{"source_key", "gps"}, {"altitude_mode", "relative"}}; }

class MapSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        set_current_language("en");
        server.answer(200, png_tile(), "image/png");
        widget = make_widget();
    }
    void TearDown() override {
        widget.reset();
        set_current_language("de");
    }

    std::unique_ptr<ReplayMapWidget> make_widget() {
        MapTileEndpoint endpoint;
        endpoint.base_url = server.base_url();
        endpoint.timeout = 2s;
        auto tiles = std::make_shared<OsmTileCache>(std::make_shared<CurlHttpClient>(), endpoint,
                                                    map_tile_cache_dir(dir.path()));
        auto w = std::make_unique<ReplayMapWidget>(tiles);
        w->resize(900, 650);
        return w;
    }

    // Waits for the background on the event loop.
    static bool settle(ReplayMapWidget& w, int timeout_ms = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (w.background_pending() && clock.elapsed() < timeout_ms) wait_ms(10);
        return !w.background_pending();
    }

    static void wheel(ReplayMapWidget& w, QPointF at, int delta) {
        QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&w, &event);
    }
    static void mouse(ReplayMapWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, w.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }

    static double width_of(const MapView& v) { return v.xlim.second - v.xlim.first; }
    static double height_of(const MapView& v) { return v.ylim.second - v.ylim.first; }

    LocalHttpServer server;
    TempDir dir;
    std::unique_ptr<ReplayMapWidget> widget;
};

TEST_F(MapSupportTest, ReplayShowsTheWholeTrackAndItsBackground) {
    widget->set_replay(track(0.01), gps_meta());
    // Until the tiles are in, the frame shows the padded track extent on the plain colour.
    EXPECT_FALSE(widget->showing_placeholder());
    ASSERT_TRUE(widget->data_extent());
    const MapExtent data = *widget->data_extent();
    EXPECT_NEAR(data.west, 11.0 - 0.0012, 1e-12);
    EXPECT_NEAR(data.east, 11.01 + 0.0012, 1e-12);
    EXPECT_NEAR(data.south, 48.0 - 0.0012, 1e-12);
    EXPECT_NEAR(data.north, 48.01 + 0.0012, 1e-12);
    EXPECT_EQ(widget->shown_view(), (MapView{{data.west, data.east}, {data.south, data.north}}));

    ASSERT_TRUE(settle(*widget));
    EXPECT_EQ(widget->map_zoom(), 16);
    EXPECT_FALSE(widget->map_error()) << *widget->map_error();
    EXPECT_FALSE(widget->map_image().isNull());
    EXPECT_EQ(server.request_count(), 12u);  // 3 x 4 tiles
    ASSERT_TRUE(widget->map_extent());
    // The composite covers the padded track, so the crop keeps all of it in view.
    EXPECT_EQ(*widget->map_extent(), data);
    EXPECT_EQ(widget->view(), (MapView{{data.west, data.east}, {data.south, data.north}}));
    // With a background one degree is as long across as up.
    const QRectF plot = widget->plot_rect();
    EXPECT_NEAR(plot.height() / plot.width(), data.height() / data.width(), 1e-9);

    // A second map of the same flight takes every tile from the disk cache.
    auto second = make_widget();
    second->set_replay(track(0.01), gps_meta());
    ASSERT_TRUE(settle(*second));
    EXPECT_EQ(server.request_count(), 12u);
    EXPECT_FALSE(second->map_image().isNull());
}

// A background still loading when the next replay comes is given up and never shows on it; a
// request in flight does not hold up the map's end.
TEST_F(MapSupportTest, ALateBackgroundOfAnEarlierReplayIsDropped) {
    // The handler outlives the test body while it hangs: it holds what it needs.
    const auto seen = std::make_shared<std::atomic<int>>(0);
    server.set_handler([this, seen, tile = png_tile()](const httplib::Request&, httplib::Response& response) {
        if ((*seen)++ == 0) server.pause(60s);  // the first request hangs
        response.set_content(tile, "image/png");
    });
    MapTileEndpoint endpoint;
    endpoint.base_url = server.base_url();
    endpoint.timeout = 60s;
    auto map = std::make_unique<ReplayMapWidget>(
        std::make_shared<OsmTileCache>(std::make_shared<CurlHttpClient>(), endpoint, map_tile_cache_dir(dir.path())));
    map->resize(900, 650);

    map->set_replay(track(0.01), gps_meta());
    for (int i = 0; i < 500 && *seen == 0; ++i) wait_ms(10);
    ASSERT_EQ(*seen, 1);
    map->set_replay(track(0.0001), gps_meta());
    ASSERT_TRUE(settle(*map));
    EXPECT_EQ(map->map_zoom(), 18);
    EXPECT_EQ(map->zoom_level(), 18);
    EXPECT_EQ(map->map_extent(), map->data_extent());
    wait_ms(50);
    EXPECT_EQ(map->map_zoom(), 18);

    QElapsedTimer clock;
    clock.start();
    map.reset();
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(MapSupportTest, WheelZoomsAroundTheCursorAndDragPans) {
    widget->set_replay(track(0.01), gps_meta());
    ASSERT_TRUE(settle(*widget));
    const MapView whole = *widget->shown_view();
    const QPointF centre = widget->plot_rect().center();

    wheel(*widget, centre, 120);
    const MapView in = *widget->view();
    EXPECT_NEAR(width_of(in), 0.8 * width_of(whole), 1e-12);
    EXPECT_NEAR(height_of(in), 0.8 * height_of(whole), 1e-12);
    EXPECT_NEAR((in.xlim.first + in.xlim.second) / 2, (whole.xlim.first + whole.xlim.second) / 2, 1e-9);

    // Left drag to the right by 50 pixels moves the view west by as many degrees; the map
    // follows the cursor over several moves.
    const double deg_per_px = width_of(in) / widget->plot_rect().width();
    mouse(*widget, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    mouse(*widget, QEvent::MouseMove, centre + QPointF(20, 0), Qt::LeftButton);
    mouse(*widget, QEvent::MouseMove, centre + QPointF(50, 0), Qt::LeftButton);
    mouse(*widget, QEvent::MouseButtonRelease, centre + QPointF(50, 0), Qt::LeftButton);
    const MapView panned = *widget->view();
    EXPECT_NEAR(panned.xlim.first, in.xlim.first - 50 * deg_per_px, 1e-9);
    EXPECT_NEAR(panned.ylim.first, in.ylim.first, 1e-12);
    // After the release, moving does nothing; a right drag does nothing.
    mouse(*widget, QEvent::MouseMove, centre + QPointF(-200, 0), Qt::NoButton);
    mouse(*widget, QEvent::MouseButtonPress, centre, Qt::RightButton);
    mouse(*widget, QEvent::MouseMove, centre + QPointF(50, 50), Qt::RightButton);
    EXPECT_EQ(widget->view(), panned);

    // Dragging far stops at the map's edge.
    mouse(*widget, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    mouse(*widget, QEvent::MouseMove, centre + QPointF(widget->plot_rect().width() / 2 - 1, 0), Qt::LeftButton);
    mouse(*widget, QEvent::MouseButtonRelease, centre, Qt::LeftButton);
    EXPECT_NEAR(widget->view()->xlim.first, whole.xlim.first, 1e-12);

    // Zooming out ends at the whole map; frames keep a zoomed view.
    for (int i = 0; i < 5; ++i) wheel(*widget, centre, -120);
    EXPECT_EQ(widget->view(), whole);
    wheel(*widget, centre, 120);
    const MapView zoomed = *widget->view();
    widget->set_current_index(30);
    EXPECT_EQ(widget->view(), zoomed);
    // Outside the axes the wheel does nothing.
    wheel(*widget, QPointF(2, 2), 120);
    EXPECT_EQ(widget->view(), zoomed);
    // A new background starts with the whole map again.
    widget->_prepare_replay_map_background(true);
    EXPECT_FALSE(widget->view());
}

TEST_F(MapSupportTest, FailedTilesAndTooManyTilesLeaveTheTrackOnThePlainMap) {
    server.answer(503, "busy", "text/plain");
    widget->set_replay(track(0.01), gps_meta());
    ASSERT_TRUE(settle(*widget));
    // Every tile is a placeholder tile; the first failure is kept for the note.
    EXPECT_EQ(widget->map_error(), "HTTP status 503");
    EXPECT_FALSE(widget->map_image().isNull());
    EXPECT_EQ(widget->map_zoom(), 16);
    EXPECT_FALSE(std::filesystem::exists(map_tile_cache_dir(dir.path()) / "16"));
    const QImage grid = _placeholder_tile();
    EXPECT_EQ(grid.size(), QSize(256, 256));
    EXPECT_EQ(grid.pixelColor(5, 5), QColor("#eef2f7"));
    EXPECT_EQ(grid.pixelColor(32, 5), QColor("#d2dae5"));
    EXPECT_EQ(grid.pixelColor(0, 100), QColor("#b7c3d4"));

    // A manual zoom of 18 on this track needs more than 36 tiles: no background, no request.
    const std::size_t before = server.request_count();
    widget->set_zoom_choice("18");
    widget->_prepare_replay_map_background(true);
    ASSERT_TRUE(settle(*widget));
    EXPECT_EQ(server.request_count(), before);
    EXPECT_TRUE(widget->map_image().isNull());
    EXPECT_FALSE(widget->map_zoom());
    EXPECT_EQ(widget->map_error(), MAP_TOO_MANY_TILES_TEXT);
    widget->_render_replay_map_frame();
    EXPECT_FALSE(widget->showing_placeholder());
    EXPECT_EQ(widget->_get_replay_map_full_extent(), widget->data_extent());
}

// Counts requests; the server cannot be reached.
class UnreachableHttp final : public HttpClient {
public:
    HttpResult get(const std::string&, std::string_view, std::chrono::milliseconds) override {
        ++requests;
        HttpResult r;
        r.error = "Could not resolve host";
        r.unreachable = true;
        return r;
    }
    int requests = 0;
};

TEST_F(MapSupportTest, AfterTheFirstConnectionFailureTheRestComeFromTheCacheOnly) {
    auto http = std::make_shared<UnreachableHttp>();
    MapTileEndpoint endpoint;
    endpoint.base_url = "http://tiles.invalid";
    OsmTileCache tiles(http, endpoint, map_tile_cache_dir(dir.path()));
    const Table t = track(0.01);
    const TrackPoints points = replay_track_points(t);
    const TileRange range = osm_tile_range(points.latitudes, points.longitudes, 16);
    ASSERT_GT(range.columns() * range.rows(), 4);
    // The last tile of the background is cached; it still shows.
    const auto cached = tiles.tile_path(16, range.x1, range.y1);
    std::filesystem::create_directories(cached->parent_path());
    testing::write_file(*cached, png_tile());

    const OsmComposite composite = _build_osm_composite(tiles, points.latitudes, points.longitudes, 16);
    EXPECT_EQ(http->requests, 1);
    EXPECT_EQ(composite.first_error, "Could not resolve host");
    const int w = static_cast<int>(range.columns()) * 256, h = static_cast<int>(range.rows()) * 256;
    EXPECT_EQ(composite.image.pixelColor(w - 100, h - 100), QColor("#cfe8cf"));  // the cached tile
    EXPECT_EQ(composite.image.pixelColor(5, 5), QColor("#eef2f7"));             // a placeholder tile

    // Each background tries the network afresh.
    _build_osm_composite(tiles, points.latitudes, points.longitudes, 16);
    EXPECT_EQ(http->requests, 2);
}

TEST_F(MapSupportTest, WithoutGpsOrAfterClearOnlyTheNotice) {
    widget->set_replay(track(0.01), {{"source_key", "integrated"}});
    EXPECT_TRUE(widget->showing_placeholder());
    EXPECT_EQ(widget->placeholder_title().toStdString(), "No map view is available for this dataset.");
    EXPECT_EQ(widget->placeholder_detail().toStdString(), "The map view requires GPS coordinates.");
    EXPECT_FALSE(widget->background_pending());
    EXPECT_EQ(widget->map_error(), "The map view requires GPS coordinates.");
    EXPECT_EQ(server.request_count(), 0u);

    // A clear while tiles load drops their late result.
    server.set_handler([this](const httplib::Request&, httplib::Response& response) {
        server.pause(100ms);
        response.set_content(png_tile(), "image/png");
    });
    widget->set_replay(track(0.01), gps_meta());
    EXPECT_TRUE(widget->background_pending());
    widget->clear();
    EXPECT_FALSE(widget->has_replay());
    EXPECT_FALSE(widget->background_pending());
    wait_ms(400);
    EXPECT_TRUE(widget->map_image().isNull());
    EXPECT_FALSE(widget->_get_replay_map_full_extent());
    EXPECT_TRUE(widget->showing_placeholder());
    EXPECT_FALSE(widget->view());

    // Given texts are kept; default ones follow the language.
    widget->_render_replay_map_placeholder(QString("Title"), QString("Detail"));
    EXPECT_EQ(widget->placeholder_title(), "Title");
    widget->_render_replay_map_placeholder();
    set_current_language("de");
    EXPECT_EQ(widget->placeholder_title().toStdString(), "Für diesen Datensatz ist keine Kartenansicht verfügbar.");
}

TEST_F(MapSupportTest, CurrentRowByIndexOrTime) {
    widget->set_replay(track(0.01), gps_meta());
    widget->set_current_index(500);
    EXPECT_EQ(widget->current_index(), 40);
    widget->set_current_time(3.7);  // between rows 7 (3.5 s) and 8 (4.0 s)
    EXPECT_EQ(widget->current_index(), 7);
    widget->set_current_time(-1.0);
    EXPECT_EQ(widget->current_index(), 0);
    // A shorter replay clamps the index it keeps.
    widget->set_current_index(40);
    widget->set_replay(track(0.01, 5), gps_meta());
    EXPECT_EQ(widget->current_index(), 4);
    ASSERT_TRUE(settle(*widget));
}

}  // namespace
}  // namespace zorvik
