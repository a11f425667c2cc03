/*
 * Decodes PowerBox telemetry logs into a table with one row per instant and one column per sensor
 * channel. A log may be spread over the members of an archive or the files of one flight group, so
 * the sources are put in order by prefix, part number and tail before their lines are parsed.
 * load_log lets the starts of the sources decide on recognition, then reads them whole; it and
 * load_selected_files both end in _load_sources. There one pass collects channel definitions and
 * metadata, and a second follows time marks and data lines, carrying the clock from source to
 * source. The rows are then sorted, normalised, kept once as raw data and forward filled.
 */
#include "importers/powerbox_importer.hpp"

#include "importers/jeti_importer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "core/zip_reader.hpp"
#include "importers/delimited_text.hpp"
#include "importers/generic_csv_importer.hpp"
#include "importers/jeti_importer.hpp"

namespace zorvik {

namespace {

namespace fs = std::filesystem;

// Instants a date-time can hold (years 1 to 9999); time marks and times beyond are unreadable.
constexpr std::int64_t MAX_BASE_SECONDS = 253'402'300'799;
// The range checks on finished row times use these two limits, both inclusive: the first
// millisecond of year 1 and the last one of year 9999.
constexpr std::int64_t MIN_TIME_MS = -62'135'596'800'000;
constexpr std::int64_t MAX_TIME_MS = 253'402'300'799'999;

// Only builds the error; the callers throw it, so the throw stays visible where the control flow
// ends.
ZorvikError log_read_error(std::string_view detail) {
    return ZorvikError(tr_text("err_log_read", {{"error", std::string(detail)}}));
}

// Changes ASCII letters only, so the bytes of a multi-byte character pass through untouched and
// the locale has no influence.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    // Without this test the loop would read past the end of a text shorter than the prefix.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    return true;
}

// The value of a payload slot is a hexadecimal number when it begins with "0x" (any case).
bool is_hex_value(std::string_view value) { return starts_with_ci(value, "0x"); }

// Python int(text) for the texts a log holds: an optional sign and ASCII digits.
std::optional<std::int64_t> parse_whole(std::string_view text) {
    text = trim_view(text);
    // std::from_chars takes a minus sign but no plus sign, so a leading plus has to go first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text and fit 64 bits: "12a" and a number out of range both
    // give nothing instead of a partial value.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = ascii_lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

// int(text, 16) of a time mark: an optional "0x", then hexadecimal digits.
std::optional<std::int64_t> parse_hex_unsigned(std::string_view text) {
    text = trim_view(text);
    if (starts_with_ci(text, "0x")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        // The next shift would push out bits if one of the top four is set, so the text is refused
        // before that. Leading zeros cost nothing, however many there are.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    // The result is signed, so a value from 2^63 on is refused here rather than turned negative by
    // the cast.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Cuts at each semicolon and keeps empty fields, so that a field's position stays meaningful:
// "a;;b;" gives the four fields "a", "", "b" and "". An empty text gives one empty field.
std::vector<std::string> split_fields(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(';', start);
        const std::string_view field =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        fields.push_back(PowerBoxLoader::_clean_powerbox_text(field));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

// "^\d{3};\d{2};"
bool is_sensor_row(std::string_view line) {
    return line.size() >= 7 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]) && line[3] == ';' &&
           is_digit(line[4]) && is_digit(line[5]) && line[6] == ';';
}

// "^:\d{2};\d{3};\d{2};"
bool is_data_line_shape(std::string_view line) {
    return line.size() >= 11 && line[0] == ':' && is_digit(line[1]) && is_digit(line[2]) && line[3] == ';' &&
           is_sensor_row(line.substr(4));
}

// "^\d{3};\d{2};[^;]+;[^;]+;"
bool is_sensor_row_shape(std::string_view line) {
    if (!is_sensor_row(line)) return false;
    // Starts behind the seven characters is_sensor_row has checked. Each of the two fields that
    // follow must hold at least one character and be closed by a semicolon.
    std::size_t p = 7;
    for (int field = 0; field < 2; ++field) {
        const std::size_t end = line.find(';', p);
        if (end == std::string_view::npos || end == p) return false;
        p = end + 1;
    }
    return true;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Only the last extension counts, so "a.log.txt" gives ".txt".
std::string lower_suffix(std::string_view name) { return to_lower(fs::path(std::string(name)).extension().string()); }

// Keeps the name of the encoding that fitted next to the text; _load_sources reports it in the
// metadata. Throws the read error when no encoding fits.
PowerBoxLoader::Source decoded_source(std::string name, std::string_view bytes) {
    auto [text, encoding] = PowerBoxLoader::_decode_bytes(bytes);
    return {std::move(name), std::move(text), std::move(encoding)};
}

// A source handed to `visit`; returning true stops the walk.
using SourceVisitor = std::function<bool(PowerBoxLoader::Source&&)>;

// The log members of an archive in source order; with `heads_only` each decoded from no more
// than its start. Returns true when `visit` stopped the walk.
bool visit_zip_sources(ImportSource& source, const SourceVisitor& visit, bool heads_only) {
    try {
        ArchiveIndex& index = source.archive();
        // By member: a name stored twice is two members.
        std::vector<std::size_t> members;
        for (std::size_t id : index.members_of()) {
            const ArchiveIndex::Member& m = index.member(id);
            if (m.folder) continue;
            const std::string suffix = lower_suffix(m.name);
            if (suffix == ".log" || suffix == ".txt") members.push_back(id);
        }
        // The sort is stable, so members with equal keys, such as a name stored twice, stay in the
        // order of the index.
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            return PowerBoxLoader::_source_sort_key(index.member(a).name) <
                   PowerBoxLoader::_source_sort_key(index.member(b).name);
        });
        for (std::size_t id : members) {
            if (heads_only) {
                if (visit(decoded_source(index.member(id).name,
                                         recognition_text(index.prefix(id), index.prefix_is_whole(id)))))
                    return true;
                // In this mode the member is never read whole, which keeps recognition cheap on
                // large archives.
                continue;
            }
            if (visit(decoded_source(index.member(id).name, index.read(id)))) return true;
        }
    } catch (const ZipError& e) {
        throw log_read_error(e.what());  // the archive's own reason, inside the read error
    } catch (const ZorvikError&) {
        // Decoding and `visit` run inside this block and can throw a finished error, which passes
        // on as it is; the general handler below would wrap it a second time.
        throw;
    } catch (const std::exception& e) {
        throw log_read_error(e.what());
    }
    return false;
}

// `same` is given when the path is the file the ImportSource already stands for, and the bytes are
// then taken from it. Only the reading is inside the try block, so errors from decoding or from
// `visit` keep their own form.
bool visit_file_source(const fs::path& path, const SourceVisitor& visit, bool heads_only,
                       ImportSource* same = nullptr) {
    std::string bytes;
    try {
        if (same != nullptr) {
            bytes = heads_only ? std::string(recognition_text(same->head(), same->head_is_whole())) : same->read_all();
        } else if (heads_only) {
            bool whole = false;
            bytes = read_file_prefix(path, ImportSource::PREFIX_BYTES, &whole);
            // Only the length of the recognition text is used, and the buffer is cut to it in
            // place. This holds as long as that text is the start of the buffer.
            bytes.resize(recognition_text(bytes, whole).size());
        } else {
            bytes = read_file_bytes(path);
        }
    } catch (const std::exception& e) {
        throw log_read_error(e.what());
    }
    return visit(decoded_source(path.filename().string(), bytes));
}

// The files of the flight group `file_path` belongs to, sorted by name (so that equal source
// keys keep a fixed order); the file alone when it is no group member or has no folder.
std::vector<fs::path> group_files(const std::string& file_path) {
    const fs::path path(file_path);
    const std::string name = path_file_name(file_path);
    const auto info = PowerBoxLoader::_group_member_info(name);
    // A bare file name has no parent path; its group is then looked for in the current folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    if (!info || !fs::is_directory(folder, ec)) return {path};
    const std::string prefix = to_lower(info->prefix);
    std::vector<fs::path> files;
    try {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::error_code file_ec;
            // The error code keeps one entry whose state cannot be read from ending the search;
            // such an entry is left out.
            if (!entry.is_regular_file(file_ec)) continue;
            const auto other = PowerBoxLoader::_group_member_info(entry.path().filename().string());
            // The prefix is compared without regard to case, and the tail already comes in lower
            // case. "Flight_1_tele.log" and "flight_2_TELE.LOG.txt" are thus one group: both have
            // the prefix "flight_" and the tail "_tele.log".
            if (other && to_lower(other->prefix) == prefix && other->tail == info->tail) files.push_back(entry.path());
        }
    } catch (const std::exception& e) {
        throw log_read_error(e.what());
    }
    // A listing without a match still yields the requested file, so the result is never empty.
    if (files.empty()) return {path};
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return PowerBoxLoader::_source_sort_key(a.filename().string()) <
               PowerBoxLoader::_source_sort_key(b.filename().string());
    });
    return files;
}

