// Both browser pages in headless Chromium with their real libraries (fetched once from the npm
// registry into a cache folder outside the source tree), served from a local folder on 127.0.0.1.
// The browser reaches nothing else. The checks read the page's own state and, where a renderer
// may leave something out, the pixels of its screenshots.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/json_io.hpp"
#include "exports/browser_replay_page.hpp"
#include "exports/globe_replay_page.hpp"
#include "replay/replay_records.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Wraps a path in single quotes so that the shell passes spaces, dollar signs and the like through
// unchanged. The path itself must not contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Asks the shell with "command -v", whose exit status is 0 only when the name resolves. The name
// goes into the command line unquoted, so it must be a plain word.
bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// The first name that resolves wins, in the order of the list. An empty string means none was
// found, and SetUp turns that into a skip.
std::string chromium_command() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (have_tool(name)) return name;
    return {};
}

fs::path cache_root() {
    // A variable that is set but empty counts as unset, so the search falls through to the next.
    // This one names the cache folder itself; the two below get a zorvik-tests folder of their own
    // underneath.
    if (const char* own = std::getenv("ZORVIK_TEST_CACHE"); own && *own) return own;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return fs::path(xdg) / "zorvik-tests";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "zorvik-tests";
    return fs::temp_directory_path() / "zorvik-tests-cache";
}

// The unpacked npm package (its "package" folder), fetched once; none with the reason when the
// registry or a tool is missing.
std::optional<fs::path> npm_package(const std::string& name, const std::string& version, std::string& missing) {
    const fs::path folder = cache_root() / "npm" / (name + "-" + version);
    // Finding package.json here is enough to trust the entry, because the folder only gets its
    // final name after a complete unpack.
    if (fs::exists(folder / "package" / "package.json")) return folder / "package";
    if (!have_tool("npm")) {
        missing = "npm (to fetch " + name + "@" + version + ")";
        return std::nullopt;
    }
    // Fetched beside the cache entry and renamed, so parallel test programs never see half of it.
    const fs::path staging = cache_root() / "npm" / (name + "-" + version + ".part-" + std::to_string(::getpid()));
    // Process ids are reused, so a run that was killed may have left a folder of the same name
    // with half a package in it.
    fs::remove_all(staging);
    fs::create_directories(staging);
    // The && chain stops at the first step that fails, and timeout ends a hanging download after
    // 240 seconds. Only the output of npm pack goes to pack.log. The archive unpacks into a folder
    // called "package", which is what the next check looks for.
    const std::string fetch = "cd " + quoted(staging) + " && timeout 240 npm pack --loglevel=error --fetch-retries=1 " + name + "@" + version +
                              " > pack.log 2>&1 && tar xzf *.tgz && rm -f *.tgz";
    if (std::system(fetch.c_str()) != 0 || !fs::exists(staging / "package" / "package.json")) {
        // The log has to be read before the staging folder is removed. Its first 300 characters
        // are enough to show the cause in the skip message.
        missing = "the npm registry (" + name + "@" + version + " could not be fetched: " +
                  testing::read_file(staging / "pack.log").substr(0, 300) + ")";
        fs::remove_all(staging);
        return std::nullopt;
    }
    fs::remove(staging / "pack.log");
    std::error_code ec;
    // Staging and target share a parent folder, so this is a plain rename within one directory. It
    // fails when a filled target already exists; the error code form keeps that from throwing, and
    // the copy already in place is used.
    fs::rename(staging, folder, ec);
    if (ec) fs::remove_all(staging);  // another program was first
    return folder / "package";
}

