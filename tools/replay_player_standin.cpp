// A stand-in for the external 3D replay player, so the hand-over can be run end to end where the
// real player does not exist. It takes the replay file's path as its one argument, reads the
// replay file, the manoeuvre file and the start manifest beside it, checks that they fit together,
// and prints a short summary, which it also writes as "flight_replay_player.log" beside the
// replay file. Exit code 0: all valid; 1: a file is not valid; 2: wrong arguments.
//
// It is a separate program on purpose: it reads the files only through what they contain, as the
// real player would, and shares no code with the application.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Looked up in the folder of the replay file, not in the current directory. Either of these two
// inputs may be absent; run() then adds a note instead of failing.
constexpr std::string_view MANEUVER_FILE = "flight_replay_maneuvers.json";
constexpr std::string_view MANIFEST_FILE = "flight_replay_debug.json";
constexpr std::string_view LOG_FILE = "flight_replay_player.log";
// 256 MiB, or 268435456 bytes; a file of exactly this size is still accepted.
constexpr std::uintmax_t MAX_FILE_BYTES = 256u * 1024u * 1024u;

// The order matters as much as the names: check_replay compares the keys of a point with this list
// position by position. Seven of the 17 may hold null, namely those not repeated in
// REQUIRED_NUMBERS. A name added there must also stand here, because the lookup in check_replay
// relies on the key being present.
constexpr std::string_view TRACK_KEYS[] = {
    "timeS", "xM",      "yM",       "zM",       "longitudeDeg", "latitudeDeg", "altitudeM", "rollDeg", "pitchDeg",
    "yawDeg", "speedKmh", "varioMs", "motorRaw", "rssi",         "rssi2",       "tql",       "tql2",
};
// Never null in a track point.
constexpr std::string_view REQUIRED_NUMBERS[] = {"timeS", "xM",     "yM",       "zM",      "rollDeg",
                                                 "pitchDeg", "yawDeg", "speedKmh", "varioMs", "motorRaw"};
// One marker with a type outside this list makes the whole manoeuvre file invalid.
constexpr std::string_view MANEUVER_TYPES[] = {"loop", "vertical_arc", "roll_left", "roll_right"};

// Thrown by the checks at the first violation, so a report names one problem at a time. main()
// prints the text after "status: invalid: ", so it has to say by itself which file or entry is
// meant.
struct Invalid : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Rounds to the given number of decimals and ignores the locale: fixed(12.3456, 3) gives "12.346".
// Infinities also come out as "nan", and a number too long for the 64-character buffer, such as
// 1e80, as "?".
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "nan";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

// Returns a JSON object or throws Invalid, so callers can list keys without checking the type
// again. The size is tested before reading because the whole text is held in memory.
json read_json(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Invalid("cannot read " + path.string() + ": " + ec.message());
    if (size > MAX_FILE_BYTES) throw Invalid(path.string() + " is larger than the player accepts");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Invalid("cannot open " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The false turns off the parser's exceptions; a syntax error yields a discarded value
    // instead, which becomes an Invalid naming the file. An empty file ends up here too.
    json value = json::parse(bytes.str(), nullptr, false);
    if (value.is_discarded()) throw Invalid(path.filename().string() + " is not valid JSON");
    if (!value.is_object()) throw Invalid(path.filename().string() + " does not hold a JSON object");
    return value;
}

// Keys come back in file order because ordered_json keeps insertion order. With plain
// nlohmann::json they would be sorted by name and the order checks below would fail on valid
// files.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The reference points into the object passed in, so it must not outlive that object. The text in
// where opens the error message, for example "manoeuvre 3".
const json& member(const json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end()) throw Invalid(where + ": key \"" + key + "\" is missing");
    return *it;
}

std::size_t count_of(const json& object, const char* key, const std::string& where) {
    const json& value = member(object, key, where);
    // Only whole numbers written as such pass: 3 is a count, 3.0 and "3" are not. An unsigned
    // value above the signed 64-bit range turns negative in the conversion and is refused by the
    // same test.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
        throw Invalid(where + ": \"" + key + "\" is not a count");
    return static_cast<std::size_t>(value.get<std::int64_t>());
}

// Holds copies, not references into the JSON, so it stays valid after the parsed replay file is
// gone; run() passes that file as a temporary.
struct TrackSummary {
    std::size_t points = 0;
    double start_s = 0.0, end_s = 0.0;
    double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0, max_z = 0.0, max_speed = 0.0;
    std::string source_file, source_key;
};

