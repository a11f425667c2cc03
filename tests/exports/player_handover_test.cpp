/*
 * Checks the step that writes a replay to disk and starts the external player on it. The fixture
 * builds a packed program folder, a small replay table and its metadata in a temporary folder.
 * hand_over_replay_to_player then writes the replay file, the manoeuvre file and the manifest, in
 * that order, and calls the starter last. A failure at any of these steps ends the hand-over there
 * and leaves the files written before it. RecordingStarter only notes the call, while
 * SpawningStarter runs a real player program and keeps its exit code.
 */
#include "exports/player_handover.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "exports/player_export.hpp"
#include "importers/import_manager.hpp"
#include "replay/replay_builder.hpp"
#include "replay/replay_terrain.hpp"
#include "replay/replay_records.hpp"
#include "support/test_support.hpp"

// POSIX leaves the declaration of this variable to the program. It is needed to pass the test's
// own environment on to the spawned player.
extern char** environ;

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempDir;

std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> keys;
    // The ordered JSON type keeps the keys as they were inserted, so the result can be used to
    // check their order and not just their presence.
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

json read_json(const fs::path& p) {
    const auto parsed = parse_json(testing::read_file(p));
    // The exception fails the test with the path in its message, instead of letting later checks
    // run on an empty value.
    if (!parsed) throw std::runtime_error("not JSON: " + p.string());
    return *parsed;
}

// A replay table of 150 s at one row per second: a climb to 60 m while flying a wide circle.
Table replay_source(std::size_t n = 150) {
    Table table = make_replay_table(n);
    std::vector<double> t(n), x(n), y(n), z(n), alt(n), lat(n), lon(n), speed(n, 60.0), motor(n, 50.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        t[i] = 10.0 + k;  // the export table starts at 0 whatever the source's first time
        // A circle of 200 m radius around (0, 200) that starts at the origin. One radian takes 30
        // s, so the 149 s between the first and last row cover about four fifths of a turn.
        x[i] = 200.0 * std::sin(k / 30.0);
        y[i] = 200.0 * (1.0 - std::cos(k / 30.0));
        // Climbs 0.5 m per row and levels off at 60 m from row 120 on.
        z[i] = std::min(60.0, 0.5 * k);
        alt[i] = 500.0 + z[i];
        // Turns metres into degrees around 47 north, 8 east, so the coordinates follow the same
        // circle as x and y. 200 m north is about 0.0018 degrees.
        lat[i] = 47.0 + y[i] / 111'000.0;
        lon[i] = 8.0 + x[i] / 75'000.0;
    }
    table.set("time_s", Column::floats(t));
    table.set("x_m", Column::floats(x));
    table.set("y_m", Column::floats(y));
    table.set("z_m", Column::floats(z));
    table.set("altitude_m", Column::floats(alt));
    table.set("lat_deg", Column::floats(lat));
    table.set("lon_deg", Column::floats(lon));
    table.set("speed_kmh", Column::floats(speed));
    table.set("motor_raw", Column::floats(motor));
    return table;
}

// Records what would have been started; fails when told to.
class RecordingStarter : public ProcessStarter {
public:
    // Holds copies, so a test can look at the call after the hand-over has returned and its own
    // values are gone.
    struct Call {
        fs::path program;
        std::vector<std::string> arguments;
        fs::path working_dir;
    };
    std::vector<Call> calls;
    // Once set, each start throws with this text.
    std::string fail_with;

    void start(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& working_dir) override {
        // Recorded before the throw, so a failed start still counts as an attempt.
        calls.push_back({program, arguments, working_dir});
        if (!fail_with.empty()) throw std::runtime_error(fail_with);
    }
};

// Starts the program for real, without a shell, and waits for it (the application never waits;
// the test does, to read what the player made of the files).
class SpawningStarter : public ProcessStarter {
public:
    // Stays at -1 until a program has ended by itself, and goes back to -1 when one is ended by a
    // signal.
    int exit_code = -1;

