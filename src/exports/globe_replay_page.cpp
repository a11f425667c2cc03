/*
 * Turns a GPS replay into one HTML page that plays the flight on a Cesium globe. Control runs in a
 * straight line: the replay table is filtered, ordered by time and thinned where it is too dense,
 * the result becomes a JSON payload, and the payload is embedded between fixed style, body and
 * script texts before the shared page writer stores it. Two agreements hold the steps together:
 * the column order, which the reduction and the payload builder share, and the JSON keys, which
 * the payload builder and the page's script share. Input that cannot be shown raises one common
 * error before anything is written.
 */
#include "exports/globe_replay_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "exports/browser_replay_page.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
using num::NaN;
using num::Series;

// The order matters: column 0 must stay the time, which the reduction uses as its interpolation
// axis, and the payload builder unpacks the columns by position. A column inserted or moved here
// needs the same change there, otherwise values land under the wrong JSON key without a compile
// error.
constexpr std::array<std::string_view, 11> CESIUM_COLUMNS = {
    replay_cols::time_s,    replay_cols::lat_deg,   replay_cols::lon_deg,  replay_cols::altitude_m,
    replay_cols::z_m,       replay_cols::speed_kmh, replay_cols::vario_ms, replay_cols::roll_deg,
    replay_cols::pitch_deg, replay_cols::yaw_deg,   replay_cols::motor_raw,
};
// Columns whose gaps are bridged, and which count as 0 where the replay has none.
constexpr std::array<std::string_view, 8> FILLED_COLUMNS = {
    replay_cols::altitude_m, replay_cols::z_m,       replay_cols::speed_kmh, replay_cols::vario_ms,
    replay_cols::roll_deg,   replay_cols::pitch_deg, replay_cols::yaw_deg,   replay_cols::motor_raw,
};

// Smallest spacing of the resampled grid in seconds. It wins over the point target, so a short
// flight may get fewer points than the target asks for.
constexpr double MIN_STEP_S = 0.5;
// Lower bound of the point target before the cap is applied. For flights under about 150 s it
// outweighs the rule of two points per second.
constexpr std::size_t MIN_TARGET_POINTS = 300;

// One message for every reason the page cannot be made: no table or no rows, a source other than
// GPS, or fewer than two usable rows. Being noreturn, it lets callers go on without a return after
// the call.
[[noreturn]] void fail_missing() { throw ZorvikError(tr_text("replay_open_cesium_viewer_missing")); }

// An absent column comes back as NaN in full table length, so callers can index it by source row
// without asking whether it exists.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// JSON has no NaN or infinity, so such values are written as null; the script's num() then reads
// null as 0.
json r(double v, int digits) { return std::isfinite(v) ? json(py_round(v, digits)) : json(); }

