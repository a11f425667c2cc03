/*
 * Recognises Jeti logs by the shape of their first lines and turns such a text into a table with
 * metadata. Bytes come from a plain file or one archive member, are decoded to text and then
 * walked line by line: definition lines name sensors and channels, data lines fill one row per
 * time and one column per channel. The rows are sorted by time, alias columns are added beside
 * their best sources, an unfilled copy is kept, and gaps in number columns are then filled
 * forward. That order matters, since the aliases and the copy must see the values as logged.
 * JetiImporter puts this behind the common importer interface.
 */
#include "importers/jeti_importer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "core/zip_reader.hpp"
#include "importers/generic_csv_importer.hpp"
#include "importers/gps_validation.hpp"
#include "importers/standard_columns.hpp"

namespace zorvik {

// Gives names such as "MGPS | Speed (m/s)". An empty sensor or channel gets the translated generic
// label, and the units "-" and "---" count as no unit, so no bracket is written for them.
std::string sensor_channel_column_name(std::string_view sensor, std::string_view channel, std::string_view unit) {
    std::string name = sensor.empty() ? tr_text("generic_sensor_label") : std::string(sensor);
    name += " | ";
    name += channel.empty() ? tr_text("generic_channel_label") : std::string(channel);
    if (!unit.empty() && unit != "-" && unit != "---") {
        name += " (";
        name += unit;
        name += ")";
    }
    return name;
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

ZorvikError log_read_error(std::string_view detail) {
    return ZorvikError(tr_text("err_log_read", {{"error", std::string(detail)}}));
}

std::string base_name(std::string_view member) {
    const std::size_t slash = member.rfind('/');
    return std::string(slash == std::string_view::npos ? member : member.substr(slash + 1));
}

// The lines of a text, each trimmed, empty ones left out.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
    // A CRLF pair counts as two breaks; the empty piece between them is dropped like a blank line.
    // The callback returns false to end the walk early.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_view(text.substr(start, end - start));
        if (!line.empty() && !f(line)) return;
        start = end + 1;
    }
}

// Keeps empty fields, so field positions hold: "a;;b" gives three fields, "a;" gives two and an
// empty line gives one. The views point into the line, so its text must outlive them.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(';', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