    void start(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& working_dir) override {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The folder is changed in the child only. The test process keeps its own working
        // directory.
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
        // By convention the first argument is the program itself. The strings are owned here
        // because argv holds bare pointers into them, so the list has to be complete before the
        // pointers are taken: growing it later could move the strings.
        std::vector<std::string> owned{program.string()};
        owned.insert(owned.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : owned) argv.push_back(a.data());
        // The argument list has no length and ends at this null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Takes the program as a path, without searching PATH, and returns the error number
        // directly.
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        // Released before the result is checked, so the throw below does not leak it.
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("spawn failed");
        int status = 0;
        // Blocks until the player has ended, so its log is complete when the test reads it.
        waitpid(pid, &status, 0);
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A data folder and a packed layout holding a player file.
class HandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_dir = tmp.path() / "program";
        player_dir = program_dir / "_internal" / "ReplayPlayer";
        // This also creates the "_internal" folder beside the executable, which is what makes the
        // layout count as packed.
        fs::create_directories(player_dir);
        // Plain text is enough here, since the recording starter never runs it. Tests that start a
        // real program copy it over this file.
        testing::write_file(player_dir / "RoveviZazureDezuvo.exe", "stand-in");
        app_dir = tmp.path() / "home" / ".brisko_zorvik";  // not there yet
        runtime = app_dir / "replay_runtime";
        source = replay_source();
        meta = json::object();
        meta["source_key"] = "gps";
    }

    // The result points at the fixture's table and metadata instead of copying them. The hand-over
    // can thus write into meta, and the input must not outlive the fixture. Both contexts get the
    // same file name and time, so the tests can rebuild the expected files exactly.
    ReplayHandoverInput input(const std::string& current_file = "/logs/flight.bin") {
        ReplayHandoverInput in;
        in.replay_df = &source;
        in.replay_meta = &meta;
        in.replay_context.current_file = current_file;
        in.replay_context.language_code = "en";
        in.replay_context.exported_at = to_micros({{2024, 5, 1}, 14, 3, 9, 0});
        in.maneuver_context.current_file = current_file;
        in.maneuver_context.language_code = "en";
        in.maneuver_context.exported_at = in.replay_context.exported_at;
        return in;
    }
    // Detects the layout anew on each call, so changes a test makes to the folders are seen.
    ReplayHandoverSetup setup(const std::string& lang = "en") const {
        return ReplayHandoverSetup{detect_program_layout(program_dir, tmp.path() / "src" / "ui"), app_dir, lang};
    }

    TempDir tmp;
    fs::path program_dir, player_dir, app_dir, runtime;
    Table source;
    json meta;
    RecordingStarter starter;
};

TEST_F(HandoverTest, PlayerFolderFollowsTheLayout) {
    const fs::path module_dir = tmp.path() / "src" / "ui";
    const ProgramLayout packed = detect_program_layout(program_dir, module_dir);
    EXPECT_TRUE(packed.frozen);
    EXPECT_EQ(replay_player_exe(packed), fs::canonical(program_dir) / "_internal" / "ReplayPlayer" / "RoveviZazureDezuvo.exe");

    // Links in the executable's folder are resolved.
    const fs::path link = tmp.path() / "linked";
    fs::create_directory_symlink(program_dir, link);
    // The folder is reached through the link but reported under its real path.
    EXPECT_EQ(replay_player_dir(detect_program_layout(link, module_dir)), fs::canonical(program_dir) / "_internal" / "ReplayPlayer");

    // Without "_internal" beside the executable: the source layout.
    const ProgramLayout from_source = detect_program_layout(tmp.path() / "build" / "bin", module_dir);
    EXPECT_FALSE(from_source.frozen);
    EXPECT_EQ(replay_player_exe(from_source), module_dir / "ReplayPlayer" / "RoveviZazureDezuvo.exe");

    // The runtime folder is made with its parents on every call.
    EXPECT_EQ(replay_runtime_dir(app_dir), runtime);
    // The call above had to create the home folder, the data folder and the runtime folder, as
    // SetUp makes none of them.
    EXPECT_TRUE(fs::is_directory(runtime));
    EXPECT_EQ(replay_player_json_targets(runtime), std::vector<fs::path>{runtime / "flight_replay.json"});
    EXPECT_EQ(replay_player_maneuvers_json(runtime), runtime / "flight_replay_maneuvers.json");
    EXPECT_EQ(replay_player_manifest_json(runtime), runtime / "flight_replay_debug.json");
}

