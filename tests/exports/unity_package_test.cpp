/*
 * Runs the Unity exporter against temporary folders and checks what lands on disk, from folder
 * names and JSON key order to the C# script texts. Most tests feed the same synthetic flight and
 * fixed export time through write_unity_test_package, then read the written files back and compare
 * them with shared lists of expected names. The text tests search the embedded scripts for classes
 * and fields, and tie those fields to the keys of the export payload. The runtime tests go
 * further: they compile the exported scripts with mcs against a small engine library and run them
 * under mono. Tests that need a tool or a sample log skip themselves when it is absent.
 */
#include "exports/unity_package.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "exports/maneuvers.hpp"
#include "exports/player_export.hpp"
#include "exports/replay_file.hpp"
#include "importers/import_manager.hpp"
#include "replay/replay_builder.hpp"
#include "replay/replay_records.hpp"
#include "replay/replay_terrain.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Gives six decimals, the form in which the HUD line is searched below: 47.0 becomes "47.000000".
std::string fmt_fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// The keys come out in file order because ordered_json keeps insertion order. Comparing the
// returned vectors therefore checks the order of keys as well as their presence.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    return keys;
}

json read_json(const fs::path& p) {
    // A parse failure is recorded with EXPECT rather than ASSERT, since ASSERT macros need a
    // function returning void. The caller then gets a null json, whose key list is empty.
    const auto parsed = parse_json(testing::read_file(p));
    EXPECT_TRUE(parsed.has_value()) << p;
    return parsed.value_or(json());
}

std::set<std::string> names_in(const fs::path& folder) {
    // Lists one level only, folders included. The set makes the result independent of directory
    // order, and a comparison for equality also catches leftover files that nobody expected.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A replay table of 120 s at 2 rows per second: a climb to 30 m and a circle.
Table replay_table() {
    // 240 rows at half-second steps run from 0 to 119.5 s. One full turn would take 2 * pi * 20,
    // about 125.7 s, so the path stops just short of closing its circle.
    const std::size_t n = 240;
    Table table = make_replay_table(n);
    std::vector<double> t(n), x(n), y(n), z(n), alt(n), lat(n), lon(n), motor(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 0.5 * static_cast<double>(i);
        t[i] = s;
        x[i] = 80.0 * std::sin(s / 20.0);
        y[i] = 80.0 * (1.0 - std::cos(s / 20.0));
        // Climbs at 1 m/s and stays level from 30 s on, so row 20 (10 s) is at 10 m and row 100
        // (50 s) at 30 m. The altitude column is the same curve lifted by 400 m.
        z[i] = std::min(30.0, s);
        alt[i] = 400.0 + z[i];
        // Turns metres into degrees with about 111000 m per degree of latitude. A degree of
        // longitude is shorter by the cosine of the latitude, near 76000 m at 47 degrees, which
        // keeps the circle round on the ground.
        lat[i] = 47.0 + y[i] / 111000.0;
        lon[i] = 8.0 + x[i] / 76000.0;
        // The motor value drops to zero at 60 s, so rows 0 to 119 have power and rows 120 to 239
        // have none.
        motor[i] = s < 60.0 ? 70.0 : 0.0;
    }
    table.set("time_s", Column::floats(t));
    table.set("x_m", Column::floats(x));
    table.set("y_m", Column::floats(y));
    table.set("z_m", Column::floats(z));
    table.set("altitude_m", Column::floats(alt));
    table.set("lat_deg", Column::floats(lat));
    table.set("lon_deg", Column::floats(lon));
    table.set("motor_raw", Column::floats(motor));
    return table;
}

json replay_meta_json() {
    ReplayMeta meta;
    meta.source_key = "gps";
    meta.altitude_mode = "absolute";
    meta.terrain_precomputed_source = "cache";
    // The base diagnostics record has three keys in a deliberate order. "sourceFile" holds "old"
    // so that a test can see the exporter replace the value while the key stays in second place.
    meta.gps_diagnostics = json{{"latColumn", "GPS | Lat"}, {"sourceFile", "old"}, {"samples", json::array()}};
    return meta.to_json();
}

UnityPackageContext context(int second = 9) {
    UnityPackageContext c;
    c.current_file = "C:/logs/flight.log";
    c.language_code = "en";
    // Only the seconds vary between calls, which lets two exports be told apart by their time
    // stamp: 9 is written as "2024-05-01T14:03:09" and 42 as "2024-05-01T14:03:42".
    c.exported_at = to_micros({{2024, 5, 1}, 14, 3, second, 0});
    return c;
}

// The order of this list matters, because tests compare it as a vector with the keys of the
// written record. A key added to the exporter has to be entered here at the same position.
const std::vector<std::string> ADDED_DIAGNOSTIC_KEYS = {
    "sourceFile", "exportedAt", "originLatitudeDeg", "originLongitudeDeg", "originAltitudeM", "altitudeMode",
    "trackPointCount", "terrainPrecomputedResolved", "terrainPrecomputedSource", "terrainPrecomputedGroundAltitudeM",
    "terrainPrecomputedSampleCount", "terrainPrecomputedCandidateCount", "terrainPrecomputedMedianClearanceM",
    "terrainPrecomputedGroundOffsetM", "terrainPrecomputedTargetClearanceM", "terrainPrecomputedSearchWindowS",
    "terrainPrecomputedOriginApplied", "terrainPrecomputedLookupNote", "terrainPrecomputedRefined",
    "terrainPrecomputedRefinementM", "terrainPrecomputedGroundPostMedianZM", "terrainPrecomputedFastNegativeCount",
    "terrainPrecomputedFastNegativeMinZM", "terrainPrecomputedDynamicRefined", "terrainPrecomputedDynamicAnchorCount",
    "terrainPrecomputedDynamicBiasRangeM", "terrainPrecomputedDynamicMaxAbsBiasM", "terrainPrecomputedResidualRefined",
    "terrainPrecomputedResidualAnchorCount", "terrainPrecomputedResidualMaxCorrectionM",
    "terrainPrecomputedResidualMedianCorrectionM", "suggestedMotionStartTimeS", "suggestedAirborneStartTimeS",
    "suggestedStartKind", "recommendation",
};

// Compared for equality with a whole folder listing, so a new output file or a leftover temporary
// one fails the tests until it is listed here.
const std::set<std::string> PACKAGE_FILES = {"flight_replay.json", "flight_replay_maneuvers.json",
                                             "flight_replay_gps_diagnostics.json", "Assets"};
// Serves twice: as the expected content of the Scripts folder and, through script_sources, as the
// list of files handed to the C# compiler.
const std::set<std::string> SCRIPT_FILES = {"CsvZorvikReplayData.cs", "CsvZorvikReplayPlayer.cs",
                                            "CsvZorvikFollowCamera.cs", "CsvZorvikReplayHud.cs",
                                            "CsvZorvikModelLibrary.cs"};

TEST(UnityPackage, FolderNameFromCurrentFile) {
    // The cases pin down the naming rule: both slash styles separate folders, only the last suffix
    // is cut (archive.tar.gz gives archive.tar), a leading dot does not start a suffix, and a
    // trailing slash is ignored. A missing or empty name falls back to "flight_replay".
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"flight.log", "flight_unity_test"},
        {"C:\\logs\\flight.log", "flight_unity_test"},
        {"/data/archive.tar.gz", "archive.tar_unity_test"},
        {"/data/Flug ü", "Flug ü_unity_test"},
        {".hidden", ".hidden_unity_test"},
        {std::nullopt, "flight_replay_unity_test"},
        {"", "flight_replay_unity_test"},
        {"/data/", "data_unity_test"},
    };
    for (const auto& [file, expected] : cases) EXPECT_EQ(unity_package_folder_name(file), expected) << file.value_or("-");
}

