/*
 * Checks terrain heights from the cache file name, through batched HTTP lookups, to the ground
 * reference worked out from a replay table. The lookup tests drive the real service and curl
 * client against a local server, with a temporary folder as the cache, and judge the result by
 * heights, source label, request count and files left behind. The reference tests swap in a fake
 * provider that recognises a row by its latitude, so they can see which rows were chosen as ground
 * candidates. The last test joins both halves: the first run fills the cache and the second is
 * answered from it.
 */
#include "replay/replay_terrain.hpp"

#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json_io.hpp"
#include "support/local_http_server.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::TempDir;

// Stands for an unknown height, a missing sensor value or a lost GPS fix. NaN is unequal to
// itself, so the checks on heights use std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// --- cache key and cache files ---------------------------------------------------------------

void expect_cache_keys() {
    // A key is the sign as p or m, the whole degrees, an underscore and five decimals, for
    // latitude and then longitude. The value is rounded, not cut: 48.1234567 becomes p48_12346.
    const struct {
        double lat, lon;
        const char* key;
    } cases[] = {
        {48.1234567, -11.5, "p48_12346_m11_50000"},
        {-33.8688, 151.2093, "m33_86880_p151_20930"},
        {0.0, 0.0, "p0_00000_p0_00000"},
        {-0.000001, 0.000004, "m0_00000_p0_00000"},  // a tiny negative keeps its sign
        {47.000005, 8.0, "p47_00001_p8_00000"},      // 47.000005 is stored a little above the tie
        {47.123455, 8.0, "p47_12345_p8_00000"},      // ... and this one a little below
    };
    for (const auto& c : cases) EXPECT_EQ(_terrain_cache_key(c.lat, c.lon), c.key) << c.lat << " " << c.lon;
}

TEST(TerrainCache, KeyTable) { expect_cache_keys(); }

TEST(TerrainCache, KeyTableUnderADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The locale's name is spelled differently between systems. A null return means the request
    // failed and the locale is unchanged, so skipping here needs no restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no de_DE locale on this machine";
    // Under this locale printf-style formatting writes 48,12346 with a comma, so a key built by
    // replacing the point would come out different and miss existing files.
    expect_cache_keys();
    // The locale belongs to the whole process; left in place it would reach the tests that run
    // after this one.
    std::setlocale(LC_ALL, before.c_str());
}

// A service with its own empty cache folder and local server, so that no test sees another's files
// or requests. The service works on the client object it is given, so it is declared last and
// therefore destroyed first.
struct ServiceFixture {
    TempDir dir;
    LocalHttpServer server;
    CurlHttpClient http;
    ElevationEndpoint endpoint;
    // Optional because the endpoint must first get the server's address and the time-out in the
    // constructor body.
    std::optional<TerrainHeightService> service;

