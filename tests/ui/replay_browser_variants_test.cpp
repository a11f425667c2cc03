// The windows with a browser page of the replay: the interactive 3D page and the globe page are
// written into the data folder and handed to the browser by their file URI; the globe window's
// control exports the Unity test package.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/map_support.hpp"
#include "ui/replay_browser_variants.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;

// Clicks the real controls of the browser windows while open_uri is replaced by a callback that
// collects the URIs, so no browser starts. The first two tests take their window from
// offline_window and their data from load, then look for the written files below the temporary
// folder. The last test builds its window itself, because it needs its own tile source and a wider
// track. It waits for the map image, has the page written, and compares the ground surface in the
// page's embedded JSON with the extent of that image.
std::string s(const QString& text) { return text.toStdString(); }

// One row per second. Latitude swings by 0.001 degrees around 48 while longitude grows steadily,
// so the track is a slow wave heading east; with n = 90 it ends at longitude 11.0089 and altitude
// 189.
Table gps_flight(std::size_t n) {
    std::vector<double> t, lat, lon, speed, alt;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        t.push_back(k);
        lat.push_back(48.0 + 0.001 * std::sin(k / 10.0));
        lon.push_back(11.0 + 1e-4 * k);
        speed.push_back(40.0);
        alt.push_back(100.0 + k);
    }
    Table df;
    df.append("Time_s", Column::floats(t));
    df.append("Latitude", Column::floats(lat));
    df.append("Longitude", Column::floats(lon));
    df.append("Speed", Column::floats(speed));
    df.append("Altitude", Column::floats(alt));
    return df;
}

// A widget of the window's replay tab by its object name; null when the view has none.
template <class Widget>
Widget* widget(const CSVZorvikApp& window, const char* name) {
    return window.replay_tab()->findChild<Widget*>(QLatin1String(name));
}

template <class Window>
std::unique_ptr<Window> offline_window(const TempDir& dir, RecordingDialogs& dialogs, std::vector<std::string>& opened) {
    auto w = std::make_unique<Window>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    w->services.terrain = std::make_shared<OfflineTerrainProvider>();
    // The callback keeps a reference to the caller's vector, which must therefore outlive the
    // window. The tests pass a fixture member while the window is local to the test body.
    w->services.open_uri = [&opened](const std::string& uri) { opened.push_back(uri); };
    // Runs after the services are replaced, so the window is set up with the offline ones.
    w->initialize();
    return w;
}

class BrowserVariantsTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // The language is shared by the whole process and one test switches it to English.
    void TearDown() override { set_current_language("de"); }
    template <class Window>
    void load(Window& w) {
        ImportMeta meta;
        meta.format = "CSV";
        // The path only names the data; no such file is written. Its stem "flight" returns in the
        // names of the pages and of the package.
        w._apply_loaded_dataframe(gps_flight(90), (dir / "flight.csv").string(), meta, false, false);
    }
    TempDir dir;
    RecordingDialogs dialogs;
    std::vector<std::string> opened;
};

TEST_F(BrowserVariantsTest, InteractivePageIsWrittenAndOpenedByItsUri) {
    auto w = offline_window<CSVZorvikReplayPlotlyApp>(dir, dialogs, opened);
    ASSERT_TRUE(widget<QPushButton>(*w, "replay_open_3d_viewer_button"));
    EXPECT_EQ(s(widget<QPushButton>(*w, "replay_open_3d_viewer_button")->text()), tr_text("replay_open_3d_viewer", "de"));

    // Clicked before any data is loaded: the window answers with a notice and hands nothing to the
    // browser.
    widget<QPushButton>(*w, "replay_open_3d_viewer_button")->click();
    ASSERT_EQ(dialogs.of_kind("information").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("information")[0].text), tr_text("replay_open_3d_viewer_missing", "de"));
    EXPECT_TRUE(opened.empty());

    load(*w);
    widget<QPushButton>(*w, "replay_open_3d_viewer_button")->click();
    const std::filesystem::path page = dir.path() / "replay_exports" / "flight_replay_interactive.html";
    ASSERT_TRUE(std::filesystem::exists(page));
    // Exactly one URI after two clicks: the first, without data, added none.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("file://", 0), 0u);
    EXPECT_NE(opened[0].find("flight_replay_interactive.html"), std::string::npos);
    EXPECT_EQ(s(w->header_bar()->status()), tr_text("replay_open_3d_viewer_done", "de"));

    w->_set_language("en");
    // The label belongs to the window that is already open, so this shows that a language switch
    // reaches existing widgets.
    EXPECT_EQ(s(widget<QLabel>(*w, "replay_open_3d_viewer_note")->text()), tr_text("replay_open_3d_viewer_note", "en"));
}

