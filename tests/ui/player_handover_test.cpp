// The "Open in 3D player" action of the launched window: boxes and status line, the recorded start,
// and a real start of the stand-in player, on a window whose outside services are offline.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "exports/player_handover.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/process_starter.hpp"
#include "ui/map_support.hpp"
#include "ui/replay_tab.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;

// Each test builds a fresh window in a temporary folder, clicks replay_player_button and checks
// the recorded dialogs, the header status line and the files below replay_runtime. install_player
// creates the _internal folder, and that folder alone switches the window from the source layout
// to the packed one, so a test calls it exactly where it wants the switch. load_flight supplies
// the replay table; without it the click ends in a notice. RecordingStarter takes the place of the
// process starter where the requested start is to be inspected. The last test keeps the window's
// own starter and reads the log that the started program writes.
std::string s(const QString& text) { return text.toStdString(); }

// Records a start and returns normally, so the hand-over takes it for a success though no process
// runs. Both vectors grow by one entry per call, so equal indexes belong to the same start.
class RecordingStarter : public ProcessStarter {
public:
    std::vector<std::pair<fs::path, std::vector<std::string>>> calls;
    std::vector<fs::path> working_dirs;
    void start(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& working_dir) override {
        calls.emplace_back(program, arguments);
        working_dirs.push_back(working_dir);
    }
};

class PlayerHandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        test_app();
        window = std::make_unique<CSVZorvikReplay2DOnlyApp>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir),
                                                            &dialogs);
        // The services are swapped between construction and initialize(), so that whatever
        // initialize() sets up already finds the offline sources.
        window->services.terrain = std::make_shared<OfflineTerrainProvider>();
        window->services.map_tiles = testing::silent_tile_source(dir);
        window->initialize();
        // Only the paths are computed here. Neither folder exists yet, which lets a test take a
        // missing runtime folder as proof that a click wrote nothing.
        player_dir = dir.path() / "_internal" / "ReplayPlayer";
        runtime = dir.path() / "replay_runtime";
    }
    void TearDown() override {
        // The window is destroyed before the language changes, so no live window has to follow the
        // switch. The language is shared by the whole process and one test sets English, while
        // others expect German texts.
        window.reset();
        set_current_language("de");
    }
    void load_flight() {
        ImportMeta meta;
        meta.format = "CSV";
        // The table goes straight to the window and flight.csv is not written; its path only
        // supplies the source name, whose stem returns in flight_replay.json.
        window->_apply_loaded_dataframe(testing::gps_climb_table(120), (dir / "flight.csv").string(), meta, false, false);
        ASSERT_TRUE(tab().replay_table() && tab().replay_table()->num_rows() > 10);
    }
    // The bytes matter only when the file is really started, so the default placeholder is enough
    // for tests with a recording starter.
    void install_player(const std::string& bytes = "stand-in") {
        fs::create_directories(player_dir);
        testing::write_file(player_dir / "RoveviZazureDezuvo.exe", bytes);
    }
    std::string status() const { return s(window->header_bar()->status()); }
    ReplayTab& tab() const { return *window->replay_tab(); }
    // The reference cast throws std::bad_cast if the tab holds another kind of view, so a wrong
    // view ends the test at once.
    Map2DReplayView& view() const { return dynamic_cast<Map2DReplayView&>(*tab().view()); }
    template <class Widget>
    Widget* ui(const char* name) const {
        Widget* widget = tab().findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    TempDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<CSVZorvikReplay2DOnlyApp> window;
    fs::path player_dir, runtime;
};

