// The replay tabs with the 3D flight view, on windows whose outside services are offline: the base
// tab's refresh, frame, status panel, slider and header action; the combined tab with the map; the
// ground map under the 3D view; the camera presets and the 3D zoom.

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_records.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/map_support.hpp"
#include "ui/replay_variants_3d.hpp"
#include "ui/replay_view3d.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

// Checks the replay tabs that carry a 3D flight view by driving whole windows and reading back the
// scene, the status text and the widgets. One fixture template builds the window for four app
// classes; a test then feeds it a synthetic GPS circle through the window's load path, or sets a
// reckoned replay straight on the tab. After that it moves sliders, switches or the language and
// compares what the scene holds. Map backgrounds arrive later than the load, so checks on one come
// after wait_for_background(). The language outlives a window, so teardown puts German back.
std::string s(const QString& text) { return text.toStdString(); }

// A climbing circle of about 110 m radius at one fix per second.
Table circle_flight(std::size_t n, double lat0 = 48.0, double lon0 = 11.0) {
    std::vector<double> t, lat, lon, speed, alt;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        // The angle stops one step short of a full turn, so the last fix does not repeat the
        // first: with n = 120 it ends at 357 degrees.
        const double a = k / static_cast<double>(n) * 2.0 * M_PI;
        t.push_back(k);
        lat.push_back(lat0 + 0.001 * std::sin(a));
        // 1 - cos(a) is never negative, so the first fix is the westernmost and the track runs up
        // to 0.003 degrees east of it, about 223 m at latitude 48. The ground map checks rely on
        // this.
        lon.push_back(lon0 + 0.0015 * (1.0 - std::cos(a)));
        speed.push_back(40.0);
        alt.push_back(100.0 + 0.5 * k);
    }
    Table df;
    df.append("Time_s", Column::floats(t));
    df.append("Latitude", Column::floats(lat));
    df.append("Longitude", Column::floats(lon));
    df.append("Speed", Column::floats(speed));
    df.append("Altitude", Column::floats(alt));
    return df;
}

// Holds one window of the given app class per test. The widget lookups go by object name, so the
// same helpers serve views with and without a map, camera box or export buttons.
template <class Window>
class View3DWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        window = std::make_unique<Window>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        // Swapped in before initialize(), so no step of the start-up can meet a different terrain
        // source.
        window->services.terrain = std::make_shared<OfflineTerrainProvider>();
        window->initialize();
    }
    void TearDown() override {
        // The window goes first, so the language reset meets no live widgets. Without the reset, a
        // test that ends in Spanish would break the German texts expected by the next one.
        window.reset();
        set_current_language("de");
    }

    void load(const Table& df, const std::string& name = "flight.csv") {
        ImportMeta meta;
        meta.format = "CSV";
        window->_apply_loaded_dataframe(df, (dir / name).string(), meta, false, false);
    }
    // A replay set directly, reckoned (no GPS), of n rows.
    void use_reckoned_replay(std::size_t n) {
        // The table starts with n rows and each column set below has n values too. Height climbs 1
        // m per row from 50 m, so n = 10 gives 50 to 59 m.
        Table df = make_replay_table(n);
        std::vector<double> t, x, y, z;
        for (std::size_t i = 0; i < n; ++i) {
            t.push_back(static_cast<double>(i));
            x.push_back(2.0 * i);
            y.push_back(1.0 * i);
            z.push_back(50.0 + i);
        }
        df.set("time_s", Column::floats(t));
        df.set("x_m", Column::floats(x));
        df.set("y_m", Column::floats(y));
        df.set("z_m", Column::floats(z));
        tab().use_replay(df, {{"source_key", "integrated"}});
    }
    void wait_for_background() {
        ReplayMapWidget* map = ui<ReplayMapWidget>("replay_map_canvas");
        // Gives up after 250 waits of 20 ms, about 5 s, and returns without failing; a view
        // without a map returns at once. The caller has to assert on the result itself.
        for (int i = 0; i < 250 && map && map->background_pending(); ++i) wait_ms(20);
    }
    ReplayTab& tab() const { return *window->replay_tab(); }
    // A widget of the tab by its object name; null when the view has none.
    template <class Widget>
    Widget* ui(const char* name) const {
        // The window's type depends on the template parameter, so the "template" keyword is needed
        // for the call to parse. A missing widget gives null rather than a failure, which lets
        // tests assert that a button is absent.
        return window->replay_tab()->template findChild<Widget*>(QLatin1String(name));
    }
    // A cast to a reference throws std::bad_cast if the tab holds another kind of view, so a wrong
    // fixture fails at this call instead of passing on a null pointer.
    Flight3DReplayView& base_view() const { return dynamic_cast<Flight3DReplayView&>(*tab().view()); }
    Camera3DReplayView& camera_view() const { return dynamic_cast<Camera3DReplayView&>(*tab().view()); }
    ReplayView3DWidget& ax() { return *ui<ReplayView3DWidget>("replay_canvas"); }
    std::string status() const { return s(base_view().status_text()); }
    std::size_t dotted_lines() {
        std::size_t n = 0;
        for (const SceneLine& line : ax().scene().lines) n += line.dotted ? 1 : 0;
        return n;
    }

    TempDir dir;
    // The window keeps a pointer to this recorder, so it stays declared before the window: members
    // are destroyed in reverse order.
    RecordingDialogs dialogs;
    std::unique_ptr<Window> window;
};