    explicit ServiceFixture(std::chrono::milliseconds timeout = 2s) {
        endpoint.base_url = server.base_url();
        endpoint.timeout = timeout;
        service.emplace(http, endpoint, elevation_cache_dir(dir.path()));
    }
    std::filesystem::path cache_file(double lat, double lon) const { return service->_terrain_cache_path(lat, lon); }
    std::size_t cached_files() const {
        const auto folder = elevation_cache_dir(dir.path());
        // directory_iterator throws on a missing folder, and the folder does not exist until
        // something has been stored.
        if (!std::filesystem::exists(folder)) return 0;
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST(TerrainCache, FileLayoutAndReadBack) {
    ServiceFixture f;
    // The decimals differ by place: five in the file name, six for the coordinates inside and
    // three for the height. So 48.12345678 is named 48_12346 but stored as 48.123457, and
    // 512.34567 is stored as 512.346.
    f.service->_store_cached_terrain_height(48.12345678, -11.5000004, 512.34567);
    const auto path = f.cache_file(48.12345678, -11.5000004);
    EXPECT_EQ(path, f.dir.path() / "elevation_cache" / "p48_12346_m11_50000.json");
    const std::string text = testing::read_file(path);
    const auto json = parse_json(text);
    ASSERT_TRUE(json.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json->items()) keys.push_back(key);
    // The order matters as well as the names: sorted keys would put cachedAt first.
    EXPECT_EQ(keys, (std::vector<std::string>{"lat", "lon", "elevation", "cachedAt", "source"}));
    EXPECT_EQ((*json)["lat"], 48.123457);
    EXPECT_EQ((*json)["lon"], -11.5);
    EXPECT_EQ((*json)["elevation"], 512.346);
    const std::string at = (*json)["cachedAt"].get<std::string>();
    EXPECT_EQ(at.size(), 19u) << at;  // YYYY-MM-DDTHH:MM:SS
    EXPECT_EQ(at[10], 'T') << at;
    EXPECT_EQ((*json)["source"], "open-meteo-elevation");
    EXPECT_NE(text.find("\n  \"lat\": 48.123457,"), std::string::npos) << text;  // two-space indent

    // Points that agree to 5 decimals share the file.
    EXPECT_EQ(f.service->_load_cached_terrain_height(48.123456, -11.500001), 512.346);
    EXPECT_EQ(f.service->_load_cached_terrain_height(48.2, -11.5), std::nullopt);
}

TEST(TerrainCache, FilesThatDoNotReadAreMisses) {
    ServiceFixture f;
    std::filesystem::create_directories(elevation_cache_dir(f.dir.path()));
    // A height counts only as a plain number under "elevation" in a JSON object. Null, text, a
    // boolean, an array, a missing key and text that is not JSON all read as a miss, not as an
    // error.
    const std::vector<std::string> bad = {
        "", "not json", R"({"elevation": null})", R"({"elevation": "512"})", R"({"elevation": true})",
        R"({"lat": 1.0})", R"([512.0])", R"({"elevation": [512.0]})",
    };
    for (const auto& content : bad) {
        testing::write_file(f.cache_file(1.0, 2.0), content);
        EXPECT_EQ(f.service->_load_cached_terrain_height(1.0, 2.0), std::nullopt) << content;
    }
    // The path exists here but cannot be read as a file, so a check for existence alone would not
    // be enough.
    std::filesystem::create_directories(f.cache_file(3.0, 4.0));  // a folder where the file belongs
    EXPECT_EQ(f.service->_load_cached_terrain_height(3.0, 4.0), std::nullopt);
}

// --- lookups against the stand-in service ------------------------------------------------------

TEST(TerrainLookup, AllCachedMakesNoRequest) {
    ServiceFixture f;
    f.service->_store_cached_terrain_height(48.1, 11.1, 500.0);
    f.service->_store_cached_terrain_height(48.2, 11.2, 501.5);
    const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{48.1, 48.2}, std::vector{11.1, 11.2});
    EXPECT_EQ(got.heights, (std::vector{500.0, 501.5}));
    // The source is "cache" when no point had to be asked for; the request count confirms it.
    EXPECT_EQ(got.source, "cache");
    EXPECT_EQ(f.server.request_count(), 0u);
}

TEST(TerrainLookup, AsksOnlyForMissingPointsAndCachesTheAnswers) {
    ServiceFixture f;
    f.service->_store_cached_terrain_height(48.2, 11.2, 501.5);
    // Two heights for three points: the answer covers the first and the third, and the service has
    // to put them back around the cached second one.
    f.server.answer_json(R"({"elevation":[500.25,502.0]})");
    const auto got =
        f.service->_fetch_terrain_heights_for_points(std::vector{48.1, 48.2, 48.3}, std::vector{11.1, 11.2, -11.3});
    EXPECT_EQ(got.heights, (std::vector{500.25, 501.5, 502.0}));
    EXPECT_EQ(got.source, "open-meteo-elevation");
    ASSERT_EQ(f.server.request_count(), 1u);
    const auto request = f.server.requests().front();
    EXPECT_EQ(request.path, "/v1/elevation");
    // Coordinates go out with six decimals in two comma-separated lists of equal order; the cached
    // 48.2 is absent from both.
    EXPECT_EQ(request.query, "latitude=48.100000,48.300000&longitude=11.100000,-11.300000");
    EXPECT_EQ(request.user_agent, "CSVZorvikFlightReplay/1.1 (+desktop app terrain lookup)");
    EXPECT_EQ(f.service->_load_cached_terrain_height(48.1, 11.1), 500.25);
    EXPECT_EQ(f.service->_load_cached_terrain_height(48.3, -11.3), 502.0);
}

TEST(TerrainLookup, NullHeightsStayUnknownAndUncached) {
    ServiceFixture f;
    // A null is a valid answer for a single point. It leaves that height NaN but does not reject
    // its neighbour, unlike the malformed answers in the test after next.
    f.server.answer_json(R"({"elevation":[null,700.5]})");
    const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{46.1, 46.2}, std::vector{7.1, 7.2});
    ASSERT_EQ(got.heights.size(), 2u);
    EXPECT_TRUE(std::isnan(got.heights[0]));
    EXPECT_EQ(got.heights[1], 700.5);
    EXPECT_EQ(got.source, "open-meteo-elevation");
    // Had the unknown height been stored, the later lookup would take it from the cache and never
    // learn the real one.
    EXPECT_FALSE(std::filesystem::exists(f.cache_file(46.1, 7.1)));
    EXPECT_EQ(f.cached_files(), 1u);
    // A later lookup asks for the unknown point again.
    f.server.answer_json(R"({"elevation":[699.0]})");
    const auto again = f.service->_fetch_terrain_heights_for_points(std::vector{46.1, 46.2}, std::vector{7.1, 7.2});
    EXPECT_EQ(again.heights, (std::vector{699.0, 700.5}));
    EXPECT_EQ(f.server.requests().back().query, "latitude=46.100000&longitude=7.100000");
}

