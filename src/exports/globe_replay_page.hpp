#pragma once
// The globe replay page: one self-contained HTML file in German that plays the GPS track of the
// replay over OpenStreetMap imagery on a 3D globe, drawn by the CesiumJS library that the page
// loads from its public release address. Written beside the interactive 3D page in
// "replay_exports" (see browser_replay_page.hpp for the shared folder, writing and escaping).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/constants.hpp"
#include "core/table.hpp"

namespace zorvik {

inline constexpr std::string_view CESIUM_VERSION = "1.140";
inline constexpr std::string_view CESIUM_PAGE_FILE_NAME = "flight_replay_cesium.html";
inline constexpr std::string_view CESIUM_RELEASE_BASE_URL = "https://cesium.com/downloads/cesiumjs/releases/";
inline constexpr std::string_view OSM_IMAGERY_URL = "https://tile.openstreetmap.org/";
// Status line while the page is made (German in every language).
inline constexpr std::string_view CESIUM_PREPARING_STATUS = "Cesium-Viewer wird vorbereitet ...";

inline constexpr std::size_t CESIUM_MAX_POINTS = 6000;

// The GPS rows of the replay for the globe: time_s, lat_deg, lon_deg, altitude_m, z_m, speed_kmh,
// vario_ms, roll_deg, pitch_deg, yaw_deg, motor_raw (all Float64), rows with a position only,
// sorted by time, at most 6000 rows.
struct CesiumReduction {
    Table table;
    std::size_t original_points = 0;
    std::size_t browser_points = 0;
    double resample_step_s = 0.0;
};

// Throws ZorvikError with replay_open_cesium_viewer_missing when fewer than two rows have a
// position (and a time). Longer flights are put on a grid of about two points per second (at
// least 300, at most 6000 points, steps of at least 0.5 s); the yaw is unwrapped before it is
// interpolated and is not folded back into 0..360.
CesiumReduction _reduce_replay_dataframe_for_cesium(const Table& replay_df);

struct CesiumPageInput {
    const Table* replay_df = nullptr;                     // the replay dataset; none: no replay
    const nlohmann::ordered_json* replay_meta = nullptr;  // `replay_meta`; none counts as {}
    std::int64_t replay_current_index = 0;
    // replay_source_gps in the window's language; none: in the current language.
    std::optional<std::string> source_text;
    std::string app_title = std::string(APP_TITLE);
};

// The object embedded in the page: `track`, `start`, `meta`. Same failures as the page.
nlohmann::ordered_json _build_cesium_replay_payload(const CesiumPageInput& input);

// The page text. Throws ZorvikError with replay_open_cesium_viewer_missing without a replay, for a
// replay that is not reckoned from GPS, or with fewer than two rows with a position.
std::string _build_cesium_replay_html(const CesiumPageInput& input);

// Builds the page and writes it as "flight_replay_cesium.html" into "replay_exports" of the data
// folder; returns its path. Throws ZorvikError or std::filesystem::filesystem_error.
std::filesystem::path write_cesium_replay_page(const std::filesystem::path& app_dir, const CesiumPageInput& input);

}  // namespace zorvik
