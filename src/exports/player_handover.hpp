#pragma once
// Hand-over of the current replay to the external 3D player: the runtime folder in the data
// folder, the replay file, the manoeuvre file and the start manifest written there in this order,
// then the player started on the replay file. The player is a separate program; the application
// neither waits for it nor watches it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table.hpp"
#include "exports/maneuvers.hpp"
#include "exports/replay_file.hpp"

namespace zorvik {

inline constexpr std::string_view REPLAY_PLAYER_EXE_NAME = "RoveviZazureDezuvo.exe";
inline constexpr std::string_view REPLAY_PLAYER_DIR_NAME = "ReplayPlayer";
// The packed build keeps its components in this folder beside the executable.
inline constexpr std::string_view PACKED_COMPONENTS_DIR_NAME = "_internal";
inline constexpr std::string_view REPLAY_RUNTIME_DIR_NAME = "replay_runtime";
inline constexpr std::string_view REPLAY_MANIFEST_FILE_NAME = "flight_replay_debug.json";
// Put before the failure's own message when one of the three files cannot be written.
inline constexpr std::string_view REPLAY_WRITE_FAILED_PREFIX = "JSON write failed: ";

// Starts a program as a new, independent process: the program path and its arguments as a list
// (never through a shell), in the given working folder, without waiting for it. Throws
// std::exception with the system's message when the program cannot be started.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    virtual void start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& working_dir) = 0;
};

// Where the program runs from: the packed build (a "_internal" folder beside the executable) or
// the source layout.
struct ProgramLayout {
    bool frozen = false;
    std::filesystem::path executable_dir;     // folder of the running executable
    std::filesystem::path source_module_dir;  // folder of the replay window module's source
};

// The packed build when `executable_dir` holds a "_internal" folder, else the source layout.
ProgramLayout detect_program_layout(const std::filesystem::path& executable_dir,
                                    const std::filesystem::path& source_module_dir);

// Packed: the executable's folder (links resolved), "_internal", "ReplayPlayer"; source layout:
// the module's source folder, "ReplayPlayer".
std::filesystem::path replay_player_dir(const ProgramLayout& layout);
std::filesystem::path replay_player_exe(const ProgramLayout& layout);

// "replay_runtime" in the data folder, created with its parents on every call (throws
// std::filesystem::filesystem_error).
std::filesystem::path replay_runtime_dir(const std::filesystem::path& app_dir);
std::filesystem::path replay_player_json(const std::filesystem::path& runtime_dir);
std::filesystem::path replay_player_maneuvers_json(const std::filesystem::path& runtime_dir);
// Where the replay file goes; the first is the one given to the player.
std::vector<std::filesystem::path> replay_player_json_targets(const std::filesystem::path& runtime_dir);
std::filesystem::path replay_player_manifest_json(const std::filesystem::path& runtime_dir);

// The start manifest: `exe`, `jsonTargets`, `maneuversJson`, `maneuverCount`, `pointCount`,
// `cwd`, `frozen`, in this order.
nlohmann::ordered_json build_start_manifest(const std::filesystem::path& exe,
                                            const std::vector<std::filesystem::path>& json_targets,
                                            const std::filesystem::path& maneuvers_json, std::size_t maneuver_count,
                                            std::size_t point_count, const std::filesystem::path& cwd, bool frozen);

// What the hand-over needs of the window. `replay_meta` receives `unity_origin_altitude_m`.
struct ReplayHandoverInput {
    const Table* replay_df = nullptr;
    const Table* replay_unity_source_df = nullptr;
    nlohmann::ordered_json* replay_meta = nullptr;
    ReplayFileContext replay_context;
    ManeuverFileContext maneuver_context;
};

struct ReplayHandoverSetup {
    ProgramLayout layout;
    std::filesystem::path app_dir;  // the per-user data folder
    std::string language_code = "de";  // of the texts in the outcome
};

enum class HandoverStatus {
    started,         // message: the status line
    no_replay,       // message: the information box (titled "notice")
    missing_player,  // message: the error box (titled "error"), with the path looked for
    write_failed,    // message: the error box, "JSON write failed: " and the failure's message
    start_failed,    // message: the error box with the failure's message
};

struct HandoverOutcome {
    HandoverStatus status = HandoverStatus::no_replay;
    std::string message;  // translated
    std::vector<std::filesystem::path> written;  // files written, in the order of writing
    std::filesystem::path player_exe;
    std::filesystem::path replay_file;  // the argument given to the player
};

// The whole hand-over after the replay refresh: nothing is written without a replay or a player
// executable; the three files are written before the player is started, and a failed write
// starts nothing. A failure while making the export table or the replay file's object (before
// anything is written) is not caught here.
HandoverOutcome hand_over_replay_to_player(const ReplayHandoverInput& input, const ReplayHandoverSetup& setup,
                                           ProcessStarter& starter);

}  // namespace zorvik
