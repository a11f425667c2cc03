// The replay tab of the launched window: the refresh after a load, the playback clock against the
// wall clock, seeking, the slider drag and the language pass, on a window whose outside services
// are offline.

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/map_support.hpp"
#include "ui/replay_tab.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

std::string s(const QString& text) { return text.toStdString(); }

// A replay of these times, set directly.
Table replay_of(const std::vector<double>& times) {
    Table t;
    t.append("time_s", Column::floats(times));
    return t;
}

class ReplayTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        window = std::make_unique<CSVZorvikReplay2DOnlyApp>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir),
                                                            &dialogs);
        window->services.terrain = std::make_shared<OfflineTerrainProvider>();
        window->services.map_tiles = testing::silent_tile_source(dir);
        window->initialize();
        tab().set_wall_clock([this] { return wall_clock; });
    }
    void TearDown() override {
        window.reset();
        set_current_language("de");
    }

    ReplayTab& tab() const { return *window->replay_tab(); }
    template <class Widget>
    Widget* ui(const char* name) const {
        Widget* widget = window->replay_tab()->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void use_replay(const std::vector<double>& times) { tab().use_replay(replay_of(times), nlohmann::ordered_json::object()); }
    std::string play_text() const { return s(ui<QPushButton>("replay_play_button")->text()); }
    std::string time_label() const { return s(ui<QLabel>("replay_time_label")->text()); }

    TempDir dir;
    RecordingDialogs dialogs;
    double wall_clock = 1000.0;  // the playback's monotonic clock, in seconds
    std::unique_ptr<CSVZorvikReplay2DOnlyApp> window;
};

TEST_F(ReplayTabTest, ALoadBuildsTheReplayAndShowsItOnTheMap) {
    EXPECT_FALSE(window->header_bar()->has_replay_button());  // no 3D view in this class
    EXPECT_EQ(time_label(), "00:00 / 00:00");
    EXPECT_TRUE(ui<ReplayMapWidget>("replay_map_canvas")->showing_placeholder());

    ImportMeta meta;
    meta.format = "CSV";
    window->_apply_loaded_dataframe(testing::gps_climb_table(120), (dir / "flight.csv").string(), meta, false, false);
    ASSERT_TRUE(tab().replay_table());
    const int rows = static_cast<int>(tab().replay_table()->num_rows());
    ASSERT_GT(rows, 1);
    EXPECT_EQ(ui<QSlider>("replay_slider")->maximum(), rows - 1);
    EXPECT_TRUE(ui<ReplayMapWidget>("replay_map_canvas")->has_replay());
    EXPECT_FALSE(ui<ReplayMapWidget>("replay_map_canvas")->showing_placeholder());
    EXPECT_EQ(time_label().rfind("00:00 / ", 0), 0u) << time_label();

    // The slider moves the shown row; the map follows.
    ui<QSlider>("replay_slider")->setValue(10);
    EXPECT_EQ(tab().current_index(), 10);
    EXPECT_EQ(ui<ReplayMapWidget>("replay_map_canvas")->current_index(), 10);

    // The player hand-over keeps the row through its refresh; a new dataset starts at 0.
    tab().on_dataset_changed(true);
    EXPECT_EQ(tab().current_index(), 10);
    tab().on_dataset_changed();
    EXPECT_EQ(tab().current_index(), 0);
    // (The activation's own status text follows its refresh; a refresh alone names the replay.)
    EXPECT_EQ(s(window->header_bar()->status()),
              "Replay bereit: " + std::to_string(rows) + " Punkte | Quelle: GPS-Track");
    window->_set_language("en");
    EXPECT_EQ(s(window->header_bar()->status()).rfind("Replay ready: ", 0), 0u);
    window->_set_language("de");

    // A table without a replay: the failure record's texts on the map, the status line kept.
    Table plain;
    plain.append("Volt", Column::floats({1.0, 2.0, 3.0}));
    window->_apply_loaded_dataframe(plain, (dir / "volt.csv").string(), meta, false, false);
    EXPECT_FALSE(tab().replay_table() && tab().replay_table()->num_rows() > 0);
    EXPECT_TRUE(ui<ReplayMapWidget>("replay_map_canvas")->showing_placeholder());
    EXPECT_EQ(ui<QSlider>("replay_slider")->maximum(), 0);
}

TEST_F(ReplayTabTest, PlaybackFollowsTheWallClockAndStopsAtTheEnd) {
    std::vector<double> times;
    for (int i = 0; i <= 100; ++i) times.push_back(i);
    use_replay(times);

    ui<QComboBox>("replay_speed_combo")->setCurrentText(QStringLiteral("8.0×"));
    tab().toggle();
    EXPECT_TRUE(tab().is_playing());
    EXPECT_EQ(play_text(), "Pause");
    EXPECT_TRUE(tab().tick_pending());
    // One second of wall time at 8x.
    wall_clock += 1.0;
    tab().tick();
    EXPECT_NEAR(tab().play_time(), 8.0, 0.2);
    EXPECT_EQ(tab().current_index(), static_cast<int>(std::floor(tab().play_time())));

    // Jumping to the end while playing: the next tick reaches the end and pauses.
    tab().jump_to_end();
    EXPECT_TRUE(tab().is_playing());
    tab().tick();
    EXPECT_FALSE(tab().is_playing());
    EXPECT_EQ(tab().current_index(), 100);
    EXPECT_EQ(play_text(), "Start");
    EXPECT_EQ(time_label(), "01:40 / 01:40");

    // Play at the last row restarts from the beginning.
    tab().toggle();
    EXPECT_EQ(tab().current_index(), 0);
    EXPECT_DOUBLE_EQ(tab().anchor_time(), 0.0);
    tab().toggle();
    EXPECT_FALSE(tab().is_playing());

    // A replay of one row: the pause text, but no tick.
    use_replay({0.0});
    tab().toggle();
    EXPECT_EQ(play_text(), "Pause");
    EXPECT_FALSE(tab().tick_pending());
    tab().toggle();
    EXPECT_EQ(play_text(), "Start");
}