// A static folder on 127.0.0.1, with map tiles of one colour under "/tiles/".
class PageServer {
public:
    // Handlers are registered before the listening thread starts, and they capture this, so the
    // object must stay where it was built. The fixture constructs it in place inside its optional.
    explicit PageServer(fs::path root) : root_(std::move(root)) {
        // The browser opens several connections at once; one request per connection keeps the
        // worker threads free.
        server_.set_keep_alive_max_count(1);
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.set_mount_point("/", root_.string());
        // Every zoom, column and row gets the same picture, so the page may ask for whichever
        // tiles its camera needs. The count is of requests, not of distinct tiles.
        server_.Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)", [this](const httplib::Request&, httplib::Response& res) {
            ++tile_requests_;
            res.set_content(testing::read_file(root_ / "tile.png"), "image/png");
        });
        // Browsers ask for this icon unprompted; an empty 204 answer keeps a 404 out of the page's
        // errors.
        server_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        // The system picks a free port, so test programs running side by side do not collide.
        // Binding happens before the thread starts, so url() already has the real port when the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until the server is stopped, hence a thread of its own. The
        // loop below waits for it to come up, for at most 2000 sleeps of 1 ms.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes the blocking listen call return, and only then can join() finish. Destroying a
    // thread that is still joinable would end the whole program.
    ~PageServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int tile_requests() const { return tile_requests_.load(); }

private:
    fs::path root_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Atomic because the pool's workers raise it while the test's thread reads it.
    std::atomic<int> tile_requests_{0};
};

// A 16 x 16 green PNG.
const std::string GREEN_PNG = std::string(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10"
    "\x08\x02\x00\x00\x00\x90\x91\x68\x36\x00\x00\x00\x16\x49\x44\x41\x54\x78\xda\x63\x08\x58\x10"
    "\x40\x12\x62\x18\xd5\x30\xaa\x61\xf8\x6a\x00\x00\x1f\xc6\x40\x10\x12\xac\x80\xe8\x00\x00\x00\x00"
    "\x49\x45\x4e\x44\xae\x42\x60\x82",
    79);

class BrowserRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = chromium_command();
        // A skip in SetUp also keeps the test body from running, so a machine without these tools
        // reports skipped tests instead of failures.
        if (chromium.empty()) GTEST_SKIP() << "chromium (Debian package chromium) is not installed";
        if (!have_tool("node")) GTEST_SKIP() << "node (Debian package nodejs) is not installed";
        if (!have_tool("tar")) GTEST_SKIP() << "tar is not installed";
        testing::write_file(dir / "tile.png", GREEN_PNG);
    }

    // Links an npm package's folder into the served folder; skips when it cannot be had.
    bool serve_package(const std::string& name, const std::string& version, const std::string& as) {
        std::string missing;
        const auto package = npm_package(name, version, missing);
        if (!package) {
            // GTEST_SKIP only leaves the function it stands in, so the reason is stored here and
            // the test does the skipping itself when it sees false.
            skip_reason = "missing: " + missing;
            return false;
        }
        fs::create_directory_symlink(*package, dir / as);
        return true;
    }

    // Loads the page and returns the runner's object ({result, errors, timedOut, checked}); `shots`
    // asks for screenshots after the probe (see run_page.js).
    json open_page(const std::string& html, const std::string& probe, const json& shots = nullptr,
                   int timeout_ms = 120000) {
        testing::write_file(dir / "page.html", html);
        testing::write_file(dir / "probe.js", probe);
        std::string shots_arg;
        if (!shots.is_null()) {
            testing::write_file(dir / "shots.json", shots.dump());
            shots_arg = " - " + quoted(dir / "shots.json");
        }
        const fs::path runner = testing::source_root() / "tests" / "exports" / "page_runtime" / "run_page.js";
        const std::string cmd = "node " + quoted(runner) + " " + chromium + " " + "'" + server->url("/page.html") + "'" + " " +
                                quoted(dir / "probe.js") + " " + std::to_string(timeout_ms) + shots_arg + " > " +
                                quoted(dir / "out.json") + " 2> " + quoted(dir / "err.txt");
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(rc, 0) << testing::read_file(dir / "err.txt") << testing::read_file(dir / "out.json");
        const auto out = parse_json(testing::read_file(dir / "out.json"));
        EXPECT_TRUE(out.has_value()) << testing::read_file(dir / "out.json");
        return out.value_or(json::object());
    }

    testing::TempDir dir;
    std::string chromium;
    std::string skip_reason;
    // Declared after dir and therefore destroyed before it: the server's thread has ended by the
    // time the folder object goes away.
    std::optional<PageServer> server;
};

// Replaces the first match only. When the text is not there the test fails and the input comes
// back unchanged, so a page that no longer contains the expected address is noticed here.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Takes the vector by value and moves it into the column. Callers pass named vectors, which are
// copied, so one vector can fill several columns, as zero does below.
void set_column(Table& t, std::string_view name, std::vector<double> values) {
    t.set(std::string(name), Column::floats(std::move(values)));
}

