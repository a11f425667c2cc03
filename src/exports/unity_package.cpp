/*
 * Turns a replay into a folder on disk and reports how that went as an outcome value. The export
 * table is prepared first and decides whether anything happens at all; the replay payload built
 * from it is written out and then read again for the diagnostics, so those figures match the
 * replay file and not the caller's raw meta data. The diagnostics object is driven by a table that
 * pairs each output key with an input key and a rule for missing or odd values. Folders must exist
 * before the files, and the script texts go out after the data files. The outcome is later turned
 * into a translated message by a separate function that touches no files.
 */
#include "exports/unity_package.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "core/atomic_file.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "core/pynum.hpp"
#include "exports/maneuvers.hpp"
#include "exports/player_export.hpp"
#include "exports/replay_file.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;

// The file name part of a path text, either separator counting (the current file may come from
// another system's path).
std::string_view file_name_part(std::string_view text) {
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    // Trailing separators are gone by now, so "C:\logs\flight.csv" gives "flight.csv" and
    // "/logs/run/" gives "run". A text made up only of separators has become empty and stays
    // empty, which the folder name later replaces by the default stem.
    const std::size_t cut = text.find_last_of("/\\");
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

// Without the last extension; a leading dot or a trailing dot is no extension.
std::string_view stem_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // Only the last dot counts: "a.b.csv" becomes "a.b", while ".csv" and "flight." are returned
    // whole. Keeping a name with a leading dot whole also means that a non-empty name never yields
    // an empty stem.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// Going through char8_t makes the path constructor read the bytes as UTF-8 on every platform. A
// plain char string would be read in the system's own narrow encoding on Windows, and umlauts in a
// flight's name could come out wrong in the folder name.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Text of a meta value; empty when absent or empty.
std::string text_of(const json& meta, std::string_view key) {
    const json* v = find_key(meta, key);
    // Values that fail the truthy test end here together with absent ones, so the result is an
    // empty text and not the word "null".
    if (!v || !truthy(*v)) return {};
    if (v->is_string()) return v->get<std::string>();
    // A boolean gets this far only after passing the truthy test, so one word is enough and there
    // is no case for false.
    if (v->is_boolean()) return "True";
    if (v->is_number_float()) return py_repr(v->get<double>());
    // What is left, such as whole numbers, arrays and objects, is written as its JSON text.
    return dump_json(*v);
}

// An absent key counts as false, so the diagnostics hold a real boolean and no null for flags.
bool flag_of(const json& meta, std::string_view key) {
    const json* v = find_key(meta, key);
    return v && truthy(*v);
}

// A whole number; 0 when absent, empty or not a finite number.
std::int64_t whole_of(const json& meta, std::string_view key) {
    const json* v = find_key(meta, key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const std::uint64_t u = v->get<std::uint64_t>();
        constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(u > top ? top : u);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        constexpr double limit = 9.2e18;
        // This has to come before the clamping: NaN fails both comparisons there and would reach
        // the integer cast, which is undefined for it.
        if (!std::isfinite(d)) return 0;
        // The limit lies a little below the largest 64-bit value (about 9.223e18), so the cast
        // stays in range. The fraction is cut towards zero: 12.9 gives 12, -12.9 gives -12, and
        // 1e300 gives 9200000000000000000.
        return static_cast<std::int64_t>(std::trunc(d < -limit ? -limit : (d > limit ? limit : d)));
    }
    // Null, texts, arrays and objects end here; a text such as "12" is not parsed and also counts
    // as 0.
    return 0;
}

// Keeps the value's type and gives JSON null for an absent key, so a reader can tell "not known"
// from a measured 0. The other readers replace a missing value by "", false or 0.
json copied(const json& meta, std::string_view key) {
    const json* v = find_key(meta, key);
    return v ? *v : json();
}

enum class Kind { text, flag, whole, copy };

// One row of the diagnostics table. The views refer to string literals, which live as long as the
// program, so the rows own nothing.
struct DiagnosticKey {
    std::string_view out;  // key in the diagnostics file
    std::string_view in;   // key in the payload's meta
    Kind kind;
};

// The row order is the key order in the file, because ordered_json appends new keys in the order
// they are assigned. Input and output names are the same except for trackPointCount, which is read
// from pointCount. Some counts are whole and others copy: a missing terrainPrecomputedSampleCount
// becomes 0, a missing terrainPrecomputedDynamicAnchorCount stays null.
constexpr DiagnosticKey DIAGNOSTIC_KEYS[] = {
    {"sourceFile", "sourceFile", Kind::text},
    {"exportedAt", "exportedAt", Kind::text},
    {"originLatitudeDeg", "originLatitudeDeg", Kind::copy},
    {"originLongitudeDeg", "originLongitudeDeg", Kind::copy},
    {"originAltitudeM", "originAltitudeM", Kind::copy},
    {"altitudeMode", "altitudeMode", Kind::copy},
    {"trackPointCount", "pointCount", Kind::whole},
    {"terrainPrecomputedResolved", "terrainPrecomputedResolved", Kind::flag},
    {"terrainPrecomputedSource", "terrainPrecomputedSource", Kind::text},
    {"terrainPrecomputedGroundAltitudeM", "terrainPrecomputedGroundAltitudeM", Kind::copy},
    {"terrainPrecomputedSampleCount", "terrainPrecomputedSampleCount", Kind::whole},
    {"terrainPrecomputedCandidateCount", "terrainPrecomputedCandidateCount", Kind::whole},
    {"terrainPrecomputedMedianClearanceM", "terrainPrecomputedMedianClearanceM", Kind::copy},
    {"terrainPrecomputedGroundOffsetM", "terrainPrecomputedGroundOffsetM", Kind::copy},
    {"terrainPrecomputedTargetClearanceM", "terrainPrecomputedTargetClearanceM", Kind::copy},
    {"terrainPrecomputedSearchWindowS", "terrainPrecomputedSearchWindowS", Kind::copy},
    {"terrainPrecomputedOriginApplied", "terrainPrecomputedOriginApplied", Kind::flag},
    {"terrainPrecomputedLookupNote", "terrainPrecomputedLookupNote", Kind::text},
    {"terrainPrecomputedRefined", "terrainPrecomputedRefined", Kind::flag},
    {"terrainPrecomputedRefinementM", "terrainPrecomputedRefinementM", Kind::copy},
    {"terrainPrecomputedGroundPostMedianZM", "terrainPrecomputedGroundPostMedianZM", Kind::copy},
    {"terrainPrecomputedFastNegativeCount", "terrainPrecomputedFastNegativeCount", Kind::whole},
    {"terrainPrecomputedFastNegativeMinZM", "terrainPrecomputedFastNegativeMinZM", Kind::copy},
    {"terrainPrecomputedDynamicRefined", "terrainPrecomputedDynamicRefined", Kind::flag},
    {"terrainPrecomputedDynamicAnchorCount", "terrainPrecomputedDynamicAnchorCount", Kind::copy},
    {"terrainPrecomputedDynamicBiasRangeM", "terrainPrecomputedDynamicBiasRangeM", Kind::copy},
    {"terrainPrecomputedDynamicMaxAbsBiasM", "terrainPrecomputedDynamicMaxAbsBiasM", Kind::copy},
    {"terrainPrecomputedResidualRefined", "terrainPrecomputedResidualRefined", Kind::flag},
    {"terrainPrecomputedResidualAnchorCount", "terrainPrecomputedResidualAnchorCount", Kind::copy},
    {"terrainPrecomputedResidualMaxCorrectionM", "terrainPrecomputedResidualMaxCorrectionM", Kind::copy},
    {"terrainPrecomputedResidualMedianCorrectionM", "terrainPrecomputedResidualMedianCorrectionM", Kind::copy},
    {"suggestedMotionStartTimeS", "suggestedMotionStartTimeS", Kind::copy},
    {"suggestedAirborneStartTimeS", "suggestedAirborneStartTimeS", Kind::copy},
    {"suggestedStartKind", "suggestedStartKind", Kind::text},
};

// Each reader's result converts to a JSON value of the matching type. The copy case leaves the
// switch for the return below it, so every path returns a value.
json diagnostic_value(const json& meta, const DiagnosticKey& key) {
    switch (key.kind) {
        case Kind::text: return text_of(meta, key.in);
        case Kind::flag: return flag_of(meta, key.in);
        case Kind::whole: return whole_of(meta, key.in);
        case Kind::copy: break;
    }
    return copied(meta, key.in);
}

}  // namespace

