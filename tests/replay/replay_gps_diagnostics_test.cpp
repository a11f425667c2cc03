/*
 * Checks the JSON record that explains how GPS columns were read, by feeding matching source and
 * replay tables to the diagnostics builder. One fixture produces both tables row for row, so a
 * sample can be followed from raw coordinate to decoded degree to replay position. Tests then
 * blank values, drop optional inputs or bend the height profile and look at which parts of the
 * record change. Expected JSON is often compared as text, which fixes key order and rounding along
 * with the values.
 */
#include "replay/replay_gps_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The JSON type keeps keys in insertion order, so comparing this list checks the order of the
// record as well as its content.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

// n source rows with raw coordinates (total minutes x 1000) and a baro altitude, and the
// full-rate replay table made from them; z follows `z_of`.
struct Fixture {
    // The log as imported, with raw values. The replay table has the same number of rows, and the
    // diagnostics pair the two by row index.
    Table source;
    Table replay;
    GpsDiagnosticsInputs inputs;
};

// The height comes in as a plain function pointer, so only lambdas without captures fit. By
// default the profile is flat at z 0.
Fixture gps_fixture(std::size_t n, double (*z_of)(std::size_t) = [](std::size_t) { return 0.0; }) {
    std::vector<double> raw_lat, raw_lon, lat, lon, baro, t, x, y, z, alt, speed, vario;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        // 2910000 thousandths of a minute are 2910 minutes, or 48.5 degrees; 690000 gives 11.5.
        // Dividing by 60000 converts directly, and each row moves the latitude by a thousandth of
        // a minute and the longitude by two.
        raw_lat.push_back(2910000.0 + k);
        raw_lon.push_back(690000.0 + 2.0 * k);
        lat.push_back(raw_lat.back() / 60000.0);
        lon.push_back(raw_lon.back() / 60000.0);
        baro.push_back(500.0 + z_of(i));
        t.push_back(0.1 * k);
        // The odd step gives x more decimals than the record keeps: row 3 has 3.70368 and must
        // appear as 3.7037.
        x.push_back(1.23456 * k);
        y.push_back(-k);
        z.push_back(z_of(i));
        alt.push_back(z_of(i) + 500.0);
        speed.push_back(36.0);
        // The climb rate is missing in every row, so each sample has to write null for it; JSON
        // has no NaN.
        vario.push_back(NaN);
    }
    Fixture f;
    f.source.append("GPS_Lat", Column::floats(raw_lat));
    f.source.append("GPS_Lon", Column::floats(raw_lon));
    f.source.append("Hoehe", Column::floats(baro));
    using NamedSeries = std::pair<const char*, std::vector<double>>;
    for (const auto& [name, values] : std::initializer_list<NamedSeries>{
             {"time_s", t}, {"x_m", x}, {"y_m", y}, {"z_m", z}, {"altitude_m", alt}, {"speed_kmh", speed},
             {"vario_ms", vario}})
        f.replay.append(name, Column::floats(values));
    f.inputs.latitude_column = "GPS_Lat";
    f.inputs.longitude_column = "GPS_Lon";
    f.inputs.altitude_column = "Hoehe";
    f.inputs.raw_latitude = raw_lat;
    f.inputs.raw_longitude = raw_lon;
    f.inputs.latitude_deg = lat;
    f.inputs.longitude_deg = lon;
    // The flags hold integers here, but the type also takes text. Latitude has 0 and longitude 1,
    // which stand for north and east in the flag cases below.
    f.inputs.latitude_flag = GpsFlag{std::int64_t{0}};
    f.inputs.longitude_flag = GpsFlag{std::int64_t{1}};
    f.inputs.mode = "gps_total_minutes";
    f.inputs.use_gps = true;
    return f;
}

// Reduces the samples to their row numbers, so a test can check which rows were picked without
// spelling out their contents.
std::vector<std::int64_t> sample_rows(const json& record) {
    std::vector<std::int64_t> rows;
    for (const auto& s : record["samples"]) rows.push_back(s["rowIndex"].get<std::int64_t>());
    return rows;
}

