/*
 * Builds synthetic flights, feeds them to the two HTML page builders and checks the result on
 * three levels: the reduced tables, the JSON embedded in the page, and the page's own script run
 * under node. Table builders give rows whose time and position follow from the row index, so
 * expected values can be worked out by hand. Text helpers cut the data block and the script out of
 * the HTML, and the node runner hands both to a JavaScript harness that fakes the DOM and the
 * graphics library. The UI language is shared state: a test that changes it sets it back to German
 * before it ends.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "exports/browser_replay_page.hpp"
#include "exports/globe_replay_page.hpp"
#include "importers/import_manager.hpp"
#include "replay/replay_builder.hpp"
#include "replay/replay_records.hpp"
#include "replay/replay_terrain.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
// Marks a missing cell in a float column, as in the test that blanks the first positions of a
// flight.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Setting a name a second time replaces the earlier column; the model test relies on this when it
// changes yaw, pitch and roll on the same row. The values come in by copy, so a caller can go on
// changing its own vector and set it again.
void set_column(Table& t, std::string_view name, std::vector<double> values) {
    t.set(std::string(name), Column::floats(std::move(values)));
}

// A replay of n rows at 2 rows per second: circles of 100 m radius around the start near
// 47 N 8 E, climbing and sinking between 40 and 60 m, the motor off in the first half.
Table circle_replay(std::size_t n, bool with_coordinates = true) {
    // Speed, roll and pitch are constants that do not follow from the path. With with_coordinates
    // false the lat and lon columns stay as make_replay_table left them.
    Table t = make_replay_table(n);
    std::vector<double> time(n), x(n), y(n), z(n), alt(n), lat(n), lon(n), speed(n, 72.0), vario(n), roll(n, 15.0),
        pitch(n, 2.0), yaw(n), motor(n);
    constexpr double R = 6378137.0;
    for (std::size_t i = 0; i < n; ++i) {
        // One row turns the circle by 0.05 rad, so row 60 stands at exactly 3.0 rad and 30.0 s;
        // the node test computes its expected position text from that angle.
        const double th = static_cast<double>(i) * 0.05;
        time[i] = 0.5 * static_cast<double>(i);
        x[i] = 100.0 * std::sin(th);
        // The circle starts at the origin and its centre lies 100 m north, so y runs from 0 to 200
        // m and x from -100 to 100 m.
        y[i] = 100.0 - 100.0 * std::cos(th);
        z[i] = 50.0 + 10.0 * std::sin(th / 3.0);
        alt[i] = z[i] + 400.0;
        // Metres become degrees on a sphere of radius R. Going east, the radius shrinks by
        // cos(47°), so 100 m is about 0.0009° of latitude but about 0.0013° of longitude.
        lat[i] = 47.0 + y[i] / R * 180.0 / std::numbers::pi;
        lon[i] = 8.0 + x[i] / (R * std::cos(47.0 * std::numbers::pi / 180.0)) * 180.0 / std::numbers::pi;
        vario[i] = std::cos(th / 3.0);
        // Compass heading of the path: the velocity points along (cos th, sin th) in east and
        // north, which is 90° minus th when counted clockwise from north. Row 0 therefore heads
        // east with yaw 90.
        yaw[i] = std::fmod(90.0 - th * 180.0 / std::numbers::pi + 3600.0, 360.0);
        // Tests pick the current row by this split: with 600 rows the motor runs from row 300 on,
        // so row 450 shows it running, while row 10 of 300 shows it off.
        motor[i] = i < n / 2 ? 0.0 : 4200.0;
    }
    set_column(t, replay_cols::time_s, time);
    set_column(t, replay_cols::x_m, x);
    set_column(t, replay_cols::y_m, y);
    set_column(t, replay_cols::z_m, z);
    set_column(t, replay_cols::altitude_m, alt);
    set_column(t, replay_cols::speed_kmh, speed);
    set_column(t, replay_cols::vario_ms, vario);
    set_column(t, replay_cols::roll_deg, roll);
    set_column(t, replay_cols::pitch_deg, pitch);
    set_column(t, replay_cols::yaw_deg, yaw);
    set_column(t, replay_cols::motor_raw, motor);
    if (with_coordinates) {
        set_column(t, replay_cols::lat_deg, lat);
        set_column(t, replay_cols::lon_deg, lon);
    }
    return t;
}

json gps_meta() {
    // The base model size of 10 is what makes the page test expect a model scale of 11.5, a factor
    // of 1.15.
    return json{{"source_key", "GPS"}, {"base_model_size", 10.0}, {"motor_unit", "rpm"}, {"interp_mode", "original"}};
}

// Text between the first `open` and the next `close` after it.
std::string between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t from = 0) {
    // Returns an empty string when either marker is missing. The search for the closing marker
    // starts behind the opening one, so an earlier close does not count.
    const auto a = text.find(open, from);
    if (a == std::string::npos) return {};
    const auto b = text.find(close, a + open.size());
    if (b == std::string::npos) return {};
    return text.substr(a + open.size(), b - a - open.size());
}

json embedded_data(const std::string& html) {
    // The text ends at the first closing script tag, as it does in a browser. A value that carried
    // such a tag unescaped would cut the JSON short and make the parse below fail.
    const std::string text = between(html, "<script type=\"application/json\" id=\"replay-data\">", "</script>");
    const auto parsed = parse_json(text);
    // EXPECT rather than ASSERT, because the fatal form needs a function that returns void. On
    // failure the caller goes on with a null value.
    EXPECT_TRUE(parsed.has_value()) << "embedded data is not JSON";
    return parsed.value_or(json());
}

// The page's own script: the last inline <script> element.
std::string page_script(const std::string& html) {
    // The data block's tag has attributes and so does not match this bare tag with its newline.
    // Searching from the end takes the last such element.
    const auto a = html.rfind("<script>\n");
    const auto b = html.rfind("</script>");
    if (a == std::string::npos || b == std::string::npos || b < a) return {};
    // 9 is the length of the opening tag with its newline.
    return html.substr(a + 9, b - a - 9);
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches would count too.
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// Asks the shell to start node and takes exit status 0 as proof that it is installed. The redirect
// hides the version text from the test log.
bool have_node() { return std::system("node --version > /dev/null 2>&1") == 0; }

// Lets the shell take a path with spaces or dollar signs literally. The path itself must contain
// no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a harness under node with the page's data and script; the harness prints one JSON object.
json run_node_harness(const testing::TempDir& dir, const std::string& harness, const std::string& html) {
    // The three files have fixed names, so a second run in the same folder overwrites the first
    // one's. The data goes over as raw text, just as it stands in the page, and the harness puts
    // it into the fake replay-data element for the page script to read.
    testing::write_file(dir / "harness.js", harness);
    testing::write_file(dir / "page.js", page_script(html));
    testing::write_file(dir / "data.json",
                        between(html, "<script type=\"application/json\" id=\"replay-data\">", "</script>"));
    // Inside the harness the two paths arrive as process.argv[2] and [3], behind node and the
    // harness itself, so their order here matters. Output and errors go to separate files, which
    // keeps stray error text out of the JSON.
    const std::string cmd = "node " + quoted(dir / "harness.js") + " " + quoted(dir / "page.js") + " " +
                            quoted(dir / "data.json") + " > " + quoted(dir / "out.json") + " 2> " +
                            quoted(dir / "err.txt");
    const int rc = std::system(cmd.c_str());
    // A harness that throws prints the stack to stderr and exits with 1, so the saved error text
    // explains the failure here.
    EXPECT_EQ(rc, 0) << testing::read_file(dir / "err.txt");
    const auto out = parse_json(testing::read_file(dir / "out.json"));
    EXPECT_TRUE(out.has_value()) << testing::read_file(dir / "out.json");
    return out.value_or(json::object());
}

// --- browser reduction -------------------------------------------------------------------------

TEST(BrowserReduction, PicksSpreadRowsAndKeepsTheCurrentOne) {
    // One input and the original row that must come out as the current one.
    struct Case {
        std::size_t rows;
        std::int64_t current;
        bool gps;
        std::size_t expected_current;
    };
    // The last two cases lie outside the table and are clamped to its ends: -4 becomes row 0, and
    // 99999 in 500 rows becomes row 499.
    for (const Case c : {Case{100, 37, false, 37}, Case{10000, 5000, true, 5000}, Case{10000, 5000, false, 5000},
                         Case{500, -4, true, 0}, Case{500, 99999, false, 499}}) {
        SCOPED_TRACE(c.rows);
        const Table replay = circle_replay(c.rows);
        const BrowserReduction red = _reduce_replay_dataframe_for_browser(replay, c.current, c.gps);
        EXPECT_EQ(red.original_points, c.rows);
        EXPECT_EQ(red.play_points, red.play.num_rows());
        EXPECT_EQ(red.total_points, red.total.num_rows());
        // Fatal on purpose, since the next line indexes play_rows with this value.
        ASSERT_LT(red.reduced_index, red.play_rows.size());
        // play_rows maps a reduced row back to its original row, and reduced_index is the place of
        // the current row in that list. Both numbers are needed to get from the page back to the
        // replay.
        EXPECT_EQ(red.play_rows[red.reduced_index], c.expected_current);
        EXPECT_TRUE(std::is_sorted(red.play_rows.begin(), red.play_rows.end()));
        // The first and last rows must survive the reduction, or the page would lose the start or
        // end of the flight.
        EXPECT_EQ(red.play_rows.front(), 0u);
        EXPECT_EQ(red.play_rows.back(), c.rows - 1);
        // The play table holds the picked rows, renumbered.
        EXPECT_EQ(red.play.column(replay_cols::time_s).number_at(red.reduced_index),
                  0.5 * static_cast<double>(c.expected_current));
    }

    // 100 rows: all of them.
    const BrowserReduction small = _reduce_replay_dataframe_for_browser(circle_replay(100), 37, false);
    EXPECT_EQ(small.play_points, 100u);
    EXPECT_GE(small.total_points, 96u);  // 96 spread rows joined with the current one
    EXPECT_LE(small.total_points, 97u);

    // GPS: 180 spread rows plus the guard rows 4994..5006, the first and the last.
    const BrowserReduction gps = _reduce_replay_dataframe_for_browser(circle_replay(10000), 5000, true);
    // The guard rows reach six rows to either side of the current one, 13 in all, so the track
    // keeps full detail around the point being shown.
    for (std::size_t r = 4994; r <= 5006; ++r)
        EXPECT_TRUE(std::binary_search(gps.play_rows.begin(), gps.play_rows.end(), r)) << r;
    // An upper bound and not an exact count: a guard row, the first or the last may coincide with
    // a spread row, and duplicates are counted once. The largest sum is 195.
    EXPECT_LE(gps.play_points, 180u + 13u + 2u);
    EXPECT_GE(gps.play_points, 180u);
    EXPECT_LE(gps.total_points, 72u + 13u + 2u);

    // Without GPS: up to 240 spread rows, no guard neighbourhood.
    const BrowserReduction plain = _reduce_replay_dataframe_for_browser(circle_replay(10000), 5000, false);
    // 240 spread rows plus the current, the first and the last one, should none of them coincide.
    EXPECT_LE(plain.play_points, 243u);
    // 240 rows spread over 10000 lie about 42 apart, so the direct neighbour of the current row is
    // absent unless guard rows are added.
    EXPECT_FALSE(std::binary_search(plain.play_rows.begin(), plain.play_rows.end(), 5001u));

    // An empty table gives zero counts and index 0 whatever current row is asked for, and must not
    // throw. Callers cannot use that index to read a row.
    const BrowserReduction empty = _reduce_replay_dataframe_for_browser(Table(), 3, true);
    EXPECT_EQ(empty.original_points, 0u);
    EXPECT_EQ(empty.play_points, 0u);
    EXPECT_EQ(empty.reduced_index, 0u);
}

// Checks single end points of the drawn aircraft against its position at (10, 20, 30). The parts
// scale with the last argument: nose 0.65 ahead, tail 0.45 behind, wing tip 0.75 to the side, fin
// tip 0.24 up.
TEST(BrowserModel, DesktopModelTurnsWithYawPitchAndRoll) {
    Table row = make_replay_table(1);
    set_column(row, replay_cols::x_m, {10.0});
    set_column(row, replay_cols::y_m, {20.0});
    set_column(row, replay_cols::z_m, {30.0});
    set_column(row, replay_cols::yaw_deg, {0.0});
    set_column(row, replay_cols::pitch_deg, {0.0});
    set_column(row, replay_cols::roll_deg, {0.0});
    // Yaw 0: the nose points north (+y), the left wing west.
    ModelSegments m = _plotly_model_segments(row, 0, 2.0);
    EXPECT_NEAR(m.body[0][0], 10.0, 1e-9);
    // Nose at scale 2: 20 + 0.65 x 2 = 21.3. The tail below it is 20 - 0.45 x 2 = 19.1.
    EXPECT_NEAR(m.body[0][1], 21.3, 1e-9);
    EXPECT_NEAR(m.body[1][1], 19.1, 1e-9);
    // The left wing tip lies west of the centre: 10 - 0.75 x 2 = 8.5.
    EXPECT_NEAR(m.wing[1][0], 8.5, 1e-9);
    EXPECT_NEAR(m.fin[1][2], 30.48, 1e-9);

    // Yaw 90: the nose points east; pitch 30 raises it; roll 90 stands the wing upright.
    set_column(row, replay_cols::yaw_deg, {90.0});
    set_column(row, replay_cols::pitch_deg, {30.0});
    m = _plotly_model_segments(row, 0, 1.0);
    // Pitch 30 splits the nose length of 0.65 into a level part of 0.65 x cos 30° and a rise of
    // 0.65 x 0.5.
    EXPECT_NEAR(m.body[0][0], 10.0 + 0.65 * std::cos(std::numbers::pi / 6), 1e-4);
    EXPECT_NEAR(m.body[0][2], 30.0 + 0.65 * 0.5, 1e-4);
    set_column(row, replay_cols::pitch_deg, {0.0});
    set_column(row, replay_cols::roll_deg, {90.0});
    m = _plotly_model_segments(row, 0, 1.0);
    // Yaw is still 90, so a level left wing would reach north to y = 20.75. Roll 90 turns that
    // whole reach upwards: z becomes 30.75 and y falls back to 20, which also fixes the sign,
    // positive roll lifting the left wing.
    EXPECT_NEAR(m.wing[1][2], 30.75, 1e-4);
    EXPECT_NEAR(m.wing[1][1], 20.0, 1e-4);
}

// --- the interactive 3D page ---------------------------------------------------------------------

TEST(PlotlyPage, WritesTheReplayWithMapGroundIntoTheExportsFolder) {
    testing::TempDir dir;
    const Table replay = circle_replay(600);
    const json meta = gps_meta();
    BrowserMapImage image;
    image.rows = 150;
    image.columns = 300;
    image.channels = 3;
    // Three bytes a pixel, row by row from the north-west corner. The image is white but for one
    // black pixel, so a flipped or shifted map would show up in the corner checks below.
    image.pixels.assign(150 * 300 * 3, 255);
    for (int c = 0; c < 3; ++c) image.pixels[c] = 0;  // the north-west pixel black
    PlotlyPageInput in;
    // The input holds plain pointers, so the table, the metadata and the image must outlive the
    // calls that use it.
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.replay_current_index = 450;
    in.motor_off_text = "aus";
    in.map_image = &image;
    // West, east, south and north in degrees. The box encloses the whole circle, which spans about
    // 7.9987 to 8.0013 in longitude and 47.0 to 47.0018 in latitude.
    in.map_extent = MapExtent{7.997, 8.004, 46.9995, 47.0025};

    const fs::path page = write_plotly_replay_page(dir.path(), in);
    EXPECT_EQ(page, dir.path() / "replay_exports" / "flight_replay_interactive.html");
    ASSERT_TRUE(fs::exists(page));
    // Only the page: no temporary file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(page.parent_path()), fs::directory_iterator()), 1);
    const std::string html = testing::read_file(page);

    const json data = embedded_data(html);
    // Repeats the reduction with the same row and the GPS setting that the metadata implies, so
    // the page is compared with the reducer's own result and not with fixed counts.
    const BrowserReduction red = _reduce_replay_dataframe_for_browser(replay, 450, true);
    const json& series = data["dataSeries"];
    ASSERT_EQ(series["x"].size(), red.play_points);
    EXPECT_EQ(series["time"].size(), red.play_points);
    EXPECT_EQ(series["totalX"].size(), red.total_points);
    EXPECT_EQ(data["reducedIndex"], red.reduced_index);
    // Row 450 at half a second a row is 225 s. The duration below is the time of the last row, 599
    // x 0.5 = 299.5 s, and not the row count times the step.
    EXPECT_DOUBLE_EQ(series["time"][red.reduced_index].get<double>(), 225.0);
    EXPECT_DOUBLE_EQ(data["totalDuration"].get<double>(), 299.5);
    EXPECT_EQ(data["motorUnit"], "rpm");
    // Base size 10 from the metadata times 1.15.
    EXPECT_NEAR(data["modelScale"].get<double>(), 11.5, 1e-12);
    for (const auto* key : {"Standard", "Nah", "Top", "Seite", "Front", "Frei"}) EXPECT_TRUE(data["fixedCameras"].contains(key));

    const json& traces = data["figure"]["data"];
    // The trace order is part of the contract between the page and its script: the script shows
    // and hides the propeller by its index 10. Fatal, because the checks below index up to that
    // place.
    ASSERT_EQ(traces.size(), 11u);
    const std::vector<std::string> names = {"Boden", "Gesamtspur", "Aktive Spur", "Aktueller Punkt", "Projektion",
                                            "Bodenspur", "Modell"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(traces[i]["name"], names[i]);
    EXPECT_EQ(traces[10]["name"], "Motor");
    EXPECT_EQ(traces[10]["visible"], true);  // the motor runs at row 450
    EXPECT_EQ(traces[6]["line"]["color"], "#f59e0b");
    // The active track includes the current point itself, hence one more than its index.
    EXPECT_EQ(traces[2]["x"].size(), red.reduced_index + 1);
    for (const auto& t : traces) EXPECT_EQ(t["hoverinfo"], "skip");

    // The map ground: 150 x 300 pixels thinned by 2 and 4 to 75 x 75, brightness of black is 1.
    const json& ground = traces[0];
    EXPECT_EQ(ground["type"], "surface");
    ASSERT_EQ(ground["surfacecolor"].size(), 75u);
    EXPECT_EQ(ground["surfacecolor"][0].size(), 75u);
    // The value is darkness, 1 for black and 0 for white. It being exactly 1.0 also shows that
    // thinning picks a pixel: averaging the 2 x 4 block with its seven white pixels would give
    // 0.125.
    EXPECT_DOUBLE_EQ(ground["surfacecolor"][0][0].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(ground["surfacecolor"][1][1].get<double>(), 0.0);
    EXPECT_EQ(ground["colorscale"].size(), 5u);
    // The grid runs north to south; the scene takes in the whole grid.
    EXPECT_GT(ground["y"].front().get<double>(), ground["y"].back().get<double>());
    const json& bounds = data["sceneBounds"];
    // The rows run north to south, so for y the smallest value is at the back, while for x it is
    // at the front.
    EXPECT_LE(bounds["xMin"].get<double>(), ground["x"].front().get<double>());
    EXPECT_GE(bounds["xMax"].get<double>(), ground["x"].back().get<double>());
    EXPECT_LE(bounds["yMin"].get<double>(), ground["y"].back().get<double>());
    const double g = data["groundZ"].get<double>();
    EXPECT_DOUBLE_EQ(ground["z"][3][5].get<double>(), g);
    // The lowest point of the flight is about 40 m, so z_min - 12 is about 28 and the minimum with
    // 0 gives 0. The ground is not raised to meet a flight that stays high.
    EXPECT_DOUBLE_EQ(g, 0.0);  // min(0, z_min - 12)

    // One metre is as long east-west as north-south.
    const json& aspect = data["figure"]["layout"]["scene"]["aspectratio"];
    const double xr = bounds["xMax"].get<double>() - bounds["xMin"].get<double>();
    const double yr = bounds["yMax"].get<double>() - bounds["yMin"].get<double>();
    // The scene box must have the same proportions as the ranges in metres; otherwise the circle
    // would be drawn as an ellipse.
    EXPECT_NEAR(aspect["x"].get<double>() / aspect["y"].get<double>(), xr / yr, 1e-3);

    // Key pieces of the page.
    for (const std::string& piece : std::vector<std::string>{
             "<html lang=\"de\">", "<meta charset=\"utf-8\">", "<title>PowerBox Zorvik - Interaktiver 3D-Viewer</title>",
          "https://cdn.plot.ly/plotly-2.35.2.min.js", "▶ Play", "❚❚ Pause", "Verfolger", "Motormodell",
          "Karte/Boden", "Gesamtspur", "Aktive Spur", "Bodenspur", "Projektion",
          "Trackdarstellung: <span id=\"track-note\">Originaldaten | Quelle 600 → Browser ",
          "Maus: links drehen · Mausrad zoomen · Shift+links verschieben", "X: Ost (+) / West (-)",
          "3D-Viewer wird vorbereitet ...", "accent-color: #2563eb", "max=\"" + std::to_string(red.play_points - 1) + "\""}) {
        // The slider's maximum in the list above counts reduced rows, one less than play_points,
        // since its values index the embedded series and not the original table.
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }

    // A second press overwrites the page.
    const Table other = circle_replay(50);
    // 50 rows stay below the play limit, so the new page holds exactly 50 points and cannot be
    // mistaken for the earlier one.
    in.replay_df = &other;
    in.replay_current_index = 3;
    write_plotly_replay_page(dir.path(), in);
    EXPECT_EQ(embedded_data(testing::read_file(page))["dataSeries"]["x"].size(), 50u);
}

// Covers what the page does without GPS: a plain ground, the larger row budget, and the note that
// tells how the track was interpolated and thinned.
TEST(PlotlyPage, FlatGroundTrackNoteAndMotorOffWithoutGps) {
    const Table replay = circle_replay(300, false);
    const json meta = {{"source_key", "integrated"}, {"motor_unit", ""}, {"interp_mode", "linear_time_resample_smooth"},
                       {"interp_step_s", 0.25}, {"source_points", 1234}, {"interp_points", 300}};
    // 4 x 4 pixels with 3 channels make the 48 bytes. The image and its extent are valid, so what
    // rules them out is the source alone.
    BrowserMapImage image{4, 4, 3, std::vector<std::uint8_t>(48, 0)};
    PlotlyPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.replay_current_index = 10;
    in.motor_off_text = "off";
    in.map_image = &image;  // ignored without GPS
    in.map_extent = MapExtent{7.9, 8.1, 46.9, 47.1};
    const std::string html = _build_plotly_replay_html(in);
    const json data = embedded_data(html);
    const json& ground = data["figure"]["data"][0];
    // Two rows of ground are the plain surface; its first colour below is not taken from the
    // image.
    EXPECT_EQ(ground["surfacecolor"].size(), 2u);
    EXPECT_EQ(ground["colorscale"][0][1], "#d9edf7");
    const std::size_t play = _reduce_replay_dataframe_for_browser(replay, 10, false).play_points;
    // 240 spread rows already contain the first and the last row, so the current row 10 can add at
    // most one more.
    EXPECT_GE(play, 240u);
    EXPECT_LE(play, 241u);
    EXPECT_EQ(data["dataSeries"]["x"].size(), play);
    EXPECT_EQ(data["motorOffText"], "off");
    EXPECT_EQ(data["figure"]["data"][10]["visible"], false);
    const std::string browser = " → Browser " + std::to_string(play) + " Punkte";
    // The three counts follow the data through its stages: 1234 source points, 300 replay rows
    // after interpolation, and what is left for the browser.
    EXPECT_NE(html.find("Interpoliert + geglättet (0.25 s) | Quelle 1234 → Replay 300" + browser), std::string::npos);
    // Missing figures count as the source's rows, a missing step as 0.
    const json sparse = {{"source_key", "integrated"}, {"interp_mode", "linear_time_resample"}};
    in.replay_meta = &sparse;
    // Without source_points and interp_points both figures fall back to the 300 rows of the table.
    // This mode also differs from the first one, which smooths as well.
    EXPECT_NE(_build_plotly_replay_html(in).find("(0.00 s) | Quelle 300 → Replay 300" + browser), std::string::npos);
    // Base model size 12 when the metadata has none.
    EXPECT_NEAR(embedded_data(_build_plotly_replay_html(in))["modelScale"].get<double>(), 13.8, 1e-12);
}

// A replay needs at least two rows. Both a null table and a table of one row must raise the
// translated message, and the write function must fail before it leaves a page on disk.
TEST(PlotlyPage, NothingToShowFails) {
    set_current_language("en");
    // Read after the language is set, as the message is translated into the current language.
    const std::string expected = tr_text("replay_open_3d_viewer_missing");
    PlotlyPageInput in;
    for (std::size_t rows : {0u, 1u}) {
        const Table replay = circle_replay(rows);
        // The pointer refers to a table that lives for one pass of the loop, which is why it is
        // cleared before the input is used again.
        in.replay_df = rows == 0 ? nullptr : &replay;
        try {
            (void)_build_plotly_replay_html(in);
            // Reached only if nothing was thrown; without it a builder that accepts such a table
            // would pass unnoticed.
            ADD_FAILURE() << "no failure for " << rows << " rows";
        } catch (const ZorvikError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    in.replay_df = nullptr;  // the tables above are gone
    testing::TempDir dir;
    EXPECT_THROW(write_plotly_replay_page(dir.path(), in), ZorvikError);
    EXPECT_FALSE(fs::exists(dir.path() / "replay_exports" / "flight_replay_interactive.html"));
    // The language holds for the whole process, and other tests look for German words in the page.
    set_current_language("de");
}

// Texts from the metadata, the window and the caller land in the page only in escaped form.
TEST(BrowserPages, HostileTextsCannotBreakOut) {
    // Gathers what could end a script element or change how it is read: closing and opening tags,
    // a comment opener, both quotes and an ampersand. The last three bytes are U+2028 in UTF-8, a
    // line break in older JavaScript string literals.
    const std::string evil = "</script><script>alert(\"x\")</script><!-- '&\xE2\x80\xA8";
    const Table replay = circle_replay(120);
    json meta = gps_meta();
    meta["motor_unit"] = evil;
    PlotlyPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.motor_off_text = evil;
    // The title goes to two places with different rules: into the title element as HTML and, on
    // the globe page, into the data block as JSON.
    in.app_title = "Zorvik's \"</title><script>x()</script>";
    const std::string html = _build_plotly_replay_html(in);
    // The data block, the library and the page script: nothing else closes a script.
    EXPECT_EQ(count_of(html, "</script>"), 3u);
    // Searched without the closing bracket, so tags with attributes count as well. Together with
    // the count above, a single tag leaking out of a text would show.
    EXPECT_EQ(count_of(html, "<script"), 3u);
    EXPECT_EQ(html.find("<!--"), std::string::npos);
    EXPECT_NE(html.find("<title>Zorvik&#39;s &quot;&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt; - Interaktiver"),
              std::string::npos);
    const json data = embedded_data(html);
    // Escaping must not alter the text: after parsing, the script gets back exactly what the
    // caller passed in.
    EXPECT_EQ(data["motorUnit"], evil);
    EXPECT_EQ(data["motorOffText"], evil);

    json gmeta = gps_meta();
    CesiumPageInput gin;
    gin.replay_df = &replay;
    gin.replay_meta = &gmeta;
    gin.source_text = evil;
    gin.app_title = in.app_title;
    const std::string globe = _build_cesium_replay_html(gin);
    EXPECT_EQ(count_of(globe, "</script>"), 3u);
    EXPECT_EQ(globe.find("<!--"), std::string::npos);
    EXPECT_EQ(embedded_data(globe)["meta"]["source"], evil);
    EXPECT_EQ(embedded_data(globe)["meta"]["title"], in.app_title);
    EXPECT_NE(globe.find("<title>Zorvik&#39;s &quot;&lt;/title&gt;"), std::string::npos);

    // Escaping helpers on their own.
    EXPECT_EQ(html_escape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
    EXPECT_EQ(script_json(json("</script>")), "\"\\u003c/script\\u003e\"");
    EXPECT_EQ(parse_json(script_json(json{{"k", evil}}))->at("k"), evil);
}

// The slashes stay, the space becomes %20, and ü becomes its two UTF-8 bytes C3 BC. The # has to
// be encoded, since a browser would otherwise take the rest of the address as a fragment and look
// for the wrong file.
TEST(BrowserPages, PageUriIsAPercentEncodedFileUri) {
    EXPECT_EQ(browser_page_uri("/tmp/a b/ü#.html"), "file:///tmp/a%20b/%C3%BC%23.html");
}

// --- the globe page ------------------------------------------------------------------------------

Table gps_table(std::size_t n, double duration) {
    // A straight climb to the north-east, one metre a row, with times spread evenly from 0 to the
    // given duration. The division by n - 1 needs at least two rows. Speed, vario, roll, pitch and
    // motor are not set here.
    Table t = make_replay_table(n);
    std::vector<double> time(n), lat(n), lon(n), alt(n), yaw(n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
        time[i] = duration * static_cast<double>(i) / static_cast<double>(n - 1);
        lat[i] = 47.0 + 1e-5 * static_cast<double>(i);
        lon[i] = 8.0 + 1e-5 * static_cast<double>(i);
        // Starts at 0.4 m, below the 1 m minimum the page applies, so that the first row shows the
        // lift. Altitude and z differ by that 0.4, which lets a test tell which of the two was
        // used.
        alt[i] = 0.4 + static_cast<double>(i);
        z[i] = static_cast<double>(i);
        // Starts at 350 and passes north at row 500, where 350 + 0.02 x 500 = 360 wraps to 0.
        // Tables of 500 rows or fewer have no jump.
        yaw[i] = std::fmod(350.0 + 0.02 * static_cast<double>(i), 360.0);
    }
    set_column(t, replay_cols::time_s, time);
    set_column(t, replay_cols::lat_deg, lat);
    set_column(t, replay_cols::lon_deg, lon);
    set_column(t, replay_cols::altitude_m, alt);
    set_column(t, replay_cols::z_m, z);
    set_column(t, replay_cols::yaw_deg, yaw);
    return t;
}

// Covers both ways through the reducer: a dense flight is put on an even time grid, a short one
// keeps its rows.
TEST(CesiumReduction, ResamplesLongFlightsOntoHalfSecondGrid) {
    // 6000 rows over 600 s: target 1201 points, step 0.5 s.
    const CesiumReduction red = _reduce_replay_dataframe_for_cesium(gps_table(6000, 600.0));
    EXPECT_EQ(red.original_points, 6000u);
    // 600 s / 0.5 s = 1200 intervals, which have 1201 points, both ends included.
    EXPECT_EQ(red.browser_points, 1201u);
    EXPECT_DOUBLE_EQ(red.resample_step_s, 0.5);
    const Column& t = red.table.column(replay_cols::time_s);
    EXPECT_DOUBLE_EQ(t.number_at(0), 0.0);
    EXPECT_DOUBLE_EQ(t.number_at(1200), 600.0);
    // The same eleven values that each track point carries in the page's data.
    EXPECT_EQ(red.table.num_columns(), 11u);
    // Speed is absent in the source: 0 throughout.
    EXPECT_EQ(red.table.column(replay_cols::speed_kmh).number_at(700), 0.0);
    // The yaw crosses north (350 -> 470 unwrapped) and is not folded back into 0..360.
    const Column& yaw = red.table.column(replay_cols::yaw_deg);
    // The yaw changes by about 120° over 1200 steps, so 0.1° a step. Interpolating across the jump
    // from 360 to 0 would give a difference of hundreds of degrees and make the aircraft spin
    // round once.
    for (std::size_t i = 1; i < red.browser_points; ++i)
        ASSERT_LT(std::abs(yaw.number_at(i) - yaw.number_at(i - 1)), 1.0) << i;
    EXPECT_GT(yaw.number_at(1200), 360.0);

    // A short flight stays as it is.
    const CesiumReduction short_red = _reduce_replay_dataframe_for_cesium(gps_table(200, 99.5));
    // The rows of this table are already 99.5 / 199 = 0.5 s apart, so the reported step is 0.5
    // without resampling.
    EXPECT_EQ(short_red.browser_points, 200u);
    EXPECT_DOUBLE_EQ(short_red.resample_step_s, 0.5);
}

TEST(CesiumReduction, StartsAtTheFirstPositionAndNeedsTwo) {
    Table t = gps_table(20, 19.0);
    std::vector<double> lat = num::read_numbers(t.column(replay_cols::lat_deg));
    std::vector<double> alt = num::read_numbers(t.column(replay_cols::altitude_m));
    // Rows 0 to 4 lose their latitude while the longitude stays: half a position counts as none.
    for (std::size_t i = 0; i < 5; ++i) lat[i] = NaN;
    alt[10] = NaN;
    set_column(t, replay_cols::lat_deg, lat);
    set_column(t, replay_cols::altitude_m, alt);
    const CesiumReduction red = _reduce_replay_dataframe_for_cesium(t);
    // 20 rows less the 5 without a position. The time is not reset to zero, so the first row left
    // still shows 5 s.
    EXPECT_EQ(red.browser_points, 15u);
    EXPECT_DOUBLE_EQ(red.table.column(replay_cols::time_s).number_at(0), 5.0);
    // Old row 10 is row 5 after the cut. Its missing altitude is filled from its neighbours:
    // halfway between 9.4 and 11.4 is 10.4.
    EXPECT_DOUBLE_EQ(red.table.column(replay_cols::altitude_m).number_at(5), 10.4);  // bridged

    // Leaves the last row as the single position, from which no track can be drawn.
    for (std::size_t i = 0; i < 19; ++i) lat[i] = NaN;
    set_column(t, replay_cols::lat_deg, lat);
    EXPECT_THROW(_reduce_replay_dataframe_for_cesium(t), ZorvikError);
}

// Checks the embedded data and the fixed texts of a flight that needs no resampling, so track
// index and table row are the same.
TEST(CesiumPage, WritesPayloadAndPage) {
    testing::TempDir dir;
    const Table replay = gps_table(400, 199.5);
    const json meta = gps_meta();
    CesiumPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.replay_current_index = 100;
    in.source_text = "GPS-Track";
    const fs::path page = write_cesium_replay_page(dir.path(), in);
    EXPECT_EQ(page, dir.path() / "replay_exports" / "flight_replay_cesium.html");
    const std::string html = testing::read_file(page);
    const json data = embedded_data(html);

    ASSERT_EQ(data["track"].size(), 400u);
    const json& first = data["track"][0];
    std::vector<std::string> keys;
    for (const auto& item : first.items()) keys.push_back(item.key());
    // The order counts here too: ordered_json keeps the keys as they were inserted, and the
    // vectors are compared element by element.
    EXPECT_EQ(keys, (std::vector<std::string>{"t", "lat", "lon", "alt", "relAlt", "speed", "vario", "roll", "pitch",
                                              "yaw", "motor"}));
    EXPECT_DOUBLE_EQ(first["alt"].get<double>(), 1.0);  // 0.4 m lifted to 1 m
    // Above 1 m the altitude passes unchanged: 0.4 + 3.
    EXPECT_DOUBLE_EQ(data["track"][3]["alt"].get<double>(), 3.4);
    EXPECT_DOUBLE_EQ(data["start"]["alt"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(data["start"]["lat"].get<double>(), 47.0);
    const json& m = data["meta"];
    EXPECT_EQ(m["originalPoints"], 400);
    EXPECT_EQ(m["browserPoints"], 400);
    EXPECT_DOUBLE_EQ(m["resampleStep"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(m["duration"].get<double>(), 199.5);
    // The current row 100 is passed on as a time and not as an index: 100 x 0.5 s.
    EXPECT_DOUBLE_EQ(m["initialTime"].get<double>(), 50.0);
    EXPECT_EQ(m["title"], "PowerBox Zorvik");
    EXPECT_EQ(m["source"], "GPS-Track");

    for (const std::string piece :
         {"<html lang=\"de\">", "<title>PowerBox Zorvik – Cesium Replay</title>",
          "https://cesium.com/downloads/cesiumjs/releases/1.140/Build/Cesium/Cesium.js",
          "https://cesium.com/downloads/cesiumjs/releases/1.140/Build/Cesium/Widgets/widgets.css",
          "GPS-Daten werden geladen …", "3D-Flugansicht (Cesium)", "Schräg oben", "Motormodell", "1.0×",
          "Roll 0.0° | Nick 0.0° | Gier 0.0°", "Kartenbasis: OpenStreetMap", "#0b1220", "width: 330px",
          "width: 290px"}) {
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }
}

// Covers three ways of lacking a GPS replay: no table, metadata that names another source, and no
// metadata at all.
TEST(CesiumPage, NeedsAGpsReplay) {
    set_current_language("es");
    const std::string expected = tr_text("replay_open_cesium_viewer_missing");
    const Table replay = gps_table(50, 10.0);
    // The table does hold coordinates, so this shows that the source named in the metadata
    // decides, not the presence of the columns.
    const json integrated = {{"source_key", "integrated"}};
    CesiumPageInput in;
    EXPECT_THROW(_build_cesium_replay_html(in), ZorvikError);
    in.replay_df = &replay;
    in.replay_meta = &integrated;
    try {
        (void)_build_cesium_replay_html(in);
        ADD_FAILURE();
    } catch (const ZorvikError& e) {
        EXPECT_EQ(e.what(), expected);
    }
    in.replay_meta = nullptr;  // no metadata: no GPS replay either
    EXPECT_THROW(_build_cesium_replay_html(in), ZorvikError);
    set_current_language("de");
}

// --- the page scripts under node, with stand-ins for the two libraries -----------------------------

// DOM and graphing-library stand-ins: records what the page asks the library to do.
constexpr const char* PLOTLY_HARNESS = R"JS(
const fs = require("fs"), vm = require("vm");
const [script, dataText] = [fs.readFileSync(process.argv[2], "utf8"), fs.readFileSync(process.argv[3], "utf8")];
const elements = {};
function element(id) {
  const e = { id, textContent: "", value: "", checked: true, style: {}, className: "", children: [], listeners: {},
    appendChild(c) { this.children.push(c); }, removeChild(c) { this.children.splice(this.children.indexOf(c), 1); },
    get firstChild() { return this.children[0] || null; },
    addEventListener(type, fn) { this.listeners[type] = fn; } };
  return e;
}
function byId(id) { if (!elements[id]) elements[id] = element(id); return elements[id]; }
byId("replay-data").textContent = dataText;
byId("camera-select").value = "Standard";
byId("model-select").value = "Segler";
const calls = { newPlot: [], restyle: [], relayout: [] };
let frames = [], timeouts = [], now = 1000;
const Plotly = {
  newPlot(el, data, layout, config) { calls.newPlot.push({ traces: data.length, config }); return Promise.resolve(el); },
  restyle(el, update, traces) { calls.restyle.push({ update, traces }); },
  relayout(el, update) { calls.relayout.push(update); }
};
const window = { Plotly, performance: { now: () => now },
  requestAnimationFrame(fn) { frames.push(fn); return frames.length; }, cancelAnimationFrame() {},
  setTimeout(fn) { timeouts.push(fn); } };
const context = { window, document: { getElementById: byId, createElement: () => element("") },
  Plotly, Promise, JSON, Math, Number, String, Object, isFinite, parseInt, parseFloat, console };
function runFrames(step) { const f = frames; frames = []; now += step; f.forEach(fn => fn(now)); }
function text(e) { return e.children.map(c => c.textContent || c.children.map(d => d.textContent).join("")); }
(async () => {
  vm.runInNewContext(script, context);
  await new Promise(r => setImmediate(r));
  runFrames(16);
  timeouts.forEach(fn => fn());
  const out = { traces: calls.newPlot[0] && calls.newPlot[0].traces, config: calls.newPlot[0] && calls.newPlot[0].config,
    coverHidden: byId("loading").style.display === "none", timeLabel: byId("time-label").textContent,
    readout: text(byId("readout")), slider: byId("time-slider").value, restyles: calls.restyle.length };
  // Play to the end: one row per 185 ms or more, then it stops by itself.
  const last = JSON.parse(dataText).dataSeries.x.length - 1;
  byId("play-button").listeners.click();
  for (let k = 0; k < 2000 && frames.length; ++k) runFrames(200);
  out.sliderAfterPlay = byId("time-slider").value;
  out.framesAfterEnd = frames.length;
  out.last = last;
  // Play at the last point stops again at once and does not rewind.
  byId("play-button").listeners.click();
  runFrames(200); runFrames(200);
  out.sliderAfterReplay = byId("time-slider").value;
  out.framesAfterReplay = frames.length;
  // The slider moves the scene; the motor is off at row 0.
  byId("time-slider").value = "0";
  byId("time-slider").listeners.input();
  out.readoutAtStart = text(byId("readout"));
  // The follower camera is placed when chosen.
  const before = calls.relayout.length;
  byId("camera-select").value = "Verfolger";
  byId("camera-select").listeners.change();
  out.followerCamera = calls.relayout.slice(before).some(u => u["scene.camera"] && u["scene.xaxis.range"]);
  // "Frei" never moves the camera.
  byId("camera-select").value = "Frei";
  byId("camera-select").listeners.change();
  const freeBefore = calls.relayout.length;
  byId("time-slider").value = String(last);
  byId("time-slider").listeners.input();
  out.freeMoves = calls.relayout.length - freeBefore;
  // The jet never shows the propeller, even with the motor running at the last row.
  byId("model-select").value = "Jet";
  byId("model-select").listeners.change();
  const vis = calls.restyle.filter(c => c.traces.length === 1 && c.traces[0] === 10).pop();
  out.jetPropeller = vis.update.visible[0];
  byId("model-select").value = "Segler";
  byId("model-select").listeners.change();
  out.gliderPropeller = calls.restyle.filter(c => c.traces.length === 1 && c.traces[0] === 10).pop().update.visible[0];
  process.stdout.write(JSON.stringify(out));
})().catch(e => { console.error(e && e.stack || e); process.exit(1); });
)JS";

// Runs the page's script against a fake DOM and a fake Plotly that records its calls. Time is
// faked too: frames are queued and run by hand with a clock moved on 200 ms a round, so playback
// to the end takes no real time.
TEST(PageScripts, PlotlyPageRunsWithAStandInLibrary) {
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    testing::TempDir dir;
    // 80 rows are few enough to be kept whole, so slider values equal row numbers. The motor is
    // off up to row 39, which puts the start row 60 and the last row on the running side.
    const Table replay = circle_replay(80);
    const json meta = gps_meta();
    PlotlyPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.replay_current_index = 60;
    in.motor_off_text = "aus";
    const std::string html = _build_plotly_replay_html(in);
    testing::write_file(dir / "check.js", page_script(html));
    // Parses the script without running it, so a syntax error is told apart from wrong behaviour.
    EXPECT_EQ(std::system(("node --check " + quoted(dir / "check.js")).c_str()), 0);

    // The harness works through one session in a fixed order: load, play to the end, press play
    // again, move the slider to 0, then change camera and model. Each later value depends on the
    // state the earlier steps left.
    const json out = run_node_harness(dir, PLOTLY_HARNESS, html);
    EXPECT_EQ(out["traces"], 11);
    EXPECT_EQ(out["config"]["displaylogo"], false);
    EXPECT_EQ(out["config"]["scrollZoom"], true);
    EXPECT_EQ(out["coverHidden"], true);
    EXPECT_EQ(out["slider"], "60");
    EXPECT_EQ(out["timeLabel"], "Zeit: 30.0 s");
    // Fatal, because the lines below index up to the seventh entry.
    ASSERT_EQ(out["readout"].size(), 7u);
    EXPECT_EQ(out["readout"][0], "30.0 s");
    EXPECT_EQ(out["readout"][1], "Position: x=" + format_fixed(100.0 * std::sin(3.0), 1) + " m | y=" +
                                     format_fixed(100.0 - 100.0 * std::cos(3.0), 1) + " m");
    EXPECT_EQ(out["readout"][6], "Motor: 4200 rpm");
    EXPECT_EQ(out["sliderAfterPlay"], std::to_string(out["last"].get<int>()));
    // No frame is left waiting, so playback ended by itself. The harness caps its loop at 2000
    // rounds, so a script that kept asking for frames would show up here as a remainder instead of
    // hanging the test.
    EXPECT_EQ(out["framesAfterEnd"], 0);
    // Pressing play at the last row stays there and does not start again from row 0.
    EXPECT_EQ(out["sliderAfterReplay"], out["sliderAfterPlay"]);
    EXPECT_EQ(out["framesAfterReplay"], 0);
    EXPECT_EQ(out["readoutAtStart"][6], "Motor: aus");
    EXPECT_EQ(out["followerCamera"], true);
    // Counts layout calls made while the slider jumps to the last row. With the free camera there
    // must be none, or the view the user has turned would be lost.
    EXPECT_EQ(out["freeMoves"], 0);
    // Both values are read at the last row, where the motor runs, so the difference comes from the
    // chosen model alone.
    EXPECT_EQ(out["jetPropeller"], false);
    EXPECT_EQ(out["gliderPropeller"], true);
}

// Globe-library stand-ins: a clock, entities, camera calls and mouse handlers.
constexpr const char* CESIUM_HARNESS = R"JS(
const fs = require("fs"), vm = require("vm");
const [script, dataText] = [fs.readFileSync(process.argv[2], "utf8"), fs.readFileSync(process.argv[3], "utf8")];
const elements = {};
function byId(id) {
  if (!elements[id]) elements[id] = { id, textContent: "", value: "", style: {}, className: "", listeners: {},
    addEventListener(type, fn) { this.listeners[type] = fn; } };
  return elements[id];
}
byId("replay-data").textContent = dataText;
byId("camera-select").value = "Verfolger";
byId("model-select").value = "Segler";
byId("speed-select").value = "1.0×";
const rec = { lookAt: 0, release: 0, flyTo: [], handlers: {}, ticks: [], viewer: null, entities: [] };
function JD(s) { this.s = s; }
JD.prototype.clone = function () { return new JD(this.s); };
function Sampled() { this.samples = []; }
Sampled.prototype.addSample = function (t, v) { this.samples.push([t.s, v]); };
Sampled.prototype.setInterpolationOptions = function (o) { this.interp = o; };
Sampled.prototype.getValue = function (t) { return this.samples.length ? this.samples[0][1] : undefined; };
function colour(css) { return { css, withAlpha(a) { return { css, a }; } }; }
const Cesium = {
  JulianDate: Object.assign(function () { this.s = 0; }, { fromIso8601: () => new JD(0),
    addSeconds: (d, s) => new JD(d.s + s), secondsDifference: (a, b) => a.s - b.s }),
  Viewer: function (id, options) {
    this.options = options; this.scene = { globe: {}, canvas: {} };
    this.clock = { onTick: { addEventListener(fn) { rec.ticks.push(fn); } } };
    this.timeline = { zoomTo() {} };
    this.entities = { add(e) { rec.entities.push(e); return e; } };
    this.camera = { lookAt() { rec.lookAt++; }, lookAtTransform() { rec.release++; } };
    this.flyTo = (target, o) => { rec.flyTo.push(o); return Promise.resolve(true); };
    rec.viewer = this;
  },
  ImageryLayer: function (p) { this.provider = p; }, OpenStreetMapImageryProvider: function (o) { this.url = o.url; },
  EllipsoidTerrainProvider: function () {}, ClockRange: { CLAMPED: "clamped" },
  SampledPositionProperty: Sampled, SampledProperty: Sampled, Quaternion: {}, LinearApproximation: {},
  Cartesian3: Object.assign(function (x, y, z) { this.v = [x, y, z]; }, { fromDegrees: (lon, lat, h) => ({ lon, lat, h }) }),
  Cartesian2: function (x, y) { this.v = [x, y]; },
  HeadingPitchRoll: function (h, p, r) { this.v = [h, p, r]; },
  HeadingPitchRange: function (h, p, r) { this.v = [h, p, r]; },
  Math: { toRadians: d => d * Math.PI / 180 },
  Transforms: { headingPitchRollQuaternion: (p, hpr) => hpr },
  Color: { fromCssColorString: colour, WHITE: colour("white"), BLACK: colour("black"), LIME: colour("lime") },
  TimeIntervalCollection: function (a) { this.a = a; }, TimeInterval: function (o) { this.o = o; },
  BoundingSphere: { fromPoints: () => ({ radius: 50 }) }, Matrix4: { IDENTITY: {} },
  ScreenSpaceEventHandler: function () { this.setInputAction = (fn, kind) => { rec.handlers[kind] = fn; }; },
  ScreenSpaceEventType: { LEFT_DOWN: "left", RIGHT_DOWN: "right", MIDDLE_DOWN: "middle", WHEEL: "wheel" }
};
const context = { window: { Cesium }, document: { getElementById: byId }, Promise, JSON, Math, Number, String,
  Date, isFinite, parseInt, parseFloat, console };
(async () => {
  vm.runInNewContext(script, context);
  await new Promise(r => setImmediate(r));
  if (!rec.viewer) throw new Error("no viewer: " + byId("loading-line").textContent);
  const v = rec.viewer, clock = v.clock;
  const out = { options: Object.fromEntries(Object.entries(v.options).filter(([k, x]) => typeof x !== "object")),
    imagery: v.options.baseLayer.provider.url, initial: clock.currentTime.s, stop: clock.stopTime.s,
    clockRange: clock.clockRange, loadingHidden: byId("loading").style.display === "none",
    firstFly: rec.flyTo[0], entities: rec.entities.length, trail: rec.entities[0].path.trailTime,
    box: rec.entities[0].box.dimensions.v,
    heights: [rec.entities[0].position.samples[0][1].h, rec.entities[0].position.samples[3][1].h,
      rec.entities[1].polyline.positions[3].h, rec.entities[2].position.h] };
  const ticksBefore = rec.lookAt;
  clock.currentTime = new JD(1.3);
  rec.ticks.forEach(fn => fn(clock));
  out.followed = rec.lookAt > ticksBefore;
  out.cells = ["v-time", "v-position", "v-altitude", "v-speed", "v-vario", "v-attitude", "v-motor"].map(id => byId(id).textContent);
  out.clockText = byId("clock-text").textContent;
  out.metaLine = byId("meta-line").textContent;
  // A mouse press holds the following.
  rec.handlers.left();
  const held = rec.lookAt;
  rec.ticks.forEach(fn => fn(clock));
  out.heldFollowing = rec.lookAt === held;
  byId("speed-select").value = "4.0×"; byId("speed-select").listeners.change();
  out.multiplier = clock.multiplier;
  byId("speed-select").value = "schnell"; byId("speed-select").listeners.change();
  out.badMultiplier = clock.multiplier;
  byId("play-button").listeners.click(); out.playing = clock.shouldAnimate;
  byId("pause-button").listeners.click(); out.paused = !clock.shouldAnimate;
  byId("model-select").value = "Jet"; byId("model-select").listeners.change();
  out.jet = [rec.entities[0].box.dimensions.v, rec.entities[0].box.material.css];
  byId("camera-select").value = "Top"; byId("camera-select").listeners.change();
  out.topFly = rec.flyTo[rec.flyTo.length - 1];
  process.stdout.write(JSON.stringify(out));
})().catch(e => { console.error(e && e.stack || e); process.exit(1); });
)JS";

// Runs the globe page's script against a fake Cesium whose dates are plain seconds counted from 0.
// That is why clock times can be compared directly with times in the table.
TEST(PageScripts, CesiumPageRunsWithAStandInLibrary) {
    if (!have_node()) GTEST_SKIP() << "node is not installed";
    testing::TempDir dir;
    Table replay = gps_table(40, 19.5);
    std::vector<double> motor(40, 0.0);
    // A value just under 4000 shows that the readout rounds and does not cut off. It sits in row
    // 3, the one the harness later steps to.
    motor[3] = 3999.6;
    set_column(replay, replay_cols::motor_raw, motor);
    const json meta = gps_meta();
    CesiumPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.replay_current_index = 1000;  // clamped to the last row
    in.source_text = "GPS-Track";
    const std::string html = _build_cesium_replay_html(in);
    testing::write_file(dir / "check.js", page_script(html));
    EXPECT_EQ(std::system(("node --check " + quoted(dir / "check.js")).c_str()), 0);

    const json out = run_node_harness(dir, CESIUM_HARNESS, html);
    // The harness passes on just the viewer options that are not objects; the imagery layer is
    // checked apart from them by its address.
    EXPECT_EQ(out["options"]["baseLayerPicker"], false);
    EXPECT_EQ(out["options"]["geocoder"], false);
    EXPECT_EQ(out["options"]["infoBox"], false);
    EXPECT_EQ(out["options"]["timeline"], true);
    EXPECT_EQ(out["options"]["targetFrameRate"], 30);
    EXPECT_EQ(out["options"]["navigationInstructionsInitiallyVisible"], false);
    // Without terrain the aircraft, the line and the start marker stand at the height above the
    // ground (at least 1 m), not at the altitude.
    EXPECT_EQ(out["heights"], json::array({1.0, 3.0, 3.0, 1.0}));
    EXPECT_EQ(out["imagery"], "https://tile.openstreetmap.org/");
    // Index 1000 is clamped to row 39, which lies at 19.5 s, also the end of the flight.
    EXPECT_DOUBLE_EQ(out["initial"].get<double>(), 19.5);
    EXPECT_DOUBLE_EQ(out["stop"].get<double>(), 19.5);
    EXPECT_EQ(out["clockRange"], "clamped");
    EXPECT_EQ(out["loadingHidden"], true);
    // The first view is taken without a flight of the camera, while a later change of view,
    // checked at the end, glides for 0.8 s.
    EXPECT_EQ(out["firstFly"]["duration"], 0);
    EXPECT_EQ(out["entities"], 3);
    // The trail lasts as long as the whole flight, so the path already flown does not fade out
    // behind the aircraft.
    EXPECT_DOUBLE_EQ(out["trail"].get<double>(), 19.5);
    EXPECT_EQ(out["box"], json::array({1.4, 18.0, 0.45}));  // length, span, height
    EXPECT_EQ(out["followed"], true);
    // 1.3 s lies nearest the point at 1.5 s (row 3).
    EXPECT_EQ(out["cells"][0], "0:01");
    EXPECT_EQ(out["cells"][1], "lat 47.000030 / lon 8.000030");
    // Altitude and height above the start come from different columns: 3.4 from altitude, 3.0 from
    // z.
    EXPECT_EQ(out["cells"][2], "3.4 m (rel. 3.0 m)");
    EXPECT_EQ(out["cells"][6], "4000 rpm");
    EXPECT_EQ(out["clockText"], "0:01");
    EXPECT_EQ(out["metaLine"], "Quelle: GPS-Track | Original: 40 Punkte | Browser: 40 Punkte | Schritt: 0.50 s");
    // After a mouse press another clock tick must not move the camera, or the following view would
    // pull against the user's drag.
    EXPECT_EQ(out["heldFollowing"], true);
    EXPECT_DOUBLE_EQ(out["multiplier"].get<double>(), 4.0);
    // A speed text that does not parse as a number falls back to normal speed.
    EXPECT_DOUBLE_EQ(out["badMultiplier"].get<double>(), 1.0);
    EXPECT_EQ(out["playing"], true);
    EXPECT_EQ(out["paused"], true);
    EXPECT_EQ(out["jet"][0], json::array({5.0, 11.0, 1.2}));
    EXPECT_EQ(out["jet"][1], "#ef4444");
    EXPECT_EQ(out["topFly"]["duration"], 0.8);
}

// A real GPS log end to end: both pages are written and carry the reduced replay.
TEST(BrowserPages, RealHottSample) {
    // The sample logs are optional; without them the test is skipped and does not fail.
    const fs::path file = testing::sample("hott/Testfile_abc.bin");
    if (file.empty()) GTEST_SKIP() << testing::samples_absent();
    const DataFileLoader loader;
    const ImportResult result = loader.load_file_result(file.string());
    OfflineTerrainProvider offline;
    ReplayBuildInputs inputs;
    // The build inputs point into result and to the terrain provider, so both must stay alive
    // while the replay is built.
    inputs.df = &result.dataframe;
    inputs.file_meta = &result.meta;
    inputs.terrain = &offline;
    const ReplayBuild build = _build_replay_dataset(inputs);
    // Has to be fatal: the lines below dereference the table and take the metadata out of a
    // variant, which are valid only after a successful build.
    ASSERT_TRUE(build.ok());
    // A reference into build, which therefore must outlive the page inputs below.
    const Table& replay = *build.replay_df;
    const json meta = std::get<ReplayMeta>(build.meta).to_json();
    testing::TempDir dir;

    PlotlyPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &meta;
    in.replay_current_index = static_cast<std::int64_t>(replay.num_rows() / 2);
    const std::string html = testing::read_file(write_plotly_replay_page(dir.path(), in));
    const json data = embedded_data(html);
    const bool gps = meta["source_key"] == "gps";
    // The same upper limits as in the reduction test: 180 + 13 + 2 with GPS and 240 + 3 without.
    EXPECT_LE(data["dataSeries"]["x"].size(), gps ? 195u : 243u);
    EXPECT_EQ(data["figure"]["data"].size(), 11u);
    // Without node the checks on the written pages still run; just the script run is left out.
    if (have_node()) {
        EXPECT_EQ(run_node_harness(dir, PLOTLY_HARNESS, html)["coverHidden"], true);
    }

    // The globe page refuses a replay from another source by throwing, so the test ends here for
    // such a log.
    if (!gps) return;
    CesiumPageInput gin;
    gin.replay_df = &replay;
    gin.replay_meta = &meta;
    const std::string globe = testing::read_file(write_cesium_replay_page(dir.path(), gin));
    const json payload = embedded_data(globe);
    EXPECT_GE(payload["track"].size(), 2u);
    EXPECT_LE(payload["track"].size(), CESIUM_MAX_POINTS);
    // The count must be that of the replay before the reduction, while the track itself may be
    // shorter.
    EXPECT_EQ(payload["meta"]["originalPoints"], replay.num_rows());
    if (have_node()) {
        EXPECT_EQ(run_node_harness(dir, CESIUM_HARNESS, globe)["loadingHidden"], true);
    }
}

}  // namespace
}  // namespace zorvik