// A missing key, a value that is not a string and a record that is not an object all give an empty
// text. Without the type check, get would throw on a number or null.
std::string text_or(const json& record, std::string_view key) {
    if (!record.is_object()) return {};
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Selects the rows with a position, orders them by time, closes gaps in the other values and, if
// there are more rows than the target, interpolates everything onto an even time grid. Throws when
// fewer than two rows remain. The result has the columns of CESIUM_COLUMNS in that order, whether
// or not the replay had them all.
CesiumReduction _reduce_replay_dataframe_for_cesium(const Table& replay_df) {
    const Series time_all = column_or_nan(replay_df, replay_cols::time_s);
    const Series lat_all = column_or_nan(replay_df, replay_cols::lat_deg);
    const Series lon_all = column_or_nan(replay_df, replay_cols::lon_deg);
    // Both coordinates must be finite, since a point with only one of them cannot be placed.
    // Filtering comes before the sort, so rows without a position take no part in ordering or in
    // the choice between equal times.
    std::vector<std::size_t> with_position;
    for (std::size_t i = 0; i < replay_df.num_rows(); ++i)
        if (std::isfinite(lat_all[i]) && std::isfinite(lon_all[i])) with_position.push_back(i);
    Series candidate_times(with_position.size());
    for (std::size_t k = 0; k < with_position.size(); ++k) candidate_times[k] = time_all[with_position[k]];
    std::vector<std::size_t> rows;
    // The sort returns positions within candidate_times, not source rows, so each is mapped back
    // through with_position. With usable rows 0, 2 and 3, for example, a returned 1 means source
    // row 2.
    for (const std::size_t k : num::sort_by_time_first_of_equal(candidate_times)) rows.push_back(with_position[k]);
    // Everything below relies on this check: front() and back() need a row, and the mean step
    // divides by the row count minus one.
    if (rows.size() < 2) fail_missing();

    std::vector<Series> columns;
    // Each column is picked by the same row list, so index k means the same moment in all of them.
    for (const std::string_view name : CESIUM_COLUMNS) {
        const Series all = column_or_nan(replay_df, name);
        Series picked(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) picked[k] = all[rows[k]];
        const bool filled = std::find(FILLED_COLUMNS.begin(), FILLED_COLUMNS.end(), name) != FILLED_COLUMNS.end();
        if (filled) {
            // The helper gets only the values, not the times, so it can bridge gaps by row
            // position only; this is why the rows are already in time order here. What it cannot
            // fill, such as a column the replay lacks, becomes 0. Filling must precede the
            // interpolation, because a NaN would spread into the grid points computed from it.
            picked = num::fill_gaps_linear(picked);
            for (double& v : picked)
                if (!std::isfinite(v)) v = 0.0;
        }
        columns.push_back(std::move(picked));
    }

    // A reference into columns, valid only until columns is replaced after the resampling. The
    // start, end and duration are copies and stay usable.
    const Series& times = columns[0];
    const double t0 = times.front();
    const double t1 = times.back();
    const double duration = t1 - t0;
    double step = 0.0;
    // If the times span nothing, the comparison fails: the rows stay as they are, the step stays
    // 0, and no division by a zero span can follow.
    if (duration > 0.0) {
        // Aims at two points per second plus the end point, held between the lower bound and the
        // cap. A 100 s flight gives 201, raised to 300; a 600 s flight gives 1201 before the cap
        // is applied.
        const std::size_t target = std::min<std::size_t>(
            CESIUM_MAX_POINTS,
            std::max<std::size_t>(MIN_TARGET_POINTS, static_cast<std::size_t>(std::floor(2.0 * duration)) + 1));
        // Only a surplus of rows leads to resampling; a sparse recording keeps its own rows and
        // times, and no points are invented between them.
        if (rows.size() > target) {
            // The target counts points, so there is one interval fewer. With 100 s and a target of
            // 300, 100 / 299 is about 0.33 s, which is raised to 0.5 s and leaves about 201
            // points.
            step = std::max(duration / static_cast<double>(target - 1), MIN_STEP_S);
            // The end is set half a step past the last time so that rounding in the repeated steps
            // does not lose the final grid point.
            Series grid = num::arange(t0, t0 + duration + step / 2.0, step);
            // If the grid stops short, the last time is added so the flight's end is kept, and the
            // final interval is then shorter than the others. For 0 to 100.7 s at 0.5 s, the grid
            // reaches 100.5 and 100.7 is appended.
            if (grid.empty() || grid.back() < t1) grid.push_back(t1);
            std::vector<Series> resampled;
            resampled.push_back(grid);
            // Starts at 1 because column 0, the time, is the grid itself and was added above.
            for (std::size_t c = 1; c < columns.size(); ++c) {
                // The yaw goes through north without a detour through south.
                const Series source =
                    CESIUM_COLUMNS[c] == replay_cols::yaw_deg ? num::unwrap_degrees(columns[c]) : columns[c];
                // Between a yaw of 350 and one of 10 degrees, the unwrapped source runs from 350
                // to 370, so the midpoint is 360; plain interpolation would give 180 and spin the
                // aircraft round.
                resampled.push_back(num::interp(grid, times, source));
            }
            columns = std::move(resampled);
        } else {
            // Here the step is only the mean spacing for the page's status line and changes no
            // row: 11 rows over 20 s give 2.0 s.
            step = duration / static_cast<double>(rows.size() - 1);
        }
    }

    CesiumReduction out;
    // The row count is read before the loop moves the series out; after the loop the contents of
    // columns must not be used again.
    out.table = Table::with_rows(columns[0].size());
    for (std::size_t c = 0; c < CESIUM_COLUMNS.size(); ++c)
        out.table.append(std::string(CESIUM_COLUMNS[c]), Column::floats(std::move(columns[c])));
    // Counts all source rows, including those dropped for lacking a position, so the page can show
    // how far the data was reduced.
    out.original_points = replay_df.num_rows();
    out.browser_points = out.table.num_rows();
    out.resample_step_s = step;
    return out;
}

// Checks that the replay can be shown, reduces it and lays it out under the keys track, start and
// meta, which the script reads by exactly these names. Renaming a key here needs the same change
// in the script text.
json _build_cesium_replay_payload(const CesiumPageInput& input) {
    if (input.replay_df == nullptr || input.replay_df->num_rows() == 0) fail_missing();
    // Gives the reference something to bind to when no metadata is handed over. Such a replay has
    // no source key and therefore ends in the error two lines further on.
    static const json empty_meta = json::object();
    const json& meta = input.replay_meta != nullptr ? *input.replay_meta : empty_meta;
    // The comparison ignores case, so "GPS" passes as well. Other sources are refused even if
    // their table happens to contain coordinates.
    if (to_lower(text_or(meta, "source_key")) != "gps") fail_missing();
    const CesiumReduction red = _reduce_replay_dataframe_for_cesium(*input.replay_df);
    const Table& t = red.table;

    std::vector<Series> c;
    for (const std::string_view name : CESIUM_COLUMNS) c.push_back(num::read_numbers(t.column(name)));
    // The names are references into c, matched purely by position to CESIUM_COLUMNS. c must be
    // complete before this line and must not grow afterwards, since a reallocation would leave
    // them dangling.
    const auto& [time, lat, lon, alt, rel, speed, vario, roll, pitch, yaw, motor] =
        std::tie(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10]);

    // The points have to stay in ascending time order: the script finds the point for the status
    // panel by binary search over t.
    json track = json::array();
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        json p = json::object();
        p["t"] = r(time[i], 3);
        // Eight decimals of a degree resolve about a millimetre on the ground, so rounding
        // shortens the text without visibly moving the track.
        p["lat"] = r(lat[i], 8);
        p["lon"] = r(lon[i], 8);
        // Never below the ellipsoid.
        p["alt"] = r(std::max(alt[i], 1.0), 2);
        // The height the script draws at, because its globe is a bare ellipsoid without terrain;
        // alt appears only as a figure in the info panel.
        p["relAlt"] = r(rel[i], 2);
        p["speed"] = r(speed[i], 2);
        p["vario"] = r(vario[i], 2);
        p["roll"] = r(roll[i], 2);
        p["pitch"] = r(pitch[i], 2);
        p["yaw"] = r(yaw[i], 2);
        p["motor"] = r(motor[i], 2);
        track.push_back(std::move(p));
    }
    // The last time itself, not a difference: the script runs its clock from 0 to this value and
    // places each sample at its own t on the same scale.
    const double duration = py_round(time.back(), 3);

    const Series replay_times = column_or_nan(*input.replay_df, replay_cols::time_s);
    // The index refers to the full replay, so the time is looked up there and not in the reduced
    // table. The table has at least one row by now, which keeps the upper bound at 0 or more; with
    // 5 rows, index 9 becomes 4 and -1 becomes 0.
    const std::size_t current = static_cast<std::size_t>(std::clamp<std::int64_t>(
        input.replay_current_index, 0, static_cast<std::int64_t>(replay_times.size()) - 1));
    double initial = replay_times[current];
    // Must come before the clamp, which would pass a NaN through because every comparison with it
    // is false.
    if (!std::isfinite(initial)) initial = 0.0;
    // The inner max keeps the upper bound from falling below the lower one, which clamp does not
    // allow.
    initial = std::clamp(initial, 0.0, std::max(duration, 0.0));

    json payload = json::object();
    payload["track"] = std::move(track);
    // Nested pairs that begin with a string become a JSON object, not an array. The script puts
    // its "Start" marker at this position.
    payload["start"] = {{"lat", r(lat.front(), 8)}, {"lon", r(lon.front(), 8)}, {"alt", r(std::max(alt.front(), 1.0), 2)}};
    // The script uses duration and initialTime to set up its clock; the point counts, the step and
    // the source text go into the status line.
    payload["meta"] = {{"originalPoints", red.original_points},
                       {"browserPoints", red.browser_points},
                       {"resampleStep", py_round(red.resample_step_s, 3)},
                       {"duration", duration},
                       {"title", input.app_title},
                       {"initialTime", py_round(initial, 3)},
                       {"source", input.source_text ? *input.source_text : tr_text("replay_source_gps")}};
    return payload;
}