// Eight straight legs of 12 points, 10 m a second, at the courses 0, 45, ..., 315 degrees, near
// 47 N 8 E at 50 m; the motor on in the first half.
constexpr int LEG_POINTS = 12;
Table heading_legs() {
    const std::size_t n = 8 * LEG_POINTS;
    Table t = make_replay_table(n);
    std::vector<double> time(n), x(n), y(n), z(n), alt(n), lat(n), lon(n), yaw(n), speed(n, 36.0), zero(n, 0.0),
        motor(n);
    double px = 0.0, py = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Integer division gives the leg: rows 0 to 11 have course 0, row 12 is the first with 45,
        // and row 95 has 315.
        const double course = 45.0 * static_cast<double>(i / LEG_POINTS);
        if (i > 0) {
            // Course counts clockwise from north, so sine gives the east part and cosine the north
            // part. Row 12 moves about 7.07 m each way from row 11. Row 0 has no step, so the
            // first leg has 11 and the loop ends 10 m south of its start.
            px += 10.0 * std::sin(course * std::numbers::pi / 180.0);
            py += 10.0 * std::cos(course * std::numbers::pi / 180.0);
        }
        time[i] = static_cast<double>(i);
        x[i] = px;
        y[i] = py;
        z[i] = 50.0;
        alt[i] = 450.0;
        // One degree of latitude is taken as 111320 m, so a 10 m step north adds about 0.00009
        // degrees. A degree of longitude is shorter by the cosine of 47 degrees, about 75900 m,
        // hence the extra factor in the next line.
        lat[i] = 47.0 + py / 111320.0;
        lon[i] = 8.0 + px / (111320.0 * std::cos(47.0 * std::numbers::pi / 180.0));
        yaw[i] = course;
        // Rows 0 to 47 carry 3000 and rows 48 to 95 carry 0. The readout check in the plot test
        // relies on its current row lying in the first half.
        motor[i] = i < n / 2 ? 3000.0 : 0.0;
    }
    set_column(t, replay_cols::time_s, time);
    set_column(t, replay_cols::x_m, x);
    set_column(t, replay_cols::y_m, y);
    set_column(t, replay_cols::z_m, z);
    set_column(t, replay_cols::altitude_m, alt);
    set_column(t, replay_cols::lat_deg, lat);
    set_column(t, replay_cols::lon_deg, lon);
    set_column(t, replay_cols::yaw_deg, yaw);
    set_column(t, replay_cols::speed_kmh, speed);
    set_column(t, replay_cols::vario_ms, zero);
    set_column(t, replay_cols::roll_deg, zero);
    set_column(t, replay_cols::pitch_deg, zero);
    set_column(t, replay_cols::motor_raw, motor);
    return t;
}

const json GPS_META = {{"source_key", "gps"}, {"base_model_size", 10.0}, {"motor_unit", "rpm"}};

void expect_no_page_errors(const json& out) {
    // A missing "timedOut" counts as true, so the empty object returned after a failed run fails
    // here instead of passing as a page without errors.
    EXPECT_EQ(out.value("timedOut", true), false) << out.dump(2);
    // Reading an absent key from a const JSON object is not allowed, so this must hold before the
    // next line. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(out.contains("errors"));
    EXPECT_TRUE(out["errors"].empty()) << out["errors"].dump(2);
}

// --- the interactive 3D page ------------------------------------------------------------------