TEST(TerrainLookup, AnswersThatDoNotCheckOutCacheNothing) {
    // One bad element or a wrong count rejects the whole answer, valid numbers included, since
    // with one or three values for two points there is no telling which height belongs where. An
    // error status rejects even a well-formed body.
    const struct {
        int status;
        const char* body;
    } cases[] = {
        {200, R"({"elevation":[500.0]})"},              // one value for two points
        {200, R"({"elevation":[500.0,501.0,502.0]})"},  // three
        {200, R"({"elevation":[500.0,"501"]})"},        // a text among the numbers
        {200, R"({"elevation":[500.0,true]})"},
        {200, R"({"height":[500.0,501.0]})"},
        {200, R"([500.0,501.0])"},
        {200, "<html>busy</html>"},
        {404, R"({"elevation":[500.0,501.0]})"},
        {500, R"({"elevation":[500.0,501.0]})"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so that the cache folder starts empty and the file count
        // speaks for this case alone.
        ServiceFixture f;
        f.server.answer(c.status, c.body);
        const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{45.1, 45.2}, std::vector{9.1, 9.2});
        ASSERT_EQ(got.heights.size(), 2u) << c.body;
        EXPECT_TRUE(std::isnan(got.heights[0]) && std::isnan(got.heights[1])) << c.body;
        EXPECT_EQ(got.source, "lookup-failed") << c.status << " " << c.body;
        EXPECT_EQ(f.cached_files(), 0u) << c.body;
    }
}

TEST(TerrainLookup, ASingleNumberAnswersOnePoint) {
    ServiceFixture f;
    // A bare number in place of an array is accepted when one point was asked.
    f.server.answer_json(R"({"elevation":1234.5})");
    const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{47.0}, std::vector{10.0});
    EXPECT_EQ(got.heights, (std::vector{1234.5}));
    EXPECT_EQ(got.source, "open-meteo-elevation");
}

TEST(TerrainLookup, ServiceSlowerThanTheTimeOutFailsInAboutTheTimeOut) {
    ServiceFixture f(300ms);
    f.server.answer_after(5s, R"({"elevation":[500.0]})");
    const auto started = std::chrono::steady_clock::now();
    const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{47.0}, std::vector{10.0});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(got.source, "lookup-failed");
    EXPECT_TRUE(std::isnan(got.heights.at(0)));
    // The bound lies between the 300 ms time-out and the 5 s answer: a slow machine still passes,
    // but waiting for the answer would not.
    EXPECT_LT(took, 2s);
    EXPECT_EQ(f.cached_files(), 0u);
}

// A service out of reach is left alone for five minutes of this run, and nothing of that lands in
// the cache: a server that never answers, and a port where nobody listens.
TEST(TerrainLookup, AnUnreachableServiceIsNotAskedAgainForFiveMinutes) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "connection refused" : "no answer");
        TempDir dir;
        // Optional so that the server can be destroyed in mid-test, which closes its port. The
        // address has to be read before that.
        std::optional<LocalHttpServer> server(std::in_place);
        server->answer_after(10s, R"({"elevation":[500.0]})");
        ElevationEndpoint endpoint;
        endpoint.base_url = server->base_url();
        endpoint.timeout = 300ms;
        if (refuse) server.reset();  // the port is closed now

        // Counts attempts on the client side, because a closed server cannot count them, and hands
        // them on to the real curl client.
        struct CountingHttp final : HttpClient {
            CurlHttpClient curl;
            int calls = 0;
            HttpResult get(const std::string& url, std::string_view agent, std::chrono::milliseconds t) override {
                ++calls;
                return curl.get(url, agent, t);
            }
        } http;
        // The service's own clock, read through the lambda below and moved by hand, so five
        // minutes pass without waiting. The time-outs and the measurement further down still run
        // on real time.
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        TerrainHeightService service(http, endpoint, elevation_cache_dir(dir.path()), [&now] { return now; });
        const auto lookup = [&service] {
            return service._fetch_terrain_heights_for_points(std::vector{47.0, 47.1}, std::vector{10.0, 10.1});
        };

        EXPECT_EQ(lookup().source, "lookup-failed");
        EXPECT_EQ(http.calls, 1);
        // One second short of five minutes after the failure: the lookup must fail from memory,
        // without a call.
        now += 4min + 59s;
        const auto started = std::chrono::steady_clock::now();
        const auto remembered = lookup();
        // Below the 300 ms time-out, so a real attempt at the silent server would not fit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
        EXPECT_EQ(remembered.source, "lookup-failed");
        EXPECT_TRUE(std::isnan(remembered.heights.at(0)) && std::isnan(remembered.heights.at(1)));
        EXPECT_EQ(http.calls, 1);
        // Now exactly five minutes after the failure, and the service is asked again: the pause
        // ends at the limit itself, not after it.
        now += 1s;
        EXPECT_EQ(lookup().source, "lookup-failed");
        EXPECT_EQ(http.calls, 2);
        // Failed lookups do not even create the cache folder.
        EXPECT_FALSE(std::filesystem::exists(elevation_cache_dir(dir.path())));
    }
}