// Returns true when `visit` stopped the walk. An archive is taken by itself; the search for a
// flight group applies to plain files only.
bool visit_sources(ImportSource& source, const SourceVisitor& visit, bool heads_only) {
    if (source.has_zip_name()) return visit_zip_sources(source, visit, heads_only);
    const fs::path self(source.path());
    for (const fs::path& path : group_files(source.path())) {
        // The comparison goes by the spelling of the path. The file the ImportSource stands for is
        // served from it, the others are read by their paths.
        if (visit_file_source(path, visit, heads_only, path == self ? &source : nullptr)) return true;
    }
    return false;
}

// The local wall clock of an instant; consecutive rows share their second, so the last
// conversion is kept.
class LocalClock {
public:
    std::optional<DateTimeMicros> at(std::int64_t time_ms) {
        // Rounds down, also before 1970, so that the rest lies in 0 to 999: -1500 ms gives -(2499
        // / 1000) = -2 seconds and a rest of 500 ms. Plain division would give -1 and a negative
        // rest.
        const std::int64_t secs = time_ms >= 0 ? time_ms / 1000 : -((-time_ms + 999) / 1000);
        const std::int64_t rest_ms = time_ms - secs * 1000;
        if (!cached_ || secs != cached_seconds_) {
            cached_seconds_ = secs;
            const auto t = static_cast<std::time_t>(secs);
            std::tm local{};
            // localtime_r returns null when it cannot represent the instant. The failure is kept
            // like a result, so later calls for the same second do not convert again.
            cached_valid_ = localtime_r(&t, &local) != nullptr;
            if (cached_valid_) {
                CivilDateTime v;
                // std::tm counts years from 1900 and months from 0.
                v.date = CivilDate{std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday};
                v.hour = local.tm_hour;
                v.minute = local.tm_min;
                v.second = std::min(local.tm_sec, 59);  // a leap second reads as the one before
                cached_second_start_ = to_micros(v);
            }
            cached_ = true;
        }
        if (!cached_valid_) return std::nullopt;
        // The cache holds the start of the second; the milliseconds are added here, in
        // microseconds.
        return cached_second_start_ + rest_ms * 1000;
    }

private:
    // Needed besides cached_seconds_, because second 0 is a real instant and would otherwise look
    // cached before the first conversion.
    bool cached_ = false;
    std::int64_t cached_seconds_ = 0;
    bool cached_valid_ = false;
    DateTimeMicros cached_second_start_ = 0;
};

// One column while the rows are gathered: numbers (whole while every value is whole) or texts.
struct ColumnBuilder {
    // Tells for each row which of the vectors below holds its value. Rows are numbered in the
    // order their times first appeared, not in time order; finish() brings them into time order.
    enum : std::uint8_t { MISSING, NUMBER, TEXT };
    explicit ColumnBuilder(std::string column_name) : name(std::move(column_name)) {}
    std::string name;
    bool status = false;  // a status column: never carried forward
    // Says whether `wholes` or `numbers` is in use. It turns false once, in to_fractions(), and
    // never back.
    bool all_whole = true;
    std::vector<std::uint8_t> state;
    std::vector<std::int64_t> wholes;  // while all_whole
    std::vector<double> numbers;       // once a fraction arrived
    std::vector<std::string> texts;    // only once a text arrived