// Ready once the loading cover is gone; then the plot's own data and the scene's drawn objects.
constexpr const char* PLOTLY_PROBE = R"JS((function () {
  var cover = document.getElementById("loading");
  if (!cover || cover.style.display !== "none") return null;
  var gd = document.getElementById("plot");
  var scene = gd._fullLayout && gd._fullLayout.scene && gd._fullLayout.scene._scene;
  if (!scene || !scene.glplot) return { scene: false };
  var gl = scene.glplot.gl;
  var finite = function (a) { return Array.prototype.every.call(a, function (v) { return isFinite(v); }); };
  return {
    scene: true,
    contextLost: gl.isContextLost(),
    drawnObjects: scene.glplot.objects.length,
    traces: gd._fullData.map(function (t) { return { name: t.name || "", type: t.type, visible: t.visible }; }),
    totalTrack: gd.data[1].x.length,
    activeTrack: gd.data[2].x.length,
    model: [6, 7, 8, 9].map(function (i) { return gd.data[i].x.length === 2 && finite(gd.data[i].x) &&
      finite(gd.data[i].y) && finite(gd.data[i].z); }),
    groundRows: gd.data[0].z.length,
    groundColumns: gd.data[0].z[0].length,
    groundColoured: gd.data[0].surfacecolor ? gd.data[0].surfacecolor.length : 0,
    // An axis wall that is drawn but see-through hides the transparent traces behind it.
    seeThroughWalls: ["xaxis", "yaxis", "zaxis"].filter(function (a) {
      var axis = gd._fullLayout.scene[a];
      return axis.showbackground && !/^(#|rgb\()/.test(axis.backgroundcolor) && !/,\s*1(\.0*)?\)$/.test(axis.backgroundcolor);
    }),
    readout: document.getElementById("readout").textContent
  };
})())JS";

TEST_F(BrowserRuntime, InteractivePageDrawsTrackModelAndGround) {
    if (!serve_package("plotly.js-dist-min", std::string(PLOTLY_VERSION), "plotly")) GTEST_SKIP() << skip_reason;
    server.emplace(dir.path());

    const Table replay = heading_legs();
    BrowserMapImage map;
    map.rows = 64;
    map.columns = 96;
    map.channels = 3;
    for (std::size_t i = 0; i < map.rows * map.columns; ++i) {
        // Shades run from 120 to 219 and so fit a byte. Pixels are appended row after row with
        // three bytes each, 64 x 96 x 3 = 18432 in all, matching the rows, columns and channels
        // set above.
        const auto shade = static_cast<std::uint8_t>(120 + i % 100);
        map.pixels.insert(map.pixels.end(), {shade, 200, shade});
    }
    PlotlyPageInput in;
    // The input holds pointers to the table, the metadata and the image, so all three must live
    // until the page has been built.
    in.replay_df = &replay;
    in.replay_meta = &GPS_META;
    // Row 20 lies in the second leg with the motor at 3000, which together with the "rpm" unit in
    // GPS_META gives the readout text checked at the end.
    in.replay_current_index = 20;
    in.map_image = &map;
    in.map_extent = MapExtent{7.997, 8.004, 46.9995, 47.0025};
    const std::string shipped = _build_plotly_replay_html(in);
    // Only the test points the page at the local copy of the library.
    const std::string html = replace_once(shipped, std::string(PLOTLY_SCRIPT_URL), "/plotly/plotly.min.js");

    const json out = open_page(html, PLOTLY_PROBE);
    expect_no_page_errors(out);
    const json& r = out["result"];
    // Without a 3D scene the probe returns an object holding only this key, so the test has to
    // stop before it reads the others.
    ASSERT_EQ(r.value("scene", false), true) << out.dump(2);
    EXPECT_EQ(r["contextLost"], false);
    ASSERT_EQ(r["traces"].size(), 11u);
    EXPECT_EQ(r["traces"][0]["type"], "surface");
    EXPECT_EQ(r["traces"][1]["name"], "Gesamtspur");
    EXPECT_GE(r["drawnObjects"].get<int>(), 10);  // every visible trace is in the 3D scene
    // The table has 96 rows; the line may hold fewer points, but not under 72.
    EXPECT_GE(r["totalTrack"].get<int>(), 72);    // the whole-flight line
    EXPECT_GT(r["activeTrack"].get<int>(), 1);
    // One entry for each of the traces 6 to 9: true when it is a segment of two points whose
    // coordinates are all finite.
    EXPECT_EQ(r["model"], json::array({true, true, true, true}));
    EXPECT_GT(r["groundRows"].get<int>(), 2);     // the map ground, not the flat 2 x 2
    EXPECT_GT(r["groundColumns"].get<int>(), 2);
    // The probe reports 0 when the surface has no colours of its own, so this asks both for
    // colours and for one row of them per row of heights.
    EXPECT_EQ(r["groundColoured"], r["groundRows"]);
    EXPECT_TRUE(r["seeThroughWalls"].empty()) << r["seeThroughWalls"];
    EXPECT_NE(r["readout"].get<std::string>().find("Motor: 3000 rpm"), std::string::npos) << r["readout"];
}

