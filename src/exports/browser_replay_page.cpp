/*
 * Turns a recorded flight replay into a web page with an interactive Plotly 3D scene and writes it
 * to the exports directory. The page builder first thins the table to a few hundred rows, then
 * derives the scene box, the ground and the drawn traces from those rows, and packs the figure and
 * the per-row series into one JSON block. A script at the end of the page reads that block and
 * animates the scene. C++ and script share three contracts: the order of the traces, the names of
 * the JSON keys and the element ids. Small path, URI and escaping helpers serve the builder and
 * other callers.
 */
#include "exports/browser_replay_page.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

// --- shared ------------------------------------------------------------------------------------

std::filesystem::path replay_exports_dir(const std::filesystem::path& app_dir) {
    return app_dir / REPLAY_EXPORTS_DIR_NAME;
}

// Creates the exports directory on demand, since it may not exist before the first export;
// create_directories accepts one that is already there. The returned path is the one written to,
// and browser_page_uri can turn it into something a browser opens. Give file_name as a relative
// name: joining an absolute path with operator/ would drop the exports directory.
std::filesystem::path write_browser_page(const std::filesystem::path& app_dir, std::string_view file_name,
                                         std::string_view html) {
    const std::filesystem::path dir = replay_exports_dir(app_dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / std::filesystem::path(std::string(file_name));
    write_file_atomic(target, html);
    return target;
}

std::string browser_page_uri(const std::filesystem::path& page) {
    const std::u8string u8 = std::filesystem::absolute(page).generic_u8string();
    const std::string path(u8.begin(), u8.end());
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // A Windows path "C:/..." needs the third slash of "file:///C:/...".
    if (!path.empty() && path.front() != '/') out += '/';
    for (const char ch : path) {
        // The unsigned cast matters for bytes above 0x7F: with a signed char, c >> 4 would be
        // negative and index outside the hex table.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Works in a single pass over the input, so the ampersands of the entities it writes are not
// escaped again. Because both quote characters are covered, the result fits element text as well
// as quoted attribute values.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string script_json(const nlohmann::ordered_json& value) {
    const std::string text = dump_json(value);
    std::string out;
    out.reserve(text.size() + 64);
    // "<", ">" and "&" can only stand inside JSON strings, where \u escapes mean the same.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029, which JSON allows
            // raw in strings but older JavaScript treats as line ends.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes just consumed; the loop's own increment passes the
            // lead byte.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

using json = nlohmann::ordered_json;
using num::NaN;
using num::Series;

// In metres. One degree of latitude comes to 6378137 * pi / 180, about 111319 m, in map_ground's
// projection.
constexpr double EARTH_RADIUS_M = 6378137.0;

[[noreturn]] void fail_missing() { throw ZorvikError(tr_text("replay_open_3d_viewer_missing")); }

// A missing column yields a full-length series of NaN instead of an error, so callers can index it
// by row like the others. Through rounded_list those NaNs end as null in the page.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// Single-cell counterpart of column_or_nan: a missing column and a row past the end both give NaN,
// so the caller needs one finiteness check for both cases.
double value_at(const Table& table, std::string_view name, std::size_t row) {
    const auto index = table.find(name);
    if (!index || row >= table.num_rows()) return NaN;
    return table.column(*index).number_at(row);
}

double or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// JSON has no NaN or infinity, so such values become null. The page script copes with null: its
// num() reads it as 0 and its fixed1() shows "-".
json rounded(double v, int digits) { return std::isfinite(v) ? json(py_round(v, digits)) : json(); }

// Keeps one entry per input value, null included. The script uses a single row index for all
// series, so dropping an entry would shift everything after it.
json rounded_list(const Series& values, int digits) {
    json out = json::array();
    for (const double v : values) out.push_back(rounded(v, digits));
    return out;
}

// A value of the wrong type counts as absent: a number stored under the key gives the fallback and
// is not converted to text.
std::string text_or(const json& record, std::string_view key, std::string fallback = {}) {
    const json* v = find_key(record, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Yields a value for finite JSON numbers only. Booleans, numeric strings, null and infinities all
// count as absent, which lets callers choose their default with value_or.
std::optional<double> number_of(const json& record, std::string_view key) {
    const json* v = find_key(record, key);
    if (!v || !v->is_number() || v->is_boolean()) return std::nullopt;
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// to_chars writes no terminator, so the string is cut at the returned end pointer. The buffer has
// room for the 20 digits of the largest 64-bit value.
std::string digits(std::size_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

// A figure of the metadata as a whole number (cut), or the fallback when it is absent.
std::string whole_text(std::optional<double> v, std::size_t fallback) {
    // The cut has to come before formatting, which would otherwise round: 1234.9 is shown as 1234,
    // not 1235. A stored 0 counts as present and does not trigger the fallback.
    return v ? format_fixed(std::trunc(*v), 0) : digits(fallback);
}

// --- reduction ---------------------------------------------------------------------------------

std::vector<std::size_t> pick_rows(std::size_t count, std::size_t target, std::size_t current, bool gps) {
    // At least 8 rows are aimed for, however small the requested target is.
    const std::size_t n = std::max<std::size_t>(target, 8);
    std::vector<std::size_t> rows;
    // Short tables are taken whole. Beyond this point count exceeds n, so neighbouring sample
    // positions lie more than one row apart and count - 1 cannot wrap below zero.
    if (count <= n) {
        rows.resize(count);
        for (std::size_t i = 0; i < count; ++i) rows[i] = i;
        return rows;
    }
    // Evenly spaced positions, cut to whole rows. For 1000 rows and n = 260 the spacing is 999 /
    // 259, about 3.86, which picks rows 0, 3, 7, 11 and so on.
    for (const double p : num::linspace(0.0, static_cast<double>(count - 1), n))
        rows.push_back(static_cast<std::size_t>(p));
    // First, last and current row are forced in whatever the sampling hit. Callers depend on it:
    // the last row supplies the total duration, and the current row must be found again in the
    // reduced table.
    rows.push_back(0);
    rows.push_back(count - 1);
    rows.push_back(current);
    if (gps) {
        // Tests before subtracting because the indices are unsigned. Current row 3 gives the
        // window 0 to 9; row 998 of 1000 gives 992 to 999. Full resolution around the current
        // point comes on top of the sampled rows, so the result can exceed the target.
        const std::size_t lo = current >= 6 ? current - 6 : 0;
        const std::size_t hi = std::min(count - 1, current + 6);
        for (std::size_t r = lo; r <= hi; ++r) rows.push_back(r);
    }
    // Rising order without repeats keeps the rows in their source order and is the precondition
    // for the binary search in _reduce_replay_dataframe_for_browser.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// --- model -------------------------------------------------------------------------------------

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The braces on out zero the matrix, which the accumulating += relies on.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
    return out;
}

// Rz(90 - yaw) Ry(-pitch) Rx(roll): yaw 0 points the nose north (+y), a positive pitch raises it.
Matrix3 model_rotation(double yaw_deg, double pitch_deg, double roll_deg) {
    // With pitch and roll at 0, yaw 90 gives a = 0, so the nose stays on the model's +x axis and
    // points east; yaw 0 gives a = 90 degrees and turns it to +y.
    const double a = num::radians(90.0 - yaw_deg);
    // Ry moves the nose to z = -sin(b). The negated angle therefore makes a pitch of 10 degrees
    // lift it to sin(10°), about 0.17 of its length.
    const double b = num::radians(-pitch_deg);
    const double c = num::radians(roll_deg);
    const Matrix3 rz = {{{std::cos(a), -std::sin(a), 0.0}, {std::sin(a), std::cos(a), 0.0}, {0.0, 0.0, 1.0}}};
    const Matrix3 ry = {{{std::cos(b), 0.0, std::sin(b)}, {0.0, 1.0, 0.0}, {-std::sin(b), 0.0, std::cos(b)}}};
    const Matrix3 rx = {{{1.0, 0.0, 0.0}, {0.0, std::cos(c), -std::sin(c)}, {0.0, std::sin(c), std::cos(c)}}};
    // Read from right to left: roll about the model's own long axis first, then pitch, then yaw
    // about the vertical. The script's rotation() holds the same product multiplied out, so a
    // change of order or sign has to be made in both, or the model jumps when the script takes
    // over.
    return multiply(multiply(rz, ry), rx);
}

// The desktop wire-frame model in model units: x forward, y to the left wing, z up.
constexpr ModelSegments DESKTOP_MODEL = {
    {{{0.65, 0.0, 0.0}, {-0.45, 0.0, 0.0}}},
    {{{0.0, -0.75, 0.0}, {0.0, 0.75, 0.0}}},
    {{{-0.3, -0.24, 0.0}, {-0.3, 0.24, 0.0}}},
    {{{-0.32, 0.0, 0.0}, {-0.32, 0.0, 0.24}}},
    {{{0.62, -0.16, 0.0}, {0.62, 0.16, 0.0}}},
};

// --- page pieces -------------------------------------------------------------------------------

json camera(double ex, double ey, double ez) {
    // Eye and center are in Plotly's scene units, measured from the middle of the scene box, not
    // in metres; the same camera therefore fits a short and a long flight.
    return json{{"eye", {{"x", ex}, {"y", ey}, {"z", ez}}},
                {"up", {{"x", 0.0}, {"y", 0.0}, {"z", 1.0}}},
                {"center", {{"x", 0.0}, {"y", 0.0}, {"z", -0.05}}},
                {"projection", {{"type", "perspective"}}}};
}

// The keys must equal the option values of the page's camera-select, because the script looks the
// camera up by the selected value and falls back to "Standard". "Verfolger" has no entry: the
// script computes that camera from the current yaw.
json fixed_cameras() {
    json out = json::object();
    out["Standard"] = camera(1.55, -1.35, 0.82);
    out["Nah"] = camera(1.05, -0.95, 0.65);
    // The eye sits slightly off the vertical axis. Exactly above the center the line of sight
    // would be parallel to the up vector (0, 0, 1) and the picture's rotation would be undefined.
    out["Top"] = camera(0.02, -0.02, 2.35);
    out["Seite"] = camera(2.1, 0.1, 0.44);
    out["Front"] = camera(0.1, -2.05, 0.54);
    out["Frei"] = camera(1.55, -1.35, 0.82);
    return out;
}

// Common form of all line traces. An empty name leaves the key out altogether, as for wing, tail
// and fin. The coordinate arrays are taken by value and moved in, and must have equal length, one
// entry per vertex.
json line_trace(std::string_view name, json x, json y, json z, std::string_view colour, double width,
                bool legend = true) {
    json t = json::object();
    t["type"] = "scatter3d";
    t["mode"] = "lines";
    if (!name.empty()) t["name"] = name;
    t["x"] = std::move(x);
    t["y"] = std::move(y);
    t["z"] = std::move(z);
    t["line"] = {{"color", colour}, {"width", width}};
    t["hoverinfo"] = "skip";
    t["showlegend"] = legend;
    return t;
}

// Turns two points into one array per axis, as Plotly expects: (1, 2, 3) and (4, 5, 6) become x
// [1, 4], y [2, 5], z [3, 6].
json segment_trace(std::string_view name, const Segment3& s, std::string_view colour, double width, bool legend) {
    return line_trace(name, json::array({s[0][0], s[1][0]}), json::array({s[0][1], s[1][1]}),
                      json::array({s[0][2], s[1][2]}), colour, width, legend);
}

// A surface ready for Plotly: z and colour are nested arrays with one row per entry of y and one
// column per entry of x. The map flag decides which colour scale ground_trace uses.
struct Ground {
    json x;
    json y;
    json z;
    json colour;
    bool map = false;
};

// Limits of one scene axis in metres.
struct Range {
    double lo = 0.0;
    double hi = 0.0;
};

// The brightness grid of the map background in the local frame, or none when anything about it
// does not fit; the x and y ranges widen to take in the whole grid.
std::optional<Ground> map_ground(const BrowserMapImage& image, const MapExtent& extent, const Table& play, double g,
                                 Range& xr, Range& yr) {
    // Each reason to refuse the map returns none, and the caller then draws the flat plane; a bad
    // map never stops the export.
    const std::size_t rows = image.rows;
    const std::size_t cols = image.columns;
    const std::size_t channels = image.channels;
    // A surface needs two points in each direction. One channel is taken as grey and three or more
    // as red, green, blue first; anything past the third is ignored. Two channels fit neither
    // reading.
    if (rows < 2 || cols < 2 || (channels != 1 && channels < 3)) return std::nullopt;
    // Checked before any pixel is read, since the lambda below indexes the buffer without a bounds
    // test. Surplus bytes at the end are tolerated.
    if (image.pixels.size() < rows * cols * channels) return std::nullopt;

    // Brightness per pixel; a one-channel image counts as given, scaled when it looks like bytes.
    double scale = 255.0;
    if (channels == 1) {
        // Looks only at the pixels that belong to the image. A largest value of 0 or 1 means the
        // data is already on the 0 to 1 scale; anything greater is divided by 255.
        const auto largest = *std::max_element(image.pixels.begin(), image.pixels.begin() + rows * cols);
        scale = largest > 1 ? 255.0 : 1.0;
    }
    const auto brightness = [&](std::size_t r, std::size_t c) {
        const std::uint8_t* p = image.pixels.data() + (r * cols + c) * channels;
        if (channels == 1) return static_cast<double>(p[0]) / scale;
        // Colour images give one minus the weighted luma: white (255, 255, 255) yields 0 and black
        // yields 1. One-channel images are not inverted. Both stay within 0 to 1, the limits
        // ground_trace sets for its colour scale.
        return 1.0 - (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
    };

    const auto step = [](std::size_t n) {
        // Thins the image so that the embedded grid stays small: 720 rows give step 10 and 72 kept
        // rows, while 100 rows give 100 / 72 = 1.39, hence step 1 and all 100. The lower bound of
        // 1 is essential, because small images would round to 0 and the loops below would never
        // advance.
        return static_cast<std::size_t>(std::max(1.0, py_round_whole(static_cast<double>(n) / 72.0)));
    };
    const std::size_t kr = step(rows);
    const std::size_t kc = step(cols);
    std::vector<std::size_t> keep_rows, keep_cols;
    for (std::size_t r = 0; r < rows; r += kr) keep_rows.push_back(r);
    for (std::size_t c = 0; c < cols; c += kc) keep_cols.push_back(c);
    if (keep_rows.size() < 2 || keep_cols.size() < 2) return std::nullopt;

    // The projection is centred on the first reduced row with both coordinates finite. The map
    // lies correctly under the track only if x_m and y_m are measured from that same position.
    // Source row 0 is always among the reduced rows, so it is the origin whenever it has a
    // position.
    const Series lat = column_or_nan(play, replay_cols::lat_deg);
    const Series lon = column_or_nan(play, replay_cols::lon_deg);
    std::optional<std::size_t> origin;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        if (std::isfinite(lat[i]) && std::isfinite(lon[i])) {
            origin = i;
            break;
        }
    }
    // Also reached when a coordinate column is missing, because column_or_nan then delivers only
    // NaN.
    if (!origin) return std::nullopt;
    const double lat0 = lat[*origin];
    const double lon0 = lon[*origin];
    const auto project_x = [&](double lo) {
        // Flat approximation around the origin: east-west distances shrink with the cosine of the
        // origin's latitude. At 48 degrees north one degree of longitude is about 111319 * 0.669,
        // roughly 74.5 km. Using a single latitude for the whole grid keeps it rectangular.
        return EARTH_RADIUS_M * num::radians(lo - lon0) * std::cos(num::radians(lat0));
    };
    const auto project_y = [&](double la) { return EARTH_RADIUS_M * num::radians(la - lat0); };
    const double x0 = project_x(extent.west);
    const double y0 = project_y(extent.south);
    const double x1 = project_x(extent.east);
    const double y1 = project_y(extent.north);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return std::nullopt;

    Ground ground;
    ground.map = true;
    ground.x = json::array();
    ground.y = json::array();
    // Spreads the kept columns evenly from edge to edge, so the first lies on the western and the
    // last on the eastern border even when thinning skipped the final pixel column.
    for (const double v : num::linspace(x0, x1, keep_cols.size())) ground.x.push_back(py_round(v, 4));
    // The first image row lies at the northern edge.
    for (const double v : num::linspace(y1, y0, keep_rows.size())) ground.y.push_back(py_round(v, 4));
    // Every height is g: the map is a level plane and the picture lives in the colour array alone.
    // Both arrays must have the shape rows by columns that y and x imply.
    ground.z = json::array();
    ground.colour = json::array();
    for (const std::size_t r : keep_rows) {
        json zrow = json::array();
        json crow = json::array();
        for (const std::size_t c : keep_cols) {
            zrow.push_back(g);
            crow.push_back(py_round(brightness(r, c), 4));
        }
        ground.z.push_back(std::move(zrow));
        ground.colour.push_back(std::move(crow));
    }
    // Done last, when no return without a ground can follow. Taking both edges into min and max
    // works in whichever order they come, and the ranges only ever grow, so the track stays
    // inside.
    xr.lo = std::min({xr.lo, x0, x1});
    xr.hi = std::max({xr.hi, x0, x1});
    yr.lo = std::min({yr.lo, y0, y1});
    yr.hi = std::max({yr.hi, y0, y1});
    return ground;
}

// The smallest possible surface, two by two corners spanning the given ranges. The map flag stays
// false, which makes ground_trace paint it in one colour.
Ground flat_ground(double g, const Range& xr, const Range& yr) {
    Ground ground;
    ground.x = json::array({xr.lo, xr.hi});
    ground.y = json::array({yr.lo, yr.hi});
    ground.z = json::array({json::array({g, g}), json::array({g, g})});
    ground.colour = json::array({json::array({0.0, 0.0}), json::array({0.0, 0.0})});
    return ground;
}

// Builds the trace at position 0, which the script's ground checkbox switches. Colour comes from
// surfacecolor because the heights are constant and carry no information.
json ground_trace(const Ground& ground) {
    json t = json::object();
    t["type"] = "surface";
    t["name"] = "Boden";
    t["x"] = ground.x;
    t["y"] = ground.y;
    t["z"] = ground.z;
    t["surfacecolor"] = ground.colour;
    if (ground.map) {
        t["colorscale"] = json::array({json::array({0, "#eaf2f8"}), json::array({0.35, "#d7e7f2"}),
                                       json::array({0.6, "#cfdccb"}), json::array({0.8, "#eef2e7"}),
                                       json::array({1, "#f7f7f7"})});
    } else {
        // Both ends of the scale have the same colour, so the plane is uniform whatever the
        // surface values are.
        t["colorscale"] = json::array({json::array({0, "#d9edf7"}), json::array({1, "#d9edf7"})});
    }
    // Pins the colour scale to 0 to 1. Left to itself Plotly would stretch it to the smallest and
    // largest value present, and the same brightness would look different from map to map.
    t["cmin"] = 0;
    t["cmax"] = 1;
    t["opacity"] = 0.82;
    t["showscale"] = false;
    t["showlegend"] = false;
    t["hoverinfo"] = "skip";
    const json off = {{"show", false}};
    t["contours"] = {{"x", off}, {"y", off}, {"z", off}};
    t["lighting"] = {{"ambient", 0.95}, {"diffuse", 0.25}, {"specular", 0}, {"roughness", 1}};
    return t;
}

// The range is always set explicitly. The aspect ratio in the layout is computed from these same
// limits, so an automatic range would distort the scene.
json axis(std::string_view title, const Range& r) {
    return json{{"title", {{"text", title}}},
                {"range", json::array({r.lo, r.hi})},
                // A see-through axis wall is no wall: drawn, it still hides every transparent trace
                // behind it (the ground and the whole-flight line) from the 3D scene.
                {"backgroundcolor", "rgba(255,255,255,0)"},
                {"showbackground", false},
                // Opaque: software renderers leave translucent 3D lines out altogether.
                {"gridcolor", "#e2e8f0"},
                {"zerolinecolor", "#cbd5e1"},
                {"showspikes", false}};
}

// Describes how many points each stage kept. Only the start of the mode is compared, so suffixed
// variants count as interpolated too. A step of 0.2 s with 1200 source, 3000 replay and 262
// browser points reads "Interpoliert + geglättet (0.20 s) | Quelle 1200 → Replay 3000 → Browser
// 262 Punkte". Counts absent from the metadata fall back to the row count of the table. The result
// is plain text; the caller escapes it.
std::string track_note(const json& meta, std::size_t source_rows, std::size_t play_points) {
    const std::string mode = text_or(meta, "interp_mode");
    const std::string play = digits(play_points);
    if (mode.rfind("linear_time_resample", 0) == 0) {
        const double step = number_of(meta, "interp_step_s").value_or(0.0);
        return "Interpoliert + geglättet (" + format_fixed(step, 2) + " s) | Quelle " +
               whole_text(number_of(meta, "source_points"), source_rows) + " → Replay " +
               whole_text(number_of(meta, "interp_points"), source_rows) + " → Browser " + play + " Punkte";
    }
    return "Originaldaten | Quelle " + digits(source_rows) + " → Browser " + play +
           " Punkte";
}

// Forward declarations of the two long page constants, which are defined at the end so that the
// code above stays readable. Without extern these would be definitions and need their initialiser
// here.
extern const char* const PLOTLY_PAGE_HEAD;
extern const char* const PLOTLY_PAGE_SCRIPT;

}  // namespace

// --- reduction -----------------------------------------------------------------------------------

BrowserReduction _reduce_replay_dataframe_for_browser(const Table& replay_df, std::int64_t current_index, bool gps,
                                                      std::size_t max_play_points, std::size_t max_total_points) {
    BrowserReduction out;
    const std::size_t count = replay_df.num_rows();
    // Must return before the clamp below, whose upper bound would be -1 and thus under its lower
    // bound, which std::clamp does not permit. The row lists stay empty.
    if (count == 0) {
        out.play = replay_df;
        out.total = replay_df;
        return out;
    }
    // Accepts an index from outside the table: -5 becomes 0, and 5000 in a table of 1000 rows
    // becomes 999.
    const std::size_t current = static_cast<std::size_t>(
        std::clamp<std::int64_t>(current_index, 0, static_cast<std::int64_t>(count) - 1));
    // The caller's limits can only lower the built-in ones. GPS replays have the smaller budget
    // but gain the dense window that pick_rows adds around the current row.
    const std::size_t play_limit = std::min<std::size_t>(max_play_points, gps ? 180 : 260);
    const std::size_t total_limit = std::min<std::size_t>(max_total_points, gps ? 72 : 96);
    // Both lists hold row numbers of the source table, each with its own spacing, so an index into
    // one must not be used with the other.
    out.play_rows = pick_rows(count, play_limit, current, gps);
    out.total_rows = pick_rows(count, total_limit, current, gps);
    out.play = replay_df.take(out.play_rows);
    out.total = replay_df.take(out.total_rows);
    // Finds the exact position, since pick_rows guarantees that current is in the sorted list.
    // Example: 1000 GPS rows, limit 180, current row 500. The sampling leaves 89 rows below 494,
    // then comes the window 494 to 506, so row 500 lands at index 95 of 191.
    out.reduced_index = static_cast<std::size_t>(
        std::lower_bound(out.play_rows.begin(), out.play_rows.end(), current) - out.play_rows.begin());
    out.original_points = count;
    out.play_points = out.play.num_rows();
    out.total_points = out.total.num_rows();
    return out;
}

// Places the wire-frame model at one row of the given table; row must count in that table, not in
// the source of a reduction. Missing angles count as 0, which shows the model level and facing
// north. A missing position is not replaced, so its coordinates stay non-finite.
ModelSegments _plotly_model_segments(const Table& replay_df, std::size_t row, double scale) {
    const Matrix3 r = model_rotation(or_zero(value_at(replay_df, replay_cols::yaw_deg, row)),
                                     or_zero(value_at(replay_df, replay_cols::pitch_deg, row)),
                                     or_zero(value_at(replay_df, replay_cols::roll_deg, row)));
    const Point3 at = {value_at(replay_df, replay_cols::x_m, row), value_at(replay_df, replay_cols::y_m, row),
                       value_at(replay_df, replay_cols::z_m, row)};
    const auto place = [&](const Point3& p) {
        Point3 out{};
        for (int i = 0; i < 3; ++i) {
            // Scales and rotates about the model's own origin, then shifts to the flight position.
            // At scale 12, level and with yaw 0, the nose at 0.65 ends up 7.8 m north of the
            // current point.
            const double v = r[i][0] * scale * p[0] + r[i][1] * scale * p[1] + r[i][2] * scale * p[2] + at[i];
            out[i] = std::isfinite(v) ? py_round(v, 4) : v;
        }
        return out;
    };
    const auto segment = [&](const Segment3& s) { return Segment3{place(s[0]), place(s[1])}; };
    return {segment(DESKTOP_MODEL.body), segment(DESKTOP_MODEL.wing), segment(DESKTOP_MODEL.tail),
            segment(DESKTOP_MODEL.fin), segment(DESKTOP_MODEL.prop)};
}

// --- the page ----------------------------------------------------------------------------------

std::string _build_plotly_replay_html(const PlotlyPageInput& input) {
    // A replay needs at least two rows to have a track and a time slider, so a missing table, an
    // empty one and a single row all end in the same translated error.
    if (input.replay_df == nullptr || input.replay_df->num_rows() <= 1) fail_missing();
    // Static so that meta can be a reference in both cases, without copying the caller's record or
    // binding to a temporary.
    static const json empty_meta = json::object();
    const json& meta = input.replay_meta != nullptr ? *input.replay_meta : empty_meta;
    const Table& source = *input.replay_df;
    // Decides the point budgets in the reduction and whether a map background is considered at
    // all.
    const bool gps = to_lower(text_or(meta, "source_key")) == "gps";

    const BrowserReduction red =
        _reduce_replay_dataframe_for_browser(source, input.replay_current_index, gps);
    if (red.play.num_rows() <= 1) fail_missing();
    const Table& play = red.play;
    // From here on rows are counted in the reduced table. The caller's replay_current_index refers
    // to the source and does not fit these series.
    const std::size_t idx = red.reduced_index;

    const Series x = column_or_nan(play, replay_cols::x_m);
    const Series y = column_or_nan(play, replay_cols::y_m);
    const Series z = column_or_nan(play, replay_cols::z_m);
    const Series time = column_or_nan(play, replay_cols::time_s);
    // The last source row always survives the reduction, so this is the final time stamp of the
    // whole replay. The script picks its time format by it: hours from 3600 s, minutes from 600 s,
    // else seconds with one decimal.
    const double total_duration = or_zero(time.back());

    // Scene box.
    const double x_min = num::min_finite(x).value_or(0.0), x_max = num::max_finite(x).value_or(0.0);
    const double y_min = num::min_finite(y).value_or(0.0), y_max = num::max_finite(y).value_or(0.0);
    const double z_min = num::min_finite(z).value_or(0.0), z_max = num::max_finite(z).value_or(0.0);
    // Spans are at least 1 m. A flight that stands still, or a column without a finite value,
    // would otherwise give a box of zero width and a division by zero in the aspect.
    const double x_span = std::max(x_max - x_min, 1.0);
    const double y_span = std::max(y_max - y_min, 1.0);
    const double z_span = std::max(z_max - z_min, 1.0);
    const double h = std::max({x_span, y_span, 1.0});
    const double pad = 0.08 * h;
    const double z_pad = std::max(0.1 * z_span, 20.0);
    // The ground lies at 0 or lower and at least 12 m under the lowest point. Heights from 0 to
    // 100 give min(0, 0 - 12) = -12; heights from 50 to 150 give min(0, 50 - 12) = 0.
    const double g = std::min(0.0, z_min - std::max(0.08 * z_span, 12.0));
    Range xr{x_min - pad, x_max + pad};
    Range yr{y_min - pad, y_max + pad};
    // The lower limit always includes the ground. For heights 0 to 100 z_pad is 20, so the axis
    // runs from min(-12, -4) = -12 to 120.
    const Range zr{std::min(g, z_min - 0.2 * z_pad), z_max + z_pad};

    // Ground: the map's brightness where there is one, else a flat plane.
    std::optional<Ground> ground;
    if (gps && input.map_image != nullptr && input.map_extent) {
        try {
            // Works on copies, so that a throw halfway through leaves the original ranges intact
            // for the flat ground.
            Range wx = xr, wy = yr;
            ground = map_ground(*input.map_image, *input.map_extent, play, g, wx, wy);
            if (ground) {
                xr = wx;
                yr = wy;
            }
        } catch (const std::exception&) {
            // The map is decoration: any standard exception while building it leads to the flat
            // plane instead of ending the export.
            ground.reset();
        }
    }
    if (!ground) ground = flat_ground(g, xr, yr);

    // Aspect from the final ranges, so that one metre is as long east-west as north-south.
    const double size = std::max({xr.hi - xr.lo, yr.hi - yr.lo, 1.0});
    // The longer horizontal side becomes 1; 500 m by 250 m gives 1 and 0.5. Height is treated
    // apart: 132 m in that scene is 132 / 500 * 0.75 = 0.198 and is raised to 0.38, so a low
    // flight still shows its profile and vertical distances are not to scale with horizontal ones.
    const json aspect = {{"x", py_round((xr.hi - xr.lo) / size, 4)},
                         {"y", py_round((yr.hi - yr.lo) / size, 4)},
                         {"z", py_round(std::clamp(std::max(zr.hi - zr.lo, 1.0) / size * 0.75, 0.38, 1.08), 4)}};

    // The model at the current point.
    const json* size_value = find_key(meta, "base_model_size");
    double base_size = 12.0;
    if (size_value != nullptr && size_value->is_number() && !size_value->is_boolean() &&
        std::isfinite(size_value->get<double>()))
        base_size = size_value->get<double>();
    const ModelSegments model = _plotly_model_segments(play, idx, base_size * input.model_size_factor);
    // A missing column or value means the motor is off, the same rule as the script's motorOn(),
    // so the first picture and the later updates agree on colour and propeller.
    const double motor_now = value_at(play, replay_cols::motor_raw, idx);
    const bool motor_on = std::isfinite(motor_now) && motor_now > 0.0;
    const std::string model_colour = motor_on ? "#f59e0b" : "#2563eb";

    // Takes the first end values, so callers pass idx + 1 to include the current point itself.
    // This path from the start is only the initial picture: the script's first updateScene
    // replaces it with a trailing window of at most 18 points.
    const auto head_of = [&](const Series& s, std::size_t end) {
        return rounded_list(Series(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(end)), 4);
    };
    const Series total_x = column_or_nan(red.total, replay_cols::x_m);
    const Series total_y = column_or_nan(red.total, replay_cols::y_m);
    const Series total_z = column_or_nan(red.total, replay_cols::z_m);

    // The order of these pushes is a contract with the script, which restyles traces by position:
    // 0 ground, 1 whole flight, 2 active track, 3 current point, 4 projection, 5 ground track, 6
    // to 9 body, wing, tail and fin, 10 propeller. Inserting or moving one means changing the
    // index lists in applyVisibility and updateScene.
    json traces = json::array();
    traces.push_back(ground_trace(*ground));
    // Opaque and light, like the grid: a translucent line is not drawn by every renderer.
    traces.push_back(line_trace("Gesamtspur", rounded_list(total_x, 4), rounded_list(total_y, 4),
                                rounded_list(total_z, 4), "#b0bccc", 2));
    traces.push_back(line_trace("Aktive Spur", head_of(x, idx + 1), head_of(y, idx + 1), head_of(z, idx + 1),
                                "#2563eb", 5));
    {
        json point = json::object();
        point["type"] = "scatter3d";
        point["mode"] = "markers";
        point["name"] = "Aktueller Punkt";
        point["x"] = json::array({rounded(x[idx], 4)});
        point["y"] = json::array({rounded(y[idx], 4)});
        point["z"] = json::array({rounded(z[idx], 4)});
        point["marker"] = {{"size", 5}, {"color", "#ef4444"}, {"symbol", "circle"}};
        point["hoverinfo"] = "skip";
        point["showlegend"] = true;
        traces.push_back(std::move(point));
    }
    {
        // A vertical line: both ends share x and y, and z runs from the ground up to the current
        // point.
        json proj = line_trace("Projektion", json::array({rounded(x[idx], 4), rounded(x[idx], 4)}),
                               json::array({rounded(y[idx], 4), rounded(y[idx], 4)}),
                               json::array({py_round(g, 4), rounded(z[idx], 4)}), "#64748b", 3);
        proj["line"]["dash"] = "dot";
        traces.push_back(std::move(proj));
    }
    // The active track dropped onto the ground: same x and y, with the height g repeated once per
    // point so that the three arrays match in length.
    traces.push_back(line_trace("Bodenspur", head_of(x, idx + 1), head_of(y, idx + 1),
                                rounded_list(Series(idx + 1, g), 4), "#1d4ed8", 2));
    // This geometry is seen only until the script first updates the scene; modelPose then draws
    // the preset chosen in the model list. The four parts share one colour, which signals the
    // motor state.
    traces.push_back(segment_trace("Modell", model.body, model_colour, 8, true));
    traces.push_back(segment_trace("", model.wing, model_colour, 7, false));
    traces.push_back(segment_trace("", model.tail, model_colour, 4, false));
    traces.push_back(segment_trace("", model.fin, model_colour, 4, false));
    {
        json prop = segment_trace("Motor", model.prop, "#ef4444", 4, true);
        // The trace is added even with the motor off and merely hidden. Leaving it out would
        // remove position 10, which the script restyles on every update.
        prop["visible"] = motor_on;
        traces.push_back(std::move(prop));
    }

    const json cameras = fixed_cameras();
    json layout = json::object();
    layout["paper_bgcolor"] = "#ffffff";
    layout["plot_bgcolor"] = "#ffffff";
    // A constant value tells Plotly that updates belong to the same view, so it keeps what the
    // user changed in the interface.
    layout["uirevision"] = "replay-view";
    layout["showlegend"] = false;
    layout["margin"] = {{"l", 0}, {"r", 0}, {"t", 0}, {"b", 0}};
    layout["autosize"] = true;
    // The ratio computed above takes effect only with the manual aspect mode. The start camera
    // matches the option preselected in the camera list.
    layout["scene"] = {{"domain", {{"x", json::array({0, 1})}, {"y", json::array({0, 1})}}},
                       {"xaxis", axis("X [m]", xr)},
                       {"yaxis", axis("Y [m]", yr)},
                       {"zaxis", axis("Z [m]", zr)},
                       {"aspectmode", "manual"},
                       {"aspectratio", aspect},
                       {"camera", cameras["Standard"]},
                       {"dragmode", "orbit"}};

    // One entry per reduced row in each of the per-row series, read by the script under exactly
    // these keys. Null marks a missing value. The three total series come from the coarser
    // reduction and have their own length, so the slider index does not apply to them.
    json series = json::object();
    series["x"] = rounded_list(x, 4);
    series["y"] = rounded_list(y, 4);
    series["z"] = rounded_list(z, 4);
    series["time"] = rounded_list(time, 3);
    series["alt"] = rounded_list(column_or_nan(play, replay_cols::altitude_m), 2);
    series["speed"] = rounded_list(column_or_nan(play, replay_cols::speed_kmh), 2);
    series["vario"] = rounded_list(column_or_nan(play, replay_cols::vario_ms), 2);
    series["roll"] = rounded_list(column_or_nan(play, replay_cols::roll_deg), 2);
    series["pitch"] = rounded_list(column_or_nan(play, replay_cols::pitch_deg), 2);
    series["yaw"] = rounded_list(column_or_nan(play, replay_cols::yaw_deg), 2);
    series["motor"] = rounded_list(column_or_nan(play, replay_cols::motor_raw), 2);
    series["totalX"] = rounded_list(total_x, 4);
    series["totalY"] = rounded_list(total_y, 4);
    series["totalZ"] = rounded_list(total_z, 4);

    // All the script knows about the flight arrives in this object; renaming a key here requires
    // the same change where the script reads DATA.
    json data = json::object();
    data["figure"] = {{"data", traces}, {"layout", layout}};
    data["dataSeries"] = series;
    data["fixedCameras"] = cameras;
    // These are the final ranges, after a map may have widened them. The script returns to them
    // for the fixed cameras and derives the size of the follower's window from them.
    data["sceneBounds"] = {{"xMin", xr.lo}, {"xMax", xr.hi}, {"yMin", yr.lo},
                           {"yMax", yr.hi}, {"zMin", zr.lo}, {"zMax", zr.hi}};
    data["motorUnit"] = text_or(meta, "motor_unit");
    // The translated default is used only when the caller set no text of its own.
    data["motorOffText"] = input.motor_off_text ? *input.motor_off_text : tr_text("replay_motor_off");
    data["groundZ"] = g;
    data["totalDuration"] = total_duration;
    // Starting row of the script's state; it equals the initial slider value written further down.
    data["reducedIndex"] = idx;
    // Scale for the script's presets: a base size of 12 gives 13.8, so the "Segler" wing from
    // -1.10 to 1.10 spans about 30.4 m. The caller's model_size_factor enters only the model
    // placed above.
    data["modelScale"] = base_size * 1.15;

    const std::string title = input.app_title + " - Interaktiver 3D-Viewer";
    const std::string note = track_note(meta, source.num_rows(), red.play_points);

    std::string page;
    page.reserve(64 * 1024);
    // The head element is left open here; PLOTLY_PAGE_HEAD adds the style, closes it and opens the
    // body.
    page += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += html_escape(title);
    page += "</title>\n";
    // This constant ends inside the tool panel, whose div is still open. The track note follows as
    // its last entry, and the second closing div after the note ends the panel.
    page += PLOTLY_PAGE_HEAD;
    page += "<div class=\"small\">Trackdarstellung: <span id=\"track-note\">";
    page += html_escape(note);
    page += "</span></div>\n</div>\n"
            "<div id=\"time-panel\" class=\"panel\">\n<div class=\"time-row\"><span id=\"time-label\">Zeit</span>"
            "<span class=\"hint\">Maus: links drehen · Mausrad zoomen · Shift+links verschieben</span></div>\n"
            "<input type=\"range\" id=\"time-slider\" min=\"0\" max=\"";
    // The slider selects rows, so its maximum is the last index. At least two rows are certain at
    // this point, which keeps the unsigned subtraction from wrapping.
    page += digits(red.play_points - 1);
    page += "\" step=\"1\" value=\"";
    page += digits(idx);
    page += "\">\n</div>\n"
            "<div id=\"footer-panel\" class=\"panel small\">X: Ost (+) / West (-)<br>Y: Nord (+) / Süd (-)<br>"
            "Z: Höhe über Start</div>\n"
            "<div id=\"loading\"><div class=\"box\"><div class=\"box-title\">3D-Viewer wird vorbereitet ...</div>"
            "<div id=\"loading-text\">Replay-Daten werden reduziert, geglättet und die Szene aufgebaut. "
            "Bitte kurz warten ...</div></div></div>\n"
            "<script type=\"application/json\" id=\"replay-data\">";
    // Uses script_json and not html_escape: browsers do not decode entities inside a script
    // element, so "&quot;" would reach JSON.parse literally and break it. The type
    // application/json keeps the block from being run as code.
    page += script_json(data);
    page += "</script>\n<script src=\"";
    // The library comes in by an ordinary blocking script tag, so by the time the page script runs
    // it has either loaded or failed. In the second case the page shows a message instead of the
    // scene.
    page += PLOTLY_SCRIPT_URL;
    page += "\" charset=\"utf-8\"></script>\n<script>\n";
    // Has to stay behind all the markup and the data block, since the script looks up its elements
    // by id as soon as it runs.
    page += PLOTLY_PAGE_SCRIPT;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

std::filesystem::path write_plotly_replay_page(const std::filesystem::path& app_dir, const PlotlyPageInput& input) {
    // The page is built completely before anything touches the disk, so an unusable replay throws
    // without creating a directory or altering an earlier page. The file name is fixed, hence each
    // export for the same app_dir goes to the same path.
    const std::string html = _build_plotly_replay_html(input);
    return write_browser_page(app_dir, PLOTLY_PAGE_FILE_NAME, html);
}

namespace {

// Style and the fixed panels up to the track note of the tool panel.
const char* const PLOTLY_PAGE_HEAD = R"PAGE(<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: #ffffff;
  font-family: "Segoe UI", Arial, sans-serif; color: #0f172a; }
#plot { position: absolute; left: 0; top: 0; right: 0; bottom: 0; }
.panel { position: absolute; z-index: 10; background: rgba(255, 255, 255, 0.92); border: 1px solid #d6dde8;
  border-radius: 10px; padding: 10px 12px; font-size: 13px; line-height: 1.45; }
.panel-title { font-weight: 600; margin-bottom: 4px; }
.small { font-size: 11px; color: #475569; }
#status-panel { left: 12px; top: 12px; min-width: 240px; }
#tool-panel { right: 12px; top: 12px; width: 250px; }
#tool-panel .row { margin: 4px 0; }
#tool-panel select { margin-left: 6px; }
#tool-panel button { margin-right: 6px; padding: 3px 10px; }
#tool-panel label.check { display: block; }
#time-panel { left: 12px; right: 12px; bottom: 88px; }
#time-panel .time-row { display: flex; justify-content: space-between; gap: 12px; }
#time-panel .hint { font-size: 11px; color: #64748b; }
#time-slider { width: 100%; }
#footer-panel { left: 12px; bottom: 12px; }
input[type="checkbox"], input[type="range"] { accent-color: #2563eb; }
#loading { position: fixed; left: 0; top: 0; right: 0; bottom: 0; z-index: 1000; background: rgba(255, 255, 255, 0.82);
  display: flex; align-items: center; justify-content: center; }
#loading .box { background: #ffffff; border: 1px solid #d6dde8; border-radius: 12px; padding: 18px 22px; max-width: 460px; }
#loading .box-title { font-weight: 600; font-size: 16px; margin-bottom: 6px; }
#loading.failed .box { border-color: #ef4444; }
</style>
</head>
<body>
<div id="plot"></div>
<div id="status-panel" class="panel"><div class="panel-title">3D-Flugansicht</div><div id="readout"></div></div>
<div id="tool-panel" class="panel">
<div class="row"><button id="play-button" type="button">▶ Play</button><button id="pause-button" type="button">❚❚ Pause</button></div>
<div class="row"><label>Kamera<select id="camera-select">
<option value="Standard" selected>Standard</option><option value="Nah">Nah</option><option value="Top">Top</option>
<option value="Seite">Seite</option><option value="Front">Front</option><option value="Verfolger">Verfolger</option>
<option value="Frei">Frei</option></select></label></div>
<div class="row"><label>Modell<select id="model-select">
<option value="Segler" selected>Segler</option><option value="Motormodell">Motormodell</option><option value="Jet">Jet</option>
</select></label></div>
<div class="row">
<label class="check"><input type="checkbox" id="show-ground" checked> Karte/Boden</label>
<label class="check"><input type="checkbox" id="show-total" checked> Gesamtspur</label>
<label class="check"><input type="checkbox" id="show-active" checked> Aktive Spur</label>
<label class="check"><input type="checkbox" id="show-ground-track" checked> Bodenspur</label>
<label class="check"><input type="checkbox" id="show-projection" checked> Projektion</label>
<label class="check"><input type="checkbox" id="show-model" checked> Modell</label>
</div>
)PAGE";

// The page's behaviour. It reads its data from the JSON block and relies on the graphing library
// only for creating the plot, restyling traces by position and relaying out ranges and camera.
const char* const PLOTLY_PAGE_SCRIPT = R"PAGE((function () {
  "use strict";

  var cover = document.getElementById("loading");
  var coverText = document.getElementById("loading-text");

  function showFailure(message) {
    cover.style.display = "flex";
    cover.className = "failed";
    coverText.textContent = message;
  }

  var DATA;
  try {
    DATA = JSON.parse(document.getElementById("replay-data").textContent);
  } catch (err) {
    showFailure("Die Replay-Daten der Seite sind beschädigt.");
    return;
  }
  if (typeof window.Plotly === "undefined") {
    showFailure("Die Grafikbibliothek (Plotly " + "2.35.2" + ") konnte nicht geladen werden. " +
      "Der 3D-Viewer braucht dafür eine Internetverbindung; bitte die Seite mit Verbindung neu laden.");
    return;
  }

  var figure = DATA.figure;
  var dataSeries = DATA.dataSeries;
  var fixedCameras = DATA.fixedCameras;
  var sceneBounds = DATA.sceneBounds;
  var motorUnit = DATA.motorUnit || "";
  var motorOffText = DATA.motorOffText || "";
  var groundZ = DATA.groundZ;
  var totalDuration = DATA.totalDuration;
  var modelScale = DATA.modelScale;

  var STEP_MS = 185;
  var CAMERA_STEP_ROWS = 6;
  var MOTOR_COLOUR = "#f59e0b";
  var IDLE_COLOUR = "#2563eb";
  var PROP_COLOUR = "#ef4444";

  // Five segments per preset in model units: x forward, y to the left wing, z up.
  var PRESETS = {
    "Segler": {
      body: [[0.75, 0, 0], [-0.55, 0, 0]], wing: [[0, -1.10, 0], [0, 1.10, 0]],
      tail: [[-0.42, -0.28, 0], [-0.42, 0.28, 0]], fin: [[-0.44, 0, 0], [-0.44, 0, 0.30]],
      prop: [[0.73, -0.12, 0], [0.73, 0.12, 0]]
    },
    "Motormodell": {
      body: [[0.65, 0, 0], [-0.48, 0, 0]], wing: [[-0.05, -0.82, 0], [0.10, 0.82, 0]],
      tail: [[-0.33, -0.22, 0], [-0.33, 0.22, 0]], fin: [[-0.35, 0, 0], [-0.35, 0, 0.24]],
      prop: [[0.66, -0.18, 0], [0.66, 0.18, 0]]
    },
    "Jet": {
      body: [[0.72, 0, 0], [-0.52, 0, 0]], wing: [[0.10, -0.62, 0], [-0.12, 0.62, 0]],
      tail: [[-0.24, -0.18, 0], [-0.24, 0.18, 0]], fin: [[-0.28, 0, 0], [-0.28, 0, 0.22]],
      prop: [[0.72, 0, 0], [0.72, 0, 0]]
    }
  };

  var plot = document.getElementById("plot");
  var slider = document.getElementById("time-slider");
  var timeLabel = document.getElementById("time-label");
  var readout = document.getElementById("readout");
  var cameraSelect = document.getElementById("camera-select");
  var modelSelect = document.getElementById("model-select");
  var checks = {
    ground: document.getElementById("show-ground"),
    total: document.getElementById("show-total"),
    active: document.getElementById("show-active"),
    groundTrack: document.getElementById("show-ground-track"),
    projection: document.getElementById("show-projection"),
    model: document.getElementById("show-model")
  };

  var rowCount = dataSeries.x.length;
  var state = {
    index: Math.max(0, Math.min(rowCount - 1, DATA.reducedIndex || 0)),
    playing: false,
    frameRequest: null,
    lastStepTime: 0,
    followerPlaced: false,
    lastCameraIndex: -999
  };

  var activeWindow = Math.min(18, Math.max(8, Math.floor(rowCount * 0.035)));
  var followH = Math.max(26, Math.min(0.065 * Math.max(sceneBounds.xMax - sceneBounds.xMin,
    sceneBounds.yMax - sceneBounds.yMin), 52));
  var followV = Math.max(26, Math.min(0.10 * (sceneBounds.zMax - sceneBounds.zMin), 48));

  function num(v) { return (typeof v === "number" && isFinite(v)) ? v : 0; }
  function fixed1(v) { return (typeof v === "number" && isFinite(v)) ? v.toFixed(1) : "-"; }
  function round4(v) { return Math.round(v * 10000) / 10000; }
  function pad2(n) { return (n < 10 ? "0" : "") + n; }

  function timeText(seconds) {
    var s = Math.max(0, num(seconds));
    if (totalDuration >= 3600) {
      var whole = Math.floor(s);
      return Math.floor(whole / 3600) + ":" + pad2(Math.floor(whole / 60) % 60) + ":" + pad2(whole % 60) + " h";
    }
    if (totalDuration >= 600) {
      var w = Math.floor(s);
      return Math.floor(w / 60) + ":" + pad2(w % 60) + " min";
    }
    return s.toFixed(1) + " s";
  }

  function motorOn(i) { return num(dataSeries.motor[i]) > 0; }
  function presetName() { return PRESETS.hasOwnProperty(modelSelect.value) ? modelSelect.value : "Segler"; }

  // Rz(90 - yaw) Ry(-pitch) Rx(roll), as the desktop view turns its model.
  function rotation(yawDeg, pitchDeg, rollDeg) {
    var a = (90 - yawDeg) * Math.PI / 180, b = -pitchDeg * Math.PI / 180, c = rollDeg * Math.PI / 180;
    var ca = Math.cos(a), sa = Math.sin(a), cb = Math.cos(b), sb = Math.sin(b), cc = Math.cos(c), sc = Math.sin(c);
    return [
      [ca * cb, ca * sb * sc - sa * cc, ca * sb * cc + sa * sc],
      [sa * cb, sa * sb * sc + ca * cc, sa * sb * cc - ca * sc],
      [-sb, cb * sc, cb * cc]
    ];
  }

  function modelPose(i) {
    var r = rotation(num(dataSeries.yaw[i]), num(dataSeries.pitch[i]), num(dataSeries.roll[i]));
    var at = [num(dataSeries.x[i]), num(dataSeries.y[i]), num(dataSeries.z[i])];
    var preset = PRESETS[presetName()];
    function place(p) {
      var q = [p[0] * modelScale, p[1] * modelScale, p[2] * modelScale];
      return [0, 1, 2].map(function (k) {
        return round4(r[k][0] * q[0] + r[k][1] * q[1] + r[k][2] * q[2] + at[k]);
      });
    }
    var pose = {};
    ["body", "wing", "tail", "fin", "prop"].forEach(function (name) {
      var a = place(preset[name][0]), b = place(preset[name][1]);
      pose[name] = { x: [a[0], b[0]], y: [a[1], b[1]], z: [a[2], b[2]] };
    });
    return pose;
  }

  function propellerVisible(i) {
    return checks.model.checked && motorOn(i) && presetName() !== "Jet";
  }

  function applyVisibility() {
    var model = checks.model.checked;
    Plotly.restyle(plot, {
      visible: [checks.ground.checked, checks.total.checked, checks.active.checked, true,
        checks.projection.checked, checks.groundTrack.checked, model, model, model, model,
        propellerVisible(state.index)]
    }, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  }

  function followerCamera(i) {
    var h = num(dataSeries.yaw[i]) * Math.PI / 180;
    return {
      eye: { x: -1.18 * Math.sin(h) - 0.18 * Math.cos(h), y: -1.18 * Math.cos(h) + 0.18 * Math.sin(h), z: 0.88 },
      center: { x: 0, y: 0, z: -0.20 },
      up: { x: 0, y: 0, z: 1 },
      projection: { type: "perspective" }
    };
  }

  function followerRanges(i) {
    var h = num(dataSeries.yaw[i]) * Math.PI / 180;
    var half = Math.max(18, followH / 2);
    var ahead = Math.max(2, 0.06 * half);
    var x = num(dataSeries.x[i]), y = num(dataSeries.y[i]), z = num(dataSeries.z[i]);
    var tx = x + ahead * Math.sin(h), ty = y + ahead * Math.cos(h);
    return {
      "scene.xaxis.range": [tx - half, tx + half],
      "scene.yaxis.range": [ty - half, ty + half],
      "scene.zaxis.range": [Math.max(groundZ - 2, z - Math.max(22, 0.78 * followV)),
        Math.min(sceneBounds.zMax, z + Math.max(10, 0.26 * followV))]
    };
  }

  function fullRanges() {
    return {
      "scene.xaxis.range": [sceneBounds.xMin, sceneBounds.xMax],
      "scene.yaxis.range": [sceneBounds.yMin, sceneBounds.yMax],
      "scene.zaxis.range": [sceneBounds.zMin, sceneBounds.zMax]
    };
  }

  function applyCamera(i, forced) {
    var mode = cameraSelect.value;
    if (mode === "Frei") return;
    var update;
    if (mode === "Verfolger") {
      update = followerRanges(i);
      if (forced || !state.followerPlaced) {
        update["scene.camera"] = followerCamera(i);
        state.followerPlaced = true;
      }
    } else {
      state.followerPlaced = false;
      update = fullRanges();
      update["scene.camera"] = fixedCameras[mode] || fixedCameras["Standard"];
    }
    Plotly.relayout(plot, update);
  }

  function line(label, value) {
    var div = document.createElement("div");
    div.textContent = label + value;
    return div;
  }

  function writeReadout(i) {
    var text = timeText(dataSeries.time[i]);
    timeLabel.textContent = "Zeit: " + text;
    var motor = motorOn(i)
      ? Math.round(num(dataSeries.motor[i])) + (motorUnit ? " " + motorUnit : "")
      : motorOffText;
    while (readout.firstChild) readout.removeChild(readout.firstChild);
    var bold = document.createElement("div");
    var strong = document.createElement("strong");
    strong.textContent = text;
    bold.appendChild(strong);
    readout.appendChild(bold);
    readout.appendChild(line("Position: ", "x=" + fixed1(dataSeries.x[i]) + " m | y=" + fixed1(dataSeries.y[i]) + " m"));
    readout.appendChild(line("Höhe: ", fixed1(dataSeries.alt[i]) + " m"));
    readout.appendChild(line("Geschwindigkeit: ", fixed1(dataSeries.speed[i]) + " km/h"));
    readout.appendChild(line("Steigen/Sinken: ", fixed1(dataSeries.vario[i]) + " m/s"));
    readout.appendChild(line("Fluglage: ", "Roll " + fixed1(dataSeries.roll[i]) + "° | Nick " +
      fixed1(dataSeries.pitch[i]) + "° | Gier " + fixed1(dataSeries.yaw[i]) + "°"));
    readout.appendChild(line("Motor: ", motor));
  }

  function updateScene(i) {
    i = Math.max(0, Math.min(rowCount - 1, Math.floor(num(i))));
    state.index = i;
    slider.value = String(i);
    var start = Math.max(0, i - activeWindow + 1);
    var xs = dataSeries.x.slice(start, i + 1), ys = dataSeries.y.slice(start, i + 1), zs = dataSeries.z.slice(start, i + 1);
    var flat = xs.map(function () { return groundZ; });
    var px = dataSeries.x[i], py = dataSeries.y[i], pz = dataSeries.z[i];
    var pose = modelPose(i);
    var colour = motorOn(i) ? MOTOR_COLOUR : IDLE_COLOUR;
    Plotly.restyle(plot, {
      x: [xs, [px], [px, px], xs, pose.body.x, pose.wing.x, pose.tail.x, pose.fin.x, pose.prop.x],
      y: [ys, [py], [py, py], ys, pose.body.y, pose.wing.y, pose.tail.y, pose.fin.y, pose.prop.y],
      z: [zs, [pz], [groundZ, pz], flat, pose.body.z, pose.wing.z, pose.tail.z, pose.fin.z, pose.prop.z]
    }, [2, 3, 4, 5, 6, 7, 8, 9, 10]);
    Plotly.restyle(plot, {
      "line.color": [colour, colour, colour, colour, PROP_COLOUR],
      "line.width": [8, 7, 4, 4, 4]
    }, [6, 7, 8, 9, 10]);
    Plotly.restyle(plot, { visible: [propellerVisible(i)] }, [10]);
    writeReadout(i);

    var mode = cameraSelect.value;
    if (mode === "Verfolger") {
      if (!state.playing) {
        applyCamera(i, true);
        state.lastCameraIndex = i;
      } else if (Math.abs(i - state.lastCameraIndex) >= CAMERA_STEP_ROWS) {
        applyCamera(i, false);
        state.lastCameraIndex = i;
      }
    } else if (mode !== "Frei" && !state.playing) {
      applyCamera(i, true);
      state.lastCameraIndex = i;
    }
  }

  function stop() {
    state.playing = false;
    if (state.frameRequest !== null) {
      window.cancelAnimationFrame(state.frameRequest);
      state.frameRequest = null;
    }
  }

  function tick(now) {
    state.frameRequest = null;
    if (!state.playing) return;
    if (now - state.lastStepTime >= STEP_MS) {
      state.lastStepTime = now;
      if (state.index + 1 > rowCount - 1) {
        stop();
        return;
      }
      updateScene(state.index + 1);
    }
    if (state.playing) state.frameRequest = window.requestAnimationFrame(tick);
  }

  function play() {
    if (state.playing) return;
    state.playing = true;
    state.lastStepTime = window.performance.now();
    state.frameRequest = window.requestAnimationFrame(tick);
  }

  document.getElementById("play-button").addEventListener("click", play);
  document.getElementById("pause-button").addEventListener("click", stop);
  slider.addEventListener("input", function () { updateScene(parseInt(slider.value, 10)); });
  cameraSelect.addEventListener("change", function () {
    state.lastCameraIndex = -999;
    state.followerPlaced = false;
    if (cameraSelect.value !== "Frei") applyCamera(state.index, true);
  });
  modelSelect.addEventListener("change", function () { updateScene(state.index); });
  Object.keys(checks).forEach(function (key) { checks[key].addEventListener("change", applyVisibility); });

  coverText.textContent = "Browser-Punkte: " + rowCount + " · Szene wird aufgebaut ...";
  var config = { responsive: true, displaylogo: false, scrollZoom: true, doubleClick: "reset" };
  Promise.resolve(Plotly.newPlot(plot, figure.data, figure.layout, config)).then(function () {
    coverText.textContent = "Startansicht wird aufgebaut ...";
    window.requestAnimationFrame(function () {
      applyVisibility();
      updateScene(state.index);
      if (cameraSelect.value !== "Frei") applyCamera(state.index, true);
      window.setTimeout(function () { cover.style.display = "none"; }, 1200);
    });
  }).catch(function (err) {
    showFailure("Die 3D-Szene konnte nicht aufgebaut werden: " + (err && err.message ? err.message : String(err)));
  });
})();
)PAGE";

}  // namespace

}  // namespace zorvik