    // Grows the vectors in use so that `row` exists, with new rows missing. `state` and the
    // vectors in use must stay equally long, since the setters write by row number without a
    // further check.
    void reach(std::size_t row) {
        if (state.size() <= row) {
            state.resize(row + 1, MISSING);
            if (all_whole) wholes.resize(row + 1, 0);
            else numbers.resize(row + 1, num::NaN);
            // An empty `texts` means that no message has arrived; add_message() then sizes it
            // itself.
            if (!texts.empty()) texts.resize(row + 1);
        }
    }
    // Must only run while all_whole is true, as it reads `wholes`. Whole values 3, missing, 5
    // become 3.0, NaN, 5.0.
    void to_fractions() {
        numbers.assign(wholes.size(), num::NaN);
        for (std::size_t i = 0; i < wholes.size(); ++i)
            if (state[i] == NUMBER) numbers[i] = static_cast<double>(wholes[i]);
        wholes.clear();
        wholes.shrink_to_fit();
        all_whole = false;
    }
    // A later value for the same row replaces the earlier one. Once the column holds fractions, a
    // whole value is stored as a double like the rest.
    void set_whole(std::size_t row, std::int64_t value) {
        reach(row);
        if (all_whole) wholes[row] = value;
        else numbers[row] = static_cast<double>(value);
        state[row] = NUMBER;
    }
    void set_number(std::size_t row, double value) {
        reach(row);
        // reach() has already grown `wholes` to this row, so the numbers made from it cover the
        // row as well.
        if (all_whole) to_fractions();
        numbers[row] = value;
        state[row] = NUMBER;
    }
    // Appends after " | " to a message already there.
    void add_message(std::size_t row, const std::string& message) {
        reach(row);
        // The first message sizes `texts` to the current length; from then on reach() keeps it in
        // step.
        if (texts.empty()) texts.resize(state.size());
        if (state[row] == TEXT) {
            texts[row] += " | ";
            texts[row] += message;
        } else {
            texts[row] = message;
        }
        state[row] = TEXT;
    }

    // order[r] is the gathered row that becomes output row r. `rows` must be at least 1, because
    // rows - 1 is unsigned; _load_sources throws on an empty result before it gets here. One text
    // makes a text column, whole numbers without gaps an integer column, and the rest a float
    // column.
    Column finish(std::span<const std::size_t> order, std::size_t rows) {
        // A channel that fell silent before the last row has shorter vectors; without padding
        // them, the indices in `order` would run past their end.
        reach(rows - 1);
        const bool any_text = !texts.empty();
        const bool any_missing = std::find(state.begin(), state.end(), MISSING) != state.end();
        if (any_text) {
            // Numbers and messages under one name: a text column, as a mixed column would be.
            std::vector<std::string> out(rows);
            std::vector<std::uint8_t> valid(rows, 0);
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t i = order[r];
                if (state[i] == TEXT) out[r] = texts[i];
                else if (state[i] == NUMBER) out[r] = all_whole ? fmt::format("{}", wholes[i]) : py_repr(numbers[i]);
                // The validity mark tells a missing row from an empty text, as both leave out[r]
                // empty.
                valid[r] = state[i] != MISSING;
            }
            return Column::texts(std::move(out), std::move(valid));
        }
        // An integer column is built only without gaps. A gap sends the whole numbers to the float
        // branch, where NaN stands for missing.
        if (all_whole && !any_missing) {
            std::vector<std::int64_t> out(rows);
            for (std::size_t r = 0; r < rows; ++r) out[r] = wholes[order[r]];
            return Column::ints(std::move(out));
        }
        if (all_whole) to_fractions();
        std::vector<double> out(rows);
        for (std::size_t r = 0; r < rows; ++r) out[r] = numbers[order[r]];
        return Column::floats(std::move(out));
    }
};

// Columns in the order their names were first used, with an index by name.
struct ColumnSet {
    std::vector<ColumnBuilder> columns;
    std::unordered_map<std::string, std::size_t> by_name;

    // The reference holds only until the next call, since adding a column can move the vector.
    // Code that needs a column for longer keeps its index, as the column cache in _load_sources
    // does.
    ColumnBuilder& get(const std::string& name) {
        auto [it, inserted] = by_name.try_emplace(name, columns.size());
        if (inserted) columns.emplace_back(name);
        return columns[it->second];
    }
};

}  // namespace

// ---- small rules --------------------------------------------------------------------------------

std::string PowerBoxLoader::_clean_powerbox_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // NUL characters go before the trim, so that blanks in front of a trailing NUL are trimmed as
    // well. White space inside the text stays.
    for (char c : text)
        if (c != '\0') out.push_back(c);
    return trim(out);
}

std::pair<std::string, std::string> PowerBoxLoader::_decode_bytes(std::string_view bytes) {
    // The first encoding that accepts the bytes wins, so the order of ENCODINGS matters: one
    // listed behind an encoding that takes every byte would never be tried.
    for (TextEncoding encoding : ENCODINGS) {
        if (auto text = decode_as(bytes, encoding)) return {std::move(*text), encoding_name(encoding)};
    }
    // Latin-1 takes every byte, so this is never reached.
    throw log_read_error("no text encoding fits");
}