// A promise that settles once the page has drawn twice more.
constexpr const char* AFTER_REDRAW = R"JS(new Promise(function (done) {
  requestAnimationFrame(function () { requestAnimationFrame(function () { setTimeout(done, 400); }); });
}))JS";

// Screenshots, in order: as shipped; without the whole-flight line; without the axis grid; with
// the line back in pure green, 6 pixels wide, which marks where the line lies. Along it, one point
// per 32-pixel cell: does the shipped picture differ there from the one without the line? And how
// many pixels did the grid change?
constexpr const char* SHOT_CHECK = R"JS((async function () {
  var load = function (src) {
    return new Promise(function (ok, bad) { var im = new Image(); im.onload = function () { ok(im); }; im.onerror = bad; im.src = src; });
  };
  var images = await Promise.all(window.pageShots.map(load));
  var w = images[0].width, h = images[0].height;
  var px = images.map(function (im) {
    var c = document.createElement("canvas");
    c.width = w; c.height = h;
    var g = c.getContext("2d");
    g.drawImage(im, 0, 0);
    return g.getImageData(0, 0, w, h).data;
  });
  var change = function (a, b, i) {
    return Math.abs(a[4 * i] - b[4 * i]) + Math.abs(a[4 * i + 1] - b[4 * i + 1]) + Math.abs(a[4 * i + 2] - b[4 * i + 2]);
  };
  var samples = {};
  for (var i = 0; i < w * h; i++) {
    var m = px[3];
    if (m[4 * i] < 80 && m[4 * i + 1] > 200 && m[4 * i + 2] < 80) {
      var key = Math.floor((i % w) / 32) + "," + Math.floor(i / w / 32);
      if (!(key in samples)) samples[key] = i;
    }
  }
  var keys = Object.keys(samples), shown = 0;
  keys.forEach(function (key) {
    var x0 = samples[key] % w, y0 = Math.floor(samples[key] / w), best = 0;
    for (var dy = -3; dy <= 3; dy++) for (var dx = -3; dx <= 3; dx++) {
      var x = x0 + dx, y = y0 + dy;
      if (x >= 0 && y >= 0 && x < w && y < h) best = Math.max(best, change(px[0], px[1], y * w + x));
    }
    if (best > 30) shown++;
  });
  var gridPixels = 0, gridCells = {};
  for (var j = 0; j < w * h; j++) {
    if (change(px[1], px[2], j) > 30) { gridPixels++; gridCells[Math.floor((j % w) / 32) + "," + Math.floor(j / w / 32)] = true; }
  }
  return { width: w, lineSamples: keys.length, lineShown: shown, gridPixels: gridPixels,
    gridCells: Object.keys(gridCells).length };
})())JS";

// Software rendering (as here) drops translucent 3D lines: the whole-flight line and the axis grid
// must show in the picture.
TEST_F(BrowserRuntime, InteractivePageShowsItsWholeFlightLineAndGridInTheScreenshot) {
    if (!serve_package("plotly.js-dist-min", std::string(PLOTLY_VERSION), "plotly")) GTEST_SKIP() << skip_reason;
    server.emplace(dir.path());

    const Table replay = heading_legs();
    PlotlyPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &GPS_META;
    in.replay_current_index = 0;
    const std::string html =
        replace_once(_build_plotly_replay_html(in), std::string(PLOTLY_SCRIPT_URL), "/plotly/plotly.min.js");

    const std::string redraw = AFTER_REDRAW;
    const std::string then_redraw = ".then(function () { return " + redraw + "; })";
    const std::string plot = "document.getElementById('plot')";
    const json shots = {
        {"window", "1100,760"},
        {"steps",
         {redraw, "document.getElementById('show-total').click(), " + redraw,
          "Plotly.relayout(" + plot + ", {'scene.xaxis.showgrid': false, 'scene.yaxis.showgrid': false, "
          "'scene.zaxis.showgrid': false, 'scene.xaxis.zeroline': false, 'scene.yaxis.zeroline': false, "
          "'scene.zaxis.zeroline': false})" + then_redraw,
          "document.getElementById('show-total').click(), Plotly.restyle(" + plot +
              ", {'line.color': '#00ff00', 'line.width': 6}, [1])" + then_redraw}},
        {"check", SHOT_CHECK}};
    const json out = open_page(html, PLOTLY_PROBE, shots);
    expect_no_page_errors(out);
    const json& c = out["checked"];
    ASSERT_TRUE(c.is_object()) << out.dump(2);
    EXPECT_EQ(c["width"], 1100);  // the whole window, not the runner's small default
    // The octagon of 880 m crosses some 30 cells; the line shows at (nearly) every one.
    ASSERT_GE(c["lineSamples"].get<int>(), 12) << c;
    EXPECT_GE(c["lineShown"].get<double>(), 0.9 * c["lineSamples"].get<double>()) << c;
    EXPECT_GE(c["gridPixels"].get<int>(), 1000) << c;
    EXPECT_GE(c["gridCells"].get<int>(), 40) << c;
}