TEST_F(PlayerHandoverTest, WithoutADatasetShowsTheNoDataBox) {
    auto starter = std::make_shared<RecordingStarter>();
    window->services.process_starter = starter;
    // The player is in place, so the box below can only come from the missing dataset and not from
    // a missing player.
    install_player();
    ui<QPushButton>("replay_player_button")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "information");
    EXPECT_EQ(s(dialogs.shown[0].title), "Hinweis");
    EXPECT_EQ(s(dialogs.shown[0].text), "Für diese Datei konnten keine Replay-Daten erzeugt werden.");
    // The preparation text is set before the data check and is left standing after the notice.
    EXPECT_EQ(status(), "Replay-Daten werden für den lokalen Player vorbereitet ...");
    EXPECT_TRUE(starter->calls.empty());
    EXPECT_FALSE(fs::exists(runtime));
}

// The same view answers differently before and after install_player, so the layout is worked out
// at the time of the call. No dataset is loaded here, hence the file names show that "flight" is
// also the stem used without one.
TEST_F(PlayerHandoverTest, PlayerPathsFollowTheLayout) {
    // No "_internal" beside the program: the source layout, beside the window module's source.
    EXPECT_FALSE(view().program_layout().frozen);
    // weakly_canonical accepts a path whose last parts do not exist, where canonical would throw;
    // the source folder need not contain a player.
    EXPECT_EQ(fs::weakly_canonical(view().player_dir()),
              fs::weakly_canonical(testing::source_root() / "src" / "ui" / "ReplayPlayer"));
    install_player();
    EXPECT_TRUE(view().program_layout().frozen);
    // install_player has just created the folder, so canonical can resolve it, including links in
    // the path of the temporary folder.
    EXPECT_EQ(view().player_exe(), fs::canonical(player_dir) / "RoveviZazureDezuvo.exe");
    EXPECT_EQ(view().player_json(), runtime / "flight_replay.json");
    EXPECT_EQ(view().player_maneuvers_json(), runtime / "flight_replay_maneuvers.json");
    EXPECT_EQ(view().player_json_targets(), std::vector<fs::path>{runtime / "flight_replay.json"});
    EXPECT_EQ(view().player_manifest_json(), runtime / "flight_replay_debug.json");
}