TEST(TerrainLookup, AnErrorAnswerIsNoReasonToStopAsking) {
    ServiceFixture f;
    // A 503 shows that the service can be reached, so it does not start the five-minute pause and
    // the next lookup asks at once.
    f.server.answer(503, "busy");
    EXPECT_EQ(f.service->_fetch_terrain_heights_for_points(std::vector{47.0}, std::vector{10.0}).source,
              "lookup-failed");
    f.server.answer_json(R"({"elevation":[512.0]})");
    const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{47.0}, std::vector{10.0});
    EXPECT_EQ(got.source, "open-meteo-elevation");
    EXPECT_EQ(got.heights, (std::vector{512.0}));
    EXPECT_EQ(f.server.request_count(), 2u);
}

TEST(TerrainLookup, BatchesOfAHundredFailAndSucceedOnTheirOwn) {
    ServiceFixture f;
    // The first batch fails; the others answer one height per latitude asked.
    f.server.set_handler([&f](const httplib::Request& request, httplib::Response& response) {
        // The count already includes the request being handled, so 1 means the first batch.
        if (f.server.request_count() == 1) {
            response.status = 503;
            return;
        }
        const std::string lats = request.get_param_value("latitude");
        // One comma fewer than latitudes: 99 commas give 100 heights, and the last batch of 50
        // gets 50. A fixed number would fail the count check on one of them.
        const auto count = static_cast<std::size_t>(std::count(lats.begin(), lats.end(), ',')) + 1;
        std::string body = R"({"elevation":[)";
        for (std::size_t i = 0; i < count; ++i) body += i ? ",100" : "100";
        response.set_content(body + "]}", "application/json");
    });
    std::vector<double> lats, lons;
    for (int i = 0; i < 250; ++i) {
        // Steps of 0.001 degrees keep the five-decimal keys apart, so the 250 points need 250
        // separate cache files.
        lats.push_back(40.0 + i * 0.001);
        lons.push_back(5.0);
    }
    const auto got = f.service->_fetch_terrain_heights_for_points(lats, lons);
    // 250 points make batches of 100, 100 and 50. The failure of the first one does not cancel the
    // others.
    ASSERT_EQ(f.server.request_count(), 3u);
    EXPECT_EQ(got.source, "open-meteo-elevation");  // a later batch answered
    EXPECT_TRUE(std::isnan(got.heights[0]) && std::isnan(got.heights[99]));
    EXPECT_EQ(got.heights[100], 100.0);
    EXPECT_EQ(got.heights[249], 100.0);
    const auto requests = f.server.requests();
    // The third batch starts at point 200, which is 40.0 + 200 x 0.001.
    EXPECT_TRUE(requests[2].query.starts_with("latitude=40.200000,40.201000,"));
    // Batches two and three, 100 + 50; the failed batch leaves no files.
    EXPECT_EQ(f.cached_files(), 150u);
}

TEST(TerrainLookup, ACacheThatCannotBeWrittenStillGivesTheHeights) {
    ServiceFixture f;
    // With a plain file at the folder's path the folder cannot be created, so storing fails. That
    // costs the cache entry but not the height.
    testing::write_file(elevation_cache_dir(f.dir.path()), "a file where the folder belongs");
    f.server.answer_json(R"({"elevation":[321.0]})");
    const auto got = f.service->_fetch_terrain_heights_for_points(std::vector{47.0}, std::vector{10.0});
    EXPECT_EQ(got.heights, (std::vector{321.0}));
    EXPECT_EQ(got.source, "open-meteo-elevation");
}