// The number of digits written sets the width, and the top bit of that width is the sign: "0xFF"
// is 8 bits wide and gives -1, "0x00FF" is 16 bits wide and gives 255. Nothing is returned for an
// empty text, a character that is no hexadecimal digit, or a value beyond 64 bits.
std::optional<std::int64_t> PowerBoxLoader::_decode_hex_signed(std::string_view text) {
    text = trim_view(text);
    if (starts_with_ci(text, "0x")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    // Leading digits beyond 16 only extend the sign; they must be all 0 or all F.
    int bits = static_cast<int>(text.size()) * 4;
    if (text.size() > 16) {
        const std::size_t extra = text.size() - 16;
        for (char c : text)
            if (hex_digit(c) < 0) return std::nullopt;
        const bool negative = hex_digit(text[0]) >= 8;
        for (std::size_t i = 0; i < extra; ++i) {
            if (hex_digit(text[i]) != (negative ? 15 : 0)) return std::nullopt;
        }
        // The first digit kept must carry the same sign as those dropped. "0" before
        // "8000000000000000" means 2^63, which does not fit, and is refused here.
        if ((hex_digit(text[extra]) >= 8) != negative) return std::nullopt;
        text.remove_prefix(extra);
        bits = 64;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    // Subtracts 2^bits when the sign bit is set: "0xFFFE" has 16 bits and the value 65534, so the
    // result is 65534 - 32768 * 2 = -2. At 64 bits no correction is needed, since the cast below
    // gives the two's complement value by itself.
    if (bits < 64 && (value >> (bits - 1)) != 0)
        return static_cast<std::int64_t>(value) - (std::int64_t{1} << (bits - 1)) * 2;
    return static_cast<std::int64_t>(value);
}

// Returns 1 for a longitude and 0 for a latitude, judged by the channel name. Channels whose
// decimals are not 255, and names that say neither, get no flag.
std::optional<std::int64_t> PowerBoxLoader::_derive_powerbox_gps_flag(std::string_view channel_name,
                                                                      std::int64_t decimals) {
    if (decimals != 255) return std::nullopt;
    std::string lower = to_lower(channel_name);
    std::string folded;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const std::string_view rest = std::string_view(lower).substr(i);
        if (rest.starts_with("ä")) folded += "ae";
        else if (rest.starts_with("ö")) folded += "oe";
        else if (rest.starts_with("ü")) folded += "ue";
        else if (rest.starts_with("ß")) folded += "ss";
        else {
            folded.push_back(lower[i]);
            continue;
        }
        ++i;  // each of the four is two bytes long
    }
    // Runs of other characters become a single blank, so "GPS-Lat." ends up as "gps lat " and can
    // be split into words at the blanks.
    std::string text;
    bool gap = false;
    for (char c : folded) {
        if ((c >= 'a' && c <= 'z') || is_digit(c)) {
            text.push_back(c);
            gap = false;
        } else if (!gap) {
            text.push_back(' ');
            gap = true;
        }
    }
    const auto contains = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    // The longer spellings may stand anywhere in the name, also inside a compound word. "langengr"
    // catches the German word written without its umlaut.
    if (contains("laengengr") || contains("langengr") || contains("longitude")) return 1;
    if (contains("breitengr") || contains("latitude")) return 0;
    // The short forms must be whole words; as mere parts of the text, "lat" would also be found in
    // "plate".
    std::set<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.insert(text.substr(start, end - start));
        start = end + 1;
    }
    if (words.contains("lon") || words.contains("long")) return 1;
    if (words.contains("lat")) return 0;
    return std::nullopt;
}

std::string PowerBoxLoader::_build_column_name(std::string_view sensor_name, std::string_view channel_name,
                                               std::string_view unit) {
    // The Jeti naming rule, over PowerBox's own cleaning.
    return sensor_channel_column_name(_clean_powerbox_text(sensor_name), _clean_powerbox_text(channel_name),
                                      _clean_powerbox_text(unit));
}

std::string PowerBoxLoader::_format_relative_time(std::int64_t milliseconds) {
    return format_relative_time_ms(milliseconds);
}

// Splits a name into prefix, part number and tail: "Flight_A_12_tele.log.txt" gives "Flight_A_",
// 12 and "_tele.log". The prefix keeps its case, so callers lower it before comparing; the tail is
// returned in lower case.
std::optional<PowerBoxLoader::GroupMemberInfo> PowerBoxLoader::_group_member_info(std::string_view file_name) {
    const std::string base = path_file_name(file_name);
    const std::string_view name = base;
    // The longest prefix ending in "_" after which part number and tail follow.
    for (std::size_t i = name.size(); i-- > 0;) {
        // The search runs from the end. In the example above it passes the underscore before
        // "tele", which no digit follows, and stops at the one before 12.
        if (name[i] != '_') continue;
        const std::size_t digits = i + 1;
        std::size_t end = digits;
        while (end < name.size() && is_digit(name[end])) ++end;
        if (end == digits) continue;
        const std::string_view tail = name.substr(end);
        if (!starts_with_ci(tail, "_tele")) continue;
        // One or more extensions: a point and at least one character other than a point.
        const std::string_view extensions = tail.substr(5);
        if (extensions.size() < 2 || extensions.front() != '.' || extensions.back() == '.' ||
            extensions.find("..") != std::string_view::npos)
            continue;
        GroupMemberInfo info;
        info.prefix = std::string(name.substr(0, i + 1));
        std::int64_t part = 0;
        for (std::size_t k = digits; k < end; ++k) {
            const int d = name[k] - '0';
            // A part number too long for 64 bits stays at the maximum instead of overflowing.
            part = part > (std::numeric_limits<std::int64_t>::max() - d) / 10 ? std::numeric_limits<std::int64_t>::max()
                                                                              : part * 10 + d;
        }
        info.part = part;
        info.tail = to_lower(tail);
        // Drops ".txt" after ".log", so that copies with and without the added extension count as
        // the same tail.
        if (info.tail.ends_with(".log.txt")) info.tail.resize(info.tail.size() - 4);
        return info;
    }
    return std::nullopt;
}