TEST(UnityPackage, WritesEveryFileAndOverwritesOnSecondExport) {
    testing::TempDir dir;
    const Table replay = replay_table();
    json meta = replay_meta_json();
    // Removed up front so that finding the key after the export proves the exporter wrote it into
    // the caller's meta. The second export below then runs with that filled meta.
    meta.erase("unity_origin_altitude_m");

    // The null third argument means there is no full-rate source table, so the replay table itself
    // is exported.
    const UnityPackageOutcome first = write_unity_test_package(dir.path(), &replay, nullptr, meta, context(9));
    ASSERT_EQ(first.status, UnityPackageStatus::exported) << first.error;
    const fs::path package = dir.path() / "flight_unity_test";
    EXPECT_EQ(first.package_dir, package);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"flight_unity_test"});
    EXPECT_EQ(names_in(package), PACKAGE_FILES);
    EXPECT_EQ(names_in(package / "Assets"), std::set<std::string>{"Scripts"});
    EXPECT_EQ(names_in(package / "Assets" / "Scripts"), SCRIPT_FILES);
    EXPECT_TRUE(meta.contains("unity_origin_altitude_m"));

    const json payload = read_json(package / "flight_replay.json");
    EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"meta", "track"}));
    // The 240 input rows come out as 4000 track points, so the exporter resamples the track
    // instead of copying the rows.
    EXPECT_EQ(payload["track"].size(), 4000u);
    EXPECT_EQ(payload["meta"]["sourceFile"], "C:/logs/flight.log");
    EXPECT_EQ(payload["meta"]["languageCode"], "en");
    EXPECT_EQ(payload["meta"]["exportedAt"], "2024-05-01T14:03:09");

    const json maneuvers = read_json(package / "flight_replay_maneuvers.json");
    EXPECT_EQ(keys_of(maneuvers), (std::vector<std::string>{"meta", "maneuvers"}));
    EXPECT_EQ(maneuvers["meta"]["sidecarType"], "csv_zorvik_replay_maneuvers");
    EXPECT_EQ(maneuvers["meta"]["exportedAt"], "2024-05-01T14:03:09");
    EXPECT_EQ(maneuvers["meta"]["languageCode"], "en");

    // The diagnostics file starts with the replay file's diagnostics record, in its order.
    const json diagnostics = read_json(package / "flight_replay_gps_diagnostics.json");
    // Builds the expected order from the file itself: first the keys of the base record, then the
    // added ones. "sourceFile" is left out of the second part because the base record already has
    // it, and assigning to an existing key does not move it.
    std::vector<std::string> expected_keys = keys_of(payload["meta"]["gpsDiagnostics"]);
    ASSERT_EQ(std::vector<std::string>(expected_keys.begin(), expected_keys.begin() + 3),
              (std::vector<std::string>{"latColumn", "sourceFile", "samples"}));
    for (const std::string& k : ADDED_DIAGNOSTIC_KEYS)
        if (k != "sourceFile") expected_keys.push_back(k);
    EXPECT_EQ(diagnostics["samples"], payload["meta"]["gpsDiagnostics"]["samples"]);
    EXPECT_EQ(keys_of(diagnostics), expected_keys);
    EXPECT_EQ(diagnostics["sourceFile"], "C:/logs/flight.log");
    EXPECT_EQ(diagnostics["trackPointCount"], 4000);
    EXPECT_EQ(diagnostics["originAltitudeM"], payload["meta"]["originAltitudeM"]);
    EXPECT_EQ(diagnostics["terrainPrecomputedSource"], "cache");
    EXPECT_EQ(diagnostics["recommendation"], std::string(UNITY_GPS_RECOMMENDATION));

    // Non-ASCII kept as UTF-8 and two-space indent.
    const std::string diagnostics_text = testing::read_file(package / "flight_replay_gps_diagnostics.json");
    EXPECT_NE(diagnostics_text.find("\"Prüfe boundingBox"), std::string::npos);
    // rfind with start position 0 can only match at the very beginning, so this tests the prefix:
    // an opening brace, a line break, two spaces, then the first key.
    EXPECT_EQ(diagnostics_text.rfind("{\n  \"latColumn\"", 0), 0u);

    // Compares the full text of each script with its embedded source, so a changed line ending or
    // encoding on the way to disk would show up.
    for (const UnityScriptFile& script : UNITY_SCRIPT_FILES)
        EXPECT_EQ(testing::read_file(package / "Assets" / "Scripts" / std::string(script.file_name)), script.text());

    // A second export into the same folder replaces every file and leaves no strays.
    testing::write_file(package / "Assets" / "Scripts" / "CsvZorvikReplayHud.cs", "stale");
    // The later second in the context makes each JSON file carry a new time stamp. A file that was
    // left alone would still show 14:03:09 and fail the checks below.
    const UnityPackageOutcome second = write_unity_test_package(dir.path(), &replay, nullptr, meta, context(42));
    ASSERT_EQ(second.status, UnityPackageStatus::exported) << second.error;
    EXPECT_EQ(names_in(package), PACKAGE_FILES);
    EXPECT_EQ(names_in(package / "Assets" / "Scripts"), SCRIPT_FILES);
    EXPECT_EQ(read_json(package / "flight_replay.json")["meta"]["exportedAt"], "2024-05-01T14:03:42");
    EXPECT_EQ(read_json(package / "flight_replay_maneuvers.json")["meta"]["exportedAt"], "2024-05-01T14:03:42");
    EXPECT_EQ(read_json(package / "flight_replay_gps_diagnostics.json")["exportedAt"], "2024-05-01T14:03:42");
    EXPECT_EQ(testing::read_file(package / "Assets" / "Scripts" / "CsvZorvikReplayHud.cs"), _unity_csharp_hud_text());
}