TEST(TerrainLookup, EmptyOrUnequalListsAreInvalidInput) {
    ServiceFixture f;
    OfflineTerrainProvider offline;
    // Both providers must treat bad lists alike, so that a caller can swap one for the other. The
    // casts give the list a single element type.
    for (TerrainHeightProvider* provider : {static_cast<TerrainHeightProvider*>(&*f.service),
                                            static_cast<TerrainHeightProvider*>(&offline)}) {
        const auto empty = provider->_fetch_terrain_heights_for_points({}, {});
        EXPECT_TRUE(empty.heights.empty());
        EXPECT_EQ(empty.source, "invalid-input");
        const auto unequal = provider->_fetch_terrain_heights_for_points(std::vector{1.0, 2.0}, std::vector{1.0});
        EXPECT_TRUE(unequal.heights.empty());
        EXPECT_EQ(unequal.source, "invalid-input");
    }
    EXPECT_EQ(f.server.request_count(), 0u);
    // For valid points the offline provider looks like a failed lookup: one NaN per point and the
    // same source label.
    const auto none = offline._fetch_terrain_heights_for_points(std::vector{1.0}, std::vector{1.0});
    EXPECT_TRUE(std::isnan(none.heights.at(0)));
    EXPECT_EQ(none.source, "lookup-failed");
}

// --- ground reference ----------------------------------------------------------------------------

// Answers every point with the height its latitude selects (heights[i] for latitude 40 + i/1000)
// and records what was asked.
class FakeTerrain final : public TerrainHeightProvider {
public:
    std::vector<double> heights;  // by row; NaN: unknown
    // One entry per lookup, so its size also tells whether the provider was called at all.
    std::vector<std::vector<double>> asked;
    std::string source = "cache";

    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> lats, std::span<const double>) override {
        asked.emplace_back(lats.begin(), lats.end());
        TerrainHeights out{{}, source};
        for (double lat : lats) {
            // Undoes the latitude set in replay_of. Rounding is needed because (40.003 - 40) x
            // 1000 is not exactly 3 in doubles, and cutting it off could give the wrong row.
            // Longitudes are ignored.
            const auto row = static_cast<std::size_t>(std::lround((lat - 40.0) * 1000.0));
            // Rows past the end of heights get 450, so a test that leaves the list empty has flat
            // terrain.
            out.heights.push_back(row < heights.size() ? heights[row] : 450.0);
        }
        return out;
    }
    // The rows asked in the only lookup.
    std::vector<std::size_t> asked_rows() const {
        std::vector<std::size_t> rows;
        // at(0) throws if no lookup was made, so a missing lookup fails the test instead of
        // reading past the end.
        for (double lat : asked.at(0)) rows.push_back(static_cast<std::size_t>(std::lround((lat - 40.0) * 1000.0)));
        return rows;
    }
};

// The defaults describe an aircraft standing at height 0 with a GPS fix but no altitude, so a test
// names just what differs.
struct Row {
    double t;
    double speed = 0.0;
    double z = 0.0;
    double altitude = NaN;
    double vario = 0.0;
    bool gps = true;
};

// Row i sits at latitude 40 + i/1000, so the fake terrain can tell the rows apart.
Table replay_of(const std::vector<Row>& rows) {
    std::vector<double> t, lat, lon, z, alt, speed, vario;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        t.push_back(r.t);
        // Without GPS both coordinates become NaN, while the row keeps its time, speed and height.
        lat.push_back(r.gps ? 40.0 + static_cast<double>(i) / 1000.0 : NaN);
        lon.push_back(r.gps ? 8.0 : NaN);
        z.push_back(r.z);
        alt.push_back(r.altitude);
        speed.push_back(r.speed);
        vario.push_back(r.vario);
    }
    Table table;
    table.append("time_s", Column::floats(t));
    table.append("z_m", Column::floats(z));
    table.append("altitude_m", Column::floats(alt));
    table.append("speed_kmh", Column::floats(speed));
    table.append("vario_ms", Column::floats(vario));
    table.append("lat_deg", Column::floats(lat));
    table.append("lon_deg", Column::floats(lon));
    return table;
}

std::vector<Row> rows_every_second(std::size_t n, double speed = 0.0) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({static_cast<double>(i), speed});
    return rows;
}