TEST_F(HandoverTest, WritesTheThreeFilesThenStartsThePlayerOnTheReplayFile) {
    // The second reference log gets its roll markers, so the manoeuvre count is not 0.
    const ReplayHandoverInput in = input("/logs/ASK-21-2025-08-24-17-35-31.csv");
    const HandoverOutcome out = hand_over_replay_to_player(in, setup(), starter);
    ASSERT_EQ(out.status, HandoverStatus::started) << out.message;
    EXPECT_EQ(out.message, "Replay player started | flight_replay.json");

    const fs::path replay_file = runtime / "flight_replay.json";
    const fs::path maneuver_file = runtime / "flight_replay_maneuvers.json";
    const fs::path manifest_file = runtime / "flight_replay_debug.json";
    // The order of this list is the order of writing, and the tests for failed writes depend on
    // it.
    EXPECT_EQ(out.written, (std::vector<fs::path>{replay_file, maneuver_file, manifest_file}));

    ASSERT_EQ(starter.calls.size(), 1u);
    const fs::path exe = fs::canonical(player_dir) / "RoveviZazureDezuvo.exe";
    EXPECT_EQ(starter.calls[0].program, exe);
    EXPECT_EQ(starter.calls[0].arguments, std::vector<std::string>{replay_file.string()});
    EXPECT_EQ(starter.calls[0].working_dir, fs::canonical(player_dir));

    // Contents: the replay file's object and the manoeuvre file's object of the export table
    // (the manoeuvres without the export-stage corrections), as the file writers make them.
    const Table export_df = _prepare_unity_export_dataframe(source);
    // A fresh object with the starting contents of meta. The payload builder adds the origin
    // altitude to whatever object it gets, so sharing meta would hide whether the hand-over had
    // done so.
    json meta_copy = json::object();
    meta_copy["source_key"] = "gps";
    const json expected_replay = _build_unity_export_payload(export_df, meta_copy, in.replay_context);
    const json expected_maneuvers = _build_unity_maneuver_sidecar_payload(export_df, in.maneuver_context);
    EXPECT_EQ(testing::read_file(replay_file), dump_json(expected_replay));
    EXPECT_EQ(testing::read_file(maneuver_file), dump_json(expected_maneuvers));
    EXPECT_TRUE(meta.contains("unity_origin_altitude_m"));  // written back into the window's metadata
    EXPECT_EQ(meta["unity_origin_altitude_m"], meta_copy["unity_origin_altitude_m"]);

    const json manifest = read_json(manifest_file);
    EXPECT_EQ(keys_of(manifest), (std::vector<std::string>{"exe", "jsonTargets", "maneuversJson", "maneuverCount",
                                                           "pointCount", "cwd", "frozen"}));
    EXPECT_EQ(manifest["exe"], exe.string());
    EXPECT_EQ(manifest["jsonTargets"], json::array({replay_file.string()}));
    EXPECT_EQ(manifest["maneuversJson"], maneuver_file.string());
    EXPECT_EQ(manifest["maneuverCount"], 6);
    EXPECT_EQ(manifest["maneuverCount"], expected_maneuvers["maneuvers"].size());
    // The replay spans 149 s, and the export resamples it to 4000 evenly spaced rows, so this is
    // not the 150 rows of the source.
    EXPECT_EQ(manifest["pointCount"], 4000);
    // Checked separately because the comparison above would also accept 4000.0.
    EXPECT_TRUE(manifest["pointCount"].is_number_integer());
    EXPECT_EQ(manifest["cwd"], fs::canonical(player_dir).string());
    EXPECT_EQ(manifest["frozen"], true);

    // A second press overwrites the files; no temporary files are left beside them.
    const HandoverOutcome again = hand_over_replay_to_player(input(), setup(), starter);
    EXPECT_EQ(again.status, HandoverStatus::started);
    // This input has the plain log name, which brings no roll markers. The count going from 6 to 0
    // shows that the manifest was really replaced.
    EXPECT_EQ(read_json(manifest_file)["maneuverCount"], 0);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(runtime)) ++entries;
    EXPECT_EQ(entries, 3u);
}

TEST_F(HandoverTest, NoReplayOrMissingPlayerWritesAndStartsNothing) {
    Table empty = make_replay_table(0);
    Table unusable = make_replay_table(5);  // no positions: the export table is empty
    // No table at all, a table without rows, and rows that drop out of the export because they
    // have no positions: each must be reported as no replay.
    for (const Table* replay : std::vector<const Table*>{nullptr, &empty, &unusable}) {
        ReplayHandoverInput in = input();
        in.replay_df = replay;
        const HandoverOutcome out = hand_over_replay_to_player(in, setup("de"), starter);
        EXPECT_EQ(out.status, HandoverStatus::no_replay);
        EXPECT_EQ(out.message, "Für diese Datei konnten keine Replay-Daten erzeugt werden.");
    }
    // The full-rate source counts for the export table, but only when there is a replay.
    ReplayHandoverInput in = input();
    in.replay_df = &empty;
    // Usable full-rate data does not make up for an empty replay table.
    in.replay_unity_source_df = &source;
    EXPECT_EQ(hand_over_replay_to_player(in, setup(), starter).status, HandoverStatus::no_replay);

    fs::remove(player_dir / "RoveviZazureDezuvo.exe");
    // The path exists again but is a folder, so a check for mere existence would not be enough.
    fs::create_directory(player_dir / "RoveviZazureDezuvo.exe");  // a folder is no program
    const HandoverOutcome missing = hand_over_replay_to_player(input(), setup(), starter);
    EXPECT_EQ(missing.status, HandoverStatus::missing_player);
    EXPECT_EQ(missing.message,
              "Replay player not found. Expected path:\n" +
                  (fs::canonical(player_dir) / "RoveviZazureDezuvo.exe").string());

    EXPECT_TRUE(starter.calls.empty());
    // Both refusals come before anything is touched: the data folder has not been created, and the
    // metadata below has not gained its origin altitude.
    EXPECT_FALSE(fs::exists(app_dir));
    EXPECT_FALSE(meta.contains("unity_origin_altitude_m"));
}

