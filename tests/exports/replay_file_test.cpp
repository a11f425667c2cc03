/*
 * Builds small export tables with known numbers, turns them into replay payloads and compares
 * keys, values and written text with what those numbers must give. The tests start from
 * export_table and replay_meta_json and vary one aspect: missing columns, relative heights, a pass
 * below ground, older diagnostics. The payload builder takes the metadata by reference and writes
 * the origin altitude back into it, so a test that needs a known starting state makes its own copy
 * for each build. The last test runs the whole chain on a real log, from import through replay and
 * export table to the file, and is skipped where the sample is absent.
 */
#include "exports/replay_file.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "core/datetime.hpp"
#include "core/json_io.hpp"
#include "core/pynum.hpp"
#include "exports/player_export.hpp"
#include "importers/import_manager.hpp"
#include "replay/replay_builder.hpp"
#include "replay/replay_records.hpp"
#include "replay/replay_terrain.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ordered_json iterates in insertion order, so comparing this list checks the order of the keys as
// well as their names.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

// An export table: 200 s at 1 row per second, standing for 20 s, a take-off run, then flying east
// at 25 m at 90 km/h. Coordinates and altitude (z + 400) unless left out.
struct Flight {
    // A flag set to false leaves the column as make_replay_table created it. The tests then see
    // null coordinates, altitudes and link quality in the track, and a motor value of 0.0.
    bool coordinates = true;
    bool altitude = true;
    bool quality = false;
    bool motor = true;
};

// Row i is at i seconds, which lets the tests use row numbers and times interchangeably. Roll,
// pitch, yaw and the remaining link columns are not filled here.
Table export_table(const Flight& f = {}) {
    const std::size_t n = 200;
    Table table = make_replay_table(n).select(std::vector<std::string>(EXPORT_TABLE_COLUMNS.begin(),
                                                                         EXPORT_TABLE_COLUMNS.end()));
    // The track starts at x = 100 and y = -7 instead of zero, so a payload that forgot to subtract
    // the first position would show it in both axes.
    std::vector<double> t(n), x(n), y(n, -7.0), z(n), alt(n), lat(n), lon(n), speed(n), vario(n, 0.0), motor(n),
        rssi(n);
    double distance = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i);
        speed[i] = i < 20 ? 0.0 : (i < 30 ? 30.0 : 90.0);
        // With one row per second, km/h divided by 3.6 is also the metres flown since the previous
        // row: 30 km/h adds 8.33 m, 90 km/h adds 25 m.
        if (i > 0) distance += speed[i] / 3.6;
        x[i] = distance;
        // The height jumps from 0.3 m to 25 m at row 30, ten rows after the speed rises, so motion
        // and flight begin at different times.
        z[i] = i < 30 ? 0.3 : 25.0;
        // The constant offset of 400 m makes altitude minus height the same on every row, which
        // gives the tests one known origin altitude.
        alt[i] = z[i] + 400.0;
        lat[i] = 47.0 + 1e-5 * static_cast<double>(i);
        // Longitude follows the distance and starts at 8.001, while latitude follows the row
        // number. A mix-up of the two would show in the expected values.
        lon[i] = 8.0 + 1e-5 * distance;
        motor[i] = i < 20 ? 0.0 : 80.0;
        rssi[i] = 95.0;
    }
    table.set("time_s", Column::floats(t));
    table.set("x_m", Column::floats(x));
    table.set("y_m", Column::floats(y));
    table.set("z_m", Column::floats(z));
    if (f.altitude) table.set("altitude_m", Column::floats(alt));
    if (f.coordinates) {
        table.set("lat_deg", Column::floats(lat));
        table.set("lon_deg", Column::floats(lon));
    }
    table.set("speed_kmh", Column::floats(speed));
    table.set("vario_ms", Column::floats(vario));
    if (f.motor) table.set("motor_raw", Column::floats(motor));
    if (f.quality) table.set("rssi", Column::floats(rssi));
    return table;
}