namespace {
// Declared here and defined at the end, so that the page builder can stand before the long texts.
// Without extern, a constant pointer would need its value on the spot.
extern const char* const CESIUM_PAGE_STYLE;
extern const char* const CESIUM_PAGE_BODY;
// The script runs once while the page loads: it parses the data, checks that the library is there,
// builds viewer, clock and samples, registers the tick handler and finally switches to the follow
// camera. Each tick moves that camera and rewrites the panel; pressing a mouse button or turning
// the wheel on the globe pauses the following for 1.8 s. An exception during the set-up appears in
// the loading panel.
extern const char* const CESIUM_PAGE_SCRIPT;
}  // namespace

// Joins the parts in the order the browser needs them. The payload comes first, so unsuitable
// input throws before any page text is put together.
std::string _build_cesium_replay_html(const CesiumPageInput& input) {
    const json payload = _build_cesium_replay_payload(input);
    // The style sheet and the library are taken from the same versioned folder, so the two cannot
    // drift apart. The final slash is needed because file names are appended directly.
    const std::string base = std::string(CESIUM_RELEASE_BASE_URL) + std::string(CESIUM_VERSION) + "/Build/Cesium/";

    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    // The title comes from the caller and lands in element content, so characters with a meaning
    // in HTML have to be escaped.
    page += html_escape(input.app_title);
    page += " – Cesium Replay</title>\n<link rel=\"stylesheet\" href=\"";
    page += base + "Widgets/widgets.css";
    page += "\">\n<script src=\"";
    // Loaded in the head without async or defer, so by the time the page's own script runs, the
    // library is either present or has failed to load; the script tests for exactly that.
    page += base + "Cesium.js";
    page += "\"></script>\n";
    page += CESIUM_PAGE_STYLE;
    page += "</head>\n<body>\n";
    page += CESIUM_PAGE_BODY;
    // A data block that the browser does not execute; the script fetches it by this id and parses
    // its text. HTML escaping would be wrong here, because character references are not decoded
    // inside a script element, so script_json uses JSON escapes instead.
    page += "<script type=\"application/json\" id=\"replay-data\">";
    page += script_json(payload);
    page += "</script>\n<script>\n";
    // Must follow the body and the data block: the script looks up their elements as soon as it
    // runs and would find none if it came earlier.
    page += CESIUM_PAGE_SCRIPT;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

// The whole page is built in memory before the file system is touched, so a replay that cannot be
// shown leaves an earlier page in place.
std::filesystem::path write_cesium_replay_page(const std::filesystem::path& app_dir, const CesiumPageInput& input) {
    const std::string html = _build_cesium_replay_html(input);
    return write_browser_page(app_dir, CESIUM_PAGE_FILE_NAME, html);
}

namespace {

// The ids and classes are shared with the body and the script; "failed", for instance, is set only
// by the script when it reports an error. The loading panel has a higher z-index than the other
// panels so that it covers them.
const char* const CESIUM_PAGE_STYLE = R"PAGE(<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: #0b1220;
  font-family: "Segoe UI", Arial, sans-serif; color: #0f172a; }
#globe { position: absolute; left: 0; top: 0; right: 0; bottom: 0; }
.panel { position: absolute; z-index: 10; background: rgba(255, 255, 255, 0.92); border: 1px solid #d6dde8;
  border-radius: 10px; padding: 10px 12px; font-size: 13px; line-height: 1.45;
  box-shadow: 0 4px 18px rgba(15, 23, 42, 0.25); }
.panel-title { font-weight: 600; margin-bottom: 6px; }
.small { font-size: 11px; color: #475569; margin-top: 6px; }
#loading { left: 50%; top: 50%; transform: translate(-50%, -50%); z-index: 100; min-width: 300px; text-align: center; }
#loading.failed { border-color: #ef4444; }
#info { left: 12px; top: 12px; width: 330px; }
#info table { border-collapse: collapse; width: 100%; }
#info th { text-align: left; font-weight: 700; padding: 1px 8px 1px 0; white-space: nowrap; vertical-align: top; }
#info td { padding: 1px 0; }
#controls { right: 12px; top: 12px; width: 290px; }
#controls .row { margin: 5px 0; display: flex; align-items: center; gap: 6px; }
#controls label { min-width: 56px; }
#controls select { flex: 1; }
#controls button { padding: 4px 12px; border-radius: 6px; border: 1px solid #cbd5e1; background: #f8fafc; cursor: pointer; }
#controls button.primary { background: #2563eb; border-color: #2563eb; color: #ffffff; }
#clock-text { margin-left: auto; font-variant-numeric: tabular-nums; }
</style>
)PAGE";

// The option values are data for the script, not just labels: camera names are compared literally,
// model names are keys of its box table, and the speed is parsed as a number once the "×" is
// removed. A changed value needs the matching change there. The loading panel is visible from the
// start and disappears only when the set-up has finished.
const char* const CESIUM_PAGE_BODY = R"PAGE(<div id="globe"></div>
<div id="loading" class="panel"><div class="panel-title">Cesium-Viewer wird vorbereitet</div>
<div id="loading-line">GPS-Daten werden geladen …</div></div>
<div id="info" class="panel">
<div class="panel-title">3D-Flugansicht (Cesium)</div>
<table>
<tr><th>Zeit:</th><td id="v-time">0:00</td></tr>
<tr><th>Position:</th><td id="v-position">lat 0 / lon 0</td></tr>
<tr><th>Höhe:</th><td id="v-altitude">0.0 m</td></tr>
<tr><th>Geschwindigkeit:</th><td id="v-speed">0.0 km/h</td></tr>
<tr><th>Steigen/Sinken:</th><td id="v-vario">0.0 m/s</td></tr>
<tr><th>Fluglage:</th><td id="v-attitude">Roll 0.0° | Nick 0.0° | Gier 0.0°</td></tr>
<tr><th>Motor:</th><td id="v-motor">aus</td></tr>
</table>
<div id="meta-line" class="small"></div>
</div>
<div id="controls" class="panel">
<div class="row"><button id="play-button" type="button" class="primary">Play</button>
<button id="pause-button" type="button">Pause</button><span id="clock-text">0:00</span></div>
<div class="row"><label for="camera-select">Kamera</label><select id="camera-select">
<option value="Verfolger" selected>Verfolger</option><option value="Schräg oben">Schräg oben</option>
<option value="Top">Top</option><option value="Frei">Frei</option></select></div>
<div class="row"><label for="model-select">Modell</label><select id="model-select">
<option value="Segler" selected>Segler</option><option value="Motormodell">Motormodell</option>
<option value="Jet">Jet</option></select></div>
<div class="row"><label for="speed-select">Tempo</label><select id="speed-select">
<option value="0.5×">0.5×</option><option value="1.0×" selected>1.0×</option><option value="2.0×">2.0×</option>
<option value="4.0×">4.0×</option></select></div>
<div class="small">Kartenbasis: OpenStreetMap | Navigation: linke Maus = drehen, Mausrad = zoomen, rechte Maus = kippen/verschieben</div>
</div>
)PAGE";

// The page's behaviour. It relies on the globe library only for a viewer with clock and timeline,
// OpenStreetMap imagery, sampled positions and orientations, entities, camera moves and mouse input.
const char* const CESIUM_PAGE_SCRIPT = R"PAGE((function () {
  "use strict";

  var loadingPanel = document.getElementById("loading");
  var loadingLine = document.getElementById("loading-line");

  function showFailure(message) {
    loadingPanel.style.display = "block";
    loadingPanel.className = "panel failed";
    loadingLine.textContent = message;
  }

  var DATA;
  try {
    DATA = JSON.parse(document.getElementById("replay-data").textContent);
  } catch (err) {
    showFailure("Die GPS-Daten der Seite sind beschädigt.");
    return;
  }
  if (typeof window.Cesium === "undefined") {
    showFailure("Die Globus-Bibliothek (CesiumJS " + "1.140" + ") konnte nicht geladen werden. " +
      "Der Cesium-Viewer braucht eine Internetverbindung für die Bibliothek und die OpenStreetMap-Karten; " +
      "bitte die Seite mit Verbindung neu laden.");
    return;
  }
  var C = window.Cesium;

  var track = DATA.track;
  var meta = DATA.meta;
  var startPoint = DATA.start;
  var duration = Math.max(0, Number(meta.duration) || 0);

  // Box sizes along its own axes: x length (along the flight), y span, z height.
  var BOXES = {
    "Segler": { size: [1.4, 18.0, 0.45], colour: "#2563eb" },
    "Motormodell": { size: [8.0, 9.0, 1.1], colour: "#f59e0b" },
    "Jet": { size: [5.0, 11.0, 1.2], colour: "#ef4444" }
  };
  var HOLD_MS = 1800;

  var cells = {
    time: document.getElementById("v-time"),
    position: document.getElementById("v-position"),
    altitude: document.getElementById("v-altitude"),
    speed: document.getElementById("v-speed"),
    vario: document.getElementById("v-vario"),
    attitude: document.getElementById("v-attitude"),
    motor: document.getElementById("v-motor")
  };
  var metaLine = document.getElementById("meta-line");
  var clockText = document.getElementById("clock-text");
  var cameraSelect = document.getElementById("camera-select");
  var modelSelect = document.getElementById("model-select");
  var speedSelect = document.getElementById("speed-select");

  function num(v) { return (typeof v === "number" && isFinite(v)) ? v : 0; }
  // The globe has no terrain: its surface is the map, so the aircraft and the line fly at the
  // height above the ground (the height above the ellipsoid would put them hundreds of metres up).
  function heightOf(p) { return Math.max(num(p.relAlt), 1.0); }
  function pad2(n) { return (n < 10 ? "0" : "") + n; }
  function timeText(seconds) {
    var s = Math.max(0, Math.round(num(seconds)));
    if (s >= 3600) return Math.floor(s / 3600) + ":" + pad2(Math.floor(s / 60) % 60) + ":" + pad2(s % 60) + " h";
    return Math.floor(s / 60) + ":" + pad2(s % 60);
  }
  function pointsText() {
    return "Quelle: " + meta.source + " | Original: " + meta.originalPoints + " Punkte | Browser: " +
      meta.browserPoints + " Punkte";
  }

  // Nearest track point to a time; of two equally near points the earlier one.
  function nearestIndex(seconds) {
    var lo = 0, hi = track.length - 1;
    if (seconds <= track[0].t) return 0;
    if (seconds >= track[hi].t) return hi;
    while (hi - lo > 1) {
      var mid = (lo + hi) >> 1;
      if (track[mid].t < seconds) lo = mid; else hi = mid;
    }
    return (seconds - track[lo].t) <= (track[hi].t - seconds) ? lo : hi;
  }

  try {
    var epoch = C.JulianDate.fromIso8601("2026-01-01T00:00:00Z");
    var stop = C.JulianDate.addSeconds(epoch, duration, new C.JulianDate());
    var initial = Math.min(duration, Math.max(0, num(meta.initialTime)));

    var viewer = new C.Viewer("globe", {
      baseLayer: new C.ImageryLayer(new C.OpenStreetMapImageryProvider({ url: "https://tile.openstreetmap.org/" })),
      terrainProvider: new C.EllipsoidTerrainProvider(),
      baseLayerPicker: false,
      geocoder: false,
      sceneModePicker: false,
      fullscreenButton: false,
      infoBox: false,
      selectionIndicator: false,
      homeButton: true,
      navigationHelpButton: true,
      navigationInstructionsInitiallyVisible: false,
      animation: true,
      timeline: true,
      requestRenderMode: false,
      targetFrameRate: 30,
      shouldAnimate: false
    });
    viewer.scene.globe.depthTestAgainstTerrain = false;

    // The library's buttons (and the help that opens under them) sit top right, where the control
    // panel is: they move below it.
    var controlsPanel = document.getElementById("controls");
    var toolbar = viewer.container ? viewer.container.querySelector(".cesium-viewer-toolbar") : null;
    function placeToolbar() {
      if (!toolbar) return;
      toolbar.style.top = (controlsPanel.offsetTop + controlsPanel.offsetHeight + 8) + "px";
      toolbar.style.right = "12px";
    }
    if (toolbar) {
      placeToolbar();
      window.addEventListener("resize", placeToolbar);
    }

    var clock = viewer.clock;
    clock.startTime = epoch.clone();
    clock.stopTime = stop.clone();
    clock.currentTime = C.JulianDate.addSeconds(epoch, initial, new C.JulianDate());
    clock.clockRange = C.ClockRange.CLAMPED;
    clock.multiplier = 1;
    clock.shouldAnimate = false;
    if (viewer.timeline) viewer.timeline.zoomTo(epoch, stop);
    loadingLine.textContent = pointsText();

    var position = new C.SampledPositionProperty();
    var orientation = new C.SampledProperty(C.Quaternion);
    var linePositions = [];
    track.forEach(function (p) {
      var when = C.JulianDate.addSeconds(epoch, num(p.t), new C.JulianDate());
      var where = C.Cartesian3.fromDegrees(num(p.lon), num(p.lat), heightOf(p));
      // The library's heading 0 points the body x axis east and turns it clockwise, so the box's
      // length follows a course (0 north, clockwise) at heading course - 90 degrees.
      var turn = new C.HeadingPitchRoll(C.Math.toRadians(num(p.yaw) - 90), C.Math.toRadians(num(p.pitch)),
        C.Math.toRadians(num(p.roll)));
      position.addSample(when, where);
      orientation.addSample(when, C.Transforms.headingPitchRollQuaternion(where, turn));
      linePositions.push(where);
    });
    var linear = { interpolationDegree: 1, interpolationAlgorithm: C.LinearApproximation };
    position.setInterpolationOptions(linear);
    orientation.setInterpolationOptions(linear);

    var firstBox = BOXES["Segler"];
    var aircraft = viewer.entities.add({
      availability: new C.TimeIntervalCollection([new C.TimeInterval({ start: epoch, stop: stop })]),
      position: position,
      orientation: orientation,
      box: {
        dimensions: new C.Cartesian3(firstBox.size[0], firstBox.size[1], firstBox.size[2]),
        material: C.Color.fromCssColorString(firstBox.colour).withAlpha(0.92),
        outline: true,
        outlineColor: C.Color.WHITE.withAlpha(0.9)
      },
      path: {
        width: 3,
        material: C.Color.fromCssColorString("#2563eb"),
        leadTime: 0,
        trailTime: Math.min(duration, 180),
        resolution: 2
      },
      point: {
        pixelSize: 6,
        color: C.Color.fromCssColorString("#ef4444"),
        outlineColor: C.Color.WHITE,
        outlineWidth: 2,
        disableDepthTestDistance: Number.POSITIVE_INFINITY
      }
    });

    var flightLine = viewer.entities.add({
      polyline: {
        positions: linePositions,
        width: 2,
        clampToGround: false,
        material: C.Color.fromCssColorString("#94a3b8").withAlpha(0.55)
      }
    });
    viewer.entities.add({
      position: C.Cartesian3.fromDegrees(num(startPoint.lon), num(startPoint.lat), heightOf(track[0])),
      point: {
        pixelSize: 8,
        color: C.Color.LIME.withAlpha(0.95),
        outlineColor: C.Color.BLACK,
        outlineWidth: 1,
        disableDepthTestDistance: Number.POSITIVE_INFINITY
      },
      label: {
        text: "Start",
        font: "13px \"Segoe UI\"",
        pixelOffset: new C.Cartesian2(0, -18),
        disableDepthTestDistance: Number.POSITIVE_INFINITY
      }
    });

    var radius = C.BoundingSphere.fromPoints(linePositions).radius;
    var overviewOffset = new C.HeadingPitchRange(0, C.Math.toRadians(-32), Math.max(2 * radius, 180));
    var topOffset = new C.HeadingPitchRange(0, C.Math.toRadians(-89), Math.max(2.2 * radius, 220));
    var followOffset = new C.HeadingPitchRange(0, C.Math.toRadians(-12), 55);

    var cameraMode = "Verfolger";
    var holdUntil = 0;

    function endFollowing() { viewer.camera.lookAtTransform(C.Matrix4.IDENTITY); }

    function chooseCamera(name) {
      endFollowing();
      cameraMode = name;
      cameraSelect.value = name;
      if (name === "Top") viewer.flyTo(flightLine, { duration: 0.8, offset: topOffset });
      else if (name === "Schräg oben") viewer.flyTo(flightLine, { duration: 0.8, offset: overviewOffset });
    }

    function follow(time) {
      if (cameraMode !== "Verfolger" || Date.now() < holdUntil) return;
      var where = aircraft.position.getValue(time);
      if (where) viewer.camera.lookAt(where, followOffset);
    }

    function writeStatus(time) {
      var seconds = C.JulianDate.secondsDifference(time, epoch);
      var p = track[nearestIndex(seconds)];
      var text = timeText(seconds);
      cells.time.textContent = text;
      cells.position.textContent = "lat " + num(p.lat).toFixed(6) + " / lon " + num(p.lon).toFixed(6);
      cells.altitude.textContent = num(p.alt).toFixed(1) + " m (rel. " + num(p.relAlt).toFixed(1) + " m)";
      cells.speed.textContent = num(p.speed).toFixed(1) + " km/h";
      cells.vario.textContent = num(p.vario).toFixed(1) + " m/s";
      cells.attitude.textContent = "Roll " + num(p.roll).toFixed(1) + "° | Nick " + num(p.pitch).toFixed(1) +
        "° | Gier " + num(p.yaw).toFixed(1) + "°";
      cells.motor.textContent = num(p.motor) > 0 ? Math.round(num(p.motor)) + " rpm" : "aus";
      clockText.textContent = text;
      metaLine.textContent = pointsText() + " | Schritt: " + num(meta.resampleStep).toFixed(2) + " s";
    }

    function setModel(name) {
      var box = BOXES.hasOwnProperty(name) ? BOXES[name] : BOXES["Segler"];
      aircraft.box.dimensions = new C.Cartesian3(box.size[0], box.size[1], box.size[2]);
      aircraft.box.material = C.Color.fromCssColorString(box.colour).withAlpha(0.92);
    }

    clock.onTick.addEventListener(function (c) {
      follow(c.currentTime);
      writeStatus(c.currentTime);
    });

    var mouse = new C.ScreenSpaceEventHandler(viewer.scene.canvas);
    function hold() { if (cameraMode === "Verfolger") holdUntil = Date.now() + HOLD_MS; }
    [C.ScreenSpaceEventType.LEFT_DOWN, C.ScreenSpaceEventType.RIGHT_DOWN, C.ScreenSpaceEventType.MIDDLE_DOWN,
      C.ScreenSpaceEventType.WHEEL].forEach(function (kind) { mouse.setInputAction(hold, kind); });

    document.getElementById("play-button").addEventListener("click", function () { clock.shouldAnimate = true; });
    document.getElementById("pause-button").addEventListener("click", function () { clock.shouldAnimate = false; });
    speedSelect.addEventListener("change", function () {
      var factor = parseFloat(String(speedSelect.value).replace("×", ""));
      clock.multiplier = isFinite(factor) ? factor : 1.0;
    });
    modelSelect.addEventListener("change", function () { setModel(modelSelect.value); });
    cameraSelect.addEventListener("change", function () { chooseCamera(cameraSelect.value); });

    setModel("Segler");
    // The page's scene, for a look from the browser's console.
    window.flightReplay = { viewer: viewer, aircraft: aircraft, flightLine: flightLine, ready: false };
    var finish = function () {
      chooseCamera("Verfolger");
      writeStatus(clock.currentTime);
      loadingPanel.style.display = "none";
      window.flightReplay.ready = true;
    };
    Promise.resolve(viewer.flyTo(flightLine, { duration: 0, offset: overviewOffset })).then(finish, finish);
  } catch (err) {
    showFailure("Der Globus konnte nicht aufgebaut werden: " + (err && err.message ? err.message : String(err)));
  }
})();
)PAGE";

}  // namespace

}  // namespace zorvik