// The part enters as a number, so within one prefix part 2 comes before part 10, which a
// comparison of the names as text would reverse.
PowerBoxLoader::SourceSortKey PowerBoxLoader::_source_sort_key(std::string_view name) {
    const std::string base = path_file_name(name);
    if (const auto info = _group_member_info(base)) return {to_lower(info->prefix), info->part, info->tail};
    return {to_lower(base), 1'000'000'000, std::string()};
}

// ---- sources and recognition --------------------------------------------------------------------

std::vector<PowerBoxLoader::Source> PowerBoxLoader::_iter_sources(const std::string& file_path) {
    ImportSource source(file_path);
    return _iter_sources(source);
}

std::vector<PowerBoxLoader::Source> PowerBoxLoader::_iter_sources(ImportSource& file) {
    std::vector<Source> sources;
    visit_sources(
        file,
        [&](Source&& source) {
            sources.push_back(std::move(source));
            // Never stops the walk, so all sources are read whole and held in memory together.
            return false;
        },
        false);
    return sources;
}

bool PowerBoxLoader::_looks_like_powerbox_text(std::string_view whole_text) {
    // Recognition reads the start only, as it does for every other log.
    const std::string_view text = whole_text.substr(0, ImportSource::PREFIX_BYTES);
    const std::vector<std::string_view> lines = split_text_lines(text);
    if (std::none_of(lines.begin(), lines.end(), [](std::string_view l) { return !trim_view(l).empty(); }))
        return false;
    // The two markers count once wherever they stand in the start, while the loop adds points line
    // by line. Both markers and three data lines holding ";0x" would make 5 + 4 + 3 * 2 = 15,
    // though counting ends as soon as the minimum is reached.
    int score = 0;
    if (text.find("#SensorsTable") != std::string_view::npos) score += 5;
    if (text.find("#Time=0x") != std::string_view::npos) score += 4;
    std::size_t seen = 0;
    for (std::string_view raw : lines) {
        // Tested before a line is looked at, so the markers alone can settle the question.
        if (score >= RECOGNITION_MIN_SCORE) break;
        const std::string_view line = trim_view(raw);
        if (line.empty()) continue;
        // Blank lines are skipped before this count and do not use up the line limit.
        if (++seen > RECOGNITION_LINES) break;
        // The branches exclude each other, so one line adds to the score only once even if several
        // shapes fit.
        if (line.front() == ':' && line.find(";0x") != std::string_view::npos) score += 2;
        else if (is_data_line_shape(line)) score += 2;
        else if (is_sensor_row_shape(line)) score += 2;
        else if (line.starts_with("#Model=") || line.starts_with("#PilotName=") || line.starts_with("#AppVer="))
            score += 1;
    }
    return score >= RECOGNITION_MIN_SCORE;
}

bool PowerBoxLoader::looks_like_powerbox_file(const std::string& file_path) {
    ImportSource source(file_path);
    return looks_like_powerbox_file(source);
}

bool PowerBoxLoader::looks_like_powerbox_file(ImportSource& source) {
    // Recognition answers yes or no and passes no error on; a source that cannot be read counts as
    // no.
    try {
        // One recognised source is enough, and the walk stops there. In a flight group this lets
        // one part vouch for the others.
        return visit_sources(
            source, [](Source&& text) { return _looks_like_powerbox_text(text.text); }, true);
    } catch (...) {
        return false;
    }
}

// ---- loading ------------------------------------------------------------------------------------

std::pair<Table, ImportMeta> PowerBoxLoader::load_log(const std::string& file_path) {
    ImportSource source(file_path);
    return load_log(source);
}

std::pair<Table, ImportMeta> PowerBoxLoader::load_log(ImportSource& source) {
    // The starts decide first, so that sources that are no PowerBox text are refused before
    // any of them is read whole.
    std::size_t count = 0;
    // The walk stops at the first match, so `count` may be less than the number of sources. It is
    // 0 only when there was none at all, for example in an archive without a ".log" or ".txt"
    // member, which gets an error of its own.
    const bool any = visit_sources(
        source,
        [&count](Source&& text) {
            ++count;
            return _looks_like_powerbox_text(text.text);
        },
        true);
    if (count == 0) throw log_read_error("Keine lesbaren Dateien gefunden");
    if (!any) throw ZorvikError(tr_text("err_log_not_supported"));
    // Walks the sources again, now reading them whole. Members that were not recognised themselves
    // are taken along.
    return _load_sources(_iter_sources(source), source.path());
}

// Takes the chosen files as they are: plain files are not widened to their flight group, while
// archives contribute their log members. Throws when the list is empty.
std::pair<Table, ImportMeta> PowerBoxLoader::load_selected_files(const std::vector<std::string>& file_paths) {
    if (file_paths.empty()) throw log_read_error("Keine Dateien ausgewählt");
    std::vector<Source> sources;
    std::set<std::string> taken;
    const SourceVisitor keep = [&](Source&& source) {
        // Names are compared in lower case, and the first source of a name is kept. Plain files
        // enter with their file name without the folder.
        if (taken.insert(to_lower(source.name)).second) sources.push_back(std::move(source));
        return false;
    };
    std::vector<std::string> labels;
    for (const std::string& path : file_paths) {
        ImportSource source(path);
        if (source.has_zip_name()) visit_zip_sources(source, keep, false);
        else visit_file_source(fs::path(path), keep, false, &source);
        // The labels keep the order of the choice, unlike the sources, which are sorted below.
        labels.push_back(path_file_name(path));
    }
    std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        return _source_sort_key(a.name) < _source_sort_key(b.name);
    });
    return _load_sources(sources, join(labels, " | "));
}

// The first of the two passes. It reads all sources before data is decoded, so that a sensor table
// can name channels whose data stand in an earlier source.
PowerBoxLoader::SensorTableAndMetadata PowerBoxLoader::_collect_sensor_table_and_metadata(
    const std::vector<Source>& sources) {
    SensorTableAndMetadata out;
    std::set<std::string> devices_seen;
    std::set<std::string> aliases_seen;
    for (const Source& source : sources) {
        // Starts anew for each source: a table left open at the end of one does not reach into the
        // next.
        bool in_table = false;
        for (std::string_view raw : split_text_lines(source.text)) {
            const std::string line = _clean_powerbox_text(raw);
            if (line.empty()) continue;
            if (line == "#SensorsTable") {
                in_table = true;
                if (!out.sensor_table_source) out.sensor_table_source = source.name;
                continue;
            }
            if (line.front() == '#') {
                // A "#" line other than the table heading ends the table, a time mark included.
                in_table = false;
                // Time marks also have the form key=value and would otherwise end up among the
                // metadata.
                if (starts_with_ci(line, "#TIME=0X")) continue;
                const std::size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                // The first value of a key is kept, and only the first "=" separates: "#Model=A=B"
                // gives the key "Model" with the value "A=B".
                out.metadata.try_emplace(trim(std::string_view(line).substr(1, eq - 1)),
                                         trim(std::string_view(line).substr(eq + 1)));
                continue;
            }
            if (!in_table || !is_sensor_row(line)) continue;
            const std::vector<std::string> fields = split_fields(line);
            // Needs sensor id, channel, sensor name, channel name, unit and decimals, in this
            // order.
            if (fields.size() < 6) continue;
            const auto channel = parse_whole(fields[1]);
            if (!channel) continue;
            ChannelDefinition def;
            def.sensor_id = fields[0];
            def.channel = *channel;
            def.sensor_name = fields[2].empty() ? "PB " + def.sensor_id : fields[2];
            def.channel_name = fields[3].empty() ? fmt::format("Ch{}", def.channel) : fields[3];
            def.unit = fields[4];
            def.decimals = parse_whole(fields[5]).value_or(0);
            // Decimals from 0 to 99 scale the value. Others, such as the 255 that the GPS flag
            // asks for, leave the raw number unscaled.
            def.scale_decimals = (def.decimals >= 0 && def.decimals < 100) ? static_cast<int>(def.decimals) : 0;
            def.gps_flag = _derive_powerbox_gps_flag(def.channel_name, def.decimals);
            // Devices are told apart by name, so two sensor ids with the same name appear as one
            // device, whereas the aliases below are kept by id.
            if (devices_seen.insert(def.sensor_name).second) out.devices.push_back(def.sensor_name);
            const std::string alias = "PB " + def.sensor_id;
            if (aliases_seen.insert(alias).second) out.sensor_aliases.emplace_back(alias, def.sensor_name);
            // A later line for the same channel replaces the earlier definition, unlike metadata,
            // where the first stays. The key is copied out of `def` before the assignment empties
            // it; std::move by itself moves nothing.
            out.definitions[{def.sensor_id, def.channel}] = std::move(def);
        }
    }
    return out;
}