using BaseTabTest = View3DWindowTest<CSVZorvikBaseReplayApp>;
using CombinedTabTest = View3DWindowTest<CSVZorvikCombinedReplayApp>;
using Map3DTest = View3DWindowTest<CSVZorvikMap3DApp>;
using CameraTest = View3DWindowTest<CSVZorvikReplayCamera3DApp>;

TEST_F(BaseTabTest, PlaceholderThenALoadShowsTheFlightTheModelAndTheStatus) {
    // Before any dataset: the placeholder in the view and the status panel; the header action stays.
    EXPECT_TRUE(window->header_bar()->has_replay_button());
    EXPECT_TRUE(ax().scene().empty());
    EXPECT_EQ(ax().scene().title, s(window->tr("replay_unavailable")));
    EXPECT_EQ(status(), s(window->tr("replay_unavailable") + "\n\n" + window->tr("replay_missing")));
    EXPECT_TRUE(ui<QPushButton>("replay_unity_export_button"));
    EXPECT_TRUE(ui<QPushButton>("replay_mapping_button"));
    EXPECT_EQ(s(ui<QGroupBox>("replay_frame")->title()), "3D-Flugansicht");

    load(circle_flight(120));
    ASSERT_TRUE(tab().replay_table());
    const int rows = static_cast<int>(tab().replay_table()->num_rows());
    ASSERT_GT(rows, 10);
    EXPECT_EQ(ui<QSlider>("replay_slider")->maximum(), rows - 1);
    const Scene3D& scene = ax().scene();
    EXPECT_EQ(scene.title, "3D-Flugansicht");
    EXPECT_EQ(scene.axis_labels[0], "X [m]");
    EXPECT_LE(scene.box.zlim.first, 0.0);
    ASSERT_FALSE(scene.points.empty());  // the model's dot
    EXPECT_EQ(scene.points.back().colour, rgba_from_hex("#1d4ed8"));  // no motor: blue, no propeller
    const QString text = base_view().status_text();
    // Seven line breaks mean eight status lines.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 7);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Track: GPS-Track\nZeit: "))) << s(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Motor: aus"))) << s(text);

    // The model size factor scales the aircraft; the trail switch removes the trail.
    const auto fuselage_length = [&] {
        // The model's first line follows the whole track (and the trail).
        const SceneLine& nose = ax().scene().lines[ax().scene().lines.size() - 4];
        // Length in space does not depend on the aircraft's heading or pitch. The model's four
        // lines are the last in the scene, so counting from the end works however many track and
        // trail segments come before them.
        return std::hypot(nose.to.x - nose.from.x, nose.to.y - nose.from.y, nose.to.z - nose.from.z);
    };
    const double normal = fuselage_length();
    // The slider counts in tenths: 20 is a factor of 2.0, against the 1.0 at which the normal
    // length was measured.
    ui<QSlider>("replay_model_scale_scale")->setValue(20);
    EXPECT_NEAR(fuselage_length(), 2.0 * normal, 1e-9);
    ui<QSlider>("replay_slider")->setValue(60);
    const std::size_t with_trail = ax().scene().lines.size();
    ui<QCheckBox>("replay_trail_check")->click();
    // At row 60 the trail joins rows 0 to 60, which makes 60 segments, and the switch must remove
    // exactly those.
    EXPECT_EQ(ax().scene().lines.size(), with_trail - 60);
}