TEST(UnityPackage, FullRateSourceWinsAndNoCurrentFileGivesDefaultFolder) {
    testing::TempDir dir;
    const Table source = replay_table();
    // The replay table is empty on purpose. Since an empty table alone gives no_data, a successful
    // export here can only have taken its rows from the full-rate source.
    const Table resampled = make_replay_table(0);
    json meta = replay_meta_json();
    UnityPackageContext c = context();
    c.current_file.reset();
    // With no language code the export falls back to German, "de" in both files, and with no
    // current file the source name is written as an empty string rather than null.
    c.language_code.clear();
    const UnityPackageOutcome outcome = write_unity_test_package(dir.path(), &resampled, &source, meta, c);
    ASSERT_EQ(outcome.status, UnityPackageStatus::exported) << outcome.error;
    EXPECT_EQ(outcome.package_dir, dir.path() / "flight_replay_unity_test");
    const json payload = read_json(outcome.package_dir / "flight_replay.json");
    EXPECT_EQ(payload["meta"]["sourceFile"], "");
    EXPECT_EQ(payload["meta"]["languageCode"], "de");
    EXPECT_EQ(read_json(outcome.package_dir / "flight_replay_maneuvers.json")["meta"]["languageCode"], "de");
}

TEST(UnityPackage, NoReplayWritesNothing) {
    testing::TempDir dir;
    json meta = json::object();
    const Table empty = make_replay_table(0);
    // Rows without positions leave an empty export table too.
    Table no_positions = make_replay_table(5);
    // Covers three ways of having nothing to export: no table, a table of zero rows, and five rows
    // without positions. Each must be noticed before the package folder is created or meta is
    // changed, as the checks after the loop show.
    for (const Table* replay : std::vector<const Table*>{nullptr, &empty, &no_positions}) {
        const UnityPackageOutcome outcome = write_unity_test_package(dir.path(), replay, nullptr, meta, context());
        EXPECT_EQ(outcome.status, UnityPackageStatus::no_data);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(meta, json::object());
}

TEST(UnityPackage, WriteFailureKeepsEarlierFilesAndReportsTheError) {
    testing::TempDir dir;
    const Table replay = replay_table();
    json meta = replay_meta_json();
    const fs::path package = dir.path() / "flight_unity_test";
    // A folder where the manoeuvre file belongs makes its rename fail.
    fs::create_directories(package / "flight_replay_maneuvers.json" / "blocker");

    const UnityPackageOutcome outcome = write_unity_test_package(dir.path(), &replay, nullptr, meta, context());
    EXPECT_EQ(outcome.status, UnityPackageStatus::write_failed);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(outcome.package_dir, package);
    // Shows the writing order: the replay file is already complete, while the diagnostics file and
    // the scripts come after the failure and are not written. Nothing is rolled back.
    EXPECT_TRUE(fs::is_regular_file(package / "flight_replay.json"));
    EXPECT_FALSE(fs::exists(package / "flight_replay_gps_diagnostics.json"));
    EXPECT_TRUE(fs::is_empty(package / "Assets" / "Scripts"));
    // The exact listing also proves that the failed write leaves no temporary file behind.
    EXPECT_EQ(names_in(package), (std::set<std::string>{"flight_replay.json", "flight_replay_maneuvers.json", "Assets"}));
}

TEST(UnityPackage, DiagnosticsWithoutBaseRecordHoldsOnlyTheAddedKeysWithDefaults) {
    // The values are chosen to force conversions: 12.7 is cut to the integer 12, a null source
    // file becomes an empty string, and the number 1 becomes true. There is no "gpsDiagnostics"
    // entry, so the result holds the added keys alone.
    const json payload = {{"meta", {{"pointCount", 12.7}, {"sourceFile", nullptr}, {"terrainPrecomputedResolved", 1},
                                    {"originAltitudeM", 412.5}, {"suggestedStartKind", ""}}},
                          {"track", json::array()}};
    const json d = _build_unity_gps_diagnostics_payload(payload);
    EXPECT_EQ(keys_of(d), ADDED_DIAGNOSTIC_KEYS);
    EXPECT_EQ(d["sourceFile"], "");
    EXPECT_EQ(d["exportedAt"], "");
    EXPECT_EQ(d["suggestedStartKind"], "");
    EXPECT_EQ(d["terrainPrecomputedLookupNote"], "");
    EXPECT_EQ(d["trackPointCount"], 12);
    EXPECT_TRUE(d["trackPointCount"].is_number_integer());
    EXPECT_EQ(d["terrainPrecomputedResolved"], true);
    // Absent values get a default that depends on the key: flags become false, the sample and
    // fast-negative counts 0, texts an empty string. Other numbers stay null, and so does the
    // dynamic anchor count, although it is a count too.
    EXPECT_EQ(d["terrainPrecomputedRefined"], false);
    EXPECT_EQ(d["terrainPrecomputedSampleCount"], 0);
    EXPECT_EQ(d["terrainPrecomputedFastNegativeCount"], 0);
    EXPECT_EQ(d["originAltitudeM"], 412.5);
    EXPECT_TRUE(d["originLatitudeDeg"].is_null());
    EXPECT_TRUE(d["terrainPrecomputedDynamicAnchorCount"].is_null());
    EXPECT_TRUE(d["suggestedAirborneStartTimeS"].is_null());

    // A payload without meta still gives the full record.
    EXPECT_EQ(keys_of(_build_unity_gps_diagnostics_payload(json::object())), ADDED_DIAGNOSTIC_KEYS);
}

TEST(UnityPackage, MessagesFollowTheOutcome) {
    // The language is a setting shared by the whole process, so it is saved here and put back at
    // the end. The checks between are EXPECTs, which do not return early, and so the last line is
    // reached even when one fails.
    const std::string before = current_language();
    set_current_language("en");
    UnityPackageOutcome outcome;
    // A freshly built outcome already has the no-data status, which is why this message can be
    // checked before any field is set.
    EXPECT_EQ(unity_package_message(outcome), "No replay dataset is available yet for the Unity test.");
    outcome.status = UnityPackageStatus::exported;
    outcome.package_dir = fs::path("/tmp/out/flight_unity_test");
    EXPECT_EQ(unity_package_message(outcome), "Unity test package exported: /tmp/out/flight_unity_test");
    outcome.status = UnityPackageStatus::write_failed;
    outcome.error = "disk full";
    EXPECT_EQ(unity_package_message(outcome), "Unity test package could not be exported: disk full");
    set_current_language("de");
    EXPECT_EQ(unity_package_message(outcome), "Unity-Testpaket konnte nicht exportiert werden: disk full");
    set_current_language(before);
}

TEST(UnityPackage, RealHottSample) {
    const fs::path file = testing::sample("hott/Testfile_abc.bin");
    if (file.empty()) GTEST_SKIP() << testing::samples_absent();
    const DataFileLoader loader;
    const ImportResult result = loader.load_file_result(file.string());
    OfflineTerrainProvider offline;
    ReplayBuildInputs inputs;
    // The inputs hold addresses, not copies, so the import result and the terrain provider must
    // outlive the build call.
    inputs.df = &result.dataframe;
    inputs.file_meta = &result.meta;
    inputs.terrain = &offline;
    const ReplayBuild build = _build_replay_dataset(inputs);
    // Has to be an ASSERT: the lines after it take the ReplayMeta alternative out of a variant and
    // dereference both tables, which makes sense only for a successful build.
    ASSERT_TRUE(build.ok());
    json meta = std::get<ReplayMeta>(build.meta).to_json();

    testing::TempDir dir;
    UnityPackageContext c;
    c.current_file = file.string();
    const UnityPackageOutcome outcome =
        write_unity_test_package(dir.path(), &*build.replay_df, &*build.replay_unity_source_df, meta, c);
    ASSERT_EQ(outcome.status, UnityPackageStatus::exported) << outcome.error;
    EXPECT_EQ(outcome.package_dir.filename().string(), "Testfile_abc_unity_test");
    EXPECT_EQ(names_in(outcome.package_dir), PACKAGE_FILES);
    const json payload = read_json(outcome.package_dir / "flight_replay.json");
    const json diagnostics = read_json(outcome.package_dir / "flight_replay_gps_diagnostics.json");
    EXPECT_EQ(diagnostics["trackPointCount"], payload["meta"]["pointCount"]);
    EXPECT_EQ(diagnostics["originLatitudeDeg"], payload["meta"]["originLatitudeDeg"]);
    // The diagnostics record extends the base record, so every key that the real log produced must
    // still be there after the added ones are merged in.
    for (const auto& item : payload["meta"]["gpsDiagnostics"].items())
        EXPECT_TRUE(diagnostics.contains(item.key())) << item.key();
}

// --- the script texts ----------------------------------------------------------------------------

// The public field names of one class of the data script.
std::vector<std::string> fields_of(const std::string& text, const std::string& class_name) {
    std::vector<std::string> names;
    // The line break in the search text demands that the class name ends its line. A longer name
    // with the same beginning, or a class with a base type, is not matched.
    const std::size_t start = text.find("public class " + class_name + "\n");
    if (start == std::string::npos) return names;
    // The class ends at the first closing brace in column one. Braces of nested blocks are
    // indented and so do not end the search early.
    const std::size_t end = text.find("\n}", start);
    std::size_t pos = start;
    while ((pos = text.find("    public ", pos)) != std::string::npos && pos < end) {
        const std::size_t semicolon = text.find(';', pos);
        // Takes the last word before the semicolon as the name: "public float timeS;" gives
        // "timeS". This relies on fields without an initial value, since "public int a = 1;" would
        // give "1".
        const std::size_t space = text.rfind(' ', semicolon);
        names.push_back(text.substr(space + 1, semicolon - space - 1));
        pos = semicolon;
    }
    return names;
}

TEST(UnityScripts, EveryScriptNamesItsComponent) {
    const std::vector<std::pair<std::string_view, std::string>> expected = {
        {"CsvZorvikReplayData.cs", "public class CsvZorvikReplayFile"},
        {"CsvZorvikReplayPlayer.cs", "public class CsvZorvikReplayPlayer : MonoBehaviour"},
        {"CsvZorvikFollowCamera.cs", "public class CsvZorvikFollowCamera : MonoBehaviour"},
        {"CsvZorvikReplayHud.cs", "public class CsvZorvikReplayHud : MonoBehaviour"},
        {"CsvZorvikModelLibrary.cs", "public class CsvZorvikModelLibrary : MonoBehaviour"},
    };
    // Guards the loop, which indexes both lists by the same position. The order of
    // UNITY_SCRIPT_FILES is therefore checked along with its content.
    ASSERT_EQ(UNITY_SCRIPT_FILES.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(UNITY_SCRIPT_FILES[i].file_name, expected[i].first);
        const std::string& text = UNITY_SCRIPT_FILES[i].text();
        EXPECT_NE(text.find(expected[i].second), std::string::npos) << expected[i].first;
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(UnityScripts, DataClassesMirrorTheReplayFile) {
    const std::string& text = _unity_csharp_data_text();
    // Each of the three optional numbers has a "has" flag beside it, because a plain double cannot
    // express the null that the file may contain. The flags exist only in the script, so the key
    // check further down skips them.
    EXPECT_EQ(fields_of(text, "CsvZorvikReplayPoint"),
              (std::vector<std::string>{"timeS", "xM", "yM", "zM", "longitudeDeg", "hasLongitudeDeg", "latitudeDeg",
                                        "hasLatitudeDeg", "altitudeM", "hasAltitudeM", "rollDeg", "pitchDeg", "yawDeg",
                                        "speedKmh", "varioMs", "motorRaw"}));
    EXPECT_EQ(fields_of(text, "CsvZorvikReplayFile"), (std::vector<std::string>{"meta", "track"}));
    for (const char* piece : {"[NonSerialized]\n    public double latitudeDeg;", "public float timeS;", "public int pointCount;",
                              "public bool terrainPrecomputedResolved;", "public double originAltitudeM;",
                              "public float suggestedStartTimeS;", "public List<CsvZorvikReplayPoint> track;",
                              "[Serializable]"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;

    // Every field the scripts read is a key the replay file writes.
    const Table replay = replay_table();
    json meta = replay_meta_json();
    const json payload = _build_unity_export_payload(_prepare_unity_export_dataframe(replay), meta, {});
    const std::vector<std::string> meta_fields = fields_of(text, "CsvZorvikReplayMeta");
    // The fixed count keeps the loop below from passing on an empty list, as it would if fields_of
    // did not find the class. It has to change together with the fields of the meta class.
    EXPECT_EQ(meta_fields.size(), 23u);
    for (const std::string& field : meta_fields) EXPECT_TRUE(payload["meta"].contains(field)) << field;
    for (const std::string& field : fields_of(text, "CsvZorvikReplayPoint"))
        if (field.rfind("has", 0) != 0) {
            EXPECT_TRUE(payload["track"][0].contains(field)) << field;
        }
}

// --- the scripts in a real C# compiler and runtime -------------------------------------------------

bool have_tool(const std::string& name) {
    // "command -v" is the shell's own lookup and returns 0 when the name is found. The name goes
    // into the command unquoted, so pass plain tool names only.
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Single quotes keep spaces and other special characters in a path from being read by the shell.
// The path itself must not contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The code is whatever std::system returned, not a decoded exit status, so callers compare it with
// 0 and nothing else. It stays -1 until a command has run.
struct CommandRun {
    int rc = -1;
    std::string output;
};

// Runs a shell command in `cwd`, stdout and stderr together.
CommandRun run(const std::string& command, const fs::path& cwd) {
    const fs::path out = cwd / "command_output.txt";
    CommandRun r;
    // The redirection binds to the command after "&&" only, so pass a single simple command. The
    // output file lies in the working folder and is overwritten by each run, which is why its text
    // is read back at once.
    r.rc = std::system(("cd " + quoted(cwd) + " && " + command + " > " + quoted(out) + " 2>&1").c_str());
    r.output = testing::read_file(out);
    return r;
}

std::string script_sources(const fs::path& scripts) {
    std::string list;
    // Every entry starts with a space, so callers can append the list directly behind their last
    // option.
    for (const auto& file : SCRIPT_FILES) list += " " + quoted(scripts / file);
    return list;
}

// The engine stand-in as a library beside the scripts; none (and a failed expectation) when it
// does not build.
std::optional<fs::path> build_engine_standin(const fs::path& dir) {
    const fs::path standin = testing::source_root() / "tests" / "exports" / "unity_standin";
    std::string sources;
    for (const auto& entry : fs::directory_iterator(standin))
        if (entry.path().extension() == ".cs") sources += " " + quoted(entry.path());
    const fs::path dll = dir / "UnityEngine.dll";
    const CommandRun r = run("mcs -target:library -nologo -out:" + quoted(dll) + sources, dir);
    EXPECT_EQ(r.rc, 0) << r.output;
    // The failure is already recorded with the compiler's output. The empty result lets the caller
    // stop with its own ASSERT, which cannot be used here because the function returns a value.
    if (r.rc != 0) return std::nullopt;
    return dll;
}

// The package written by the exporter into `folder`: of the GPS replay, or of one reckoned from
// speed and course (no positions: the optional numbers are null).
fs::path exported_package(const fs::path& folder, bool gps = true) {
    Table replay = replay_table();
    json meta = replay_meta_json();
    if (!gps) {
        // Rebuilds the table without its three geographic columns, keeping the others in order.
        // The local x, y and z remain, so there is still a track to export, but latitude,
        // longitude and altitude become null in the file.
        Table without;
        for (std::size_t c = 0; c < replay.num_columns(); ++c)
            if (replay.name(c) != "lat_deg" && replay.name(c) != "lon_deg" && replay.name(c) != "altitude_m")
                without.append(replay.name(c), replay.column(c));
        replay = without;
        meta["source_key"] = "integrated";
    }
    fs::create_directories(folder);
    const UnityPackageOutcome outcome = write_unity_test_package(folder, &replay, nullptr, meta, context());
    EXPECT_EQ(outcome.status, UnityPackageStatus::exported) << unity_package_message(outcome);
    // The folder name follows from "flight.log" in context(). The path is returned even if the
    // export failed, in which case the recorded expectation explains the errors that follow.
    return folder / "flight_unity_test";
}

TEST(UnityScriptsRuntime, EveryScriptCompilesUnderEachDefineSetWithoutWarnings) {
    if (!have_tool("mcs")) GTEST_SKIP() << "mcs (Debian package mono-mcs) is not installed";
    testing::TempDir dir;
    const auto dll = build_engine_standin(dir.path());
    ASSERT_TRUE(dll);
    const fs::path package = exported_package(dir.path());
    const std::string sources = script_sources(package / "Assets" / "Scripts");
    // The symbols the scripts test: the globe plug-in, the editor, and newer engine releases.
    const std::vector<std::string> symbols = {"CESIUM_PRESENT", "UNITY_EDITOR", "UNITY_2023_1_OR_NEWER"};
    // Counts through all eight combinations of three symbols, one bit each. Mask 0 defines
    // nothing, and mask 5 (binary 101) gives "CESIUM_PRESENT;UNITY_2023_1_OR_NEWER".
    for (unsigned mask = 0; mask < 8; ++mask) {
        std::string defines;
        for (unsigned b = 0; b < 3; ++b)
            if (mask & (1u << b)) defines += (defines.empty() ? "" : ";") + symbols[b];
        SCOPED_TRACE("defines: " + (defines.empty() ? std::string("(none)") : defines));
        // The define list is put in single quotes because its semicolons would otherwise end the
        // shell command.
        const CommandRun r = run("mcs -target:library -nologo -warn:4 -r:" + quoted(*dll) +
                              (defines.empty() ? "" : " -define:'" + defines + "'") + " -out:package.dll" + sources,
                          dir.path());
        EXPECT_EQ(r.rc, 0) << r.output;
        // Warnings do not change the exit code, so they have to be looked for in the output text.
        EXPECT_EQ(r.output.find("warning CS"), std::string::npos) << r.output;
        if (!r.output.empty()) std::cout << "[" << defines << "]\n" << r.output;
    }
}

// Reads the three optional numbers of every track point, and loads a player from the given sources.
constexpr const char* UNITY_DRIVER = R"CSHARP(
using System;
using System.Globalization;
using System.IO;
using System.Reflection;
using UnityEngine;
using UnityEngine.UI;

public static class Driver
{
    static string Opt(bool has, double v)
    {
        return has ? v.ToString("R", CultureInfo.InvariantCulture) : "-";
    }

    static void Call(object target, string method)
    {
        target.GetType().GetMethod(method, BindingFlags.Instance | BindingFlags.NonPublic).Invoke(target, null);
    }

    public static int Main(string[] args)
    {
        if (args[0] == "numbers")
        {
            string text = File.ReadAllText(args[1]);
            CsvZorvikReplayFile file = JsonUtility.FromJson<CsvZorvikReplayFile>(text);
            CsvZorvikReplayJson.ReadOptionalNumbers(text, file);
            foreach (CsvZorvikReplayPoint p in file.track)
                Console.WriteLine(Opt(p.hasLatitudeDeg, p.latitudeDeg) + " " + Opt(p.hasLongitudeDeg, p.longitudeDeg) + " "
                                  + Opt(p.hasAltitudeM, p.altitudeM));
            return 0;
        }
        // sources ARGUMENT_FILE STREAMING_FOLDER; the embedded asset's file in EMBEDDED_JSON
        Application.streamingAssetsPath = args[2];
        GameObject go = new GameObject("Replay");
        CsvZorvikReplayPlayer player = go.AddComponent<CsvZorvikReplayPlayer>();
        player.forceWindowedMode = false;
        string embedded = Environment.GetEnvironmentVariable("EMBEDDED_JSON");
        if (!string.IsNullOrEmpty(embedded))
        {
            player.replayJson = new TextAsset();
            player.replayJson.name = "embedded";
            player.replayJson.text = File.ReadAllText(embedded);
        }
        Call(player, "Awake");
        Console.WriteLine("path=" + player.LoadedJsonPath);
        Console.WriteLine("points=" + player.TrackCount);
        Console.WriteLine("enabled=" + player.enabled);
        if (player.HasReplay)
        {
            CsvZorvikReplayHud hud = new GameObject("Camera").AddComponent<CsvZorvikReplayHud>();
            Call(hud, "Awake");
            Text body = (Text)typeof(CsvZorvikReplayHud).GetField("bodyText", BindingFlags.Instance | BindingFlags.NonPublic).GetValue(hud);
            foreach (string line in body.text.Split('\n'))
                if (line.StartsWith("GPS")) Console.WriteLine("hud=" + line);
        }
        foreach (string line in UnityEngine.Debug.Lines) Console.WriteLine(line);
        return 0;
    }
}
)CSHARP";

// Prepares a runnable player for each test: engine library, exported package, then a driver
// program compiled together with the exported scripts. The order is fixed, as the last step needs
// the results of the first two. A skip or a failed ASSERT in SetUp also keeps the test body from
// running.
class UnityPlayerRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("mcs")) GTEST_SKIP() << "mcs (Debian package mono-mcs) is not installed";
        if (!have_tool("mono")) GTEST_SKIP() << "mono (Debian package mono-runtime) is not installed";
        const auto dll = build_engine_standin(dir.path());
        ASSERT_TRUE(dll);
        package = exported_package(dir.path());
        testing::write_file(dir / "Driver.cs", UNITY_DRIVER);
        // The driver is built into the folder that already holds UnityEngine.dll, because mono
        // looks for referenced assemblies beside the program when it starts.
        const CommandRun r = run("mcs -nologo -r:" + quoted(*dll) + " -out:driver.exe Driver.cs" +
                              script_sources(package / "Assets" / "Scripts"),
                          dir.path());
        ASSERT_EQ(r.rc, 0) << r.output;
    }
    CommandRun driver(const std::string& args, const std::string& env = {}) {
        // A variable given in env stands before "mono" and so applies to that one process. The
        // relative name driver.exe works because run changes into the folder first.
        return run(env + " mono driver.exe " + args, dir.path());
    }

    testing::TempDir dir;
    fs::path package;
};

TEST_F(UnityPlayerRuntime, TheDataScriptReadsTheOptionalNumbersOfARealReplayFile) {
    // Numbers in the GPS replay's file, nulls in the file of one reckoned from speed and course.
    std::size_t numbers = 0, nulls = 0;
    for (const fs::path& replay_file : {package / "flight_replay.json",
                                        exported_package(dir / "integrated", false) / "flight_replay.json"}) {
        SCOPED_TRACE(replay_file.string());
        const json payload = read_json(replay_file);
        const CommandRun r = driver("numbers " + quoted(replay_file));
        ASSERT_EQ(r.rc, 0) << r.output;
        // The driver prints one line per point with latitude, longitude and altitude separated by
        // spaces, and "-" for an absent value, so three reads by whitespace consume exactly one
        // point.
        std::istringstream lines(r.output);
        // Each number as the file writes it; null is "not present".
        const auto same = [](const std::string& got, const json& want) {
            if (want.is_null()) return got == "-";
            // The tolerance grows with the value but never falls below 1e-9: a latitude of 47 may
            // differ by 4.7e-8, an altitude of 430 by 4.3e-7. Testing for "-" first matters, since
            // std::stod throws on text without a number.
            return got != "-" && std::abs(std::stod(got) - want.get<double>()) <= 1e-9 * std::max(1.0, std::abs(want.get<double>()));
        };
        std::size_t row = 0;
        std::string lat, lon, alt;
        for (const json& point : payload["track"]) {
            // Stops at the first missing line. Going on would compare stale values from the
            // previous point.
            ASSERT_TRUE(lines >> lat >> lon >> alt) << r.output;
            EXPECT_TRUE(same(lat, point["latitudeDeg"])) << row << ": " << lat << " vs " << point["latitudeDeg"];
            EXPECT_TRUE(same(lon, point["longitudeDeg"])) << row << ": " << lon << " vs " << point["longitudeDeg"];
            EXPECT_TRUE(same(alt, point["altitudeM"])) << row << ": " << alt << " vs " << point["altitudeM"];
            (point["latitudeDeg"].is_null() ? nulls : numbers) += 1;
            ++row;
        }
        // After the last point one more read must fail. Otherwise the script would have produced
        // more points than the JSON track holds.
        EXPECT_FALSE(lines >> lat) << "more points read than the file holds";
    }
    // Both totals must be above zero, which proves that the two files really covered both cases:
    // numbers from the GPS replay and nulls from the one without positions.
    EXPECT_GT(numbers, 0u);
    EXPECT_GT(nulls, 0u);
}

TEST_F(UnityPlayerRuntime, AOnePointSourceIsPassedOverForTheNextOne) {
    json one_point = read_json(package / "flight_replay.json");
    // Keeps only the last point but still as an array, so the file is valid JSON with the right
    // shape and is turned down for its length alone.
    one_point["track"] = json::array({one_point["track"].back()});
    testing::write_file(dir / "single.json", one_point.dump(2));
    fs::create_directories(dir / "streaming");
    fs::copy_file(package / "flight_replay.json", dir / "streaming" / "flight_replay.json");

    // A one-point argument file: the streaming-assets file plays, and the HUD shows its GPS.
    CommandRun r = driver("sources " + quoted(dir / "single.json") + " " + quoted(dir / "streaming"));
    ASSERT_EQ(r.rc, 0) << r.output;
    // The line break after the path, and after the count below, makes the match exact:
    // "points=4000" would otherwise also be found in "points=40001".
    EXPECT_NE(r.output.find("path=" + (dir / "streaming" / "flight_replay.json").string() + "\n"), std::string::npos)
        << r.output;
    const std::size_t points = read_json(package / "flight_replay.json")["track"].size();
    EXPECT_NE(r.output.find("points=" + std::to_string(points) + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("enabled=True\n"), std::string::npos) << r.output;
    // The warning shows that the one-point file was read and rejected, not merely overlooked,
    // before the next source was used.
    EXPECT_NE(r.output.find("warning: Replay JSON enthält zu wenige Punkte."), std::string::npos) << r.output;
    const json first = read_json(package / "flight_replay.json")["track"][0];
    ASSERT_FALSE(first["latitudeDeg"].is_null());
    // The HUD text is checked against the first track point, because the driver calls Awake once
    // and lets no replay time pass before it reads the text.
    EXPECT_NE(r.output.find("hud=GPS: lat=" + fmt_fixed6(first["latitudeDeg"].get<double>())), std::string::npos)
        << r.output;

    // Only the embedded asset is left: it plays.
    r = driver("sources " + quoted(dir / "single.json") + " " + quoted(dir / "nowhere"),
               "EMBEDDED_JSON=" + quoted(package / "flight_replay.json"));
    // The "nowhere" folder is not created, so no streaming file can be found. The name after the
    // colon is the one the driver gives the text asset, which tells this source apart from a file
    // path.
    EXPECT_NE(r.output.find("path=TextAsset:embedded\n"), std::string::npos) << r.output;

    // Nothing with two points: the player switches itself off.
    r = driver("sources " + quoted(dir / "single.json") + " " + quoted(dir / "nowhere"));
    // With no usable source the run still ends normally, and the state is read from the printed
    // lines. "False" is capitalised because that is how C# prints a bool.
    EXPECT_NE(r.output.find("points=0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("enabled=False\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace zorvik