// Checks the structure first, then walks the track once, validating each point before its values
// enter the summary.
TrackSummary check_replay(const json& replay) {
    // This exact match also makes the two lookups below valid: operator[] on a const JSON object
    // requires the key to exist.
    if (keys_of(replay) != std::vector<std::string>{"meta", "track"})
        throw Invalid("replay file: keys must be \"meta\" and \"track\", in this order");
    const json& meta = replay["meta"];
    const json& track = replay["track"];
    if (!meta.is_object()) throw Invalid("replay file: \"meta\" is not an object");
    if (!track.is_array() || track.empty()) throw Invalid("replay file: \"track\" is not a list of points");
    TrackSummary s;
    s.points = track.size();
    if (count_of(meta, "pointCount", "replay meta") != s.points)
        throw Invalid("replay meta: pointCount does not match the track");
    // The key must be present but may hold something other than a string, such as null; the
    // summary then prints "(none)". sourceKey, in contrast, may be missing altogether.
    const json& source = member(meta, "sourceFile", "replay meta");
    if (source.is_string()) s.source_file = source.get<std::string>();
    const auto key = meta.find("sourceKey");
    if (key != meta.end() && key->is_string()) s.source_key = key->get<std::string>();

    const std::vector<std::string> expected(std::begin(TRACK_KEYS), std::end(TRACK_KEYS));
    // Lets the first point have any time, including a negative one.
    double previous = -INFINITY;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const json& point = track[i];
        const std::string where = "track point " + std::to_string(i);
        if (!point.is_object() || keys_of(point) != expected) throw Invalid(where + ": keys are not the expected ones");
        // First pass: each value is a number or null. The second pass then refuses null for the
        // required names, so the get<double>() calls below cannot meet one.
        for (const auto& item : point.items())
            if (!item.value().is_number() && !item.value().is_null()) throw Invalid(where + ": \"" + item.key() + "\" is not a number");
        for (std::string_view name : REQUIRED_NUMBERS)
            if (!point[std::string(name)].is_number()) throw Invalid(where + ": \"" + std::string(name) + "\" is missing");
        const double t = point["timeS"].get<double>();
        // Equal times are allowed; only a step back is an error. Times 0.0, 0.5, 0.5 pass, while
        // 0.0, 0.5, 0.4 fail at track point 2.
        if (t < previous) throw Invalid(where + ": time runs backwards");
        previous = t;
        const double x = point["xM"].get<double>(), y = point["yM"].get<double>(), z = point["zM"].get<double>();
        const double speed = point["speedKmh"].get<double>();
        // The first point seeds the extremes. Starting from the zeros in TrackSummary, a track
        // with x from 100 to 120 would report a minimum of 0.
        if (i == 0) {
            s.start_s = t;
            s.min_x = s.max_x = x;
            s.min_y = s.max_y = y;
            s.max_z = z;
            s.max_speed = speed;
        }
        s.end_s = t;
        s.min_x = std::min(s.min_x, x);
        s.max_x = std::max(s.max_x, x);
        s.min_y = std::min(s.min_y, y);
        s.max_y = std::max(s.max_y, y);
        s.max_z = std::max(s.max_z, z);
        s.max_speed = std::max(s.max_speed, speed);
    }
    return s;
}

// Number of markers per type.
std::map<std::string, std::size_t> check_maneuvers(const json& file) {
    if (keys_of(file) != std::vector<std::string>{"meta", "maneuvers"})
        throw Invalid("manoeuvre file: keys must be \"meta\" and \"maneuvers\", in this order");
    const json& meta = file["meta"];
    const json& list = file["maneuvers"];
    if (!meta.is_object() || !list.is_array()) throw Invalid("manoeuvre file: wrong structure");
    // The marker that tells this kind of file from other JSON with the same two top-level keys.
    const json& kind = member(meta, "sidecarType", "manoeuvre meta");
    if (!kind.is_string() || kind.get<std::string>() != "csv_zorvik_replay_maneuvers")
        throw Invalid("manoeuvre meta: unknown sidecarType");
    // An empty list with maneuverCount 0 is valid and gives an empty map.
    if (count_of(meta, "maneuverCount", "manoeuvre meta") != list.size())
        throw Invalid("manoeuvre meta: maneuverCount does not match the list");
    std::map<std::string, std::size_t> types;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& m = list[i];
        const std::string where = "manoeuvre " + std::to_string(i);
        if (!m.is_object()) throw Invalid(where + ": not an object");
        const json& type = member(m, "type", where);
        // The string test comes first because get<std::string>() throws on other types, which
        // would replace this message with one from the JSON library.
        if (!type.is_string() ||
            std::find(std::begin(MANEUVER_TYPES), std::end(MANEUVER_TYPES), type.get<std::string>()) ==
                std::end(MANEUVER_TYPES))
            throw Invalid(where + ": unknown type");
        const json& start = member(m, "startTimeS", where);
        const json& end = member(m, "endTimeS", where);
        // A window of zero length is accepted, as start and end may be equal.
        if (!start.is_number() || !end.is_number() || end.get<double>() < start.get<double>())
            throw Invalid(where + ": window is not valid");
        // Each accepted entry adds one, so the counts add up to the list size: two loops and one
        // roll_left give loop 2, roll_left 1, together 3.
        ++types[type.get<std::string>()];
    }
    return types;
}