TEST_F(HandoverTest, AFailedWriteKeepsEarlierFilesAndStartsNothing) {
    // The runtime folder cannot be made: a file is in its place.
    fs::create_directories(app_dir);
    // A regular file under the folder's name makes creating the folder fail, so not even the first
    // write can happen.
    testing::write_file(runtime, "in the way");
    HandoverOutcome out = hand_over_replay_to_player(input(), setup("de"), starter);
    EXPECT_EQ(out.status, HandoverStatus::write_failed);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(out.message.rfind("Der Replay-Player konnte nicht gestartet werden: JSON write failed: ", 0), 0u)
        << out.message;
    // Longer than the prefix means that a reason follows. Its wording comes from the system and is
    // left open.
    EXPECT_GT(out.message.size(), std::string("Der Replay-Player konnte nicht gestartet werden: JSON write failed: ").size());
    EXPECT_TRUE(out.written.empty());

    // The manoeuvre file cannot be written: the replay file stays, no manifest, nothing started.
    fs::remove(runtime);
    // A folder under the name of the second file blocks that write alone. The parent folder is
    // made along the way, so the first write succeeds.
    fs::create_directories(runtime / "flight_replay_maneuvers.json");
    out = hand_over_replay_to_player(input(), setup(), starter);
    EXPECT_EQ(out.status, HandoverStatus::write_failed);
    EXPECT_EQ(out.message.rfind("Replay player could not be started: JSON write failed: ", 0), 0u) << out.message;
    EXPECT_EQ(out.written, std::vector<fs::path>{runtime / "flight_replay.json"});
    EXPECT_TRUE(fs::is_regular_file(runtime / "flight_replay.json"));
    // With the second file failing, the third is not attempted.
    EXPECT_FALSE(fs::exists(runtime / "flight_replay_debug.json"));

    // The manifest cannot be written: the other two stay.
    fs::remove(runtime / "flight_replay_maneuvers.json");
    // The same trick for the last of the three files, after the previous obstacle has been
    // removed.
    fs::create_directories(runtime / "flight_replay_debug.json");
    out = hand_over_replay_to_player(input(), setup(), starter);
    EXPECT_EQ(out.status, HandoverStatus::write_failed);
    EXPECT_EQ(out.written.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(runtime / "flight_replay_maneuvers.json"));

    EXPECT_TRUE(starter.calls.empty());
}

TEST_F(HandoverTest, AFailedStartReportsItsMessageAndKeepsTheFiles) {
    starter.fail_with = "No such file or directory";
    const HandoverOutcome out = hand_over_replay_to_player(input(), setup("es"), starter);
    EXPECT_EQ(out.status, HandoverStatus::start_failed);
    // The translated text comes first, followed by the starter's own message unchanged.
    EXPECT_EQ(out.message, "No se pudo iniciar el reproductor de replay: No such file or directory");
    EXPECT_EQ(starter.calls.size(), 1u);
    // The start is the last step, so by then all three files are in place and they are not taken
    // back.
    EXPECT_EQ(out.written.size(), 3u);
    for (const fs::path& p : out.written) EXPECT_TRUE(fs::is_regular_file(p)) << p;
}