TEST_F(ReplayTabTest, ASpeedChangeWhilePlayingKeepsThePositionAndGoesOnAtTheNewSpeed) {
    std::vector<double> times;
    for (int i = 0; i <= 600; ++i) times.push_back(i);
    use_replay(times);
    QComboBox* speed = ui<QComboBox>("replay_speed_combo");

    tab().toggle();
    ASSERT_TRUE(tab().is_playing());
    wall_clock += 18.0;  // 0.3 min played at 1.0x
    speed->setCurrentIndex(speed->findText(QStringLiteral("8.0×")));
    emit speed->activated(speed->currentIndex());
    EXPECT_NEAR(tab().anchor_time(), 18.0, 0.2);
    EXPECT_TRUE(tab().is_playing());
    EXPECT_TRUE(tab().tick_pending());

    tab().tick();
    EXPECT_NEAR(tab().play_time(), 18.0, 0.5);  // not 8 x 18 s
    EXPECT_EQ(tab().current_index(), static_cast<int>(std::floor(tab().play_time())));
    // One more wall second goes on at 8x from there.
    wall_clock += 1.0;
    tab().tick();
    EXPECT_NEAR(tab().play_time(), 26.0, 0.5);

    // Paused, a new speed only takes effect at the next start.
    tab().toggle();
    const double paused_at = tab().play_time();
    speed->setCurrentIndex(speed->findText(QStringLiteral("0.25×")));
    emit speed->activated(speed->currentIndex());
    EXPECT_FALSE(tab().is_playing());
    EXPECT_DOUBLE_EQ(tab().play_time(), paused_at);
}

TEST_F(ReplayTabTest, SeekingAndTheSliderDrag) {
    std::vector<double> times;
    for (int i = 0; i <= 40; ++i) times.push_back(i * 0.5);  // 0 .. 20 s
    use_replay(times);
    QSlider* slider = ui<QSlider>("replay_slider");

    tab().seek_to_time(4.0);
    EXPECT_EQ(tab().current_index(), 8);
    tab().seek_relative_seconds(-10.0);
    EXPECT_EQ(tab().current_index(), 0);
    tab().seek_to_time(7.3);  // between two rows: the earlier
    EXPECT_EQ(tab().current_index(), 14);
    tab().seek_relative_seconds(10.0);
    EXPECT_EQ(tab().current_index(), 34);
    tab().seek_relative_seconds(10.0);
    EXPECT_EQ(tab().current_index(), 40);
    EXPECT_EQ(ui<QSlider>("replay_slider")->value(), 40);
    tab().jump_to_start();
    EXPECT_EQ(tab().current_index(), 0);

    // A drag while playing: paused at the press, follows the drag, resumes from there.
    tab().toggle();
    ASSERT_TRUE(tab().is_playing());
    emit slider->sliderPressed();
    EXPECT_FALSE(tab().is_playing());
    slider->setValue(20);
    EXPECT_EQ(tab().current_index(), 20);
    EXPECT_DOUBLE_EQ(tab().play_time(), 10.0);
    emit slider->sliderReleased();
    EXPECT_TRUE(tab().is_playing());
    EXPECT_DOUBLE_EQ(tab().anchor_time(), 10.0);

    // Reset: paused at the start.
    tab().stop(true);
    EXPECT_FALSE(tab().is_playing());
    EXPECT_EQ(tab().current_index(), 0);
}

TEST_F(ReplayTabTest, LanguagePassKeepsANumericZoomAndRelabelsThePlaceholder) {
    QComboBox* zoom = ui<QComboBox>("replay_map_zoom_combo");
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("16")));
    emit zoom->activated(zoom->currentIndex());
    EXPECT_EQ(ui<ReplayMapWidget>("replay_map_canvas")->zoom_choice(), "16");

    window->_set_language("en");
    EXPECT_EQ(s(zoom->currentText()), "16");
    EXPECT_EQ(s(ui<QPushButton>("replay_play_button")->text()), "Play");
    EXPECT_EQ(s(ui<QPushButton>("replay_player_button")->text()), "Open in 3D player");
    EXPECT_EQ(s(ui<ReplayMapWidget>("replay_map_canvas")->placeholder_title()), tr_text("replay_map_unavailable", "en"));

    zoom->setCurrentIndex(0);
    window->_set_language("es");
    EXPECT_EQ(s(zoom->currentText()), tr_text("replay_map_zoom_auto", "es"));
    EXPECT_EQ(time_label(), "00:00 / 00:00");
}

}  // namespace
}  // namespace zorvik