// Compares after resolving symbolic links and ".." parts, so two spellings of one location match.
// A path that cannot be resolved counts as different, which makes the calling check fail rather
// than pass.
bool same_path(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// Compares the manifest with what was actually read from the other files, so run() calls it last.
// The note is added only once all checks have passed. exe and maneuversJson must be present as
// keys, but their values are not examined.
void check_manifest(const json& manifest, const fs::path& replay_path, std::size_t points, std::size_t maneuvers,
                    bool have_maneuvers, std::vector<std::string>& notes) {
    const std::vector<std::string> expected{"exe", "jsonTargets", "maneuversJson", "maneuverCount",
                                            "pointCount", "cwd", "frozen"};
    if (keys_of(manifest) != expected) throw Invalid("start manifest: keys are not the expected ones");
    const json& targets = manifest["jsonTargets"];
    if (!targets.is_array() || targets.empty()) throw Invalid("start manifest: jsonTargets is empty");
    bool listed = false;
    // One matching target is enough; entries that are not strings are skipped.
    for (const json& target : targets)
        if (target.is_string() && same_path(target.get<std::string>(), replay_path)) listed = true;
    if (!listed) throw Invalid("start manifest: the replay file is not among jsonTargets");
    if (count_of(manifest, "pointCount", "start manifest") != points)
        throw Invalid("start manifest: pointCount does not match the replay file");
    // Without a manoeuvre file there is nothing to compare with, so maneuverCount is then left
    // unchecked.
    if (have_maneuvers && count_of(manifest, "maneuverCount", "start manifest") != maneuvers)
        throw Invalid("start manifest: maneuverCount does not match the manoeuvre file");
    // Depends on the working directory of this process: the caller has to start it in the folder
    // the manifest names.
    if (!manifest["cwd"].is_string() || !same_path(manifest["cwd"].get<std::string>(), fs::current_path()))
        throw Invalid("start manifest: the player was not started in the folder named by cwd");
    if (!manifest["frozen"].is_boolean()) throw Invalid("start manifest: frozen is not true or false");
    notes.push_back(std::string("start manifest: ok (") + (manifest["frozen"].get<bool>() ? "packed" : "source") +
                    " layout)");
}

// Nothing goes to out until all checks are through, so a failure leaves no half summary in front
// of the text main() adds.
int run(const fs::path& replay_path, std::ostream& out) {
    const fs::path folder = replay_path.parent_path();
    std::vector<std::string> notes;
    const TrackSummary track = check_replay(read_json(replay_path));

    std::map<std::string, std::size_t> types;
    std::size_t maneuver_count = 0;
    const fs::path maneuver_path = folder / std::string(MANEUVER_FILE);
    const bool have_maneuvers = fs::exists(maneuver_path);
    if (have_maneuvers) {
        types = check_maneuvers(read_json(maneuver_path));
        for (const auto& [type, n] : types) maneuver_count += n;
    } else {
        notes.push_back("no manoeuvre file beside the replay file: no markers");
    }
    const fs::path manifest_path = folder / std::string(MANIFEST_FILE);
    if (fs::exists(manifest_path))
        check_manifest(read_json(manifest_path), replay_path, track.points, maneuver_count, have_maneuvers, notes);
    else
        notes.push_back("no start manifest beside the replay file");

    out << "replay: " << replay_path.string() << "\n";
    out << "source file: " << (track.source_file.empty() ? std::string("(none)") : track.source_file) << "\n";
    out << "source: " << (track.source_key.empty() ? std::string("(unknown)") : track.source_key) << "\n";
    out << "points: " << track.points << "\n";
    out << "time: " << fixed(track.start_s, 3) << " .. " << fixed(track.end_s, 3) << " s\n";
    out << "extent: x " << fixed(track.min_x, 1) << " .. " << fixed(track.max_x, 1) << " m, y "
        << fixed(track.min_y, 1) << " .. " << fixed(track.max_y, 1) << " m, highest z " << fixed(track.max_z, 1)
        << " m, fastest " << fixed(track.max_speed, 1) << " km/h\n";
    out << "manoeuvres: " << maneuver_count;
    for (const auto& [type, n] : types) out << ", " << type << " " << n;
    out << "\n";
    for (const std::string& note : notes) out << note << "\n";
    out << "status: ok\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: replay_player_standin <flight_replay.json>\n";
        return 2;
    }
    // Made absolute so that a bare file name still has a parent folder, in which the companion
    // files are sought and the log is written.
    const fs::path replay_path = fs::absolute(argv[1]);
    // Collects the text once, so console and log receive the same report, for valid and invalid
    // input alike.
    std::ostringstream report;
    int code = 0;
    try {
        code = run(replay_path, report);
    } catch (const std::exception& error) {
        report << "replay: " << replay_path.string() << "\n" << "status: invalid: " << error.what() << "\n";
        code = 1;
    }
    std::cout << report.str() << std::flush;
    // Replaces the log of an earlier run. If it cannot be opened, the exit code still reflects the
    // checks alone.
    std::ofstream log(replay_path.parent_path() / std::string(LOG_FILE), std::ios::binary | std::ios::trunc);
    if (log) log << report.str();
    return code;
}
