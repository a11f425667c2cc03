// The developer tool as a user runs it: the replay tables it writes, and the elevation service it
// asks only when told to (a stand-in on 127.0.0.1).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/local_http_server.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Exit code and captured standard output of one tool run. A status of -1 means no exit code was
// obtained, so it can't be mistaken for a real one, which lies between 0 and 255.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs the tool through the shell and blocks until it ends. Each argument is wrapped in single
// quotes so that spaces, "?" or "&" in paths and URLs reach the tool unchanged; an argument must
// therefore hold no single quote itself.
ToolRun run_tool(const std::vector<std::string>& args) {
    std::string command = "'" + (testing::binary_dir() / "tools" / "zorvik_inspect").string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    // Diagnostics are dropped so that the captured text stays pure JSON for the tests that parse
    // it.
    command += " 2>/dev/null";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    // Reads to end of file before pclose, so a long output can't block the tool on a full pipe.
    // Appending by count also keeps a partly filled last buffer correct.
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A minute of a level right turn at 43.2 km/h after 20 s on the ground, as a plain CSV log.
fs::path circling_log(const testing::TempDir& dir) {
    const fs::path path = dir / "circle.csv";
    std::ofstream out(path);
    out << "Time_s,Latitude,Longitude,Altitude (m),Speed (km/h)\n";
    // 400 samples 0.2 s apart run from 0 to 79.8 s. The one at exactly 20.0 s still counts as
    // ground, which leaves 299 in flight.
    for (int i = 0; i < 400; ++i) {
        const double t = i * 0.2;
        const bool flying = t > 20.0;
        const double a = flying ? (t - 20.0) * 0.2 : 0.0;  // rad, 0.2 rad/s
        // The circle has a 60 m radius, since 43.2 km/h is 12 m/s and 12 / 0.2 = 60. The path
        // leaves the start point northwards and bends east, hence a right turn. 111320 is metres
        // per degree of latitude; a degree of longitude shrinks by the cosine of the latitude.
        const double lat = 47.7 + 60.0 * std::sin(a) / 111320.0;
        const double lon = 9.44 + 60.0 * (1.0 - std::cos(a)) / (111320.0 * std::cos(47.7 * 3.141592653589793 / 180.0));
        // Seven decimals of a degree resolve about 1 cm, so rounding barely disturbs the computed
        // bank angle.
        out << fmt::format("{:.1f},{:.7f},{:.7f},{:.1f},{}\n", t, lat, lon, flying ? 440.0 : 430.0,
                           flying ? 43.2 : 0.0);
    }
    return path;
}

// Splits on semicolons without any quoting rules. A missing file gives no rows, which callers must
// check before using front().
std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, ';');) fields.push_back(field);
        // getline yields no field after a final separator, so "a;b;" would give two fields instead
        // of three and the row would no longer match the header.
        if (!line.empty() && line.back() == ';') fields.emplace_back();
        rows.push_back(std::move(fields));
    }
    return rows;
}