// The origin altitude of 123 m matches no table here, so it can be told apart from one derived
// from the rows. The lift of 1.5 m from 12 s to 40 s likewise marks values that came from the
// metadata.
json replay_meta_json() {
    ReplayMeta meta;
    meta.source_key = "gps";
    meta.roll_source = "estimated_turn_rate";
    meta.pitch_source = "estimated_flight_path";
    meta.yaw_source = "track";
    meta.altitude_mode = "absolute";
    meta.unity_origin_altitude_m = 123.0;
    meta.terrain_precomputed_global_lift_applied = true;
    meta.terrain_precomputed_global_lift_m = 1.5;
    meta.terrain_precomputed_global_lift_start_time_s = 12.0;
    meta.terrain_precomputed_global_lift_end_time_s = 40.0;
    return meta.to_json();
}

// The path holds a non-ASCII letter and the time holds microseconds: the letter must survive in
// the payload, and the fraction must be dropped from the timestamp.
ReplayFileContext context() {
    ReplayFileContext c;
    c.current_file = "C:/logs/flight ü.bin";
    c.language_code = "en";
    c.exported_at = to_micros({{2024, 5, 1}, 14, 3, 9, 123456});
    return c;
}

// The full key list of the meta object in output order. A key that is added, removed or moved in
// the builder must be changed here too, because the comparison is exact.
const std::vector<std::string> META_KEYS = {
    "app", "sourceFile", "exportedAt", "languageCode", "sourceKey", "motorUnit", "rollSource", "pitchSource",
    "yawSource", "pointCount", "originLongitudeDeg", "originLatitudeDeg", "originAltitudeM", "altitudeMode",
    "suggestedStartTimeS", "suggestedMotionStartTimeS", "suggestedAirborneStartTimeS", "suggestedStartKind",
    "baseModelSize", "rssiColumn", "rssi2Column", "tqlColumn", "tql2Column", "terrainPrecomputedResolved",
    "terrainPrecomputedSource", "terrainPrecomputedGroundAltitudeM", "terrainPrecomputedSampleCount",
    "terrainPrecomputedCandidateCount", "terrainPrecomputedMedianClearanceM", "terrainPrecomputedGroundOffsetM",
    "terrainPrecomputedTargetClearanceM", "terrainPrecomputedSearchWindowS", "terrainPrecomputedOriginApplied",
    "terrainPrecomputedLookupNote", "terrainPrecomputedRefined", "terrainPrecomputedRefinementM",
    "terrainPrecomputedGroundPostMedianZM", "terrainPrecomputedFastNegativeCount",
    "terrainPrecomputedFastNegativeMinZM", "terrainPrecomputedDynamicRefined",
    "terrainPrecomputedDynamicAnchorCount", "terrainPrecomputedDynamicBiasRangeM",
    "terrainPrecomputedDynamicMaxAbsBiasM", "terrainPrecomputedResidualRefined",
    "terrainPrecomputedResidualAnchorCount", "terrainPrecomputedResidualMaxCorrectionM",
    "terrainPrecomputedResidualMedianCorrectionM", "terrainPrecomputedGlobalLiftApplied",
    "terrainPrecomputedGlobalLiftM", "terrainPrecomputedGlobalLiftStartTimeS", "terrainPrecomputedGlobalLiftEndTimeS",
    "gpsDiagnostics",
};

// Each track point carries all of these keys in this order. A missing value is written as null or
// 0.0, and its key stays.
const std::vector<std::string> POINT_KEYS = {
    "timeS", "xM", "yM", "zM", "longitudeDeg", "latitudeDeg", "altitudeM", "rollDeg", "pitchDeg",
    "yawDeg", "speedKmh", "varioMs", "motorRaw", "rssi", "rssi2", "tql", "tql2",
};