TEST_F(BaseTabTest, SliderMouseViewAndLanguageSwitchKeepTheRow) {
    load(circle_flight(120));
    ui<QSlider>("replay_slider")->setValue(30);
    EXPECT_EQ(tab().current_index(), 30);
    EXPECT_DOUBLE_EQ(tab().play_time(), tab().time_values()[30]);
    EXPECT_DOUBLE_EQ(tab().anchor_time(), 0.0);  // the clock's anchor stays

    // A rotation survives the next frame.
    ax().set_view({40.0, 10.0});
    tab().view()->render_frame();
    // Exact comparison works because the angles are handed through and not computed.
    EXPECT_EQ(ax().view(), (ViewAngles{40.0, 10.0}));

    window->_set_language("en");
    EXPECT_EQ(tab().current_index(), 30);
    EXPECT_EQ(ui<QSlider>("replay_slider")->value(), 30);
    EXPECT_TRUE(base_view().status_text().startsWith(QStringLiteral("Track: GPS track\nTime: ")));
    EXPECT_EQ(s(ui<QGroupBox>("replay_status_frame")->title()), "Replay status");
    EXPECT_EQ(s(ui<QLabel>("replay_model_scale_label")->text()), "Model size:");
    EXPECT_EQ(s(ui<QPushButton>("replay_unity_export_button")->text()), "Export Unity test package");

    // Reset: row 0, and without a replay the status names the missing replay.
    tab().stop(true);
    EXPECT_EQ(tab().current_index(), 0);
    Table plain;
    plain.append("Volt", Column::floats({1.0, 2.0, 3.0}));
    load(plain, "volt.csv");
    EXPECT_EQ(ui<QSlider>("replay_slider")->maximum(), 0);
    EXPECT_TRUE(ax().scene().empty());
    // The blank line separates the headline from the reason, as in the placeholder text before any
    // load.
    EXPECT_TRUE(base_view().status_text().contains(QStringLiteral("\n\n")));
}

TEST_F(BaseTabTest, HeaderActionNeedsAFileAndRestartsFromTheStartAtTheEnd) {
    window->open_replay_view();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "information");
    EXPECT_EQ(s(dialogs.shown[0].text), s(window->tr("open_replay_view_no_file")));
    EXPECT_FALSE(tab().is_playing());

    load(circle_flight(60));
    const int last = static_cast<int>(tab().replay_table()->num_rows()) - 1;
    // Starting from the last row is the case that must rewind; playback from there would have
    // nothing left to show.
    ui<QSlider>("replay_slider")->setValue(last);
    window->open_replay_view();
    EXPECT_EQ(window->tabs.notebook->currentIndex(), TAB_REPLAY);
    EXPECT_EQ(tab().current_index(), 0);
    EXPECT_EQ(ui<QSlider>("replay_slider")->value(), 0);
    EXPECT_TRUE(tab().is_playing());
    tab().stop(true);
    // The recorder accumulates, so a count still at 1 shows that the second call raised no dialog.
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(CombinedTabTest, TheMapTabFollowsAndItsZoomSurvivesALanguageSwitch) {
    // Fetched once and read again after the language switch, so the language pass has to relabel
    // this notebook in place; rebuilding it would leave the pointer dangling.
    QTabWidget* inner = ui<QTabWidget>("replay_view_notebook");
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->count(), 2);
    EXPECT_EQ(s(inner->tabText(1)), "Karte");
    EXPECT_FALSE(ui<QPushButton>("replay_unity_export_button"));
    EXPECT_FALSE(ui<QPushButton>("replay_mapping_button"));
    ReplayMapWidget* map = ui<ReplayMapWidget>("replay_map_canvas");
    EXPECT_TRUE(map->showing_placeholder());

    load(circle_flight(120));
    EXPECT_TRUE(map->has_replay());
    EXPECT_FALSE(ax().scene().empty());
    ui<QSlider>("replay_slider")->setValue(25);
    EXPECT_EQ(map->current_index(), 25);

    // Digits stay, the automatic entry is translated.
    ui<QComboBox>("replay_map_zoom_combo")->setCurrentIndex(ui<QComboBox>("replay_map_zoom_combo")->findText("16"));
    window->_set_language("es");
    EXPECT_EQ(s(ui<QComboBox>("replay_map_zoom_combo")->currentText()), "16");
    EXPECT_EQ(s(ui<QComboBox>("replay_map_zoom_combo")->itemText(0)), "Auto");
    EXPECT_EQ(s(inner->tabText(0)), "Vista 3D del vuelo");
    EXPECT_EQ(s(inner->tabText(1)), "Mapa");
    EXPECT_EQ(tab().current_index(), 25);
    // Lets the GPS flight's background finish before another replay takes its place.
    wait_for_background();

    // A reckoned replay: the 3D view draws, the map shows its notice.
    Table reckoned;
    reckoned.append("Time_s", Column::floats({0, 1, 2, 3, 4, 5}));
    reckoned.append("Volt", Column::floats({1, 1, 1, 1, 1, 1}));
    use_reckoned_replay(20);
    tab().view()->render_frame();
    EXPECT_FALSE(ax().scene().empty());
}