TEST(GpsFlagDetails, BitsNameRoleAndHemisphere) {
    // In a number, the bit worth 1 selects longitude as the flag's own kind and the bit worth 2
    // the negative hemisphere, so 3 on a latitude gives kind longitude and S. The kind may differ
    // from the target and is reported as it is. Text "1" is read as the number 1; "decimal" or no
    // flag gives a null raw flag, the target's own kind and the positive hemisphere.
    const struct {
        std::optional<GpsFlag> flag;
        bool is_latitude;
        const char* expected;
    } cases[] = {
        {GpsFlag{std::int64_t{3}}, true,
         R"({"rawFlag":3,"targetKind":"latitude","flagKind":"longitude","hemisphere":"S","isNegativeHemisphere":true})"},
        {GpsFlag{std::int64_t{0}}, false,
         R"({"rawFlag":0,"targetKind":"longitude","flagKind":"latitude","hemisphere":"E","isNegativeHemisphere":false})"},
        {GpsFlag{std::int64_t{2}}, false,
         R"({"rawFlag":2,"targetKind":"longitude","flagKind":"latitude","hemisphere":"W","isNegativeHemisphere":true})"},
        {GpsFlag{std::string("1")}, true,
         R"({"rawFlag":1,"targetKind":"latitude","flagKind":"longitude","hemisphere":"N","isNegativeHemisphere":false})"},
        {GpsFlag{std::string("decimal")}, true,
         R"({"rawFlag":null,"targetKind":"latitude","flagKind":"latitude","hemisphere":"N","isNegativeHemisphere":false})"},
        {std::nullopt, false,
         R"({"rawFlag":null,"targetKind":"longitude","flagKind":"longitude","hemisphere":"E","isNegativeHemisphere":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(_gps_flag_details(c.flag, c.is_latitude).to_json().dump(), c.expected);
}

TEST(GpsDiagnostics, ReckonedReplayHasOnlyStartAndGroundSummaries) {
    Fixture f = gps_fixture(20);
    // The inputs stay at their defaults although the tables hold coordinates. The record has to
    // follow the inputs and must not search the tables itself.
    GpsDiagnosticsInputs in;
    in.start_quality = StartQuality{};
    // Only some fields of the start record are set. The others show their defaults: 0 for times
    // and counts, null for the percentiles that were never computed.
    in.start_quality->airborneStartTimeS = 12.5;
    in.start_quality->groundMedianZM = 0.25;
    in.start_quality->qualityFlags = {"fast-negative-z-detected"};
    in.dynamic = {true, 5, 3.25, 4.5};
    const json j = _build_gps_diagnostics(f.source, f.replay, in);
    // Every key is present even without GPS, with empty text, arrays or objects as values, so
    // readers can rely on one fixed layout.
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"available", "useGps", "mode", "latitudeColumn", "longitudeColumn",
                                                    "altitudeColumn", "sourceSelection", "latitudeFlag",
                                                    "longitudeFlag", "validDecodedPoints", "boundingBox", "samples",
                                                    "altitudeSummary", "startSummary", "groundQualitySummary"}));
    EXPECT_EQ(j["available"], false);
    EXPECT_EQ(j["useGps"], false);
    EXPECT_EQ(j["mode"], "");
    EXPECT_EQ(j["latitudeColumn"], "");
    EXPECT_EQ(j["sourceSelection"], "preferred_pair");
    EXPECT_EQ(j["validDecodedPoints"], 0);
    EXPECT_EQ(j["boundingBox"], json::object());
    EXPECT_EQ(j["samples"], json::array());
    EXPECT_EQ(j["altitudeSummary"], json::object());
    EXPECT_EQ(j["startSummary"].dump(),
              R"({"motionStartTimeS":0.0,"motionLeadInStartTimeS":0.0,"airborneStartTimeS":12.5,)"
              R"("recommendedStartTimeS":0.0,"recommendedStartKind":"motion"})");
    EXPECT_EQ(j["groundQualitySummary"].dump(),
              R"({"groundCandidateCount":0,"groundMedianZM":0.25,"groundP10ZM":null,"groundP90ZM":null,)"
              R"("groundOffsetRefinementM":0.0,"applyGroundOffsetRefinement":false,"fastNegativeCount":0,)"
              R"("fastNegativeMinZM":null,"dynamicRefined":true,"dynamicAnchorCount":5,"dynamicBiasRangeM":3.25,)"
              R"("dynamicMaxAbsBiasM":4.5,"qualityFlags":["fast-negative-z-detected"]})");

    // Without a start record both summaries stay empty.
    const json bare = _build_gps_diagnostics(f.source, f.replay, GpsDiagnosticsInputs{});
    EXPECT_EQ(bare["startSummary"], json::object());
    EXPECT_EQ(bare["groundQualitySummary"], json::object());
}

