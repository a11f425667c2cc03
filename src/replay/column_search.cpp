/*
 * Turns column names into plain keys and picks the columns the replay reads, judging by the words
 * in the name, the unit it states and whether its values read as numbers. ColumnIndex holds the
 * state the searches share: it normalises the names once and caches the costly value tests. The
 * token sets run against those keys, while units are read from the raw names, because normalising
 * removes brackets and signs. A manual mapping can then override an automatic result, and the last
 * part of the code puts found columns, candidates and conversions into text.
 */
#include "replay/column_search.hpp"

#include <cmath>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/time_utils.hpp"

namespace zorvik {

// The words are views into the key's own characters, so the key must outlive them; callers keep it
// in a local variable or in the index.
std::vector<std::string_view> replay_key_words(std::string_view key) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < key.size()) {
        // Without a further blank, find gives npos and min cuts it to the key's length. "gps
        // hoehe" yields 0 to 3, then 4 to 9, and the next position, 10, ends the loop.
        const std::size_t end = std::min(key.find(' ', pos), key.size());
        if (end > pos) words.push_back(key.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

namespace replay_tokens {
const TokenSets time = {{"time", "from", "start"}, {"time"}, {"sampleindex"}};
// The loosest token stands last: as a substring, "lat" also occurs in words such as "relative", so
// the longer spellings get the first try.
const TokenSets latitude = {{"latitude"}, {"breitengrad"}, {"breitengra"}, {"breitengr"}, {"lat"}};
const TokenSets longitude = {{"longitude"}, {"laengengrad"}, {"langengrad"}, {"laengengra"}, {"langengra"},
                             {"laengengr"},  {"langengr"},    {"lon"},        {"long"}};
const TokenSets speed = {{"geschwind"}, {"geschw"}, {"speed"}};
const TokenSets course = {{"kurs"}, {"richtung"}, {"course"}, {"heading"}};
// An absolute GPS height wins over other heights. "hohe" catches names in which the umlaut was
// written as a plain o.
const TokenSets probe_altitude = {{"gps", "abs", "hoehe"}, {"abs", "hoehe"}, {"hoehe"},
                                  {"hohe"},                {"height"},       {"altitude"}};
// A bare "hoehe" is not enough here, unlike in the list above: the German word must come with
// "abs" or "nn". A plain "altitude" is still accepted, as the last resort.
const TokenSets probe_origin_altitude = {{"gps", "abs", "hoehe"}, {"abs", "hoehe"}, {"amsl"},    {"msl"},
                                         {"hoehe", "nn"},         {"height", "nn"}, {"altitude"}};
// Sets with "gps" come before the others, so "GPS Höhe" is chosen over "Abs Höhe" wherever the two
// stand in the table.
const TokenSets altitude_choice = {
    {"gps", "abs", "hoehe"}, {"gps", "absolute", "height"}, {"gps", "hoehe"}, {"gps", "hohe"},
    {"gps", "height"},       {"gps", "altitude"},           {"abs", "hoehe"}, {"absolute", "height"},
    {"amsl"},                {"msl"},                       {"altitude"},     {"hoehe"},
    {"hohe"},                {"height"},
};
// Here "amsl" and "msl" rank above a GPS height that is not marked as absolute; such a height is
// reached only through the bare words at the end.
const TokenSets origin_altitude_choice = {
    {"gps", "abs", "hoehe"}, {"gps", "absolute", "height"}, {"amsl"}, {"msl"},
    {"altitude"},            {"hoehe"},                     {"hohe"}, {"height"},
};
const TokenSets vario = {{"vario"}, {"climb"}, {"sink"}};
const TokenSets roll = {{"roll"}};
const TokenSets pitch = {{"nick"}, {"pitch"}};
const TokenSets yaw = {{"heck"}, {"yaw"}};
const TokenSets motor_rpm = {{"rpm"}};
const TokenSets motor_setpoint = {{"setp"}};
const TokenSets motor_pwm = {{"pwm"}};
const TokenSets motor_current = {{"ibat"}};
// The bare "rssi" comes last because it also matches a name such as "rssi 2"; a column with a 1 in
// its name has to be tried first.
const TokenSets rssi = {{"rssi", "1"}, {"rssi1"}, {"rssi"}};
const TokenSets rssi2 = {{"rssi", "2"}, {"rssi2"}};
const TokenSets tql = {{"tql", "1"}, {"tql1"}, {"tqly", "1"}, {"tqly1"}, {"lqi", "1"},
                       {"lqi1"},     {"lqi"},  {"quality", "1"}, {"quality"}};
const TokenSets tql2 = {{"tql", "2"}, {"tql2"}, {"tqly", "2"}, {"tqly2"}, {"lqi", "2"}, {"lqi2"}, {"quality", "2"}};
}  // namespace replay_tokens

namespace {

// The search resumes behind the inserted text, so a replacement is not scanned again. `from` must
// not be empty: an empty text is found at every position and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}


bool is_key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// At least 30 % of the values read as numbers (the decimal-comma reading included); an empty
// column is not numeric-like.
bool numeric_share_reached(const Column& tested) {
    const std::size_t n = tested.size();
    if (n == 0) return false;
    // Reading needs a text column's values converted, which is why the callers settle numeric
    // types first. With 10 values, 3 numbers are enough (3 / 10 = 0.3) and 2 are not.
    const Column numbers = coerce_numeric_like(tested);
    std::size_t valid = 0;
    for (std::size_t r = 0; r < n; ++r)
        if (!std::isnan(numbers.number_at(r))) ++valid;
    return static_cast<double>(valid) / static_cast<double>(n) >= 0.3;
}

// The type alone decides, so a numeric column passes even when its values are all missing.
bool is_numeric_type(const Column& column) { return column.is_number() || column.is_bool(); }

// Compares the beginnings of words, not substrings: "lqi2" passes for "lqi", but "equality" does
// not pass for "quality".
bool has_word_starting_with(std::string_view key, std::initializer_list<std::string_view> prefixes) {
    for (const auto word : replay_key_words(key))
        for (const auto prefix : prefixes)
            if (word.starts_with(prefix)) return true;
    return false;
}

}  // namespace

// The order of the steps matters. Mis-decoded pairs are repaired before lower-casing, which would
// turn their "Ã" into "ã" and hide them from the search.
std::string _normalize_replay_key(std::string_view name) {
    std::string s(name);
    // A UTF-8 name read as Latin-1 / Windows-1252 shows these pairs in place of the umlauts.
    replace_all(s, "Ã¤", "ae");
    replace_all(s, "Ã¶", "oe");
    replace_all(s, "Ã¼", "ue");
    replace_all(s, "ÃŸ", "ss");
    // Left in place, the "Â" would be lower-cased and folded to a stray "a", and "Kurs (Â°)" would
    // end up as "kurs a".
    replace_all(s, "Â°", "");
    // After this step one replacement per umlaut covers both the capital and the small letter.
    s = to_lower(s);
    replace_all(s, "ä", "ae");
    replace_all(s, "ö", "oe");
    replace_all(s, "ü", "ue");
    replace_all(s, "ß", "ss");
    replace_all(s, "°", "");
    // Folding must follow the umlaut replacements; done earlier, it would make "höhe" into "hohe",
    // which the "hoehe" tokens do not match.
    const std::string folded = ascii_fold(s);
    // Every run of other characters becomes one blank; no blank at either end.
    std::string out;
    out.reserve(folded.size());
    bool pending_blank = false;
    for (char c : folded) {
        if (is_key_char(c)) {
            // A blank is written only when another key character follows, which keeps both ends
            // clean: in "GPS-Höhe (m)" the space and bracket give one blank and the closing
            // bracket gives none.
            if (pending_blank && !out.empty()) out.push_back(' ');
            pending_blank = false;
            out.push_back(c);
        } else {
            pending_blank = true;
        }
    }
    return out;
}

// The tokens may occur in any order and inside longer words. An empty set matches every name.
bool token_set_matches(const TokenSet& tokens, std::string_view normalized_name) {
    for (const auto token : tokens)
        if (normalized_name.find(token) == std::string_view::npos) return false;
    return true;
}

// Stricter than the token search: "lat" must be a whole word, so "GPS Lat" passes and "Relative"
// does not. Takes the raw name and normalises it itself.
bool _is_replay_latitude_key(std::string_view name) {
    const std::string key = _normalize_replay_key(name);
    for (const auto word : replay_key_words(key))
        if (word == "latitude" || word == "lat" || word.starts_with("breitengr")) return true;
    return false;
}

// "lon" and "long" count only as whole words, so "Longest flight" is no longitude. The German
// stems are tested as beginnings because the word may be cut short or carry an ending.
bool _is_replay_longitude_key(std::string_view name) {
    const std::string key = _normalize_replay_key(name);
    for (const auto word : replay_key_words(key))
        if (word == "longitude" || word == "lon" || word == "long" || word.starts_with("laengengr") ||
            word.starts_with("langengr"))
            return true;
    return false;
}

bool _replay_series_is_numeric_candidate(const Column& column) {
    if (is_numeric_type(column)) return true;
    return numeric_share_reached(column);
}

bool _series_is_numeric_candidate_fast(const Column& column) {
    if (is_numeric_type(column)) return true;
    const std::size_t n = column.size();
    // Up to this size the result equals that of the full test; above it the share is only an
    // estimate from the sampled rows.
    if (n <= 2500) return numeric_share_reached(column);
    // Whole-number division can leave the tail untested: 12,000 values give step 10 and rows 0 to
    // 11,990, but 3,599 values give step 2 and stop at row 2,398.
    const std::size_t step = std::max<std::size_t>(n / 1200, 1);
    std::vector<std::size_t> rows;
    rows.reserve(1200);
    for (std::size_t r = 0; r < n && rows.size() < 1200; r += step) rows.push_back(r);
    return numeric_share_reached(column.take(rows));
}

// Keys and caches are sized here once and share the table's column index, so the table must not
// gain or lose columns afterwards.
ColumnIndex::ColumnIndex(Table table) : table_(std::move(table)) {
    const std::size_t n = table_.num_columns();
    keys_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keys_.push_back(_normalize_replay_key(table_.name(i)));
    fast_.assign(n, -1);
    full_.assign(n, -1);
    numbers_.resize(n);
}

// at() checks the index, which makes the plain accesses after it valid. A column is tested on the
// first request and the answer is kept.
bool ColumnIndex::numeric_fast(std::size_t i) const {
    if (fast_.at(i) < 0) fast_[i] = _series_is_numeric_candidate_fast(table_.column(i)) ? 1 : 0;
    return fast_[i] == 1;
}

// Cached apart from the fast result, since the sample and the whole column can give different
// answers.
bool ColumnIndex::numeric_full(std::size_t i) const {
    if (full_.at(i) < 0) full_[i] = _replay_series_is_numeric_candidate(table_.column(i)) ? 1 : 0;
    return full_[i] == 1;
}

// The reference points into the cache. It stays good while this index lives and is not assigned
// to, because a filled slot is not written again.
const std::vector<double>& ColumnIndex::numbers(std::size_t i) const {
    auto& slot = numbers_.at(i);
    if (!slot) slot = num::read_numbers(table_.column(i));
    return *slot;
}

// With the speed sets, a table holding "Speed" and then "Geschwindigkeit" returns
// "Geschwindigkeit", as "geschwind" is tried over all columns first. The result is the name as the
// table has it, not the key.
std::optional<std::string> _find_replay_column(const ColumnIndex& df, const TokenSets& token_sets, bool numeric_only) {
    for (const auto& tokens : token_sets) {
        for (std::size_t i = 0; i < df.size(); ++i) {
            // The cheap name test goes first, so values are read only for columns whose name
            // already matches.
            if (!token_set_matches(tokens, df.key(i))) continue;
            if (numeric_only && !df.numeric_fast(i)) continue;
            return df.name(i);
        }
    }
    return std::nullopt;
}

namespace {

struct UnitEntry {
    std::string_view spelling;  // lower case, without blanks
    double factor;              // to the replay's own unit
    std::string_view shown;     // how the diagnostics write it
};

// 180 / π: a roll of 0.5 rad becomes about 28.65 degrees.
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

// Per quantity: the spellings the importers and loggers write; the first entries with factor 1
// are the replay's own unit.
constexpr UnitEntry ANGLE_UNITS[] = {
    {"°", 1.0, "°"}, {"deg", 1.0, "°"}, {"degree", 1.0, "°"}, {"degrees", 1.0, "°"}, {"grad", 1.0, "°"},
    {"rad", DEGREES_PER_RADIAN, "rad"},
};
// Factors lead to km/h: 10 m/s becomes 36 and 20 kn becomes 37.04. For ft/s the factor is 0.3048 ×
// 3.6.
constexpr UnitEntry SPEED_UNITS[] = {
    {"km/h", 1.0, "km/h"},     {"kmh", 1.0, "km/h"},      {"kph", 1.0, "km/h"},     {"km/std", 1.0, "km/h"},
    {"m/s", 3.6, "m/s"},       {"kn", 1.852, "kn"},        {"kt", 1.852, "kn"},      {"kts", 1.852, "kn"},
    {"knot", 1.852, "kn"},     {"knots", 1.852, "kn"},     {"mph", 1.609344, "mph"}, {"mi/h", 1.609344, "mph"},
    {"ft/s", 1.09728, "ft/s"},
};
// Factors lead to m/s: 500 ft/min × 0.00508 is 2.54. "m/s" has factor 1 here but 3.6 among the
// speeds, so the quantity must be known before a unit is looked up.
constexpr UnitEntry CLIMB_UNITS[] = {
    {"m/s", 1.0, "m/s"},          {"ft/s", 0.3048, "ft/s"},    {"ft/min", 0.00508, "ft/min"},
    {"fpm", 0.00508, "ft/min"},   {"m/min", 1.0 / 60.0, "m/min"}, {"cm/s", 0.01, "cm/s"},
};
constexpr UnitEntry ALTITUDE_UNITS[] = {
    {"m", 1.0, "m"}, {"ft", 0.3048, "ft"}, {"feet", 0.3048, "ft"},
};
// Units of other quantities seen in logs: a column in one of them is not what a search is after.
constexpr std::string_view OTHER_UNITS[] = {
    "v", "mv", "a", "ma", "mah", "ah", "w", "mw", "kw", "wh", "°c", "c", "°f", "%", "db", "dbm", "us", "µs",
    "ms", "s", "min", "h", "hz", "rpm", "u/min", "km", "cm", "mm", "g", "kg", "bar", "hpa", "pa", "ml", "l",
    "°/s", "deg/s", "rad/s", "m/s2", "m/s²", "g/s",
};

std::span<const UnitEntry> units_of(ReplayQuantity quantity) {
    switch (quantity) {
        case ReplayQuantity::speed: return SPEED_UNITS;
        case ReplayQuantity::angle: return ANGLE_UNITS;
        case ReplayQuantity::climb_rate: return CLIMB_UNITS;
        case ReplayQuantity::altitude: return ALTITUDE_UNITS;
    }
    // Reached only by a value outside the enumeration; the empty span then matches no unit.
    return {};
}

// Must name the unit that has factor 1 in the matching table, or the conversion text would state a
// wrong target.
std::string_view own_unit(ReplayQuantity quantity) {
    switch (quantity) {
        case ReplayQuantity::speed: return "km/h";
        case ReplayQuantity::angle: return "°";
        case ReplayQuantity::climb_rate: return "m/s";
        case ReplayQuantity::altitude: return "m";
    }
    return "";
}

// The text of a trailing "(...)" or "[...]", trimmed; "" without one.
std::string trailing_unit_text(std::string_view name) {
    const std::string_view trimmed = trim_view(name);
    if (trimmed.empty()) return {};
    const char close = trimmed.back();
    // Only a bracket at the very end counts: "Speed (km/h) max" states no unit.
    const char open = close == ')' ? '(' : close == ']' ? '[' : '\0';
    if (open == '\0') return {};
    // Searching from the right takes the last pair, so "Alt (GPS) (m)" gives "m".
    const std::size_t start = trimmed.rfind(open);
    if (start == std::string_view::npos) return {};
    // Drops both brackets: "Roll(rad)" has 9 characters with the bracket at 4, so 9 - 4 - 2 = 3
    // characters are taken from position 5. The count cannot go below zero, as the closing bracket
    // lies behind the opening one.
    return std::string(trim_view(trimmed.substr(start + 1, trimmed.size() - start - 2)));
}

// Lower case, no blanks, degree signs of a mis-decoded name or an ordinal sign made plain.
std::string unit_spelling(std::string_view text) {
    std::string s(text);
    replace_all(s, "Â°", "°");
    replace_all(s, "º", "°");
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t') continue;
        // Changes ASCII capitals only; the bytes of "°", "µ" and "²" pass through, so they still
        // match the tables.
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Tells a real unit of something else from bracket text that is no unit. The tables of all
// quantities are searched, which is harmless for the caller's own one because it has already been
// tried.
bool is_known_elsewhere(std::string_view spelling) {
    for (const auto q : {ReplayQuantity::speed, ReplayQuantity::angle, ReplayQuantity::climb_rate,
                         ReplayQuantity::altitude})
        for (const auto& entry : units_of(q))
            if (entry.spelling == spelling) return true;
    for (const auto other : OTHER_UNITS)
        if (other == spelling) return true;
    return false;
}

}  // namespace

// Three outcomes: a unit of this quantity sets the factor, a unit of another one makes the column
// unusable, and unknown text such as "Speed (GPS)" leaves the defaults. For a climb rate, unknown
// text also makes the column unusable.
ReplayUnit read_replay_unit(std::string_view column_name, ReplayQuantity quantity) {
    ReplayUnit unit;
    unit.text = trailing_unit_text(column_name);
    // Without a unit the defaults hold: usable, own unit, factor 1.
    if (unit.text.empty()) return unit;
    const std::string spelling = unit_spelling(unit.text);
    for (const auto& entry : units_of(quantity)) {
        if (entry.spelling != spelling) continue;
        unit.factor = entry.factor;
        // The exact comparison works because the tables write 1.0 literally; "deg" and "grad" thus
        // count as the replay's own unit.
        unit.own = entry.factor == 1.0;
        if (!unit.own) {
            unit.from = std::string(entry.shown);
            unit.to = std::string(own_unit(quantity));
        }
        return unit;
    }
    // A climb rate is never read from a column of another unit; elsewhere an unknown unit keeps
    // the column's plain meaning.
    unit.usable = quantity != ReplayQuantity::climb_rate && !is_known_elsewhere(spelling);
    return unit;
}

bool is_replay_air_speed_key(std::string_view column_name) {
    const std::string key = _normalize_replay_key(column_name);
    // These parts may stand anywhere in the key, while the short forms below must be whole words,
    // or "bias" would pass as "ias".
    for (const auto part : {"pitot", "airspeed", "air speed", "luftgeschw"})
        if (key.find(part) != std::string::npos) return true;
    for (const auto word : replay_key_words(key))
        if (word == "ias" || word == "tas") return true;
    return false;
}

ReplayUnitColumn _find_replay_column_in_unit(const ColumnIndex& df, const TokenSets& token_sets,
                                             ReplayQuantity quantity) {
    // Rank: own unit before a converted one; for speeds, any ground speed before an air speed.
    ReplayUnitColumn best;
    // One worse than the worst real rank, so the first usable match is always taken.
    int best_rank = 4;
    for (const auto& tokens : token_sets) {
        for (std::size_t i = 0; i < df.size(); ++i) {
            if (!token_set_matches(tokens, df.key(i)) || !df.numeric_fast(i)) continue;
            // Needs the raw name; the key has lost the brackets that mark the unit.
            ReplayUnit unit = read_replay_unit(df.name(i), quantity);
            if (!unit.usable) continue;
            const bool air = quantity == ReplayQuantity::speed && is_replay_air_speed_key(df.name(i));
            // 0 is a ground speed in km/h, 1 a converted one, 2 an air speed in km/h, 3 a
            // converted air speed. "Speed (m/s)" therefore beats "Airspeed (km/h)". Other
            // quantities only reach 0 or 1.
            const int rank = (air ? 2 : 0) + (unit.own ? 0 : 1);
            // On a tie the earlier match stays, which keeps the preference by set and then by
            // column.
            if (rank >= best_rank) continue;
            best = {df.name(i), std::move(unit)};
            best_rank = rank;
            // Nothing can rank better, so the remaining columns need no test.
            if (rank == 0) return best;
        }
    }
    return best;
}

std::vector<std::string> _find_replay_candidates(const ColumnIndex& table, const TokenSets& token_sets,
                                                 bool numeric_only, std::size_t limit) {
    // A limit of 0 is raised to 1.
    limit = std::max<std::size_t>(limit, 1);
    std::vector<std::string> out;
    // Columns form the outer loop here, so the order is the table's and a column matched by
    // several sets is listed once.
    for (std::size_t i = 0; i < table.size() && out.size() < limit; ++i) {
        bool matched = false;
        for (const auto& tokens : token_sets) {
            if (token_set_matches(tokens, table.key(i))) {
                matched = true;
                break;
            }
        }
        if (!matched || (numeric_only && !table.numeric_fast(i))) continue;
        out.push_back(table.name(i));
    }
    return out;
}

std::vector<std::string> _find_replay_quality_columns(const ColumnIndex& table) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (has_word_starting_with(table.key(i), {"lqi", "tql", "quality"}) && table.numeric_fast(i))
            out.push_back(table.name(i));
    }
    return out;
}

ReplayQualityMin _build_replay_quality_min_series(const ColumnIndex& table,
                                                  const std::vector<std::string>& quality_columns) {
    ReplayQualityMin out;
    if (table.table().empty()) return out;
    const std::size_t rows = table.table().num_rows();
    std::vector<std::span<const double>> usable;
    for (const auto& name : quality_columns) {
        const auto index = table.find(name);
        if (!index) continue;
        const auto& values = table.numbers(*index);
        // A column without a single finite value is left out, so it does not count as a source in
        // the label.
        if (num::count_finite(values) == 0) continue;
        // The span refers to the index's cached numbers and copies nothing; the index must stay
        // alive until the minimum is computed.
        usable.emplace_back(values);
        out.usable.push_back(name);
    }
    out.minimum = usable.empty() ? std::vector<double>(rows, num::NaN) : num::rowwise_min(usable);
    // Keeps the length of the minimum series, so both can be read by the same row number.
    out.second.assign(rows, num::NaN);
    return out;
}

std::string replay_quality_min_label(std::size_t usable_columns) {
    return fmt::format("LQI-Minimum ({} Quellen)", usable_columns);
}

std::optional<std::string> _resolve_replay_mapping_choice(const ReplayManualMapping& mapping, std::string_view role,
                                                          const std::optional<std::string>& automatic,
                                                          const Table& table) {
    const auto it = mapping.find(role);
    // A missing role and an empty entry are both treated as automatic.
    const std::string_view value = it == mapping.end() || it->second.empty() ? REPLAY_MAPPING_AUTO : it->second;
    // Tested before the table is asked, so "none" wins even over an automatic find.
    if (value == REPLAY_MAPPING_NONE) return std::nullopt;
    // A mapping made for another log may name a column this table lacks; the role then falls back
    // to the automatic column instead of losing its source.
    if (value != REPLAY_MAPPING_AUTO && table.has_column(value)) return std::string(value);
    return automatic;
}

namespace {

// Label keys of the roles, in the order of REPLAY_MAPPING_ROLES.
constexpr std::array<std::string_view, 6> ROLE_LABEL_KEYS = {
    tr_key("replay_mapping_time"),     tr_key("replay_mapping_latitude"), tr_key("replay_mapping_longitude"),
    tr_key("replay_mapping_altitude"), tr_key("replay_mapping_speed"),    tr_key("replay_mapping_course"),
};

bool is_blank(std::string_view s) { return trim_view(s).empty(); }

std::vector<std::string> non_blank(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (!is_blank(n)) out.push_back(n);
    return out;
}

// Empty parts are kept and still get their separator; the diagnostics text relies on that for its
// blank lines.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Describes the mapping as entered, without a look at the table, so a column the table lacks is
// listed too.
std::string _describe_replay_manual_mapping(const ReplayManualMapping& mapping) {
    std::vector<std::string> parts;
    for (std::size_t r = 0; r < REPLAY_MAPPING_ROLES.size(); ++r) {
        const auto it = mapping.find(REPLAY_MAPPING_ROLES[r]);
        if (it == mapping.end() || it->second.empty() || it->second == REPLAY_MAPPING_AUTO) continue;
        const std::string value = it->second == REPLAY_MAPPING_NONE ? tr_text("replay_mapping_none") : it->second;
        // The label is picked by position, so both role arrays must keep the same order and
        // length.
        parts.push_back(tr_text(ROLE_LABEL_KEYS[r]) + "=" + value);
    }
    return join(parts, "; ");
}

std::string _format_replay_diag_field(std::string_view label_key, const std::optional<std::string>& found,
                                      const std::vector<std::string>& candidates) {
    std::string line = tr_text(label_key) + ": ";
    // An empty name counts as not found. Candidates are listed only in that case.
    if (found && !found->empty()) return line + tr_text("replay_diag_found") + " (" + *found + ")";
    const auto names = non_blank(candidates);
    line += tr_text("replay_diag_missing") + " | " + tr_text("replay_diag_candidates") + ": ";
    return line + (names.empty() ? tr_text("replay_diag_none") : join(names, ", "));
}

namespace {

// A role without a label is shown by its key. The text is fetched on each call and so follows the
// language in use at that time.
std::string role_label(std::string_view role) {
    static constexpr std::pair<std::string_view, std::string_view> LABELS[] = {
        {"gps_pair", tr_key("replay_diag_gps_pair")},
        {"speed_col", tr_key("replay_diag_speed")},
        {"course_col", tr_key("replay_diag_course")},
        {"alt_col", tr_key("replay_diag_altitude")},
        {"origin_alt_col", tr_key("replay_diag_origin_altitude")},
        {"vario_col", tr_key("replay_diag_vario")},
        {"roll_col", tr_key("replay_diag_roll")},
        {"pitch_col", tr_key("replay_diag_pitch")},
        {"yaw_col", tr_key("replay_diag_yaw")},
    };
    for (const auto& [key, label_key] : LABELS)
        if (key == role) return tr_text(label_key);
    return std::string(role);
}

}  // namespace

std::string replay_unit_conversion_text(std::string_view role, std::string_view column, std::string_view unit,
                                        std::string_view replay_unit) {
    return fmt::format("{}: {} = {} ({} → {})", tr_text("replay_diag_unit_conversion"), role_label(role), column,
                       unit, replay_unit);
}

std::string replay_dropped_samples_text(std::string_view role, std::string_view column, std::int64_t count) {
    return fmt::format("{}: {} = {}: {}", tr_text("replay_diag_dropped_samples"), role_label(role), column,
                       format_thousands(count));
}

std::string replay_rejected_ground_correction_text(const RejectedGroundCorrection& rejected) {
    // The count after the correction comes first, matching the ">" in the text.
    return fmt::format("{}: {} ({} > {})", tr_text("replay_diag_ground_correction_rejected"), rejected.correction,
                       format_thousands(rejected.below_ground_after), format_thousands(rejected.below_ground_before));
}

std::string _build_replay_diagnostics_text(const ReplayProbe& probe, const ReplayManualMapping& mapping,
                                           const std::optional<std::string>& reason) {
    std::vector<std::string> lines;
    if (reason) {
        lines.push_back(tr_text("replay_diag_reason") + " " + *reason);
        // Adds an empty line, which becomes a blank row when the lines are joined.
        lines.emplace_back();
    }
    if (const std::string description = _describe_replay_manual_mapping(mapping); !description.empty()) {
        lines.push_back(tr_text("replay_diag_manual_mapping") + ": " + description);
        lines.emplace_back();
    }
    const auto set = [](const std::optional<std::string>& c) { return c && !c->empty(); };
    std::optional<std::string> pair;
    // The pair needs both coordinates. With only a latitude found, the pair line reports it
    // missing while the latitude line still shows its column.
    if (set(probe.lat_col) && set(probe.lon_col)) pair = *probe.lat_col + " + " + *probe.lon_col;
    std::vector<std::string> pair_candidates;
    if (const auto lat = non_blank(probe.lat_candidates); !lat.empty()) pair_candidates.push_back("Lat: " + join(lat, ", "));
    if (const auto lon = non_blank(probe.lon_candidates); !lon.empty()) pair_candidates.push_back("Lon: " + join(lon, ", "));

    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_time"), probe.time_col, probe.time_candidates));
    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_gps_pair"), pair, pair_candidates));
    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_latitude"), probe.lat_col, probe.lat_candidates));
    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_longitude"), probe.lon_col, probe.lon_candidates));
    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_speed"), probe.speed_col, probe.speed_candidates));
    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_course"), probe.course_col, probe.course_candidates));
    lines.push_back(_format_replay_diag_field(tr_key("replay_diag_altitude"), probe.alt_col, probe.alt_candidates));
    // Converted columns of roles without a line above, such as roll or vario, appear here as well.
    for (const auto& c : probe.unit_conversions)
        lines.push_back(replay_unit_conversion_text(c.role, c.column, c.unit, c.replay_unit));
    for (const auto& d : probe.dropped_samples) lines.push_back(replay_dropped_samples_text(d.role, d.column, d.count));
    return join(lines, "\n");
}

}  // namespace zorvik