TEST_F(Map3DTest, GroundMapDropLineAndShadowFollowTheSwitchAndTheBackground) {
    ASSERT_TRUE(ui<QCheckBox>("replay_3d_ground_map_check"));
    EXPECT_TRUE(ui<QCheckBox>("replay_3d_ground_map_check")->isChecked());
    EXPECT_EQ(s(ui<QCheckBox>("replay_3d_ground_map_check")->text()), "Karte im 3D-Untergrund");

    load(circle_flight(120));
    wait_for_background();
    ReplayMapWidget* map = ui<ReplayMapWidget>("replay_map_canvas");
    ASSERT_FALSE(map->map_image().isNull()) << "offline: placeholder tiles";
    const Scene3D& scene = ax().scene();
    ASSERT_TRUE(scene.ground);
    // The ground picture is reduced to a grid of at most 96 by 96 cells.
    EXPECT_LE(scene.ground->rows, 96);
    EXPECT_LE(scene.ground->columns, 96);
    EXPECT_LT(scene.ground->level, scene.box.zlim.first + 1e-9);  // below the floor grid
    EXPECT_EQ(dotted_lines(), 1u);
    ASSERT_EQ(scene.texts.size(), 1u);
    EXPECT_EQ(scene.texts[0].text, "Kartendaten © OpenStreetMap-Mitwirkende");
    // The ground map spans the track (the origin is the first fix).
    EXPECT_LT(scene.ground->x_left, 0.0);
    EXPECT_GT(scene.ground->x_right, 200.0);
    const double first_ground_x_right = scene.ground->x_right;

    // Switching it off removes map, grid, outline, attribution, drop line and shadow at once.
    const std::size_t points_with = scene.points.size();
    ui<QCheckBox>("replay_3d_ground_map_check")->click();
    EXPECT_FALSE(ax().scene().ground);
    EXPECT_TRUE(ax().scene().texts.empty());
    EXPECT_EQ(dotted_lines(), 0u);
    EXPECT_EQ(ax().scene().points.size(), points_with - 1);
    // Grid and outline both lie on the floor layer, so no line may remain there.
    for (const SceneLine& line : ax().scene().lines) EXPECT_NE(line.layer, SceneLayer::floor);
    ui<QCheckBox>("replay_3d_ground_map_check")->click();

    // A second log elsewhere: right after the refresh the old background is gone; then the new one.
    load(circle_flight(60, 47.0, 8.0), "second.csv");
    // The new background may already be there, in which case the scene rightly has a ground map
    // and this check does not apply.
    if (map->background_pending()) {
        EXPECT_FALSE(ax().scene().ground);
    }
    wait_for_background();
    ASSERT_TRUE(ax().scene().ground);
    // The right edge tells the two maps apart: 0.003 degrees of longitude is about 228 m at
    // latitude 47, against 223 m at 48.
    EXPECT_NE(ax().scene().ground->x_right, first_ground_x_right);
    EXPECT_LT(ax().scene().ground->x_left, 0.0);

    // A reckoned replay: no ground map, the ground level still below the flight.
    use_reckoned_replay(10);
    tab().view()->render_frame();
    EXPECT_FALSE(ax().scene().ground);
    EXPECT_EQ(dotted_lines(), 0u);
    // The margin is 6 m, as 16 % of 9 is only 1.44; 50 - 6 = 44 lies above zero, so the floor
    // stays at 0.
    EXPECT_DOUBLE_EQ(ax().scene().box.zlim.first, 0.0);  // min(0, 50 - max(16 % of 9, 6))
}