TEST(TerrainReference, SearchWindowFollowsTheDuration) {
    const struct {
        double duration, window;
    } cases[] = {{100.0, 45.0}, {600.0, 90.0}, {2000.0, 120.0}, {0.0, 120.0}, {333.33, 50.0}};
    for (const auto& c : cases) {
        std::vector<Row> rows = rows_every_second(10);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].t = c.duration * static_cast<double>(i) / 9.0;
        FakeTerrain terrain;
        const auto ref = _precompute_replay_terrain_reference(replay_of(rows), terrain, "relative", NaN);
        EXPECT_EQ(ref.terrain_precomputed_search_window_s, c.window) << c.duration;
    }
}

TEST(TerrainReference, CandidateCascade) {
    // Returns the rows whose terrain height was asked for. The reference itself is dropped, since
    // these cases are about the choice of candidates.
    auto asked_for = [](std::vector<Row> rows) {
        FakeTerrain terrain;
        _precompute_replay_terrain_reference(replay_of(rows), terrain, "relative", NaN);
        return terrain.asked_rows();
    };
    // Parked, then moving: the strict rule takes the parked rows of the early window (100 s -> 45 s).
    {
        std::vector<Row> rows = rows_every_second(101, 80.0);
        for (std::size_t i = 0; i < 8; ++i) rows[i].speed = 5.0;
        rows[3].vario = 2.5;  // climbing: not on the ground
        EXPECT_EQ(asked_for(rows), (std::vector<std::size_t>{0, 1, 2, 4, 5, 6, 7}));
    }
    // Slow is not on the ground: of the slow rows only those near the lowest heights are asked,
    // not the six hovering 15 m up.
    {
        std::vector<Row> rows = rows_every_second(101, 80.0);
        for (std::size_t i = 0; i < 10; ++i) {
            rows[i].speed = 3.0;
            rows[i].z = i < 4 ? 0.5 * static_cast<double>(i % 2) : 15.0;
        }
        EXPECT_EQ(asked_for(rows), (std::vector<std::size_t>{0, 1, 2, 3}));
    }
    // Five slow rows are too few for the strict rule; the relaxed one takes them, climbing row 3 too.
    {
        std::vector<Row> rows = rows_every_second(101, 80.0);
        for (std::size_t i = 0; i < 5; ++i) rows[i].speed = 20.0;
        rows[3].vario = -3.0;
        // Row 4 would otherwise be a slow row like the rest; losing its speed must not cost it its
        // place.
        rows[4].speed = NaN;  // no speed counts as slow
        EXPECT_EQ(asked_for(rows), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
    // Taxiing at 30 km/h through the early window: every early row (times up to 45 s) is asked.
    {
        std::vector<Row> rows;
        // Rows 5 s apart put row 9 at exactly 45 s and row 10 at 50 s, so the expected list also
        // shows that the end of the window is included.
        for (std::size_t i = 0; i < 12; ++i) rows.push_back({5.0 * static_cast<double>(i), 30.0});
        rows.push_back({100.0, 90.0, 50.0});
        rows.push_back({60.0, 30.0, 0.0, NaN, 0.0, false});  // no GPS
        EXPECT_EQ(asked_for(rows), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
    // Only 3 early rows: the first 24 GPS rows, whatever their time.
    {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < 3; ++i) rows.push_back({static_cast<double>(i), 90.0});
        for (std::size_t i = 0; i < 40; ++i) rows.push_back({100.0 + static_cast<double>(i), 90.0});
        // A row without GPS is skipped, not counted: the 24 candidates reach up to row 24 instead
        // of row 23.
        rows[5].gps = false;
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < 25; ++i)
            if (i != 5) expected.push_back(i);
        EXPECT_EQ(asked_for(rows), expected);
    }
    // 50 parked rows: 24 spread evenly, the first and the last among them.
    {
        std::vector<Row> rows = rows_every_second(50);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].t = 0.5 * static_cast<double>(i);
        const auto asked = asked_for(rows);
        // Evenly spaced positions 49/23, about 2.13, apart and rounded: the fourth is 6.39 and
        // gives 6, the fifth is 8.52 and gives 9. Hence the occasional gap of three rows.
        EXPECT_EQ(asked, (std::vector<std::size_t>{0,  2,  4,  6,  9,  11, 13, 15, 17, 19, 21, 23,
                                                   26, 28, 30, 32, 34, 36, 38, 40, 43, 45, 47, 49}));
    }
}

TEST(TerrainReference, AbsoluteModeMeasuresTheClearanceAboveTheTerrain) {
    std::vector<Row> rows = rows_every_second(3);
    rows[0].altitude = 455.0;
    rows[1].altitude = 457.0;
    rows[2].altitude = 456.0;
    for (auto& r : rows) r.z = 99.0;  // not used while the altitudes are there
    FakeTerrain terrain;
    terrain.heights = {450.0, 450.0, 450.0};
    terrain.source = "open-meteo-elevation";
    const auto ref = _precompute_replay_terrain_reference(replay_of(rows), terrain, "absolute", 455.12345);
    EXPECT_TRUE(ref.terrain_precomputed_resolved);
    EXPECT_EQ(ref.terrain_precomputed_lookup_note, "ok");
    EXPECT_EQ(ref.terrain_precomputed_source, "open-meteo-elevation");
    EXPECT_EQ(ref.terrain_precomputed_candidate_count, 3);
    EXPECT_EQ(ref.terrain_precomputed_sample_count, 3);
    EXPECT_EQ(ref.terrain_precomputed_ground_altitude_m, 450.0);
    // Altitude minus terrain gives 5, 7 and 6, with a median of 6. The offset is that median less
    // the target clearance of 0.2 m. Had z been used, the clearance would be 99.
    EXPECT_EQ(ref.terrain_precomputed_median_clearance_m, 6.0);
    EXPECT_EQ(ref.terrain_precomputed_ground_offset_m, 5.8);
    EXPECT_EQ(ref.suggested_origin_altitude_m, 455.123);  // the given origin
    EXPECT_FALSE(ref.terrain_precomputed_origin_applied);
}

TEST(TerrainReference, RelativeModeSuggestsTheTerrainMedian) {
    std::vector<Row> rows = rows_every_second(4);
    const double z[] = {0.5, 0.25, 1.0, 0.75};
    for (std::size_t i = 0; i < 4; ++i) {
        rows[i].z = z[i];
        rows[i].altitude = 1000.0;  // altitudes count only in the absolute mode
    }
    FakeTerrain terrain;
    // The terrain median is taken over the three known heights, 611, 612 and 612.5. The row with
    // the unknown height still counts for the clearance, because z needs no terrain: the median of
    // 0.25, 0.5, 0.75 and 1.0 is 0.625.
    terrain.heights = {612.0, 611.0, NaN, 612.5};
    const auto ref = _precompute_replay_terrain_reference(replay_of(rows), terrain, "relative", 3.0);
    EXPECT_TRUE(ref.terrain_precomputed_resolved);
    EXPECT_EQ(ref.terrain_precomputed_sample_count, 3);
    EXPECT_EQ(ref.terrain_precomputed_ground_altitude_m, 612.0);
    EXPECT_EQ(ref.terrain_precomputed_median_clearance_m, 0.625);  // z of all four candidates
    EXPECT_EQ(ref.terrain_precomputed_ground_offset_m, 0.425);
    // The given origin of 3.0 gives way to the terrain median, whereas the absolute mode above
    // keeps the origin it was given.
    EXPECT_EQ(ref.suggested_origin_altitude_m, 612.0);
}

TEST(TerrainReference, UnresolvedOutcomes) {
    FakeTerrain terrain;
    // Unknown mode with a missing origin: resolved, but nothing to suggest.
    const auto unknown = _precompute_replay_terrain_reference(replay_of(rows_every_second(5)), terrain, "unknown", NaN);
    EXPECT_TRUE(unknown.terrain_precomputed_resolved);
    EXPECT_EQ(unknown.suggested_origin_altitude_m, std::nullopt);
    // An absent suggestion leaves the key out of the record altogether instead of writing null.
    EXPECT_FALSE(unknown.to_json().contains("suggested_origin_altitude_m"));

    struct Case {
        const char* name;
        Table table;
        std::string note;
        // Tells the outcomes found before the provider is called from those found after it.
        // Missing z values show up just after the lookup, so that case alone expects one call.
        bool looked_up;
    };
    std::vector<Row> two_gps = rows_every_second(5);
    for (std::size_t i = 2; i < 5; ++i) two_gps[i].gps = false;
    std::vector<Row> no_z = rows_every_second(5);
    for (auto& r : no_z) r.z = NaN;
    Table without_lat = replay_of(rows_every_second(5));
    without_lat.drop("lat_deg");
    const std::vector<Case> cases = {
        {"empty", Table{}, "no-replay", false},
        {"no rows", replay_of({}), "no-replay", false},
        {"no latitude column", without_lat, "missing-columns", false},
        {"two GPS rows", replay_of(two_gps), "too-few-gps", false},
        {"no heights for z", replay_of(no_z), "too-few-clearance-samples", true},
    };
    for (const auto& c : cases) {
        // A new provider for each case, so that asked holds the calls of this case alone.
        FakeTerrain fake;
        const auto ref = _precompute_replay_terrain_reference(c.table, fake, "relative", 10.0);
        EXPECT_FALSE(ref.terrain_precomputed_resolved) << c.name;
        EXPECT_EQ(ref.terrain_precomputed_lookup_note, c.note) << c.name;
        EXPECT_EQ(fake.asked.size(), c.looked_up ? 1u : 0u) << c.name;
        EXPECT_EQ(ref.suggested_origin_altitude_m, std::nullopt) << c.name;
        EXPECT_EQ(ref.terrain_precomputed_ground_offset_m, std::nullopt) << c.name;
    }

    // Two finite heights of five.
    FakeTerrain sparse;
    sparse.heights = {500.0, NaN, NaN, 501.0, NaN};
    sparse.source = "lookup-failed";
    const auto few = _precompute_replay_terrain_reference(replay_of(rows_every_second(5)), sparse, "relative", 0.0);
    EXPECT_EQ(few.terrain_precomputed_lookup_note, "too-few-terrain-samples");
    EXPECT_EQ(few.terrain_precomputed_source, "lookup-failed");
    // The counts and the source are still reported when too few heights came back, but the ground
    // altitude stays empty instead of resting on two samples.
    EXPECT_EQ(few.terrain_precomputed_sample_count, 2);
    EXPECT_EQ(few.terrain_precomputed_candidate_count, 5);
    EXPECT_EQ(few.terrain_precomputed_ground_altitude_m, std::nullopt);
}

TEST(TerrainReference, RecordKeysAndCopyIntoTheReplayMetadata) {
    FakeTerrain terrain;
    // The relative mode resolves here, so the optional suggested_origin_altitude_m is present and
    // comes last in the key list.
    const auto ref = _precompute_replay_terrain_reference(replay_of(rows_every_second(5)), terrain, "relative", NaN);
    const auto json = ref.to_json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "terrain_precomputed_resolved", "terrain_precomputed_source",
                        "terrain_precomputed_ground_altitude_m", "terrain_precomputed_sample_count",
                        "terrain_precomputed_candidate_count", "terrain_precomputed_median_clearance_m",
                        "terrain_precomputed_ground_offset_m", "terrain_precomputed_target_clearance_m",
                        "terrain_precomputed_search_window_s", "terrain_precomputed_origin_applied",
                        "terrain_precomputed_lookup_note", "suggested_origin_altitude_m"}));
    EXPECT_TRUE(json["terrain_precomputed_sample_count"].is_number_integer());

    ReplayMeta meta;
    // The metadata must carry the same values as the record. The 450 is the fake's fallback
    // height, and 45 s is the smallest window, as the rows span 4 s.
    ref.copy_into(meta);
    EXPECT_TRUE(meta.terrain_precomputed_resolved);
    EXPECT_EQ(meta.terrain_precomputed_source, "cache");
    EXPECT_EQ(meta.terrain_precomputed_ground_altitude_m, 450.0);
    EXPECT_EQ(meta.terrain_precomputed_ground_offset_m, ref.terrain_precomputed_ground_offset_m);
    EXPECT_EQ(meta.terrain_precomputed_candidate_count, 5);
    EXPECT_EQ(meta.terrain_precomputed_search_window_s, 45.0);
    EXPECT_EQ(meta.terrain_precomputed_lookup_note, "ok");
}

TEST(TerrainReference, ThroughTheServiceAndThenFromTheCache) {
    ServiceFixture f;
    // Six heights for six rows: an answer of the wrong length would be rejected, so this also
    // shows that all six rows went out in one request. Their median is (482 + 483) / 2 = 482.5.
    f.server.answer_json(R"({"elevation":[480.0,481.0,482.0,483.0,484.0,485.0]})");
    const Table replay = replay_of(rows_every_second(6));
    const auto first = _precompute_replay_terrain_reference(replay, *f.service, "relative", NaN);
    EXPECT_EQ(first.terrain_precomputed_source, "open-meteo-elevation");
    EXPECT_EQ(first.terrain_precomputed_ground_altitude_m, 482.5);
    const auto second = _precompute_replay_terrain_reference(replay, *f.service, "relative", NaN);
    EXPECT_EQ(second.terrain_precomputed_source, "cache");
    EXPECT_EQ(second.terrain_precomputed_ground_altitude_m, 482.5);
    // Still one request after two runs: the second got the same median from the files the first
    // one stored.
    EXPECT_EQ(f.server.request_count(), 1u);
}

}  // namespace
}  // namespace zorvik