TEST_F(BrowserVariantsTest, GlobeWindowExportsTheUnityPackageAndWritesTheGlobePage) {
    auto w = offline_window<CSVZorvikCesiumTrialApp>(dir, dialogs, opened);
    ASSERT_TRUE(widget<QPushButton>(*w, "replay_unity_export_button"));
    load(*w);

    // A cancelled folder choice writes nothing.
    widget<QPushButton>(*w, "replay_unity_export_button")->click();
    // No folder answer is queued yet, so the request is recorded but yields no folder.
    ASSERT_EQ(dialogs.of_kind("folder").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));

    std::filesystem::create_directories(dir.path() / "out");
    // The answer has to be queued before the click, because the folder is asked for while the
    // click is being handled.
    dialogs.folder_answers.push_back(QString::fromStdString((dir.path() / "out").string()));
    widget<QPushButton>(*w, "replay_unity_export_button")->click();
    // The package gets its own subfolder in the chosen folder, named after the dataset: flight.csv
    // gives flight_unity_test.
    const std::filesystem::path package = dir.path() / "out" / "flight_unity_test";
    EXPECT_TRUE(std::filesystem::exists(package / "flight_replay.json"));
    EXPECT_TRUE(std::filesystem::exists(package / "flight_replay_maneuvers.json"));
    // Guards the back() below, which needs at least one entry.
    ASSERT_FALSE(dialogs.of_kind("information").empty());
    EXPECT_NE(s(dialogs.of_kind("information").back().text).find("flight_unity_test"), std::string::npos);

    // The page is requested from the view directly, not through a button. The reference cast
    // throws if the tab holds another view.
    dynamic_cast<GlobePageReplayView&>(*w->replay_tab()->view()).open_globe_page();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "replay_exports" / "flight_replay_cesium.html"));
    // One URI in total also shows that the package export opened nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("flight_replay_cesium.html"), std::string::npos);
}

// Every tile is a plain green image.
class GreenTiles final : public HttpClient {
public:
    // Address, headers and timeout are ignored, so each tile request succeeds at once with the
    // same 256 by 256 PNG. The image and its buffer are built anew per call, leaving no state
    // shared between requests.
    HttpResult get(const std::string&, std::string_view, std::chrono::milliseconds) override {
        QImage tile(256, 256, QImage::Format_RGB888);
        tile.fill(QColor("#8fbf8f"));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The buffer must be open for writing before save() can put the PNG into bytes.
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        HttpResult r;
        r.status = 200;
        r.body = bytes.toStdString();
        return r;
    }
};