bool all_digits(std::string_view s, std::size_t min_len, std::size_t max_len) {
    return s.size() >= min_len && s.size() <= max_len &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::size_t ANY = std::numeric_limits<std::size_t>::max();

// ^\d{9};\d{9,10};\d+;[^;]*;[^;]*$
bool is_definition_like(const std::vector<std::string_view>& f) {
    // Exactly five fields, so the name and the unit may be empty but may not contain a semicolon
    // themselves. Data lines need at least six fields, so no line can match both shapes.
    return f.size() == 5 && all_digits(f[0], 9, 9) && all_digits(f[1], 9, 10) && all_digits(f[2], 1, ANY);
}

// ^\d{6,9};\d{9,10};\d+;\d+;\d+;
bool is_data_like(const std::vector<std::string_view>& f) {
    return f.size() >= 6 && all_digits(f[0], 6, 9) && all_digits(f[1], 9, 10) && all_digits(f[2], 1, ANY) &&
           all_digits(f[3], 1, ANY) && all_digits(f[4], 1, ANY);
}

// A whole number with an optional sign in ASCII digits; none when it does not fit 64 bits.
std::optional<std::int64_t> parse_whole(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !all_digits(text, 1, ANY)) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The magnitude is read unsigned because the lowest 64-bit value has a magnitude one above the
    // highest positive one. That single case is returned directly, as negating it after a cast
    // would not work.
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Compares whole blank-separated words: "lat" is found in "gps lat" but not in "relative". It
// expects the output of _normalize_name, where words are parted by one blank.
bool has_word(std::string_view normalized, std::string_view word) {
    std::size_t start = 0;
    while (start <= normalized.size()) {
        std::size_t end = normalized.find(' ', start);
        if (end == std::string_view::npos) end = normalized.size();
        if (normalized.substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <typename... P>
bool contains_any(std::string_view text, P... parts) {
    return (contains(text, parts) || ...);
}

// Short forms count as whole words and long ones as substrings, since "lon" or "lat" inside
// another word says nothing about a position.
bool is_coordinate_name(std::string_view normalized) {
    return contains_any(normalized, "latitude", "breitengr", "longitude", "laengengr", "langengr") ||
           has_word(normalized, "lat") || has_word(normalized, "lon") || has_word(normalized, "long");
}

// One channel column while the lines are walked: numbers, and the raw texts of values that did
// not decode (a later value of the same cell replaces either).
struct CellColumn {
    std::vector<double> numbers;
    std::vector<std::optional<std::string>> texts;  // empty until the first raw text

    void reserve_row(std::size_t row) {
        // Rows are numbered by the first appearance of their time, and a channel may be silent for
        // many of them. The skipped rows become NaN, which means missing.
        if (numbers.size() <= row) numbers.resize(row + 1, NaN);
        if (!texts.empty() && texts.size() <= row) texts.resize(row + 1);
    }
    void set_number(std::size_t row, double value) {
        reserve_row(row);
        numbers[row] = value;
        // With raw texts present, the old text of this cell must go, because build() prefers a
        // text over a number.
        if (!texts.empty()) texts[row].reset();
    }
    void set_text(std::size_t row, std::string value) {
        reserve_row(row);
        // The first raw text turns on the text side for the whole column; until then a purely
        // numeric column carries no texts at all.
        if (texts.empty()) texts.resize(numbers.size());
        numbers[row] = NaN;
        texts[row] = std::move(value);
    }
    // Rows in the order given; numbers among raw texts are written the way Python prints them.
    Column build(const std::vector<std::size_t>& order) {
        // A channel that falls silent before the end has fewer entries than there are rows, so it
        // is padded with NaN before `order` indexes into it.
        numbers.resize(std::max(numbers.size(), order.size()), NaN);
        if (texts.empty()) {
            // Without any raw text the result is a float column with NaN for gaps. A single raw
            // text makes the whole column a text column, where gaps are marked as not valid
            // instead.
            std::vector<double> out(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) out[i] = numbers[order[i]];
            return Column::floats(std::move(out));
        }
        texts.resize(numbers.size());
        std::vector<std::string> out(order.size());
        std::vector<std::uint8_t> valid(order.size(), 0);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::size_t r = order[i];
            if (texts[r]) {
                out[i] = *texts[r];
                valid[i] = 1;
            } else if (!std::isnan(numbers[r])) {
                out[i] = py_repr(numbers[r]);
                valid[i] = 1;
            }
        }
        return Column::texts(std::move(out), std::move(valid));
    }
};

struct KeyHash {
    // The standard library has no hash for a pair, so the two strings are combined here; the
    // factor keeps swapped sensor and channel ids from always colliding.
    std::size_t operator()(const JetiLogLoader::DefinitionKey& k) const {
        return std::hash<std::string>{}(k.first) * 31u + std::hash<std::string>{}(k.second);
    }
};

}  // namespace

// ---- JetiLogLoader ------------------------------------------------------------------------------

const std::string* JetiLogLoader::Definitions::sensor_name(std::string_view sensor_id) const {
    // A linear search over a list kept in the order of first definition, which
    // _classify_sensor_groups relies on for its summary.
    for (const auto& [id, name] : sensor_names) {
        if (id == sensor_id) return &name;
    }
    return nullptr;
}

std::pair<std::string, std::string> JetiLogLoader::_open_source_bytes(const std::string& file_path) {
    ImportSource source(file_path);
    return _open_source_bytes(source, false);
}

// Returns the bytes together with the name they came from: the file name, or the member name
// inside an archive. With head_only the bytes are the shared prefix, cut to whole lines, which is
// enough for recognition; loading asks for everything. Every standard exception leaves as the
// translated read error.
std::pair<std::string, std::string> JetiLogLoader::_open_source_bytes(ImportSource& source, bool head_only) {
    try {
        if (!source.has_zip_name()) {
            std::string bytes =
                head_only ? std::string(recognition_text(source.head(), source.head_is_whole())) : source.read_all();
            return {std::move(bytes), source.file_name()};
        }
        ArchiveIndex& index = source.archive();
        std::optional<std::size_t> first;
        std::vector<std::pair<std::string, std::size_t>> logs;  // lower-cased base name, member id
        for (std::size_t id : index.members_of()) {
            const ArchiveIndex::Member& m = index.member(id);
            if (m.folder) continue;
            // Remembered as the fallback for an archive in which no member is named like a log.
            if (!first) first = id;
            if (is_log_member_name(m.name)) logs.emplace_back(base_name(to_lower(m.name)), id);
        }
        // The log with the smallest lower-cased base name wins, whatever its folder, and equal
        // names keep their archive order. The comparison is by text: of "a/2.log" and "b/10.log",
        // the second is taken because "1" sorts before "2".
        std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::optional<std::size_t> member = logs.empty() ? first : std::optional(logs.front().second);
        if (member) {
            std::string bytes =
                head_only ? std::string(recognition_text(index.prefix(*member), index.prefix_is_whole(*member)))
                          : index.read(*member);
            return {std::move(bytes), index.member(*member).name};
        }
    } catch (const std::exception& e) {
        throw log_read_error(e.what());
    }
    throw log_read_error("ZIP enthält keine Datei");
}

std::pair<std::string, TextEncoding> JetiLogLoader::_decode_bytes(std::string_view bytes) {
    DecodedText decoded = decode_text(bytes);
    return {std::move(decoded.text), decoded.encoding};
}

JetiLogLoader::TextSource JetiLogLoader::_read_text(const std::string& file_path) {
    ImportSource source(file_path);
    return _read_text(source, false);
}

// The source name and the encoding travel with the text because load_text puts both into the
// metadata.
JetiLogLoader::TextSource JetiLogLoader::_read_text(ImportSource& file, bool head_only) {
    TextSource source;
    std::string bytes;
    std::tie(bytes, source.source_name) = _open_source_bytes(file, head_only);
    std::tie(source.text, source.encoding) = _decode_bytes(bytes);
    return source;
}

namespace {

// What the first lines of a text show of the Jeti shape.
struct JetiShape {
    std::size_t lines = 0;
    std::size_t definitions = 0;
    std::size_t data = 0;
    bool title_first = false;
    // Definitions at time 0 and data lines only of defined devices.
    bool consistent = true;
};

// Counts the line shapes in at most RECOGNITION_LINES non-empty lines. It judges nothing itself,
// so the test for a readable log and the one for a damaged log share the same counts.
JetiShape jeti_shape(std::string_view text) {
    JetiShape shape;
    std::set<std::string_view> devices;
    std::vector<std::string_view> data_devices;
    for_each_line(text, [&](std::string_view line) {
        if (shape.lines == 0) shape.title_first = line.front() == '#';
        const std::vector<std::string_view> fields = split_fields(line);
        if (is_definition_like(fields)) {
            ++shape.definitions;
            devices.insert(fields[1]);
            // A definition belongs to time 0, so any other digit in its time field speaks against
            // a consistent log.
            if (fields[0].find_first_not_of('0') != std::string_view::npos) shape.consistent = false;
        } else if (is_data_like(fields)) {
            ++shape.data;
            data_devices.push_back(fields[1]);
        }
        return ++shape.lines < JetiLogLoader::RECOGNITION_LINES;
    });
    // Checked after the walk, so a definition that follows its device's first data line still
    // counts. A device whose definition lies beyond the inspected lines makes the text
    // inconsistent.
    for (std::string_view device : data_devices)
        if (!devices.contains(device)) shape.consistent = false;
    return shape;
}

}  // namespace

// Three things are required: a first line starting with "#", enough data lines, and definitions.
// Many definitions are enough by themselves; fewer are accepted when they are consistent with the
// data.
bool JetiLogLoader::_looks_like_jeti_text(std::string_view text) {
    const JetiShape shape = jeti_shape(text);
    if (shape.lines == 0 || !shape.title_first || shape.data < MIN_DATA_LINES) return false;
    // A log of few sensors has few definitions: then they and the data must agree.
    return shape.definitions >= MIN_DEFINITION_LINES ||
           (shape.definitions >= MIN_SHAPED_DEFINITION_LINES && shape.consistent);
}

// At least two lines with the shape of a definition or of data, in a text that is still not
// accepted, for example because its title line is missing. This only selects the error message;
// such a text is not loaded.
bool JetiLogLoader::_looks_like_damaged_jeti_text(std::string_view text) {
    const JetiShape shape = jeti_shape(text);
    return shape.definitions + shape.data >= 2 && !_looks_like_jeti_text(text);
}

bool JetiLogLoader::looks_like_damaged_jeti_file(ImportSource& source) {
    try {
        return _looks_like_damaged_jeti_text(_read_text(source, true).text);
    } catch (...) {
        // A source that cannot be read or decoded is answered with no, so the caller falls back to
        // its general message.
        return false;
    }
}

bool JetiLogLoader::looks_like_jeti_file(const std::string& file_path) {
    ImportSource source(file_path);
    return looks_like_jeti_file(source);
}

bool JetiLogLoader::looks_like_jeti_file(ImportSource& source) {
    try {
        // The first lines decide, so the start of the source is enough.
        return _looks_like_jeti_text(_read_text(source, true).text);
    } catch (...) {
        return false;
    }
}

// Reads an unsigned 32-bit number as two's complement: 4294967295 becomes -1 and 2147483648
// becomes -2147483648. Smaller values, and those already negative, pass unchanged.
std::int64_t JetiLogLoader::_decode_signed_value(std::int64_t value) {
    return value >= 2147483648LL ? value - 4294967296LL : value;
}

// Unpacks a position from the low 32 bits: bits 16 to 23 are whole degrees, the low 16 bits are
// minutes times 1000. For example 3176228 is 48 * 65536 + 30500, so 48 degrees and 30.5 minutes,
// or about 48.5083. The decimals field carries the sign here: 2 or 3 makes the result negative.
double JetiLogLoader::_decode_jeti_gps(std::int64_t value, std::int64_t decimals) {
    const std::uint64_t low = static_cast<std::uint64_t>(value) & 0xFFFFFFFFu;
    const double degrees = static_cast<double>((low >> 16) & 0xFFu);
    const double minutes = static_cast<double>(low & 0xFFFFu) / 1000.0;
    const double coordinate = degrees + minutes / 60.0;
    return (decimals == 2 || decimals == 3) ? -coordinate : coordinate;
}

// Uses the names from the definition lines. Ids without a definition still get a column, such as
// "Sensor 123 | Ch4", without a unit.
std::string JetiLogLoader::_build_column_name(std::string_view sensor_id, std::string_view channel_id,
                                              const Definitions& definitions) {
    const std::string* name = definitions.sensor_name(sensor_id);
    const std::string sensor = _clean_label(name ? *name : "Sensor " + std::string(sensor_id));
    const auto def = definitions.channels.find({std::string(sensor_id), std::string(channel_id)});
    const bool defined = def != definitions.channels.end();
    const std::string channel = _clean_label(defined ? def->second.label : "Ch" + std::string(channel_id));
    return sensor_channel_column_name(sensor, channel, defined ? std::string_view(def->second.unit) : "");
}

// Drops NUL characters, trims both ends and turns each run of blanks into one: "  A \t B " becomes
// "A B". A blank is held back until another character follows, which is why none is left at the
// end.
std::string JetiLogLoader::_clean_label(std::string_view label) {
    std::u32string out;
    out.reserve(label.size());
    bool pending_space = false;
    for (char32_t c : to_u32(label)) {
        if (c == U'\0') continue;
        if (is_space_codepoint(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(U' ');
        pending_space = false;
        out.push_back(c);
    }
    return from_u32(out);
}

// Brings a name to lower-case ASCII words parted by single blanks, so that the scoring can compare
// plain text: "GPS | Höhe (m)" becomes "gps hoehe m". Umlauts are spelled out first, because every
// other character outside a-z and 0-9 only separates words.
std::string JetiLogLoader::_normalize_name(std::string_view name) {
    std::u32string spelled;
    for (char32_t c : to_u32(to_lower(_clean_label(name)))) {
        switch (c) {
            case U'°': spelled += U" grad "; break;
            case U'ä': spelled += U"ae"; break;
            case U'ö': spelled += U"oe"; break;
            case U'ü': spelled += U"ue"; break;
            case U'ß': spelled += U"ss"; break;
            default: spelled.push_back(c);
        }
    }
    std::string out;
    bool pending_space = false;
    for (char32_t c : spelled) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            if (pending_space && !out.empty()) out.push_back(' ');
            pending_space = false;
            out.push_back(static_cast<char>(c));
        } else {
            pending_space = true;
        }
    }
    return out;
}

// Adds up the hits of a role, so a name that matches several patterns beats one that matches a
// single pattern. "GPS | Speed (m/s)" gets 1000 for "gps speed", 700 for "speed" and 60 for its
// unit, 1760 in all. Zero or less means the column is no candidate.
double JetiLogLoader::_score_alias_candidate(AliasRole role, std::string_view column_name) {
    const std::string n = _normalize_name(column_name);
    double score = 0.0;
    switch (role) {
        case AliasRole::Latitude:
            if (contains(n, "latitude")) score += 1000;
            if (contains_any(n, "breitengrad", "breitengr") || has_word(n, "lat")) score += 850;
            break;
        case AliasRole::Longitude:
            if (contains(n, "longitude")) score += 1000;
            if (contains_any(n, "laengengrad", "langengrad", "laengengr", "langengr") || has_word(n, "lon") ||
                has_word(n, "long")) {
                score += 850;
            }
            break;
        case AliasRole::Altitude: {
            const bool height = contains_any(n, "abs hoehe", "altitude", "height");
            if (contains(n, "gps hoehe")) score += 1000;
            if (contains(n, "gps iii") && height) score += 920;
            if (height) score += 700;
            if (contains_any(n, "hoehe", "hohe")) score += 520;
            // A height from a vario stays possible but loses to an equally named one: "Vario |
            // Höhe (m)" gets 520 - 220 = 300, while "GPS | Höhe (m)" gets 1520.
            if (contains(n, "vario")) score -= 220;
            break;
        }
        case AliasRole::Speed:
            if (contains(n, "gps speed")) score += 1000;
            if (contains(n, "geschwind")) score += 900;
            else if (contains(n, "speed")) score += 700;
            // Tested on the raw name, since normalising turns "(m/s)" into "m s".
            if (column_name.ends_with("(m/s)")) score += 60;
            break;
        case AliasRole::Heading:
            if (contains(n, "gps kurs")) score += 1000;
            if (has_word(n, "kurs")) score += 850;
            else if (contains_any(n, "heading", "course")) score += 700;
            break;
        case AliasRole::Satellites:
            if (contains_any(n, "sat count", "satelliten")) score += 1000;
            else if (contains(n, "sat")) score += 700;
            break;
    }
    // Receiver channels and status fields are pushed down for every role, as their names can
    // contain the same words as a real measurement.
    if (contains_any(n, "rx ", "rex")) score -= 120;
    if (contains(n, "status")) score -= 500;
    return score;
}

// The name gives the base score and the values decide whether the column qualifies: it must be
// numeric and hold at least two finite values. Returns none when no column passes, and the alias
// is then left out.
std::optional<std::string> JetiLogLoader::_pick_best_column(const Table& table, AliasRole role) {
    std::optional<std::string> best;
    double best_score = 0.0;
    for (std::size_t c = 0; c < table.num_columns(); ++c) {
        const Column& column = table.column(c);
        const std::string& name = table.name(c);
        if (!column.is_number()) continue;
        double score = _score_alias_candidate(role, name);
        if (score <= 0.0) continue;
        const num::Series values = num::finite_values(column.to_doubles());
        if (values.size() < 2) continue;
        if (role == AliasRole::Latitude || role == AliasRole::Longitude) {
            const double limit = role == AliasRole::Latitude ? 90.0 : 180.0;
            const auto inside =
                std::count_if(values.begin(), values.end(), [&](double v) { return v >= -limit && v <= limit; });
            // A few outliers are tolerated: with 100 finite values, 96 inside the range are enough
            // and 90 are not.
            if (static_cast<double>(inside) < 0.95 * static_cast<double>(values.size())) continue;
        }
        if (role == AliasRole::Satellites) {
            // The bonuses from the values are capped so that the name stays the main criterion: at
            // most 20 for satellites, 30 for speed (300 * 0.1) and 100 for altitude (500 * 0.2).
            // They favour a channel that shows real movement among similarly named ones.
            score += std::min(*std::max_element(values.begin(), values.end()), 20.0);
        } else if (role == AliasRole::Speed) {
            score += std::min(num::quantile(values, 0.95), 300.0) * 0.1;
        } else if (role == AliasRole::Altitude) {
            // The span between the 5% and 95% quantiles is used instead of minimum and maximum, so
            // single spikes do not lift the score.
            const double spread = num::quantile(values, 0.95) - num::quantile(values, 0.05);
            score += std::min(std::max(spread, 0.0), 500.0) * 0.2;
        }
        // On equal scores the name that sorts last wins, which makes the choice independent of the
        // column order.
        if (!best || score > best_score || (score == best_score && name > *best)) {
            best = name;
            best_score = score;
        }
    }
    return best;
}

std::vector<std::pair<std::string, std::string>> JetiLogLoader::_build_alias_columns(Table& table) {
    // All six sources are chosen before the first insert. Otherwise an alias added for one role
    // could itself be picked as the source of another.
    const std::optional<std::string> lat = _pick_best_column(table, AliasRole::Latitude);
    const std::optional<std::string> lon = _pick_best_column(table, AliasRole::Longitude);
    const std::optional<std::string> alt = _pick_best_column(table, AliasRole::Altitude);
    const std::optional<std::string> speed = _pick_best_column(table, AliasRole::Speed);
    const std::optional<std::string> heading = _pick_best_column(table, AliasRole::Heading);
    const std::optional<std::string> sats = _pick_best_column(table, AliasRole::Satellites);

    std::vector<std::pair<std::string, std::string>> sources;
    const auto copy_of = [&](const std::string& source, double factor) {
        std::vector<double> values = table.column(source).to_doubles();
        if (factor != 1.0) {
            for (double& v : values) v *= factor;
        }
        return Column::floats(std::move(values));
    };
    const auto add = [&](const std::optional<std::string>& source, std::string_view alias, double factor = 1.0) {
        // A missing source or an alias name already in the table leaves the table unchanged, and
        // nothing is recorded for it.
        if (!source || table.has_column(alias)) return;
        // Looked up anew each time, because earlier inserts have shifted the positions.
        const auto index = table.find(*source);
        if (!index) return;
        table.insert(*index + 1, std::string(alias), copy_of(*source, factor));
        sources.emplace_back(std::string(alias), *source);
    };
    add(lat, ALIAS_LATITUDE);
    add(lon, ALIAS_LONGITUDE);
    add(alt, ALIAS_ALTITUDE);
    if (speed) {
        // A source in m/s is converted for both speed aliases, so 10 m/s becomes 36 km/h; other
        // sources are copied unchanged.
        const double factor = speed->ends_with("(m/s)") ? 3.6 : 1.0;
        add(speed, ALIAS_SPEED_KMH, factor);
        // "Ground speed (km/h)" goes between the source and Speed(kmh).
        add(speed, ALIAS_GROUND_SPEED, factor);
    }
    add(heading, ALIAS_HEADING);
    add(sats, ALIAS_SATELLITES);

    if (table.has_column(ALIAS_LATITUDE) && table.has_column(ALIAS_LONGITUDE) && !table.has_column(GPS_VALID)) {
        const auto la = table.column(ALIAS_LATITUDE).to_doubles();
        const auto lo = table.column(ALIAS_LONGITUDE).to_doubles();
        std::vector<std::int64_t> valid(la.size());
        for (std::size_t i = 0; i < la.size(); ++i) {
            // Comparisons with NaN are false, so a row without both coordinates gets 0. This runs
            // on unfilled data, and load_text replaces the flag in the filled table later.
            valid[i] = (la[i] >= -90.0 && la[i] <= 90.0 && lo[i] >= -180.0 && lo[i] <= 180.0) ? 1 : 0;
        }
        table.insert(*table.find(ALIAS_LONGITUDE) + 1, std::string(GPS_VALID), Column::ints(std::move(valid)));
        sources.emplace_back(std::string(GPS_VALID), "Latitude/Longitude");
    }
    return sources;
}

// Collects the device groups that the GPS checks are given, plus a summary of the sensor names in
// definition order, with equal names listed once. A sensor may belong to several groups, and
// matching by substring lets "MGPS" count as "gps".
JetiLogLoader::SensorGroups JetiLogLoader::_classify_sensor_groups(const Definitions& definitions) {
    SensorGroups out;
    std::vector<std::string> names;
    for (const auto& [id, raw] : definitions.sensor_names) {
        const std::string name = _clean_label(raw);
        if (name.empty()) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        const std::string n = _normalize_name(name);
        if (contains(n, "gps")) out.groups.insert("gps");
        if (contains_any(n, "vario", "liva")) out.groups.insert("vario");
        if (contains(n, "rex") || has_word(n, "rx")) out.groups.insert("receiver");
        if (contains_any(n, "yge", "esc", "mgm")) out.groups.insert("esc");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out.summary += ", ";
        out.summary += names[i];
    }
    if (names.empty()) out.summary = "-";
    return out;
}

std::pair<Table, ImportMeta> JetiLogLoader::load_log(const std::string& file_path) {
    ImportSource source(file_path);
    return load_log(source);
}

std::pair<Table, ImportMeta> JetiLogLoader::load_log(ImportSource& file) {
    const TextSource source = _read_text(file, false);
    return load_text(source.text, source.encoding, source.source_name);
}

// The check is repeated here because this method can be called directly with a text that no
// recogniser has seen.
std::pair<Table, ImportMeta> JetiLogLoader::load_text(const std::string& text, TextEncoding encoding,
                                                      const std::string& source_name) {
    if (!_looks_like_jeti_text(text))
        throw ZorvikError(
            tr_text(_looks_like_damaged_jeti_text(text) ? "err_jeti_log_damaged" : "err_log_not_supported"));

    // Step 2: one row per time, one column per channel name (equal names share a column).
    Definitions definitions;
    std::string title;
    // Definitions are accepted up to the first data line. After that a line at time 0 is data, and
    // since columns are named when first used, their names cannot change halfway.
    bool data_seen = false;
    std::vector<std::int64_t> times;  // per row, in order of appearance
    std::unordered_map<std::int64_t, std::size_t> row_of_time;
    std::vector<std::string> column_names;
    std::vector<CellColumn> columns;
    std::unordered_map<std::string, std::size_t> column_of_name;
    std::unordered_map<DefinitionKey, std::size_t, KeyHash> column_of_key;

    for_each_line(text, [&](std::string_view line) {
        if (line.front() == '#') {
            // The first "#" line with any text gives the title; later ones are skipped.
            if (title.empty()) title = _clean_label(line.substr(1));
            return true;
        }
        const std::vector<std::string_view> raw_fields = split_fields(line);
        if (raw_fields.size() < 4) return true;
        std::vector<std::string> f(raw_fields.size());
        for (std::size_t i = 0; i < raw_fields.size(); ++i) f[i] = _clean_label(raw_fields[i]);
        const std::optional<std::int64_t> time = parse_whole(f[0]);
        // Lines that are too short or have no whole number as time are skipped without an error,
        // so one broken line does not stop the load.
        if (!time) return true;
        if (*time == 0 && f.size() == 5 && !data_seen) {
            DefinitionKey key{f[1], f[2]};
            definitions.channels[key] = ChannelDefinition{f[3], f[4]};
            // Channel "0" names the sensor itself. A repeated definition replaces the name but
            // keeps the sensor's place in the list.
            if (f[2] == "0" && !f[3].empty()) {
                auto it = std::find_if(definitions.sensor_names.begin(), definitions.sensor_names.end(),
                                       [&](const auto& entry) { return entry.first == f[1]; });
                if (it != definitions.sensor_names.end()) it->second = f[3];
                else definitions.sensor_names.emplace_back(f[1], f[3]);
            }
            return true;
        }
        data_seen = true;
        // Lines with the same time share one row, so several sensors logged at one moment end up
        // side by side. If a channel occurs twice at that time, the later value stays.
        const auto [row_it, new_row] = row_of_time.try_emplace(*time, times.size());
        if (new_row) times.push_back(*time);
        const std::size_t row = row_it->second;
        const std::string& sensor_id = f[1];
        // After time and sensor id the fields come in groups of four: channel, type, decimals,
        // value. A line of ten fields has groups at 2 and 6; an incomplete group at the end is
        // ignored.
        for (std::size_t g = 2; g + 4 <= f.size(); g += 4) {
            DefinitionKey key{sensor_id, f[g]};
            // Found by sensor and channel id, not by name, so the name is built once per channel
            // and not for every value.
            auto col_it = column_of_key.find(key);
            if (col_it == column_of_key.end()) {
                // Two sensors of the same name and channel (two identical batteries, say) must not
                // share a column: the later one gets ".1", ".2" ... as repeated names do elsewhere.
                const std::string base = _build_column_name(key.first, key.second, definitions);
                std::string name = base;
                for (int k = 1; column_of_name.contains(name); ++k) name = fmt::format("{}.{}", base, k);
                column_of_name.emplace(name, columns.size());
                column_names.push_back(name);
                columns.emplace_back();
                col_it = column_of_key.emplace(std::move(key), columns.size() - 1).first;
            }
            CellColumn& column = columns[col_it->second];
            const std::optional<std::int64_t> type = parse_whole(f[g + 1]);
            const std::optional<std::int64_t> decimals = parse_whole(f[g + 2]);
            const std::optional<std::int64_t> raw = parse_whole(f[g + 3]);
            if (!type || !decimals || !raw) {
                // If type, decimals or value is no whole number, the value field is kept as
                // written rather than lost, which makes this a text column.
                column.set_text(row, f[g + 3]);
            } else if (*type == GPS_DATA_TYPE) {
                // Takes the raw number without the sign conversion, because its bits are packed
                // degrees and minutes.
                column.set_number(row, _decode_jeti_gps(*raw, *decimals));
            } else {
                column.set_number(row,
                                  scaled_decimal(_decode_signed_value(*raw), std::max<std::int64_t>(*decimals, 0)));
            }
        }
        return true;
    });

    // Steps 3 and 4.
    const std::size_t n = times.size();
    if (n == 0) throw ZorvikError(tr_text("err_log_no_data"));
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // Only the row numbers are sorted; the cells stay where they are and build() reads them
    // through `order`. Times are unique here, so the result does not depend on how the sort treats
    // equal elements.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });

    Table table;
    {
        std::vector<std::int64_t> index(n), time_ms(n), from_start_ms(n);
        std::vector<double> time_s(n), from_start_s(n);
        std::vector<std::string> time_rel(n);
        // The smallest time, not the first one in the file, so the times from the start are never
        // negative in a log whose lines are out of order.
        const std::int64_t first = times[order[0]];
        for (std::size_t i = 0; i < n; ++i) {
            index[i] = static_cast<std::int64_t>(i) + 1;
            time_ms[i] = times[order[i]];
            time_s[i] = static_cast<double>(time_ms[i]) / 1000.0;
            from_start_ms[i] = time_ms[i] - first;
            from_start_s[i] = static_cast<double>(from_start_ms[i]) / 1000.0;
            time_rel[i] = format_relative_time_ms(from_start_ms[i]);
        }
        table.append(std::string(SAMPLE_INDEX), Column::ints(std::move(index)));
        table.append(std::string(TIME_MS), Column::ints(std::move(time_ms)));
        table.append(std::string(TIME_S), Column::floats(std::move(time_s)));
        table.append(std::string(TIME_FROM_START_MS), Column::ints(std::move(from_start_ms)));
        table.append(std::string(TIME_FROM_START_S), Column::floats(std::move(from_start_s)));
        table.append(std::string(TIME_REL), Column::texts(std::move(time_rel)));
        // Left blank in every row; it completes the fixed front of the table.
        table.append("Event", Column::texts(std::vector<std::string>(n)));
    }
    // Must equal the number of columns appended above. The forward fill starts at this index, so a
    // wrong count would fill a front column or leave the first channel unfilled.
    constexpr std::size_t FRONT_COLUMNS = 7;
    for (std::size_t c = 0; c < columns.size(); ++c) table.append(column_names[c], columns[c].build(order));
    columns.clear();

    // Steps 5 to 7: aliases after their sources, types, the unfilled copy, the carried-forward table.
    const std::vector<std::pair<std::string, std::string>> alias_sources = _build_alias_columns(table);
    {
        // Time_rel holds elapsed-time texts, which the normalisation keeps as they are.
        const Column time_rel = table.column(TIME_REL);
        table.drop(TIME_REL);
        table = CSVLoader::_normalize_types(table);
        // Position 5 is where the column stood before the drop, after the index and the four
        // numeric time columns. This restores the front of seven that the loop below counts on.
        table.insert(5, std::string(TIME_REL), time_rel);
    }
    // Copied before the fill, so raw_df still shows which cells were really logged.
    auto raw = std::make_shared<const Table>(table);
    for (std::size_t c = FRONT_COLUMNS; c < table.num_columns(); ++c) {
        const Column& column = table.column(c);
        // Each channel reports at its own times, so a gap means that the last value still holds.
        // Gaps before the first value have nothing to carry forward, and text columns keep theirs.
        if (column.is_number()) table.set(table.name(c), forward_filled(column));
    }

    // Step 8: after the fill a position counts once both coordinates have appeared.
    if (table.has_column(ALIAS_LATITUDE) && table.has_column(ALIAS_LONGITUDE)) {
        const auto la = table.column(ALIAS_LATITUDE).to_doubles();
        const auto lo = table.column(ALIAS_LONGITUDE).to_doubles();
        std::vector<std::int64_t> valid(n);
        // Only the presence of both values is tested here, unlike the range test in
        // _build_alias_columns, whose flag remains in the raw copy.
        for (std::size_t i = 0; i < n; ++i) valid[i] = (!std::isnan(la[i]) && !std::isnan(lo[i])) ? 1 : 0;
        Column flag = Column::ints(std::move(valid));
        if (table.has_column(GPS_VALID)) table.set(std::string(GPS_VALID), std::move(flag));
        else table.insert(*table.find(ALIAS_LONGITUDE) + 1, std::string(GPS_VALID), std::move(flag));
    }

    // Steps 9 and 10, and the metadata.
    const SensorGroups groups = _classify_sensor_groups(definitions);
    GpsFlags flags;
    for (const std::string& name : table.column_names()) {
        // Covers source columns and aliases alike. They are marked "decimal" because
        // _decode_jeti_gps already delivers decimal degrees, so no further conversion of degrees
        // and minutes is due.
        if (is_coordinate_name(_normalize_name(name))) flags.emplace_back(name, std::string("decimal"));
    }

    ImportMeta meta;
    meta.format = "JETI LOG";
    meta.encoding = encoding_name(encoding);
    meta.separator = ";";
    meta.sheet_name = "-";
    meta.log_title = title.empty() ? std::string("-") : title;
    meta.log_event_count = 0;
    meta.info["source_name"] = source_name;
    meta.info["log_detected_sensors"] = groups.summary;
    meta.info["log_counter_seconds"] = COUNTER_SECONDS;
    meta.info["log_parse_mode"] = "jeti_ex";
    meta.info["log_channel_defs"] = groups.summary;
    // Counts every defined key, including the channel "0" entries that only name a sensor.
    meta.info["log_channel_defs_count"] = definitions.channels.size();
    meta.info["hott_sensor_summary"] = groups.summary;
    meta.gps_flags = std::move(flags);
    meta.raw_df = std::move(raw);
    nlohmann::ordered_json aliases = nlohmann::ordered_json::object();
    // Maps each alias to the column it was copied from, so that a reader can trace where a value
    // came from.
    for (const auto& [alias, source] : alias_sources) aliases[alias] = source;
    meta.info["jeti_alias_sources"] = std::move(aliases);
    const nlohmann::ordered_json summary = hott_gps_checks()._analyze_hott_dataset(table, groups.groups);
    // Merged after the other keys, so an entry of the same name from the checks replaces the one
    // set above.
    for (const auto& [key, value] : summary.items()) meta.info[key] = value;
    return {std::move(table), std::move(meta)};
}

// ---- JetiImporter -------------------------------------------------------------------------------

bool JetiImporter::can_handle(const std::string& file_path, const std::string& log_system) const {
    ImportSource source(file_path);
    return can_handle_source(source, log_system);
}

bool JetiImporter::can_handle_source(ImportSource& source, const std::string& log_system) const {
    // The name and the chosen system are tested first, so a file that cannot be meant for this
    // importer costs no read. The system "other" also admits Jeti logs, and then the content alone
    // decides.
    if (!has_log_file_name(source.path())) return false;
    const std::string system = normalized_log_system(log_system);
    if (system != "jeti" && system != "other") return false;
    return JetiLogLoader::looks_like_jeti_file(source);
}

ImportResult JetiImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                     const std::optional<ImportOptions>& import_options) const {
    ImportSource source(file_path);
    return load_source(source, header_row, import_options);
}

// The header row and the options are ignored, since the log format fixes its own layout. The
// result lists the opened path, so for an archive that is the archive itself; the member's name is
// in the metadata as source_name.
ImportResult JetiImporter::load_source(ImportSource& source, std::int64_t, const std::optional<ImportOptions>&) const {
    auto [table, meta] = JetiLogLoader::load_log(source);
    return build_import_result(std::move(table), std::move(meta), {source.path()});
}

}  // namespace zorvik