// Assigns the payload slots of one data line to channel numbers. The returned views point into
// `payload`, which must outlive them.
std::vector<std::pair<std::int64_t, std::string_view>> PowerBoxLoader::_iter_numeric_channel_payload_pairs(
    std::span<const std::string> payload, std::int64_t block_start, std::int64_t packet_type,
    const std::string& sensor_id, const Definitions& definitions) {
    std::vector<std::pair<std::int64_t, std::string_view>> pairs;
    // The first value given to a channel is kept, so the order of the three steps below decides
    // which slot wins.
    const auto add = [&](std::int64_t channel, std::string_view value) {
        for (const auto& [c, v] : pairs)
            if (c == channel) return;
        pairs.emplace_back(channel, value);
    };
    const std::size_t n = payload.size();
    bool taken[8] = {};
    // The first four slots map straight to their channels whatever they hold; the caller drops the
    // empty ones.
    for (std::size_t slot = 0; slot < 4 && slot < n; ++slot) {
        add(block_start + static_cast<std::int64_t>(slot), payload[slot]);
        taken[slot] = true;
    }
    if (packet_type == 2) {
        // Type 2 packets carry their upper channels in a shuffled slot order.
        for (std::int64_t channel = block_start + 4; channel <= block_start + 7; ++channel) {
            if (!definitions.contains({sensor_id, channel})) continue;
            // With eight hexadecimal slots and all four channels defined, block start 0 gives
            // channel 4 from slot 5, channel 5 from slot 6, channel 6 from slot 4 and channel 7
            // from slot 7.
            for (std::size_t slot : {5u, 6u, 4u, 7u}) {
                if (taken[slot] || slot >= n || !is_hex_value(payload[slot])) continue;
                add(channel, payload[slot]);
                taken[slot] = true;
                break;
            }
        }
    }
    // Slots still free go to the channel of their own position; for packets of another type than 2
    // these are slots 4 to 7. If that channel already has a value, add() drops the new one. Slots
    // from the ninth on are not read.
    for (std::size_t slot = 0; slot < 8 && slot < n; ++slot) {
        if (taken[slot] || !is_hex_value(payload[slot])) continue;
        add(block_start + static_cast<std::int64_t>(slot), payload[slot]);
        taken[slot] = true;
    }
    return pairs;
}