TEST_F(BrowserVariantsTest, InteractivePageGroundSpansTheMapImageNotTheTrackBox) {
    // Built by hand instead of through offline_window, because the tile source has to be set
    // before initialize().
    auto w = std::make_unique<CSVZorvikReplayPlotlyApp>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    w->services.terrain = std::make_shared<OfflineTerrainProvider>();
    w->services.open_uri = [this](const std::string& uri) { opened.push_back(uri); };
    w->services.map_tiles = std::make_shared<OsmTileCache>(std::make_shared<GreenTiles>(), MapTileEndpoint{},
                                                           map_tile_cache_dir(dir.path()));
    w->initialize();
    // A 0.3 degree track at zoom 12 ending 0.62 into a tile column: the track's padded box reaches
    // about 190 m east of the stitched tiles.
    Table df = gps_flight(90);
    std::vector<double> lat, lon;
    for (int i = 0; i < 90; ++i) {
        // Dividing by 89, one less than the row count, puts the last row exactly on 48.3 and
        // 11.3047. That longitude lies at (11.3047 + 180) / 360 * 4096 = 2176.62 tile columns, the
        // 0.62 named above.
        lat.push_back(48.0 + 0.3 * i / 89.0);
        lon.push_back(11.0047 + 0.3 * i / 89.0);
    }
    df.set("Latitude", Column::floats(lat));
    df.set("Longitude", Column::floats(lon));
    ImportMeta meta;
    meta.format = "CSV";
    ReplayMapWidget* map = widget<ReplayMapWidget>(*w, "replay_map_canvas");
    // Chosen before the load, so the load already fetches its tiles at zoom 12.
    map->set_zoom_choice("12");
    w->_apply_loaded_dataframe(df, (dir / "flight.csv").string(), meta, false, false);
    // The tiles arrive after the load call returns. The wait is limited to 10 seconds, so a map
    // that never finishes ends in the assertion below and not in a hang.
    QElapsedTimer clock;
    clock.start();
    while (map->background_pending() && clock.elapsed() < 10000) testing::wait_ms(10);
    ASSERT_FALSE(map->map_image().isNull());
    const MapExtent image = *map->map_extent();
    const MapExtent track_box = *map->data_extent();
    // A precondition of the test: if both boxes ended at nearly the same longitude, the last
    // comparison could not tell them apart. At latitude 48, 0.002 degrees are about 149 m.
    ASSERT_GT(track_box.east - image.east, 2e-3);

    widget<QPushButton>(*w, "replay_open_3d_viewer_button")->click();
    const std::string html = testing::read_file(dir.path() / "replay_exports" / "flight_replay_interactive.html");
    const std::string open_tag = "<script type=\"application/json\" id=\"replay-data\">";
    const auto a = html.find(open_tag);
    ASSERT_NE(a, std::string::npos);
    // The search starts at the data tag, so closing tags of earlier scripts are passed over.
    const auto b = html.find("</script>", a);
    // The length is the distance between the two tags less the opening tag itself, which leaves
    // the bare JSON text.
    const nlohmann::json data = nlohmann::json::parse(html.substr(a + open_tag.size(), b - a - open_tag.size()));
    const nlohmann::json& ground = data["figure"]["data"][0];
    ASSERT_GT(ground["x"].size(), 2u);
    // x runs from west to east but y starts in the north, so the ends are subtracted in opposite
    // order to make both spans positive.
    const double x_span = ground["x"].back().get<double>() - ground["x"].front().get<double>();
    const double y_span = ground["y"].front().get<double>() - ground["y"].back().get<double>();
    // The first row's latitude, 48 degrees, scales the east-west direction of the whole page.
    const double lat0 = w->replay_tab()->replay_table()->column("lat_deg").number_at(0) * M_PI / 180.0;
    // Earth radius times the angle in radians, shortened by the cosine of the latitude. A width of
    // 0.01 degrees at 48 degrees gives about 745 m.
    const auto metres_east = [&](const MapExtent& e) { return 6378137.0 * e.width() * M_PI / 180.0 * std::cos(lat0); };
    const auto metres_north = [](const MapExtent& e) { return 6378137.0 * e.height() * M_PI / 180.0; };
    EXPECT_NEAR(x_span, metres_east(image), 0.01);
    EXPECT_NEAR(y_span, metres_north(image), 0.01);
    // Keeps the match with the image meaningful: the ground differs from the track's box by far
    // more than the 1 cm tolerance above.
    EXPECT_GT(std::abs(x_span - metres_east(track_box)), 50.0);
}

}  // namespace
}  // namespace zorvik