// Works on the text alone and never looks at the disk. With "C:\logs\flight.csv" the file part is
// "flight.csv", the stem "flight" and the result "flight_unity_test".
std::string unity_package_folder_name(const std::optional<std::string>& current_file) {
    std::string stem;
    if (current_file && !current_file->empty()) stem = std::string(stem_of(file_name_part(*current_file)));
    // Tested separately from the missing file, because a text such as "/" is not empty but has no
    // file name part.
    if (stem.empty()) stem = std::string(UNITY_PACKAGE_DEFAULT_STEM);
    return stem + std::string(UNITY_PACKAGE_SUFFIX);
}

// Starts from a copy of the payload's own diagnostics record and lays the table's values over it,
// so the payload itself is not changed.
json _build_unity_gps_diagnostics_payload(const json& replay_payload) {
    static const json empty = json::object();
    const json* meta_ptr = find_key(replay_payload, "meta");
    // A missing meta, or one that is not an object, is treated as an empty object. The static
    // object gives the reference something to bind to that outlives the call, and no copy of meta
    // is made.
    const json& meta = meta_ptr && meta_ptr->is_object() ? *meta_ptr : empty;

    json out = json::object();
    if (const json* base = find_key(meta, "gpsDiagnostics"); base && base->is_object()) out = *base;
    for (const DiagnosticKey& key : DIAGNOSTIC_KEYS) out[std::string(key.out)] = diagnostic_value(meta, key);
    out["recommendation"] = std::string(UNITY_GPS_RECOMMENDATION);
    return out;
}

