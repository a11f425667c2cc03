// The windows with a browser page of the replay: the interactive 3D page and the globe page are
// written into the data folder and handed to the browser by their file URI; the globe window's
// control exports the Unity test package.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "core/i18n.hpp"
#include "product/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/replay_browser_variants.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;

std::string s(const QString& text) { return text.toStdString(); }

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

template <class Window>
std::unique_ptr<Window> offline_window(const TempDir& dir, RecordingDialogs& dialogs, std::vector<std::string>& opened) {
    auto w = std::make_unique<Window>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    w->services.terrain = std::make_shared<OfflineTerrainProvider>();
    w->services.open_uri = [&opened](const std::string& uri) { opened.push_back(uri); };
    w->initialize();
    return w;
}

class BrowserVariantsTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    void TearDown() override { set_current_language("de"); }
    template <class Window>
    void load(Window& w) {
        ImportMeta meta;
        meta.format = "CSV";
        w._apply_loaded_dataframe(gps_flight(90), (dir / "flight.csv").string(), meta, false, false);
    }
    TempDir dir;
    RecordingDialogs dialogs;
    std::vector<std::string> opened;
};

TEST_F(BrowserVariantsTest, InteractivePageIsWrittenAndOpenedByItsUri) {
    auto w = offline_window<CSVZorvikReplayPlotlyApp>(dir, dialogs, opened);
    ASSERT_TRUE(w->replay_open_3d_viewer_button);
    EXPECT_EQ(s(w->replay_open_3d_viewer_button->text()), tr_text("replay_open_3d_viewer", "de"));

    w->replay_open_3d_viewer_button->click();
    ASSERT_EQ(dialogs.of_kind("information").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("information")[0].text), tr_text("replay_open_3d_viewer_missing", "de"));
    EXPECT_TRUE(opened.empty());

    load(*w);
    w->replay_open_3d_viewer_button->click();
    const std::filesystem::path page = dir.path() / "replay_exports" / "flight_replay_interactive.html";
    ASSERT_TRUE(std::filesystem::exists(page));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("file://", 0), 0u);
    EXPECT_NE(opened[0].find("flight_replay_interactive.html"), std::string::npos);
    EXPECT_EQ(s(w->header.status_label->text()), tr_text("replay_open_3d_viewer_done", "de"));

    w->_set_language("en");
    EXPECT_EQ(s(w->replay_open_3d_viewer_note->text()), tr_text("replay_open_3d_viewer_note", "en"));
}

TEST_F(BrowserVariantsTest, GlobeWindowExportsTheUnityPackageAndWritesTheGlobePage) {
    auto w = offline_window<CSVZorvikCesiumTrialApp>(dir, dialogs, opened);
    ASSERT_TRUE(w->replay3d_ui.replay_unity_export_button);
    load(*w);

    // A cancelled folder choice writes nothing.
    w->replay3d_ui.replay_unity_export_button->click();
    ASSERT_EQ(dialogs.of_kind("folder").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));

    std::filesystem::create_directories(dir.path() / "out");
    dialogs.folder_answers.push_back(QString::fromStdString((dir.path() / "out").string()));
    w->replay3d_ui.replay_unity_export_button->click();
    const std::filesystem::path package = dir.path() / "out" / "flight_unity_test";
    EXPECT_TRUE(std::filesystem::exists(package / "flight_replay.json"));
    EXPECT_TRUE(std::filesystem::exists(package / "flight_replay_maneuvers.json"));
    ASSERT_FALSE(dialogs.of_kind("information").empty());
    EXPECT_NE(s(dialogs.of_kind("information").back().text).find("flight_unity_test"), std::string::npos);

    w->_open_cesium_replay_view();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "replay_exports" / "flight_replay_cesium.html"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("flight_replay_cesium.html"), std::string::npos);
}

}  // namespace
}  // namespace zorvik