TEST(ZorvikInspectTool, WritesTheReplayTables) {
    testing::TempDir dir;
    // Neither directory level is created here, so the tables can only be read back if the tool
    // makes both.
    const fs::path out = dir / "tables" / "nested";
    const ToolRun run = run_tool({circling_log(dir).string(), "--replay-tables", out.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    const auto summary = nlohmann::json::parse(run.out);
    const auto& replay = summary.at("replay");

    const std::vector<std::string> columns = {"time_s", "x_m",      "y_m",       "z_m",       "altitude_m", "lat_deg",
                                              "lon_deg", "speed_kmh", "vario_ms", "roll_deg", "pitch_deg",  "motor_raw",
                                              "rssi",    "rssi2",     "tql",       "tql2",      "yaw_deg"};
    const auto full = read_csv(out / "full_rate.csv");
    const auto resampled = read_csv(out / "replay.csv");
    ASSERT_FALSE(full.empty());
    ASSERT_FALSE(resampled.empty());
    EXPECT_EQ(full.front(), columns);
    EXPECT_EQ(resampled.front(), columns);
    // The header row is not a point, hence the minus one.
    EXPECT_EQ(full.size() - 1, replay.at("source_points").get<std::size_t>());
    EXPECT_EQ(resampled.size() - 1, replay.at("interp_points").get<std::size_t>());
    // No link-quality column in the log: empty fields. The turn banks atan(12 x 0.2 / 9.81).
    const auto roll = std::find(columns.begin(), columns.end(), "roll_deg") - columns.begin();
    const auto rssi = std::find(columns.begin(), columns.end(), "rssi") - columns.begin();
    // Three quarters of the way down the table lies well inside the turn, clear of the ground
    // phase and the transition into it.
    const auto& mid = full[full.size() * 3 / 4];
    ASSERT_EQ(mid.size(), columns.size());
    EXPECT_EQ(mid[rssi], "");
    EXPECT_NEAR(std::stod(mid[roll]), 13.75, 1.0);

    // A log without a replay writes nothing and says so.
    const fs::path none = dir / "none.csv";
    testing::write_file(none, "a,b\n1,2\n3,4\n");
    const ToolRun failed = run_tool({none.string(), "--replay-tables", (dir / "empty").string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(fs::exists(dir / "empty" / "full_rate.csv"));
}

TEST(ZorvikInspectTool, AsksTheElevationServiceOnlyWhenNamed) {
    testing::TempDir dir;
    const fs::path log = circling_log(dir);
    testing::LocalHttpServer server;
    // Answers with one elevation per requested point: two commas in the latitude list mean three
    // points and three values. The flat 430 m equals the log's ground altitude.
    server.set_handler([](const httplib::Request& request, httplib::Response& response) {
        const std::string lats = request.get_param_value("latitude");
        const auto count = static_cast<std::size_t>(std::count(lats.begin(), lats.end(), ',')) + 1;
        std::string body = R"({"elevation":[)";
        for (std::size_t i = 0; i < count; ++i) body += i ? ",430" : "430";
        response.set_content(body + "]}", "application/json");
    });

    const ToolRun offline = run_tool({log.string(), "--replay"});
    ASSERT_EQ(offline.status, 0);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(nlohmann::json::parse(offline.out).at("replay").at("terrain_precomputed_resolved").get<bool>());

    const ToolRun online = run_tool({log.string(), "--terrain-url", server.url("/v1/elevation")});
    ASSERT_EQ(online.status, 0);
    // Without this check the path loop below would pass on an empty list.
    ASSERT_GT(server.request_count(), 0u);
    for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/v1/elevation");
    const auto summary = nlohmann::json::parse(online.out);
    const auto& replay = summary.at("replay");
    EXPECT_TRUE(replay.at("terrain_precomputed_resolved").get<bool>());
    EXPECT_EQ(replay.at("terrain_precomputed_ground_altitude_m").get<double>(), 430.0);

    // Without a path the service's usual one; an address that is no web address is refused.
    const std::size_t before = server.request_count();
    ASSERT_EQ(run_tool({log.string(), "--terrain-url", server.base_url()}).status, 0);
    // The request count is cumulative, so it has to grow here; otherwise back() would return a
    // request from the earlier run, whose path is the same.
    ASSERT_GT(server.request_count(), before);
    EXPECT_EQ(server.requests().back().path, "/v1/elevation");
    // In turn: a wrong scheme, no scheme, no host, and a query directly after the host. Exit code
    // 2 sets a refused argument apart from the 1 given for a log without a replay.
    for (const char* bad : {"ftp://127.0.0.1/x", "127.0.0.1:80", "http://", "http://127.0.0.1?x=1"})
        EXPECT_EQ(run_tool({log.string(), "--terrain-url", bad}).status, 2) << bad;
}

}  // namespace
}  // namespace zorvik