// --- the globe page ---------------------------------------------------------------------------

// Ready once the page says so and imagery tiles are drawn; then the entities and, at the middle
// of every leg, the box's axes against the flight direction, in the library's own frame maths.
constexpr const char* CESIUM_PROBE = R"JS((function () {
  var page = window.flightReplay;
  if (!page || !page.ready) return null;
  var C = window.Cesium, viewer = page.viewer, aircraft = page.aircraft;
  // The ground is drawn once globe tiles with imagery from the tile server are on screen.
  var tileArrived = performance.getEntriesByType("resource").some(function (e) { return /\/tiles\//.test(e.name); });
  var surface = viewer.scene.globe._surface;
  if (!tileArrived || !surface || surface._tilesToRender.length === 0) return null;
  // Then the navigation help is opened, and looked at once it has unfolded.
  var help = viewer.navigationHelpButton.viewModel;
  if (!window.helpOpened) {
    window.helpAtStart = help.showInstructions;
    help.showInstructions = true;
    window.helpOpened = Date.now();
  }
  if (Date.now() - window.helpOpened < 1000) return null;
  var box = function (selector) { return document.querySelector(selector).getBoundingClientRect(); };
  var overlaps = function (a, b) {
    return a.width > 0 && a.height > 0 && !(a.right <= b.left || a.left >= b.right || a.bottom <= b.top || a.top >= b.bottom);
  };
  var controls = box("#controls");
  var start = viewer.clock.startTime;
  var at = function (s) { return C.JulianDate.addSeconds(start, s, new C.JulianDate()); };
  var dims = aircraft.box.dimensions.getValue(at(0));
  var spanIsY = dims.y > dims.x;
  var legs = [];
  for (var leg = 0; leg < 8; leg++) {
    var t = leg * LEG_POINTS + LEG_POINTS / 2;
    var here = aircraft.position.getValue(at(t));
    var ahead = aircraft.position.getValue(at(t + 0.5));
    var behind = aircraft.position.getValue(at(t - 0.5));
    var toEnu = C.Matrix4.inverseTransformation(C.Transforms.eastNorthUpToFixedFrame(here), new C.Matrix4());
    var local = function (v) { return C.Matrix4.multiplyByPointAsVector(toEnu, v, new C.Cartesian3()); };
    var flight = C.Cartesian3.normalize(local(C.Cartesian3.subtract(ahead, behind, new C.Cartesian3())), new C.Cartesian3());
    var turn = C.Matrix3.fromQuaternion(aircraft.orientation.getValue(at(t)), new C.Matrix3());
    var axis = function (i) {
      return C.Cartesian3.normalize(local(C.Matrix3.getColumn(turn, i, new C.Cartesian3())), new C.Cartesian3());
    };
    var length = axis(spanIsY ? 0 : 1), span = axis(spanIsY ? 1 : 0);
    legs.push({ course: Math.round(Math.atan2(flight.x, flight.y) * 180 / Math.PI + 360) % 360,
      lengthAlong: C.Cartesian3.dot(length, flight), spanAcross: Math.abs(C.Cartesian3.dot(span, flight)) });
  }
  var height = function (v) { return C.Cartographic.fromCartesian(v).height; };
  var lineHeights = page.flightLine.polyline.positions.getValue(at(0)).map(height);
  return {
    aircraftHeight: height(aircraft.position.getValue(at(0))),
    lineHeights: [Math.min.apply(null, lineHeights), Math.max.apply(null, lineHeights)],
    helpAtStart: window.helpAtStart,
    helpShown: help.showInstructions,
    helpOverControls: overlaps(box(".cesium-navigation-help"), controls),
    buttonsUnderControls: overlaps(box(".cesium-viewer-toolbar"), controls),
    entities: viewer.entities.values.length,
    box: [dims.x, dims.y, dims.z],
    linePoints: page.flightLine.polyline.positions.getValue(at(0)).length,
    imageryLayers: viewer.imageryLayers.length,
    renderError: !!viewer.cesiumWidget._renderError,
    tilesDrawn: surface._tilesToRender.length,
    legs: legs,
    time: document.getElementById("v-time").textContent
  };
})())JS";