TEST(ReplayFile, KeysOriginAndTrack) {
    const Table table = export_table();
    const Table before = table;
    json meta_in = replay_meta_json();
    const json payload = _build_unity_export_payload(table, meta_in, context());
    EXPECT_TRUE(table == before);

    EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"meta", "track"}));
    const json& meta = payload["meta"];
    EXPECT_EQ(keys_of(meta), META_KEYS);
    const json& track = payload["track"];
    // ASSERT stops the test here on a wrong size, since the checks below index fixed rows of the
    // track.
    ASSERT_EQ(track.size(), 200u);
    for (const json& p : track) ASSERT_EQ(keys_of(p), POINT_KEYS);

    EXPECT_EQ(meta["app"], "PowerBox Zorvik");
    EXPECT_EQ(meta["sourceFile"], "C:/logs/flight ü.bin");
    EXPECT_EQ(meta["exportedAt"], "2024-05-01T14:03:09");
    EXPECT_EQ(meta["languageCode"], "en");
    EXPECT_EQ(meta["sourceKey"], "gps");
    EXPECT_EQ(meta["yawSource"], "track");
    EXPECT_EQ(meta["altitudeMode"], "absolute");
    EXPECT_EQ(meta["pointCount"], 200);
    EXPECT_TRUE(meta["pointCount"].is_number_integer());
    // The same expression as in export_table for row 0, where the distance is 100 m, so the
    // comparison can be exact.
    EXPECT_EQ(meta["originLongitudeDeg"], 8.0 + 1e-5 * 100.0);
    EXPECT_EQ(meta["originLatitudeDeg"], 47.0);
    // altitude - z of the first row; written back into the replay metadata.
    EXPECT_EQ(meta["originAltitudeM"], 400.0);
    // 400 replaces the 123 m that replay_meta_json put there: the altitude of the first row takes
    // precedence over the stored origin.
    EXPECT_EQ(meta_in["unity_origin_altitude_m"], 400.0);
    EXPECT_EQ(meta["suggestedStartKind"], "airborne");
    EXPECT_TRUE(meta["terrainPrecomputedSampleCount"].is_number_integer());

    // The first point sits at the origin; z is not shifted by it.
    EXPECT_EQ(track[0]["xM"], 0.0);
    EXPECT_EQ(track[0]["yM"], 0.0);
    EXPECT_EQ(track[0]["zM"], 0.3);
    // Altitude stays above sea level: 400 m of origin plus 0.3 m of height. Only the horizontal
    // position is made relative to the first row.
    EXPECT_EQ(track[0]["altitudeM"], 400.3);
    EXPECT_EQ(track[100]["zM"], 25.0);
    EXPECT_EQ(track[100]["timeS"], 100.0);
    // By row 100 the model has flown ten rows of 8.33 m and 71 rows of 25 m, so this is about
    // 1858.3333 after the start of 100 m is taken off.
    EXPECT_EQ(track[100]["xM"], py_round(table.column("x_m").f64()[100] - 100.0, 4));
    // Rounding: 8 decimals for degrees, 3 for the rest of the motion values.
    EXPECT_EQ(track[1]["longitudeDeg"], 8.001);
    EXPECT_EQ(track[3]["latitudeDeg"], 47.00003);
    // No link-quality columns: null values and empty column names.
    for (const char* key : {"rssi", "rssi2", "tql", "tql2"}) EXPECT_TRUE(track[50][key].is_null()) << key;
    for (const char* key : {"rssiColumn", "rssi2Column", "tqlColumn", "tql2Column"}) EXPECT_EQ(meta[key], "") << key;
    // Missing roll and yaw become 0.0.
    EXPECT_EQ(track[50]["rollDeg"], 0.0);
    EXPECT_EQ(track[50]["yawDeg"], 0.0);
}