TEST(GpsDiagnostics, SampleRowsPutRawAndDecodedSideBySide) {
    Fixture f = gps_fixture(5, [](std::size_t i) { return 0.3 * static_cast<double>(i); });
    // The flag makes the hemisphere S, yet the decoded latitude in the samples stays +48.50005.
    // The record labels the value with the flag and doesn't apply a sign to it.
    f.inputs.latitude_flag = GpsFlag{std::int64_t{2}};
    (*f.inputs.raw_longitude)[4] = NaN;
    const json j = _build_gps_diagnostics(f.source, f.replay, f.inputs);
    EXPECT_EQ(j["available"], true);
    EXPECT_EQ(j["mode"], "gps_total_minutes");
    EXPECT_EQ(j["latitudeFlag"]["hemisphere"], "S");
    EXPECT_EQ(j["validDecodedPoints"], 5);
    // Coordinates are rounded to 8 decimals: row 4 has 2910004 / 60000 = 48.5000666..., written as
    // 48.50006667.
    EXPECT_EQ(j["boundingBox"].dump(), R"({"minLatitudeDeg":48.5,"maxLatitudeDeg":48.50006667,)"
                                       R"("minLongitudeDeg":11.5,"maxLongitudeDeg":11.50013333})");
    EXPECT_EQ(sample_rows(j), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(j["samples"][3].dump(),
              R"({"rowIndex":3,"timeS":0.3,"latitudeRaw":2910003.0,"longitudeRaw":690006.0,)"
              R"("latitudeDeg":48.50005,"longitudeDeg":11.5001,"latitudeHemisphere":"S","longitudeHemisphere":"E",)"
              R"("altitudeRaw":500.9,"xM":3.7037,"yM":-3.0,"zM":0.9,"altitudeReplayM":500.9,"speedKmh":36.0,)"
              R"("varioMs":null})");
    // Only the raw longitude of row 4 was blanked. The decoded one is still there, so the row
    // counts as valid and is sampled.
    EXPECT_TRUE(j["samples"][4]["longitudeRaw"].is_null());
    // The heights are 0, 0.3, 0.6, 0.9 and 1.2 m. Row 1 at 0.3 m is still taken as flat and row 2
    // at 0.6 m is the first that isn't. The whole range of 1.2 m makes the profile non-flat.
    EXPECT_EQ(j["altitudeSummary"].dump(),
              R"({"replayAltitudeMinM":500.0,"replayAltitudeMaxM":501.2,"replayAltitudeRangeM":1.2,)"
              R"("replayZMinM":0.0,"replayZMaxM":1.2,"replayZRangeM":1.2,"nonFlatAltitudeDetected":true,)"
              R"("firstNonFlatTimeS":0.2,"firstNonFlatZM":0.6})");

    // Without an altitude column the samples carry no altitudeRaw.
    f.inputs.altitude_column.reset();
    const json no_alt = _build_gps_diagnostics(f.source, f.replay, f.inputs);
    EXPECT_EQ(no_alt["altitudeColumn"], "");
    // The key is missing here, unlike a raw value that can't be read, which appears as null.
    EXPECT_FALSE(no_alt["samples"][0].contains("altitudeRaw"));
}

TEST(GpsDiagnostics, ManyRowsGiveTwelveSpreadSamplesAndTheFirstNonFlatRow) {
    // Two limits are kept apart: the first non-flat row needs only a small step, while the
    // non-flat verdict needs a range of 1 m. A step of 0.9 m passes the first and not the second.
    const struct {
        const char* name;
        double (*z_of)(std::size_t);
        std::vector<std::int64_t> extra;  // rows added to the 12 spread ones
        bool non_flat;                    // the z range reaches 1 m
    } cases[] = {
        {"climb from row 500", [](std::size_t i) { return i >= 500 ? 2.0 : 0.0; }, {500}, true},
        {"a step of 0.9 m is a first non-flat row, not a non-flat profile",
         [](std::size_t i) { return i >= 500 ? 0.9 : 0.0; }, {500}, false},
        {"climb from a spread row", [](std::size_t i) { return i >= 91 ? 2.0 : 0.0; }, {}, true},
        {"constant height", [](std::size_t) { return 3.0; }, {}, false},
    };
    for (const auto& c : cases) {
        Fixture f = gps_fixture(1000, c.z_of);
        const json j = _build_gps_diagnostics(f.source, f.replay, f.inputs);
        // Twelve rows spread evenly over 0 to 999 lie 999 / 11 = 90.8 apart and are rounded: 90.8
        // gives 91, 181.6 gives 182, 272.5 gives 272.
        std::vector<std::int64_t> expected{0, 91, 182, 272, 363, 454, 545, 636, 727, 817, 908, 999};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        // An extra row must appear in its place by row number and not at the end. Row 91 is
        // already one of the twelve, so its case expects no second entry.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sample_rows(j), expected) << c.name;
        EXPECT_EQ(j["altitudeSummary"]["nonFlatAltitudeDetected"], c.non_flat) << c.name;
    }

    Fixture flat = gps_fixture(1000, [](std::size_t) { return 3.0; });
    const json summary = _build_gps_diagnostics(flat.source, flat.replay, flat.inputs)["altitudeSummary"];
    EXPECT_EQ(summary["nonFlatAltitudeDetected"], false);
    // A flat profile has no first non-flat row, and the keys are left out instead of being set to
    // null.
    EXPECT_FALSE(summary.contains("firstNonFlatTimeS"));
    EXPECT_FALSE(summary.contains("firstNonFlatZM"));
}

TEST(GpsDiagnostics, OnlyRowsWithBothDecodedCoordinatesCount) {
    // Too few fixes for a GPS track: the record still describes the ones that exist.
    Fixture f = gps_fixture(30, [](std::size_t i) { return i == 4 ? 1.0 : 0.0; });
    f.inputs.use_gps = false;
    for (std::size_t i = 0; i < 30; ++i) {
        // Rows 2 and 8 to 29 lose their latitude and row 4 its longitude, which leaves 0, 1, 3, 5,
        // 6 and 7: six valid points. The largest latitude is that of row 7, 2910007 / 60000 =
        // 48.50011667.
        if (i == 2 || i >= 8) (*f.inputs.latitude_deg)[i] = NaN;
        if (i == 4) (*f.inputs.longitude_deg)[i] = NaN;
    }
    const json j = _build_gps_diagnostics(f.source, f.replay, f.inputs);
    EXPECT_EQ(j["available"], true);
    EXPECT_EQ(j["useGps"], false);
    EXPECT_EQ(j["validDecodedPoints"], 6);
    EXPECT_EQ(j["boundingBox"]["maxLatitudeDeg"], 48.50011667);
    // The first non-flat row (4) has no fix, so it is not added.
    EXPECT_EQ(j["altitudeSummary"]["firstNonFlatTimeS"], 0.4);
    EXPECT_EQ(sample_rows(j), (std::vector<std::int64_t>{0, 1, 3, 5, 6, 7}));

    // A missing decoded series leaves the counts and samples empty.
    f.inputs.longitude_deg.reset();
    const json partial = _build_gps_diagnostics(f.source, f.replay, f.inputs);
    EXPECT_EQ(partial["available"], true);
    EXPECT_EQ(partial["validDecodedPoints"], 0);
    EXPECT_EQ(partial["samples"], json::array());
    EXPECT_EQ(partial["altitudeSummary"], json::object());
}

}  // namespace
}  // namespace zorvik