TEST_F(BrowserRuntime, GlobePageDrawsTheFlightAndItsBoxSpansAcrossTheCourse) {
    const std::string version = std::string(CESIUM_VERSION);
    if (!serve_package("cesium", version, "cesium")) GTEST_SKIP() << skip_reason;
    server.emplace(dir.path());

    const Table replay = heading_legs();
    CesiumPageInput in;
    in.replay_df = &replay;
    in.replay_meta = &GPS_META;
    in.source_text = "GPS-Track";
    const std::string shipped = _build_cesium_replay_html(in);
    const std::string base = std::string(CESIUM_RELEASE_BASE_URL) + version + "/Build/Cesium/";
    std::string html = replace_once(shipped, base + "Cesium.js", "/cesium/Build/Cesium/Cesium.js");
    html = replace_once(html, base + "Widgets/widgets.css", "/cesium/Build/Cesium/Widgets/widgets.css");
    html = replace_once(html, "https://tile.openstreetmap.org/", server->url("/tiles/"));

    std::string probe = CESIUM_PROBE;
    probe = replace_once(probe, "var legs = [];", "var legs = [], LEG_POINTS = " + std::to_string(LEG_POINTS) + ";");
    const json out = open_page(html, probe);
    expect_no_page_errors(out);
    const json& r = out["result"];
    ASSERT_TRUE(r.is_object()) << out.dump(2);
    // The globe has no terrain: the model flies its 50 m above the ground, not the 450 m of its
    // altitude above the ellipsoid.
    EXPECT_NEAR(r["aircraftHeight"].get<double>(), 50.0, 0.5);
    EXPECT_NEAR(r["lineHeights"][0].get<double>(), 50.0, 0.5);
    EXPECT_NEAR(r["lineHeights"][1].get<double>(), 50.0, 0.5);
    // The help opens on demand only, and neither it nor the library's buttons cover the controls.
    EXPECT_EQ(r["helpAtStart"], false);
    EXPECT_EQ(r["helpShown"], true);
    EXPECT_EQ(r["helpOverControls"], false);
    EXPECT_EQ(r["buttonsUnderControls"], false);
    EXPECT_EQ(r["entities"], 3);  // aircraft, whole-flight line, start marker
    EXPECT_EQ(r["linePoints"], 8 * LEG_POINTS);
    EXPECT_EQ(r["box"], json::array({1.4, 18.0, 0.45}));
    EXPECT_EQ(r["imageryLayers"], 1);
    EXPECT_EQ(r["renderError"], false);
    EXPECT_GT(r["tilesDrawn"].get<int>(), 0);
    EXPECT_GT(server->tile_requests(), 0);  // the ground's imagery came from the (local) tile server
    ASSERT_EQ(r["legs"].size(), 8u);
    for (std::size_t leg = 0; leg < 8; ++leg) {
        const json& l = r["legs"][leg];
        SCOPED_TRACE("course " + std::to_string(45 * leg));
        EXPECT_EQ(l["course"], 45 * static_cast<int>(leg));
        EXPECT_GT(l["lengthAlong"].get<double>(), 0.999);  // nose forward
        EXPECT_LT(l["spanAcross"].get<double>(), 0.02);    // the 18 m span across the path
    }
}

}  // namespace
}  // namespace zorvik