// The stand-in player built beside the editions reads what the hand-over wrote.
TEST_F(HandoverTest, StandInPlayerAcceptsTheHandedOverFiles) {
    const fs::path standin = testing::binary_dir() / "bin" / "_internal" / "ReplayPlayer" / "RoveviZazureDezuvo.exe";
    if (!fs::is_regular_file(standin)) GTEST_SKIP() << "stand-in player not built: " << standin;
    // Overwriting is required, as SetUp has already put a text file at this path.
    fs::copy_file(standin, player_dir / "RoveviZazureDezuvo.exe", fs::copy_options::overwrite_existing);

    SpawningStarter spawn;
    const HandoverOutcome out = hand_over_replay_to_player(input("/logs/ASK-21-2025-08-24-17-35-31.csv"), setup(), spawn);
    ASSERT_EQ(out.status, HandoverStatus::started) << out.message;
    EXPECT_EQ(spawn.exit_code, 0);
    // The player leaves its log in the runtime folder, beside the files it was given.
    const std::string log = testing::read_file(runtime / "flight_replay_player.log");
    EXPECT_NE(log.find("points: 4000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("manoeuvres: 6, roll_left 4, roll_right 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("start manifest: ok (packed layout)"), std::string::npos) << log;
    EXPECT_NE(log.find("status: ok"), std::string::npos) << log;

    // It refuses files that do not fit together: a manifest naming another point count.
    json manifest = read_json(runtime / "flight_replay_debug.json");
    // The replay file still holds 4000 points, so the two now contradict each other.
    manifest["pointCount"] = 12;
    testing::write_file(runtime / "flight_replay_debug.json", dump_json(manifest));
    // Started directly, because another hand-over would write a correct manifest over the altered
    // one.
    spawn.start(player_dir / "RoveviZazureDezuvo.exe", {(runtime / "flight_replay.json").string()}, player_dir);
    EXPECT_EQ(spawn.exit_code, 1);
    EXPECT_NE(testing::read_file(runtime / "flight_replay_player.log").find("status: invalid: start manifest: pointCount"),
              std::string::npos);

    // ... and one started in another folder than the manifest's cwd.
    manifest["pointCount"] = 4000;
    // The right count is put back first, so the working directory is the only thing left to object
    // to.
    testing::write_file(runtime / "flight_replay_debug.json", dump_json(manifest));
    spawn.start(player_dir / "RoveviZazureDezuvo.exe", {(runtime / "flight_replay.json").string()}, tmp.path());
    EXPECT_EQ(spawn.exit_code, 1);
}

// Real logs with GPS through the whole road: load, replay, hand-over, the stand-in's checks.
TEST_F(HandoverTest, RealSamplesReachTheStandInPlayer) {
    const fs::path standin = testing::binary_dir() / "bin" / "_internal" / "ReplayPlayer" / "RoveviZazureDezuvo.exe";
    if (!fs::is_regular_file(standin)) GTEST_SKIP() << "stand-in player not built";
    if (!testing::have_samples()) GTEST_SKIP() << testing::samples_absent();
    fs::copy_file(standin, player_dir / "RoveviZazureDezuvo.exe", fs::copy_options::overwrite_existing);
    const DataFileLoader loader;
    OfflineTerrainProvider offline;
    // Counts the logs that got through, since samples may be skipped one by one below.
    std::size_t handed_over = 0;
    for (const char* name : {"hott/Testfile_abc.bin", "edgetx/Flik-Wing-2025-04-18-084257.csv",
                             "edgetx/Seawind-2024-11-12-144301.csv", "ethos/Sample-Ethos-Log-File-1.csv"}) {
        const fs::path file = testing::sample(name);
        // An empty path means this sample is not available. The others are still tried.
        if (file.empty()) continue;
        SCOPED_TRACE(name);
        const ImportResult result = loader.load_file_result(file.string());
        ReplayBuildInputs inputs;
        inputs.df = &result.dataframe;
        inputs.file_meta = &result.meta;
        inputs.terrain = &offline;
        const ReplayBuild build = _build_replay_dataset(inputs);
        // A log that gives no replay is passed over, not treated as a failure.
        if (!build.ok()) continue;
        // Replaces the fixture's table and metadata, because input() hands out pointers to exactly
        // these two members.
        source = *build.replay_df;
        meta = std::get<ReplayMeta>(build.meta).to_json();
        ReplayHandoverInput in = input(file.string());
        // Points into build, which lives until the end of this round and so outlasts the
        // hand-over.
        if (build.replay_unity_source_df) in.replay_unity_source_df = &*build.replay_unity_source_df;
        // A new starter for each log, so an exit code from the previous round cannot pass for this
        // one.
        SpawningStarter spawn;
        const HandoverOutcome out = hand_over_replay_to_player(in, setup(), spawn);
        ASSERT_EQ(out.status, HandoverStatus::started) << out.message;
        EXPECT_EQ(spawn.exit_code, 0) << testing::read_file(runtime / "flight_replay_player.log");
        ++handed_over;
    }
    // Without this the test would pass even if each sample had been skipped.
    EXPECT_GT(handed_over, 0u) << "no sample gave a replay";
}

}  // namespace
}  // namespace zorvik