std::pair<Table, ImportMeta> PowerBoxLoader::_load_sources(const std::vector<Source>& sources,
                                                           const std::string& source_label) {
    if (sources.empty()) throw log_read_error("Keine lesbaren Dateien gefunden");
    // One source that looks like PowerBox text is enough; the others are decoded along with it.
    if (std::none_of(sources.begin(), sources.end(), [](const Source& s) { return _looks_like_powerbox_text(s.text); }))
        throw ZorvikError(tr_text("err_log_not_supported"));

    const SensorTableAndMetadata tables = _collect_sensor_table_and_metadata(sources);
    const Definitions& definitions = tables.definitions;

    // The time of each row in order of first appearance. row_of_time gives the index into it, and
    // the column builders use the same index.
    std::vector<std::int64_t> row_times;
    std::unordered_map<std::int64_t, std::size_t> row_of_time;
    ColumnSet channels;
    ColumnBuilder events("Event");
    bool any_event = false;
    std::int64_t status_lines = 0;
    GpsFlags gps_flags;
    std::set<std::string> flagged;
    // Column of a channel by (sensor id, channel, block start as written): names are built once.
    std::unordered_map<std::string, std::size_t> column_cache;

    // These three live outside the source loop, so time runs on from one source into the next. A
    // part without a time mark at its start continues from the last mark of the part before, which
    // is why the sources must arrive in order.
    std::optional<std::int64_t> base_second;
    std::optional<std::int64_t> last_subsecond;
    bool time_just_set = false;

    for (const Source& source : sources) {
        for (std::string_view raw : split_text_lines(source.text)) {
            const std::string line = _clean_powerbox_text(raw);
            if (line.empty()) continue;
            if (starts_with_ci(line, "#TIME=0X")) {
                const auto value = parse_hex_unsigned(std::string_view(line).substr(line.find('=') + 1));
                // A mark that cannot be read or lies too late changes nothing; the previous base
                // second stays in force.
                if (value && *value <= MAX_BASE_SECONDS) {
                    base_second = *value;
                    time_just_set = true;
                }
                continue;
            }
            if (line.front() != ':') continue;
            const std::vector<std::string> fields = split_fields(std::string_view(line).substr(1));
            // Without the colon the fields are hundredths, sensor id, block start and packet type,
            // then the payload. The payload may be missing.
            if (fields.size() < 4) continue;
            const auto subsecond = parse_whole(fields[0]);
            const auto block_start = parse_whole(fields[2]);
            const auto packet_type = parse_whole(fields[3]);
            if (!subsecond || !block_start || !packet_type) continue;
            // Before the first time mark there is no instant to attach the values to, so such
            // lines are dropped.
            if (!base_second) continue;
            // Channel numbers block start + 7 must stay representable.
            if (*block_start > std::numeric_limits<std::int64_t>::max() - 8 ||
                *block_start < std::numeric_limits<std::int64_t>::min() + 8)
                continue;
            // Hundredths that go down without a new time mark have wrapped into the next second.
            if (!time_just_set && last_subsecond && *subsecond < *last_subsecond) ++*base_second;
            // Cleared only after the wrap test above, because the first line after a mark may have
            // lower hundredths than the line before it without a second having passed.
            time_just_set = false;
            last_subsecond = *subsecond;
            // With base second 100, hundredths 98 give 100980 ms. If a line with 03 follows
            // without a mark between them, the base becomes 101 and the time 101030 ms.
            std::int64_t time_ms = 0, sub_ms = 0;
            if (__builtin_mul_overflow(*base_second, 1000, &time_ms) ||
                __builtin_mul_overflow(*subsecond, 10, &sub_ms) || __builtin_add_overflow(time_ms, sub_ms, &time_ms) ||
                time_ms < MIN_TIME_MS || time_ms > MAX_TIME_MS)
                continue;

            const std::string& sensor_id = fields[1];
            const std::span<const std::string> payload(fields.begin() + 4, fields.end());
            // One payload field that is neither empty nor hexadecimal makes the whole line a
            // status line, and its hexadecimal fields are then not decoded as channel values.
            const bool is_status = std::any_of(payload.begin(), payload.end(),
                                               [](const std::string& v) { return !v.empty() && !is_hex_value(v); });

            // Lines of the same instant share one row. The row is made before the payload is
            // decoded, so a line without a usable value still leaves a row.
            auto [row_it, new_row] = row_of_time.try_emplace(time_ms, row_times.size());
            if (new_row) row_times.push_back(time_ms);
            const std::size_t row = row_it->second;

            if (is_status) {
                std::vector<std::string> parts;
                for (const std::string& v : payload)
                    if (!v.empty() && !is_hex_value(v)) parts.push_back(v);
                const std::string message = join(parts, " | ");
                const auto def = definitions.find({sensor_id, *block_start});
                const std::string sensor_name = def != definitions.end() ? def->second.sensor_name : "PB " + sensor_id;
                const std::string channel_name =
                    def != definitions.end() ? def->second.channel_name : fmt::format("Status {:02}", *block_start);
                ColumnBuilder& column = channels.get(_build_column_name(sensor_name, channel_name, ""));
                // Keeps the column out of the forward fill, since a message belongs to its own
                // instant only.
                column.status = true;
                column.add_message(row, message);
                // Each message is also gathered in the common event column, with sensor and
                // channel in front because the column no longer tells them.
                events.add_message(row, sensor_name + " | " + channel_name + ": " + message);
                any_event = true;
                ++status_lines;
                continue;
            }

            for (const auto& [channel, value] :
                 _iter_numeric_channel_payload_pairs(payload, *block_start, *packet_type, sensor_id, definitions)) {
                // No status line gets this far, so what is dropped here are empty slots.
                if (!is_hex_value(value)) continue;
                const auto decoded = _decode_hex_signed(value);
                if (!decoded) continue;
                const auto def = definitions.find({sensor_id, channel});
                const ChannelDefinition* definition = def != definitions.end() ? &def->second : nullptr;

                // The block start as written enters the key only for undefined channels, because
                // it is part of their name: channel 5 of block "00" becomes "00/5". A defined
                // channel has one column whichever block it came in.
                std::string key = fmt::format("{}\x1f{}\x1f{}", sensor_id, channel, definition ? "" : fields[2]);
                auto [cached, fresh] = column_cache.try_emplace(std::move(key), 0);
                if (fresh) {
                    const std::string name =
                        definition
                            ? _build_column_name(definition->sensor_name, definition->channel_name, definition->unit)
                            : _build_column_name("PB " + sensor_id,
                                                 fmt::format("{}/{}", fields[2], channel - *block_start), "");
                    channels.get(name);
                    cached->second = channels.by_name.at(name);
                }
                // Looked up by index each time, because a new column may have moved the vector
                // since the last value.
                ColumnBuilder& column = channels.columns[cached->second];
                if (definition && definition->scale_decimals > 0) {
                    column.set_number(row, scaled_decimal(*decoded, definition->scale_decimals));
                } else {
                    column.set_whole(row, *decoded);
                }
                // Asks whether a flag exists, not for its value, as 0 is a flag too. `flagged`
                // makes sure that a column is listed once.
                if (definition && definition->gps_flag && flagged.insert(column.name).second)
                    gps_flags.emplace_back(column.name, *definition->gps_flag);
            }
        }
    }
    if (row_times.empty()) throw ZorvikError(tr_text("err_log_no_data"));

    // Rows in time order.
    const std::size_t rows = row_times.size();
    std::vector<std::size_t> order(rows);
    for (std::size_t i = 0; i < rows; ++i) order[i] = i;
    // The times are unique, one per row, so the sort need not be stable.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return row_times[a] < row_times[b]; });

    std::vector<DateTimeMicros> date_times(rows);
    std::vector<std::uint8_t> date_valid(rows, 1);
    std::vector<std::int64_t> time_ms(rows), from_start_ms(rows), sample_index(rows);
    std::vector<double> time_s(rows), from_start_s(rows);
    std::vector<std::string> time_rel(rows);
    LocalClock clock;
    const std::int64_t first_ms = row_times[order.front()];
    for (std::size_t r = 0; r < rows; ++r) {
        const std::int64_t ms = row_times[order[r]];
        // When the local time cannot be found, only DateTime is missing in this row; the other
        // time columns are still filled.
        if (const auto local = clock.at(ms)) date_times[r] = *local;
        else date_valid[r] = 0;
        time_ms[r] = ms;
        time_s[r] = static_cast<double>(ms) / 1000.0;
        from_start_ms[r] = ms - first_ms;
        from_start_s[r] = static_cast<double>(from_start_ms[r]) / 1000.0;
        time_rel[r] = _format_relative_time(from_start_ms[r]);
        sample_index[r] = static_cast<std::int64_t>(r) + 1;
    }
    const bool all_dates = std::all_of(date_valid.begin(), date_valid.end(), [](std::uint8_t v) { return v != 0; });

    Table table = Table::with_rows(rows);
    table.append("DateTime",
                 Column::datetimes(std::move(date_times), all_dates ? std::vector<std::uint8_t>{} : date_valid));
    table.append("Time_ms", Column::ints(std::move(time_ms)));
    table.append("Time_s", Column::floats(std::move(time_s)));
    table.append("Time_from_start_ms", Column::ints(std::move(from_start_ms)));
    table.append("Time_from_start_s", Column::floats(std::move(from_start_s)));
    table.append("SampleIndex", Column::ints(std::move(sample_index)));
    // Appended right after the six time and index columns; the insertion position and the first
    // channel index below rely on this layout.
    if (any_event) table.append("Event", events.finish(order, rows));
    std::set<std::string> status_columns;
    for (ColumnBuilder& column : channels.columns) {
        if (column.status) status_columns.insert(column.name);
        table.append(column.name, column.finish(order, rows));
    }
    // Time_rel holds elapsed-time texts, which the normalisation keeps; it joins afterwards.
    table = CSVLoader::_normalize_types(table);
    // Position 5 lies between Time_from_start_s and SampleIndex.
    table.insert(5, "Time_rel", Column::texts(std::move(time_rel)));

    // A copy taken before the forward fill, so the metadata keeps the gaps as they were measured.
    auto raw = std::make_shared<const Table>(table);
    // Six columns plus Time_rel make 7, and Event makes 8; the channels start behind them. A
    // further fixed column must be counted here, or the fill would run over it.
    const std::size_t first_channel = any_event ? 8 : 7;
    for (std::size_t c = first_channel; c < table.num_columns(); ++c) {
        const Column& column = table.column(c);
        // Numbers with gaps have become float columns, so whole-number columns need no fill. Texts
        // and status columns keep their gaps.
        if (!column.is_float() || status_columns.contains(table.name(c))) continue;
        if (column.count_present() == column.size()) continue;
        table.set(table.name(c), Column::floats(num::forward_fill(column.f64())));
    }

    // A set, so that each encoding is named once, in alphabetical order.
    std::set<std::string> encodings;
    std::vector<std::string> source_names;
    for (const Source& source : sources) {
        encodings.insert(source.encoding);
        source_names.push_back(source.name);
    }
    // Keeps a missing key apart from an empty value.
    const auto metadata = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = tables.metadata.find(key);
        if (it == tables.metadata.end()) return std::nullopt;
        return it->second;
    };
    std::string title = metadata("Model").value_or("");
    if (title.empty()) title = metadata("ModelName").value_or("");
    // Cuts at the first "@": "Glider@3" gives "Glider". Without one, find returns npos and the
    // whole text stays.
    title = trim(std::string_view(title).substr(0, title.find('@')));
    // Means that at least one definition was read, not merely that a table heading was seen;
    // sensor_table_source records the heading.
    const bool table_found = !definitions.empty();

    ImportMeta meta;
    meta.format = "POWERBOX LOG";
    meta.encoding =
        encodings.empty() ? std::string("-") : join(std::vector<std::string>(encodings.begin(), encodings.end()), ", ");
    meta.separator = ";";
    meta.sheet_name = "-";
    meta.log_title = title.empty() ? std::string("-") : title;
    meta.log_devices = tables.devices;
    meta.info["log_device_count"] = tables.devices.size();
    meta.log_definition_count = static_cast<std::int64_t>(definitions.size());
    // Counts status lines, so several messages in one line count as one event.
    meta.log_event_count = status_lines;
    meta.info["log_fill_mode"] = tr_text("log_fill_mode_forward_fill");
    meta.info["powerbox_source_files"] = source_names;
    meta.powerbox_source_count = static_cast<std::int64_t>(sources.size());
    meta.powerbox_grouped_import = sources.size() > 1;
    meta.powerbox_sensor_table_found = table_found;
    meta.powerbox_sensor_table_source = tables.sensor_table_source.value_or("-");
    meta.powerbox_missing_sensor_table = !table_found;
    meta.info["powerbox_pilot_name"] = metadata("PilotName").value_or("-");
    meta.info["powerbox_model_folder"] = metadata("ModelFolder").value_or("-");
    meta.powerbox_sensor_aliases = tables.sensor_aliases;
    meta.gps_flags = std::move(gps_flags);
    meta.raw_df = std::move(raw);
    meta.info["source_label"] = source_label;
    return {std::move(table), std::move(meta)};
}

