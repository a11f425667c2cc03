#pragma once
// The interactive 3D replay page for the web browser: one self-contained HTML file in German with
// the reduced replay embedded as JSON, drawn by the Plotly graphing library that the page loads
// from its public address. Also what both browser pages share: the folder "replay_exports" in the
// data folder, the atomic writing, and the escaping of data that lands in the page.
//
// The page is a snapshot and never talks back to the application.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/constants.hpp"
#include "core/table.hpp"
#include "replay/map_tiles.hpp"

namespace zorvik {

// --- shared by both browser pages ------------------------------------------------------------

inline constexpr std::string_view REPLAY_EXPORTS_DIR_NAME = "replay_exports";

// "replay_exports" inside the data folder.
std::filesystem::path replay_exports_dir(const std::filesystem::path& app_dir);

// Writes a page into "replay_exports" of the data folder (created with its parents when missing),
// beside the target first and renamed on success, so a failed write leaves the earlier page.
// Returns the page's path. Throws std::filesystem::filesystem_error.
std::filesystem::path write_browser_page(const std::filesystem::path& app_dir, std::string_view file_name,
                                         std::string_view html);

// "file://" URI of an absolute path, bytes outside the unreserved set percent-encoded.
std::string browser_page_uri(const std::filesystem::path& page);

// Text for HTML element content and quoted attribute values: & < > " ' as character references.
std::string html_escape(std::string_view text);

// JSON for a <script> element: dump_json() with every "<", ">" and "&" written as \u escapes (so no
// text inside can close the script or open a comment) and U+2028 / U+2029 escaped as well. The
// result is still valid JSON and a valid JavaScript expression.
std::string script_json(const nlohmann::ordered_json& value);

// --- the interactive 3D page -----------------------------------------------------------------

inline constexpr std::string_view PLOTLY_PAGE_FILE_NAME = "flight_replay_interactive.html";
inline constexpr std::string_view PLOTLY_VERSION = "2.35.2";
inline constexpr std::string_view PLOTLY_SCRIPT_URL = "https://cdn.plot.ly/plotly-2.35.2.min.js";
// Status line while the page is made (German in every language).
inline constexpr std::string_view PLOTLY_PREPARING_STATUS =
    "3D-Viewer wird vorbereitet und Replay-Daten werden reduziert ...";

inline constexpr std::size_t BROWSER_MAX_PLAY_POINTS = 240;
inline constexpr std::size_t BROWSER_MAX_TOTAL_POINTS = 96;

// The replay thinned for the browser: the rows picked for playback and the fewer rows of the grey
// whole-flight line, both renumbered from 0, and where the current row lies in the play table.
struct BrowserReduction {
    Table play;
    Table total;
    std::vector<std::size_t> play_rows;   // source rows of `play`, ascending
    std::vector<std::size_t> total_rows;  // source rows of `total`, ascending
    std::size_t reduced_index = 0;
    std::size_t original_points = 0;
    std::size_t play_points = 0;
    std::size_t total_points = 0;
};

// Spread rows for playback (at most min(limit, 180) with GPS, else min(limit, 260)) and for the
// whole-flight line (min(limit, 72) with GPS, else min(limit, 96)); the first, last and current
// row are always kept, and with GPS the rows current - 6 .. current + 6 as well. An empty table
// comes back twice with all figures 0.
BrowserReduction _reduce_replay_dataframe_for_browser(const Table& replay_df, std::int64_t current_index,
                                                      bool gps,
                                                      std::size_t max_play_points = BROWSER_MAX_PLAY_POINTS,
                                                      std::size_t max_total_points = BROWSER_MAX_TOTAL_POINTS);

using Point3 = std::array<double, 3>;
using Segment3 = std::array<Point3, 2>;

// End points of the desktop wire-frame aircraft at one replay row: the model scaled by `scale`
// (base model size x model size factor), turned by Rz(90 - yaw) Ry(-pitch) Rx(roll) and moved to
// the row's x_m, y_m, z_m; coordinates at 4 decimals. Absent or missing angles count as 0.
struct ModelSegments {
    Segment3 body;
    Segment3 wing;
    Segment3 tail;
    Segment3 fin;
    Segment3 prop;
};
ModelSegments _plotly_model_segments(const Table& replay_df, std::size_t row, double scale);

// The map background as plain pixels, northern row first, row-major: 1 channel (grey) or 3 or
// more (R, G, B first; further channels ignored), 0..255.
struct BrowserMapImage {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t channels = 3;
    std::vector<std::uint8_t> pixels;
};

// What the window hands over; the page builder changes nothing of it.
struct PlotlyPageInput {
    const Table* replay_df = nullptr;                     // the replay dataset; none: no replay
    const nlohmann::ordered_json* replay_meta = nullptr;  // `replay_meta`; none counts as {}
    std::int64_t replay_current_index = 0;
    double model_size_factor = 1.0;  // the window's model-size slider (1.0 without one)
    // The motor-off text in the window's language; none: replay_motor_off in the current language.
    std::optional<std::string> motor_off_text;
    // The 2D map background and the extent the image itself covers; used for GPS only.
    const BrowserMapImage* map_image = nullptr;
    std::optional<MapExtent> map_extent;
    std::string app_title = std::string(APP_TITLE);
};

// The page text. Throws ZorvikError with replay_open_3d_viewer_missing when there is no replay, it
// has one row or fewer, or the play table has one row or fewer. A ground map that cannot be built
// leaves the flat ground without a message.
std::string _build_plotly_replay_html(const PlotlyPageInput& input);

// Builds the page and writes it as "flight_replay_interactive.html" into "replay_exports" of the
// data folder; returns its path. Throws ZorvikError (nothing to show) or
// std::filesystem::filesystem_error.
std::filesystem::path write_plotly_replay_page(const std::filesystem::path& app_dir, const PlotlyPageInput& input);

}  // namespace zorvik