// Runs in two stages. Up to the replay payload, exceptions pass through to the caller; from the
// first file on they are caught and become a write_failed outcome. A caller has to be ready for
// both ways of failing.
UnityPackageOutcome write_unity_test_package(const std::filesystem::path& chosen_folder, const Table* replay_df,
                                             const Table* replay_unity_source_df, json& replay_meta,
                                             const UnityPackageContext& context) {
    UnityPackageOutcome outcome;
    const Table export_table = _prepare_unity_export_dataframe(replay_df, replay_unity_source_df);
    // The outcome still has its default status no_data and an empty folder path, and nothing on
    // disk has been touched.
    if (export_table.num_rows() == 0) return outcome;

    const std::filesystem::path package_dir = chosen_folder / utf8_path(unity_package_folder_name(context.current_file));
    const std::filesystem::path scripts_dir =
        package_dir / std::string(UNITY_ASSETS_FOLDER) / std::string(UNITY_SCRIPTS_FOLDER);
    // Makes the package folder as well, as a parent of the scripts folder, and the data files
    // below rely on that. Folders that already exist are no error, so a second export of the same
    // flight goes into the same folder.
    std::filesystem::create_directories(scripts_dir);
    // Set only once the folders exist, and before any file is written, so a write_failed outcome
    // also names the folder.
    outcome.package_dir = package_dir;

    // One moment for both files, so their `exportedAt` agree.
    const DateTimeMicros exported_at = context.exported_at.value_or(local_now());
    ReplayFileContext replay_context;
    replay_context.current_file = context.current_file;
    replay_context.language_code = context.language_code;
    replay_context.exported_at = exported_at;
    // Built once and used twice: it is the content of the replay file and the source of the
    // diagnostics.
    const json payload = _build_unity_export_payload(export_table, replay_meta, replay_context);

    // Also covers building the manoeuvre and diagnostics payloads, so a failure there is reported
    // like a failed write. Nothing is rolled back: if the diagnostics fail, the replay and
    // manoeuvre files are already in the folder.
    try {
        write_replay_file(package_dir / std::string(REPLAY_FILE_NAME), payload);

        ManeuverFileContext maneuver_context;
        maneuver_context.current_file = context.current_file.value_or("");
        // The default language is filled in here for the manoeuvre file, while the replay context
        // above receives the code unchanged, even when it is empty.
        maneuver_context.language_code = context.language_code.empty() ? std::string("de") : context.language_code;
        maneuver_context.exported_at = exported_at;
        write_maneuver_file(package_dir, _build_unity_maneuver_sidecar_payload(export_table, maneuver_context));

        write_file_atomic(package_dir / std::string(UNITY_GPS_DIAGNOSTICS_FILE_NAME),
                          dump_json(_build_unity_gps_diagnostics_payload(payload)));
        // Each row holds a function pointer, so a script's text is first built when its turn
        // comes. A new script needs only a row in UNITY_SCRIPT_FILES and its text function.
        for (const UnityScriptFile& script : UNITY_SCRIPT_FILES)
            write_file_atomic(scripts_dir / std::string(script.file_name), script.text());
    } catch (const std::exception& e) {
        outcome.status = UnityPackageStatus::write_failed;
        outcome.error = e.what();
        return outcome;
    }
    // Reached only when every write above returned without an exception.
    outcome.status = UnityPackageStatus::exported;
    return outcome;
}

// Each status has its own translation key, and the placeholder names "path" and "error" have to
// match those in the translated texts.
std::string unity_package_message(const UnityPackageOutcome& outcome) {
    switch (outcome.status) {
        case UnityPackageStatus::no_data: return tr_text("replay_export_unity_no_data");
        case UnityPackageStatus::exported: {
            // Taken as UTF-8 so that the message does not depend on the system's narrow encoding.
            // The copy by iterators is needed because a char8_t string does not convert to
            // std::string.
            const std::u8string path = outcome.package_dir.u8string();
            return tr_text("replay_export_unity_done", {{"path", std::string(path.begin(), path.end())}});
        }
        case UnityPackageStatus::write_failed:
            return tr_text("replay_export_unity_failed", {{"error", outcome.error}});
    }
    // The three known states return above; this covers a value outside the enum and gives an empty
    // text.
    return {};
}

}  // namespace zorvik