// ---- PowerBoxImporter ---------------------------------------------------------------------------

bool PowerBoxImporter::has_supported_name(const std::string& file_path) { return has_log_file_name(file_path); }

bool PowerBoxImporter::can_handle(const std::string& file_path, const std::string& log_system) const {
    ImportSource source(file_path);
    return can_handle_source(source, log_system);
}

bool PowerBoxImporter::can_handle_source(ImportSource& source, const std::string& log_system) const {
    if (!has_supported_name(source.path())) return false;
    // Under the log system "powerbox" a fitting name is enough and the content is not looked at;
    // load_log still refuses a text it does not recognise.
    if (normalized_log_system(log_system) == "powerbox") return true;
    return PowerBoxLoader::looks_like_powerbox_file(source);
}

ImportResult PowerBoxImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                         const std::optional<ImportOptions>& import_options) const {
    ImportSource source(file_path);
    return load_source(source, header_row, import_options);
}

// The header row and the options are ignored, since the log describes its own columns.
ImportResult PowerBoxImporter::load_source(ImportSource& source, std::int64_t,
                                           const std::optional<ImportOptions>&) const {
    auto [table, meta] = PowerBoxLoader::load_log(source);
    // Names the chosen path only; the sources actually merged are listed in the metadata.
    return build_import_result(std::move(table), std::move(meta), {source.path()});
}

bool PowerBoxImporter::can_load_multiple(const std::vector<std::string>& file_paths,
                                         const std::string& log_system) const {
    // std::all_of is true for an empty list, which would accept a choice of no files.
    if (file_paths.empty()) return false;
    // As with recognition, an error on the way means no.
    try {
        if (normalized_log_system(log_system) == "powerbox")
            return std::all_of(file_paths.begin(), file_paths.end(),
                               [](const std::string& p) { return has_supported_name(p); });
        return std::all_of(file_paths.begin(), file_paths.end(),
                           [](const std::string& p) { return PowerBoxLoader::looks_like_powerbox_file(p); });
    } catch (...) {
        return false;
    }
}

ImportResult PowerBoxImporter::load_files(const std::vector<std::string>& file_paths, std::int64_t,
                                          const std::optional<ImportOptions>&) const {
    auto [table, meta] = PowerBoxLoader::load_selected_files(file_paths);
    // A fixed German text, as the window shows it for every group.
    const std::string shown = fmt::format("PowerBox ({} Dateien)", file_paths.size());
    return build_import_result(std::move(table), std::move(meta), file_paths, shown);
}

}  // namespace zorvik