TEST(ReplayFile, RelativeHeightsTakeTheFieldsAltitudeWhereTheLogHasOne) {
    // A barometric profile from its own zero (z + 4.2) and a GPS height that gave the replay's
    // origin altitude of 438 m: the player gets heights above sea level with the baro's shape.
    Table table = export_table();
    // Row 0 now has a height of 0.3 m and an altitude of 4.5 m, so the offset found in the table
    // itself is 4.2 m.
    std::vector<double> baro = table.column("z_m").to_doubles();
    for (double& v : baro) v += 4.2;
    table.set("altitude_m", Column::floats(baro));
    // A shift is expected only in the first case, in relative mode with an origin column other
    // than the profile column: all altitudes rise by 438 - 4.2 = 433.8 m. The other three cases
    // keep the table's own 4.2 m although the metadata says 438 m.
    const struct {
        const char* what;
        const char* mode;
        json alt_col, origin_col;
        double origin;  // expected origin altitude
    } cases[] = {
        {"baro profile, GPS origin", "relative", "LinkVario | Hoehe (m)", "LinkVario | GPS-Hoehe (m)", 438.0},
        {"relative, no absolute altitude", "relative", "Alt(m)", nullptr, 4.2},
        {"the origin column is the profile", "relative", "Alt(m)", "Alt(m)", 4.2},
        {"absolute profile", "absolute", "GPS-Hoehe (m)", "GPS-Hoehe (m)", 4.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, because the build below overwrites the origin altitude and
        // would carry it into the next case.
        json meta_in = replay_meta_json();
        meta_in["altitude_mode"] = c.mode;
        meta_in["alt_col"] = c.alt_col;
        meta_in["origin_alt_col"] = c.origin_col;
        meta_in["unity_origin_altitude_m"] = 438.0;
        const json payload = _build_unity_export_payload(table, meta_in, {});
        const json& meta = payload["meta"];
        const json& track = payload["track"];
        EXPECT_NEAR(meta["originAltitudeM"].get<double>(), c.origin, 1e-9);
        EXPECT_NEAR(meta_in["unity_origin_altitude_m"].get<double>(), c.origin, 1e-9);
        EXPECT_NEAR(track[0]["altitudeM"].get<double>(), c.origin + 0.3, 1e-9);
        // In the first case the logged 29.2 m becomes 463 m. The climb of 24.7 m between rows 0
        // and 100 is the same as in the log.
        EXPECT_NEAR(track[100]["altitudeM"].get<double>(), c.origin + 25.0, 1e-9);
        EXPECT_EQ(track[0]["zM"], 0.3);  // the height above the ground stays as it was
        EXPECT_EQ(track[100]["zM"], 25.0);
        // The diagnostics must report the shifted altitudes that the track holds, not those of the
        // input table.
        EXPECT_NEAR(meta["gpsDiagnostics"]["altitudeSummary"]["replayAltitudeMinM"].get<double>(), c.origin + 0.3,
                    1e-9);
        // Built again from the metadata it wrote back: the same file.
        EXPECT_EQ(_build_unity_export_payload(table, meta_in, {})["track"], track);
    }
}

TEST(ReplayFile, MissingSourcesGiveDefaults) {
    // No altitude, no coordinates, no motor, reckoned track, bare metadata.
    Flight f;
    f.altitude = false;
    f.coordinates = false;
    f.motor = false;
    f.quality = true;
    // Only two keys are set, so most of the values checked below are the builder's defaults.
    json meta_in = json::object();
    meta_in["source_key"] = "integrated";
    meta_in["rssi_col"] = "Rx RSSI";
    const json payload = _build_unity_export_payload(export_table(f), meta_in, {});
    const json& meta = payload["meta"];
    EXPECT_EQ(meta["sourceKey"], "integrated");
    EXPECT_EQ(meta["originLongitudeDeg"], 0.0);
    EXPECT_EQ(meta["originLatitudeDeg"], 0.0);
    EXPECT_EQ(meta["originAltitudeM"], 0.0);
    // The empty context names no language, file or export time. The language falls back to German
    // and the file name to an empty string.
    EXPECT_EQ(meta["languageCode"], "de");
    EXPECT_EQ(meta["sourceFile"], "");
    EXPECT_EQ(meta["altitudeMode"], "unknown");
    EXPECT_EQ(meta["motorUnit"], "");
    EXPECT_EQ(meta["baseModelSize"], 20.0);
    EXPECT_EQ(meta["rssiColumn"], "Rx RSSI");
    EXPECT_EQ(meta["terrainPrecomputedTargetClearanceM"], 0.2);
    EXPECT_EQ(meta["terrainPrecomputedSearchWindowS"], 120.0);
    EXPECT_EQ(meta["terrainPrecomputedResolved"], false);
    EXPECT_EQ(meta["terrainPrecomputedDynamicAnchorCount"], 0);
    EXPECT_TRUE(meta["terrainPrecomputedGroundAltitudeM"].is_null());
    EXPECT_TRUE(meta["terrainPrecomputedResidualMaxCorrectionM"].is_null());
    // A timestamp is written even without a given export time. Its value depends on the clock, so
    // only the length of the form 2024-05-01T14:03:09 is checked.
    EXPECT_EQ(meta["exportedAt"].get<std::string>().size(), 19u);
    for (const json& p : payload["track"]) {
        ASSERT_TRUE(p["altitudeM"].is_null());
        ASSERT_TRUE(p["latitudeDeg"].is_null());
        ASSERT_TRUE(p["longitudeDeg"].is_null());
        // A missing motor value becomes 0.0, whereas missing altitude and coordinates stay null.
        ASSERT_EQ(p["motorRaw"], 0.0);
        ASSERT_EQ(p["rssi"], 95.0);
    }
    EXPECT_EQ(payload["track"][0]["zM"], 0.3);

    // Without altitude the origin comes from the metadata when it has one.
    meta_in["unity_origin_altitude_m"] = 512.5;
    EXPECT_EQ(_build_unity_export_payload(export_table(f), meta_in, {})["meta"]["originAltitudeM"], 512.5);

    // A missing height takes the altitude against the origin, else 0.
    Table gaps = export_table();
    std::vector<double> z = gaps.column("z_m").to_doubles();
    std::vector<double> alt = gaps.column("altitude_m").to_doubles();
    // Row 50 loses only its height and keeps its altitude of 425 m; row 60 loses both.
    z[50] = NaN;
    z[60] = NaN;
    alt[60] = NaN;
    gaps.set("z_m", Column::floats(z));
    gaps.set("altitude_m", Column::floats(alt));
    json plain = replay_meta_json();
    const json track = _build_unity_export_payload(gaps, plain, {})["track"];
    // 425 m minus the origin of 400 m gives 25 m. The origin comes from the first row, not from
    // the 123 m in the metadata.
    EXPECT_EQ(track[50]["zM"], 25.0);
    EXPECT_EQ(track[60]["zM"], 0.0);
}

TEST(ReplayFile, GlobalLiftKeysFollowTheExportStage) {
    // Clean flight: the export stage does nothing, so the keys show the replay metadata.
    json meta_in = replay_meta_json();
    const json clean = _build_unity_export_payload(export_table(), meta_in, {})["meta"];
    EXPECT_EQ(clean["terrainPrecomputedGlobalLiftApplied"], true);
    EXPECT_EQ(clean["terrainPrecomputedGlobalLiftM"], 1.5);
    EXPECT_EQ(clean["terrainPrecomputedGlobalLiftStartTimeS"], 12.0);
    EXPECT_EQ(clean["terrainPrecomputedGlobalLiftEndTimeS"], 40.0);
    const json& ground = clean["gpsDiagnostics"]["groundQualitySummary"];
    EXPECT_EQ(ground["exportStageGlobalLiftApplied"], false);
    EXPECT_EQ(ground["finalHardClampApplied"], false);

    // A fast pass 5 m below the ground: the export stage lifts it.
    Table deep = export_table();
    // Rows 80 to 99 fly at 90 km/h. Height and altitude are lowered together, to -5 m and 395 m,
    // so the offset of 400 m still holds there.
    std::vector<double> z = deep.column("z_m").to_doubles();
    std::vector<double> alt = deep.column("altitude_m").to_doubles();
    for (std::size_t i = 80; i < 100; ++i) {
        z[i] = -5.0;
        alt[i] = 395.0;
    }
    deep.set("z_m", Column::floats(z));
    deep.set("altitude_m", Column::floats(alt));
    // Run directly to get the expected numbers. The payload has to report the same lift and times,
    // so the test does not fix the size of the lift itself.
    const ExportStageResult stage = _apply_export_stage_global_lift_fallback(deep, 0.2);
    ASSERT_TRUE(stage.summary.applied);
    json plain = replay_meta_json();
    const json payload = _build_unity_export_payload(deep, plain, {});
    const json& meta = payload["meta"];
    EXPECT_EQ(meta["terrainPrecomputedGlobalLiftApplied"], true);
    // The applied flag is true in the metadata as well, so it is the amount and the two times that
    // show the export stage has replaced the stored 1.5 m, 12 s and 40 s.
    EXPECT_EQ(meta["terrainPrecomputedGlobalLiftM"], stage.summary.liftM);
    EXPECT_EQ(meta["terrainPrecomputedGlobalLiftStartTimeS"], *stage.summary.startTimeS);
    EXPECT_EQ(meta["terrainPrecomputedGlobalLiftEndTimeS"], *stage.summary.endTimeS);
    // Counted after the lift, so none of the 20 low rows remain; the ground summary below keeps
    // the count from before it.
    EXPECT_EQ(meta["terrainPrecomputedFastNegativeCount"], 0);
    EXPECT_GE(payload["track"][90]["zM"].get<double>(), 0.0);
    const json& g = meta["gpsDiagnostics"]["groundQualitySummary"];
    EXPECT_EQ(g["exportStageGlobalLiftApplied"], true);
    EXPECT_EQ(g["exportStageFastNegativeCountBefore"], 20);
    EXPECT_EQ(g["exportStageGlobalLiftM"], stage.summary.liftM);
    // The clamp keys close the summary, so new keys have to go in front of them.
    EXPECT_EQ(keys_of(g).back(), "finalHardClampFloorZM");
    EXPECT_EQ(deep.column("z_m").f64()[90], -5.0);  // the caller's table is untouched
}

TEST(ReplayFile, DiagnosticsAreRefreshedOnACopy) {
    json base = json::object();
    base["available"] = true;
    base["mode"] = "decimal";
    base["samples"] = json::array();
    // Each summary mixes an entry that only the base has with an outdated one. The altitude and
    // ground summaries are merged: own entries stay, computed ones replace the old. The start
    // summary is replaced as a whole, so \"old\" disappears.
    base["altitudeSummary"] = {{"sourceNote", "kept"}, {"replayZMinM", -99.0}};
    base["startSummary"] = {{"old", 1}};
    base["groundQualitySummary"] = {{"extra", "kept"}, {"groundCandidateCount", 999}};
    json meta_in = replay_meta_json();
    meta_in["gps_diagnostics"] = base;
    meta_in["terrain_precomputed_dynamic_anchor_count"] = 4;
    meta_in["terrain_precomputed_dynamic_bias_range_m"] = 0.75;
    // Copied before the build, because the builder may write to meta_in; the diagnostics inside it
    // must come out unchanged.
    const json meta_before = meta_in;

    // A 4,000-row export table without base samples: 12 samples spread over it.
    const Table big = _prepare_unity_export_dataframe(export_table());
    // The expected sample rows below hold only for this row count.
    ASSERT_EQ(big.num_rows(), 4000u);
    const json payload = _build_unity_export_payload(big, meta_in, {});
    const json& d = payload["meta"]["gpsDiagnostics"];
    EXPECT_EQ(meta_in["gps_diagnostics"], meta_before["gps_diagnostics"]);
    EXPECT_EQ(d["available"], true);
    EXPECT_EQ(d["mode"], "decimal");
    std::vector<std::int64_t> rows;
    for (const json& s : d["samples"]) rows.push_back(s["rowIndex"].get<std::int64_t>());
    // Sample k sits at row k * 3999 / 11, rounded down: k = 1 gives 363.5 and so 363, k = 11 gives
    // the last row, 3999.
    EXPECT_EQ(rows, (std::vector<std::int64_t>{0, 363, 727, 1090, 1454, 1817, 2181, 2544, 2908, 3271, 3635, 3999}));
    const json& last = d["samples"].back();
    EXPECT_EQ(keys_of(last), (std::vector<std::string>{"rowIndex", "timeS", "xM", "yM", "zM", "altitudeReplayM",
                                                         "longitudeDeg", "latitudeDeg", "speedKmh", "varioMs"}));
    EXPECT_EQ(last["timeS"], 199.0);
    // The last row of the source table: 47 + 199 * 1e-5.
    EXPECT_EQ(last["latitudeDeg"], 47.00199);

    const json& alt = d["altitudeSummary"];
    EXPECT_EQ(alt["sourceNote"], "kept");
    EXPECT_EQ(keys_of(alt).front(), "sourceNote");
    EXPECT_EQ(alt["nonFlatAltitudeDetected"], true);
    // Computed again from the table, in place of the -99 in the base.
    EXPECT_GT(alt["replayZMinM"].get<double>(), 0.0);
    EXPECT_GT(alt["firstNonFlatTimeS"].get<double>(), 20.0);
    EXPECT_EQ(keys_of(d["startSummary"]), (std::vector<std::string>{"motionStartTimeS", "motionLeadInStartTimeS",
                                                                      "airborneStartTimeS", "recommendedStartTimeS",
                                                                      "recommendedStartKind"}));
    const json& g = d["groundQualitySummary"];
    EXPECT_EQ(g["extra"], "kept");
    EXPECT_NE(g["groundCandidateCount"], 999);
    // The dynamic values come from the metadata keys set above, not from the base diagnostics.
    EXPECT_EQ(g["dynamicAnchorCount"], 4);
    EXPECT_EQ(g["dynamicBiasRangeM"], 0.75);
    EXPECT_EQ(g["dynamicMaxAbsBiasM"], 0.0);
    EXPECT_EQ(g["dynamicRefined"], false);
}

TEST(ReplayFile, BaseSamplesMoveToTheNearestRow) {
    const Table table = export_table();
    // Taken from the climbing flight and passed again with the flat and the empty table further
    // down.
    const StartQuality start = _analyze_replay_start_and_quality(table);
    json base = json::object();
    base["samples"] = json::array();
    // Three samples: a time halfway between two rows, a time that is not a number, and a time past
    // the end of the 199 s table.
    base["samples"].push_back({{"rowIndex", 7}, {"timeS", 10.5}, {"latitudeRaw", 4700000}, {"zM", 1.0}});
    base["samples"].push_back({{"rowIndex", 8}, {"timeS", "n/a"}});
    base["samples"].push_back({{"timeS", 250.0}, {"altitudeRaw", 812}});
    const json out = _refresh_export_gps_diagnostics(base, table, start, nullptr, json::object());
    // The sample with the text \"n/a\" is dropped, and the order of the others is kept.
    ASSERT_EQ(out["samples"].size(), 2u);
    const json& first = out["samples"][0];
    EXPECT_EQ(first["rowIndex"], 10);  // 10.5 lies as near 10 as 11: the first wins
    EXPECT_EQ(first["timeS"], 10.0);
    // Raw log values have no counterpart in the table and are carried over, while the height of
    // 1.0 m in the base gives way to the 0.3 m of row 10.
    EXPECT_EQ(first["latitudeRaw"], 4700000);
    EXPECT_EQ(first["zM"], 0.3);
    EXPECT_EQ(first["latitudeDeg"], 47.0001);
    // 250 s lies beyond the table, so the nearest row is the last one.
    EXPECT_EQ(out["samples"][1]["rowIndex"], 199);
    EXPECT_EQ(out["samples"][1]["altitudeRaw"], 812);
    EXPECT_EQ(base["samples"][0]["rowIndex"], 7);
    // Without an export-stage summary its keys take their defaults.
    EXPECT_EQ(out["groundQualitySummary"]["exportStageGlobalLiftApplied"], false);
    EXPECT_EQ(out["groundQualitySummary"]["exportStageFastNegativeCountBefore"], 0);
    EXPECT_TRUE(out["groundQualitySummary"]["exportStageGlobalLiftM"].is_null());

    // Only unreadable times: the base samples stay. A flat height: no non-flat row.
    json unreadable = json::object();
    // The inner json{...} is needed: without it the pairs would become two-element arrays instead
    // of one object.
    unreadable["samples"] = json::array({json{{"timeS", nullptr}, {"tag", 1}}});
    Table flat = table;
    flat.set("z_m", Column::floats(std::vector<double>(table.num_rows(), 2.0)));
    const json kept = _refresh_export_gps_diagnostics(unreadable, flat, start, nullptr, json::object());
    EXPECT_EQ(kept["samples"], unreadable["samples"]);
    // Null although the start analysis came from a climbing flight: the search for a non-flat row
    // uses the heights of the table passed in.
    EXPECT_TRUE(kept["altitudeSummary"]["firstNonFlatTimeS"].is_null());
    EXPECT_TRUE(kept["altitudeSummary"]["firstNonFlatZM"].is_null());
    EXPECT_EQ(kept["altitudeSummary"]["nonFlatAltitudeDetected"], false);

    // An empty table returns the copy as it is.
    EXPECT_EQ(_refresh_export_gps_diagnostics(base, Table(), start, nullptr, json::object()), base);
}

TEST(ReplayFile, FileTextAndAtomicWrite) {
    testing::TempDir dir;
    const std::filesystem::path target = dir / std::string(REPLAY_FILE_NAME);
    json payload = json::object();
    // A non-ASCII letter, an integer and a NaN in one object. JSON has no NaN, so it must come out
    // as null.
    payload["meta"] = {{"sourceFile", "Flug ä.bin"}, {"pointCount", 2}, {"gap", NaN}};
    payload["track"] = json::array({json{{"timeS", 0.0}}});
    write_replay_file(target, payload);
    const std::string text = read_file_bytes(target);
    // The exact text: two spaces of indent, keys in insertion order, UTF-8 letters not escaped,
    // 0.0 keeping its decimal, and no newline at the end.
    EXPECT_EQ(text, "{\n  \"meta\": {\n    \"sourceFile\": \"Flug ä.bin\",\n    \"pointCount\": 2,\n"
                    "    \"gap\": null\n  },\n  \"track\": [\n    {\n      \"timeS\": 0.0\n    }\n  ]\n}");

    // A failing write leaves the earlier file as it was.
    std::filesystem::create_directory(dir / "busy");
    testing::write_file(dir / "busy" / "inner", "x");
    // The target is a directory with a file in it, which a file cannot replace. The next call
    // fails because its parent directory does not exist.
    EXPECT_THROW(write_replay_file(dir / "busy", payload), std::filesystem::filesystem_error);
    EXPECT_THROW(write_replay_file(dir / "missing" / std::string(REPLAY_FILE_NAME), payload),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(read_file_bytes(target), text);
    std::size_t entries = 0;
    // The iterator does not descend, so \"inner\" is not counted.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // the file and "busy": no temporary file left
}

TEST(ReplayFile, RealHottSample) {
    const std::filesystem::path file = testing::sample("hott/Testfile_abc.bin");
    if (file.empty()) GTEST_SKIP() << testing::samples_absent();
    const DataFileLoader loader;
    const ImportResult result = loader.load_file_result(file.string());
    OfflineTerrainProvider offline;
    // The inputs hold plain pointers, so result and offline must live until the build has
    // returned.
    ReplayBuildInputs inputs;
    inputs.df = &result.dataframe;
    inputs.file_meta = &result.meta;
    inputs.terrain = &offline;
    const ReplayBuild build = _build_replay_dataset(inputs);
    // Stops here on a failed build, before its results are dereferenced and the metadata is taken
    // out with std::get, which throws if another type is held.
    ASSERT_TRUE(build.ok());
    ASSERT_TRUE(build.replay_unity_source_df);
    const Table export_df = _prepare_unity_export_dataframe(&*build.replay_df, &*build.replay_unity_source_df);
    ASSERT_GE(export_df.num_rows(), EXPORT_MIN_ROWS);
    ASSERT_LE(export_df.num_rows(), EXPORT_MAX_ROWS);
    json meta = std::get<ReplayMeta>(build.meta).to_json();
    const json payload = _build_unity_export_payload(export_df, meta, {});
    EXPECT_EQ(payload["meta"]["pointCount"], export_df.num_rows());
    EXPECT_EQ(payload["track"][0]["xM"], 0.0);
    testing::TempDir dir;
    write_replay_file(dir / "flight_replay.json", payload);
    // Reading the file back shows that the text parses and that key order and point count survive
    // the round trip.
    const auto back = parse_json(read_file_bytes(dir / "flight_replay.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(keys_of((*back)["meta"]), META_KEYS);
    EXPECT_EQ((*back)["track"].size(), export_df.num_rows());
}

}  // namespace
}  // namespace zorvik
