#pragma once
// The Unity test package: a folder that a Unity project can take as it is. It holds the replay
// file, the manoeuvre file and a GPS diagnostics file beside "Assets/Scripts" with five C#
// components (data classes, player, follow camera, on-screen display, model library) that load
// the replay file and play the flight. The scripts are fixed texts; this program never runs them.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/datetime.hpp"
#include "core/table.hpp"

namespace zorvik {

inline constexpr std::string_view UNITY_PACKAGE_SUFFIX = "_unity_test";
inline constexpr std::string_view UNITY_PACKAGE_DEFAULT_STEM = "flight_replay";
inline constexpr std::string_view UNITY_GPS_DIAGNOSTICS_FILE_NAME = "flight_replay_gps_diagnostics.json";
inline constexpr std::string_view UNITY_ASSETS_FOLDER = "Assets";
inline constexpr std::string_view UNITY_SCRIPTS_FOLDER = "Scripts";

inline constexpr std::string_view UNITY_DATA_SCRIPT_NAME = "CsvZorvikReplayData.cs";
inline constexpr std::string_view UNITY_PLAYER_SCRIPT_NAME = "CsvZorvikReplayPlayer.cs";
inline constexpr std::string_view UNITY_CAMERA_SCRIPT_NAME = "CsvZorvikFollowCamera.cs";
inline constexpr std::string_view UNITY_HUD_SCRIPT_NAME = "CsvZorvikReplayHud.cs";
inline constexpr std::string_view UNITY_MODEL_LIBRARY_SCRIPT_NAME = "CsvZorvikModelLibrary.cs";

// Written last into the diagnostics file, always in German.
inline constexpr std::string_view UNITY_GPS_RECOMMENDATION =
    "Prüfe boundingBox und samples gegen den realen Flugplatz. Wenn Latitude plausibel ist, Longitude aber "
    "deutlich falsch liegt, steckt der Restfehler fast sicher in der GPS-Dekodierung oder im ausgewählten Sensor.";

// The package folder's name: the current file's name without its last extension, or
// "flight_replay" without a current file, followed by "_unity_test".
std::string unity_package_folder_name(const std::optional<std::string>& current_file);

// The diagnostics object of a replay file payload (`meta` and `track`): the payload's
// `meta.gpsDiagnostics` record (empty when absent), then the start, origin and terrain figures of
// `meta` and the recommendation. A key already in the record keeps its place and takes the new
// value.
nlohmann::ordered_json _build_unity_gps_diagnostics_payload(const nlohmann::ordered_json& replay_payload);

// The whole text of each script; they do not depend on the replay.
const std::string& _unity_csharp_data_text();
const std::string& _unity_csharp_player_text();
const std::string& _unity_csharp_camera_text();
const std::string& _unity_csharp_hud_text();
const std::string& _unity_csharp_model_library_text();

struct UnityScriptFile {
    std::string_view file_name;
    const std::string& (*text)();
};

// The scripts in the order they are written.
inline constexpr std::array<UnityScriptFile, 5> UNITY_SCRIPT_FILES = {{
    {UNITY_DATA_SCRIPT_NAME, &_unity_csharp_data_text},
    {UNITY_PLAYER_SCRIPT_NAME, &_unity_csharp_player_text},
    {UNITY_CAMERA_SCRIPT_NAME, &_unity_csharp_camera_text},
    {UNITY_HUD_SCRIPT_NAME, &_unity_csharp_hud_text},
    {UNITY_MODEL_LIBRARY_SCRIPT_NAME, &_unity_csharp_model_library_text},
}};

// What the window knows beside the replay.
struct UnityPackageContext {
    std::optional<std::string> current_file;
    std::string language_code;                  // "" counts as "de"
    std::optional<DateTimeMicros> exported_at;  // none: the local time now, once for all files
};

enum class UnityPackageStatus {
    no_data,       // no replay or an empty export table: nothing written
    exported,      // all eight files written
    write_failed,  // a file could not be written; the files before it stay
};

struct UnityPackageOutcome {
    UnityPackageStatus status = UnityPackageStatus::no_data;
    std::filesystem::path package_dir;  // set unless no_data
    std::string error;                  // the failure's text with write_failed
};

// Everything of the export after the folder dialog. The export table comes from
// `replay_unity_source_df` when set, else from `replay_df`. An empty export table gives no_data
// before any folder is made. Making the folders, preparing the export table and building the
// replay payload throw to the caller; a failure while writing the files is reported as
// write_failed. `replay_meta` takes the origin altitude used (`unity_origin_altitude_m`).
UnityPackageOutcome write_unity_test_package(const std::filesystem::path& chosen_folder, const Table* replay_df,
                                             const Table* replay_unity_source_df,
                                             nlohmann::ordered_json& replay_meta,
                                             const UnityPackageContext& context);

// The text for the outcome's message box and status line, in the current language:
// replay_export_unity_no_data, replay_export_unity_done (path) or replay_export_unity_failed (error).
std::string unity_package_message(const UnityPackageOutcome& outcome);

}  // namespace zorvik