TEST_F(PlayerHandoverTest, MissingPlayerThenARecordedStartKeepingTheReplayPosition) {
    auto starter = std::make_shared<RecordingStarter>();
    window->services.process_starter = starter;
    load_flight();
    window->_set_language("en");
    // Position 10 is set before the clicks and compared again after a successful hand-over, which
    // must not throw the user back to the start.
    ui<QSlider>("replay_slider")->setValue(10);
    ASSERT_EQ(tab().current_index(), 10);

    // The source layout's folder has no player: the error box names the full path looked for.
    ui<QPushButton>("replay_player_button")->click();
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(s(dialogs.shown.back().title), "Error");
    EXPECT_EQ(s(dialogs.shown.back().text),
              "Replay player not found. Expected path:\n" + view().player_exe().string());
    // rfind with position 0 matches only at the very beginning, so this is a "starts with" check
    // that leaves the point count and source open.
    EXPECT_EQ(status().rfind("Replay ready: ", 0), 0u) << status();  // the refresh's text stays
    EXPECT_FALSE(fs::exists(runtime));

    install_player();
    ui<QPushButton>("replay_player_button")->click();
    // Still the one error box of the first click; the second click added none.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(status(), "Replay player started | flight_replay.json");
    ASSERT_EQ(starter->calls.size(), 1u);
    EXPECT_EQ(starter->calls[0].first, fs::canonical(player_dir) / "RoveviZazureDezuvo.exe");
    // The replay file is the only argument. It needs its full path because the working directory
    // is the player's folder and not the runtime folder.
    EXPECT_EQ(starter->calls[0].second, std::vector<std::string>{(runtime / "flight_replay.json").string()});
    EXPECT_EQ(starter->working_dirs[0], fs::canonical(player_dir));
    EXPECT_EQ(tab().current_index(), 10);
    EXPECT_FALSE(tab().is_playing());
    EXPECT_TRUE(tab().replay_meta().contains("unity_origin_altitude_m"));
    // The map's zoom is read at the hand-over, though no tile has come.
    EXPECT_TRUE(ui<ReplayMapWidget>("replay_map_canvas")->background_pending());
    QComboBox* zoom = ui<QComboBox>("replay_map_zoom_combo");
    // The default 0 stands for a missing key, so an absent zoom fails the comparison instead of
    // throwing.
    EXPECT_EQ(tab().replay_meta().value("map_zoom", 0), 16);  // the automatic zoom of this climb
    zoom->setCurrentIndex(zoom->findText("15"));
    ui<QPushButton>("replay_player_button")->click();
    EXPECT_EQ(tab().replay_meta().value("map_zoom", 0), 15);

    const auto replay_file = parse_json(testing::read_file(runtime / "flight_replay.json"));
    ASSERT_TRUE(replay_file);
    EXPECT_EQ((*replay_file)["meta"]["sourceFile"], (dir / "flight.csv").string());
    EXPECT_EQ((*replay_file)["meta"]["languageCode"], "en");
    const auto manifest = parse_json(testing::read_file(runtime / "flight_replay_debug.json"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["frozen"], true);
    // The count is compared with the track that was written, not with a fixed number, so the test
    // holds however many points the build produces.
    EXPECT_EQ((*manifest)["pointCount"], (*replay_file)["track"].size());
}

// The Qt starter with a real program: the stand-in player built beside the editions.
TEST_F(PlayerHandoverTest, QtStarterStartsTheStandInAndReportsAFailedStart) {
    // A player file that is no program: the start fails with Qt's message; the files stay.
    load_flight();
    install_player("not a program");
    // On POSIX systems the missing execute right makes the start fail; where such rights do not
    // count, the content does, since it is no program image.
    fs::permissions(player_dir / "RoveviZazureDezuvo.exe", fs::perms::owner_read | fs::perms::owner_write);
    ui<QPushButton>("replay_player_button")->click();
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    const std::string prefix = "Der Replay-Player konnte nicht gestartet werden: ";
    const std::string text = s(dialogs.shown.back().text);
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    // Longer than the prefix means that a reason was appended. Its wording depends on the platform
    // and is not compared.
    EXPECT_GT(text.size(), prefix.size()) << text;
    EXPECT_EQ(text.find("JSON write failed"), std::string::npos) << text;
    // The files are written before the start is tried, so they remain after it fails.
    EXPECT_TRUE(fs::is_regular_file(runtime / "flight_replay_debug.json"));

    const fs::path standin = testing::binary_dir() / "bin" / "_internal" / "ReplayPlayer" / "RoveviZazureDezuvo.exe";
    // The failure half above has already run at this point; only the real start depends on the
    // built program.
    if (!fs::is_regular_file(standin)) GTEST_SKIP() << "stand-in player not built: " << standin;
    // The text file from install_player is still there, and copy_file would report an error
    // without overwrite_existing.
    fs::copy_file(standin, player_dir / "RoveviZazureDezuvo.exe", fs::copy_options::overwrite_existing);
    fs::permissions(player_dir / "RoveviZazureDezuvo.exe", fs::perms::owner_all);
    ui<QPushButton>("replay_player_button")->click();
    // The count stays at the one box from the failed start.
    EXPECT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(status(), "Replay-Player gestartet | flight_replay.json");

    // The player runs on its own; wait for its report.
    const fs::path log = runtime / "flight_replay_player.log";
    std::string report;
    // Waits at most 200 times 50 ms, about 10 seconds. The file may be read while it is being
    // written, so the loop also wants a final line break after the status. An empty report never
    // reaches back(), because find already returns npos and the "or" stops there.
    for (int i = 0; i < 200 && (report.find("status:") == std::string::npos || report.back() != '\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fs::exists(log)) report = testing::read_file(log);
    }
    EXPECT_NE(report.find("start manifest: ok (packed layout)"), std::string::npos) << report;
    EXPECT_NE(report.find("status: ok"), std::string::npos) << report;
}

}  // namespace
}  // namespace zorvik