TEST_F(CameraTest, PresetsZoomAndALanguageSwitchKeepThePreset) {
    ASSERT_TRUE(ui<QComboBox>("replay_camera_combo"));
    EXPECT_EQ(ui<QComboBox>("replay_camera_combo")->count(), 6);
    EXPECT_EQ(camera_view().current_camera_mode(), "standard");
    EXPECT_EQ(s(ui<QLabel>("replay_zoom_value_label")->text()), "1.0×");
    load(circle_flight(120));
    EXPECT_EQ(ax().view(), (ViewAngles{24.0, -62.0}));
    ASSERT_FALSE(ax().scene().texts.empty());
    EXPECT_EQ(ax().scene().texts.back().text, s(window->tr("replay_axis_note")));

    // A fixed preset: a mouse rotation lasts until the next frame.
    camera_view().set_camera_mode("top");
    tab().view()->render_frame();
    EXPECT_EQ(ax().view(), (ViewAngles{87.0, -90.0}));
    ax().set_view({30.0, 30.0});
    tab().view()->render_frame();
    EXPECT_EQ(ax().view(), (ViewAngles{87.0, -90.0}));
    // Free: the rotation stays.
    camera_view().set_camera_mode("free");
    ax().set_view({30.0, 30.0});
    tab().view()->render_frame();
    EXPECT_EQ(ax().view(), (ViewAngles{30.0, 30.0}));
    // An unknown name falls back to the standard preset instead of keeping the free one.
    camera_view().set_camera_mode("no such preset");
    EXPECT_EQ(camera_view().current_camera_mode(), "standard");

    // The zoom narrows x and y, never below 15 m half width.
    const double wide = ax().scene().box.xlim.second - ax().scene().box.xlim.first;
    ui<QSlider>("replay_zoom_scale")->setValue(20);
    EXPECT_EQ(s(ui<QLabel>("replay_zoom_value_label")->text()), "2.0×");
    const Scene3D& zoomed = ax().scene();
    // The 30 is twice the smallest half width. A 300 m box would shrink to 150 m, while a 50 m box
    // would stop at 30 m instead of 25.
    EXPECT_NEAR(zoomed.box.xlim.second - zoomed.box.xlim.first, std::max(wide / 2.0, 30.0), 1e-6);

    // The preset must survive as its key, since the text shown for it changes from "Nah" to
    // "Close" and back.
    camera_view().set_camera_mode("close");
    window->_set_language("en");
    EXPECT_EQ(camera_view().current_camera_mode(), "close");
    EXPECT_EQ(s(ui<QComboBox>("replay_camera_combo")->currentText()), "Close");
    EXPECT_EQ(ax().view(), (ViewAngles{18.0, -38.0}));
    EXPECT_EQ(s(ui<QLabel>("replay_camera_label")->text()), "Camera:");
    EXPECT_EQ(s(ui<QLabel>("replay_zoom_value_label")->text()), "2.0×");
    window->_set_language("de");
    EXPECT_EQ(s(ui<QComboBox>("replay_camera_combo")->currentText()), "Nah");
}

TEST_F(CameraTest, RendersThe3DViewToAnImage) {
    window->resize(1500, 950);
    window->show();
    load(circle_flight(180));
    wait_for_background();
    // At row 0 there would be no trail to look for; row 120 gives it plenty of segments.
    ui<QSlider>("replay_slider")->setValue(120);
    window->tabs.notebook->setCurrentIndex(TAB_REPLAY);
    // Lets pending layout work run first, so that it does not undo the fixed size set next.
    wait_ms(50);
    ax().resize(1000, 700);
    const QPixmap shot = ax().grab();
    // A grabbed pixmap is measured in device pixels, so this expects a display scale of 1.
    EXPECT_EQ(shot.width(), 1000);
    const QImage image = shot.toImage();
    // The trail's blue appears somewhere in the picture.
    bool blue = false;
    // Samples every second pixel both ways and stops at the first exact match. The model's dot has
    // a different blue, #1d4ed8, so it cannot satisfy the check.
    for (int y = 0; y < image.height() && !blue; y += 2)
        for (int x = 0; x < image.width() && !blue; x += 2) blue = image.pixelColor(x, y) == QColor(0x25, 0x63, 0xeb);
    EXPECT_TRUE(blue);
    // Saved for looking at by eye; no check depends on it.
    shot.save(QString::fromStdString((testing::binary_dir() / "ui_replay_view3d.png").string()));
}

}  // namespace
}  // namespace zorvik
