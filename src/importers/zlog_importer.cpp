/*
 * Recognises ZLog plot files and turns the measurements of one data block into a table with
 * metadata. The importer asks the loader's cheap check on the head of the file first; loading then
 * decodes the whole text, picks the "#data" block with the most rows and derives time, index and,
 * where the value label names a unit, altitude columns from it. Every parsed row holds at least
 * two numbers, and the later code relies on this when it takes the first column as time and the
 * second as the value. Failures while reading or finding data are thrown as ZorvikError with a
 * translated text.
 */
#include "importers/zlog_importer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "importers/generic_csv_importer.hpp"

namespace zorvik {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Only the leading run of "#" goes, then the blanks around the rest: "## Height " gives "Height",
// while "# #1" keeps its second hash and gives "#1".
std::string_view strip_hashes(std::string_view s) {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return trim_view(s);
}

// Expects a line that is already trimmed. Case does not matter, but the hash must touch the word:
// "#DATA 2" matches, "# data" does not.
bool starts_with_data_marker(std::string_view line) {
    return line.size() >= 5 && to_lower(line.substr(0, 5)) == "#data";
}

// A "#" line of digits and separators only is a stray value, not an axis label.
bool is_number_like(std::string_view s) {
    // An empty text passes too, since all_of holds for no characters, so the caller tests for
    // empty labels separately.
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-' || c == ' ' || c == '\t';
    });
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Seconds to whole milliseconds, for example 1.5 to 1500.
std::optional<std::int64_t> whole_millis(double seconds) {
    const double ms = py_round_whole(seconds * 1000.0);
    // Written as a negated "less than" so that NaN, for which every comparison is false, also ends
    // in nullopt. The bound lies just under the int64 maximum of about 9.22e18, which keeps the
    // cast below defined.
    if (!(std::fabs(ms) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

// The name, or the name with ".1", ".2" ... when it is taken.
std::string free_name(const std::string& name, const std::unordered_set<std::string>& taken) {
    if (!taken.contains(name)) return name;
    for (std::size_t n = 1;; ++n) {
        std::string candidate = fmt::format("{}.{}", name, n);
        if (!taken.contains(candidate)) return candidate;
    }
}

}  // namespace

std::pair<std::string, TextEncoding> ZLogPlotLoader::_read_text(const std::string& file_path) {
    try {
        DecodedText decoded = decode_text(read_file_bytes(file_path));
        return {std::move(decoded.text), decoded.encoding};
    } catch (const std::exception& e) {
        // Failures of reading and of decoding both end here, so callers see one error type that
        // carries the cause in its text.
        throw ZorvikError(tr_text("err_csv_read", {{"error", std::string(e.what())}}));
    }
}

bool ZLogPlotLoader::looks_like_zlog_file(const std::string& file_path) {
    // The first 24 lines decide, so the start of the file is enough.
    const std::optional<DecodedText> head = read_text_head(file_path);
    if (!head) return false;
    std::vector<std::string_view> lines;
    for (std::string_view line : split_text_lines(head->text, 24)) {
        line = trim_view(line);
        if (!line.empty()) lines.push_back(line);
    }
    if (lines.empty()) return false;
    // This first non-empty line is enough by itself; other files must pass the keyword test below.
    if (to_lower(lines.front()).starts_with("zlog plot")) return true;
    std::string joined;
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
        // The separator keeps a keyword from arising across a line break, such as "z" at the end
        // of one line and "log" at the start of the next.
        if (i > 0) joined += " | ";
        joined += lines[i];
    }
    joined = to_lower(joined);
    return contains(joined, "zlog") && contains(joined, "#data") && contains(joined, "altitude");
}

// Collapses each run of white space to one blank and takes the fallback when nothing is left: "#
// Time   (s)" gives "Time (s)", "##" gives the fallback.
std::string ZLogPlotLoader::_clean_header_label(std::string_view label, std::string_view fallback) {
    const std::string_view core = strip_hashes(trim_view(label));
    std::string out;
    bool in_space = false;
    for (char32_t cp : to_u32(core)) {
        if (is_space_codepoint(cp)) {
            in_space = true;
            continue;
        }
        // The blank is written only once another character follows, so none can end up at the
        // start or the end.
        if (in_space && !out.empty()) out.push_back(' ');
        in_space = false;
        out += from_u32(std::u32string_view(&cp, 1));
    }
    return out.empty() ? std::string(fallback) : out;
}

// Runs through the lines with at most one block open. A block starts at a "#data" line; lines
// outside a block are ignored. The result has no rows when no block had any, which the caller must
// check.
ZLogPlotLoader::Block ZLogPlotLoader::_parse_best_block(std::string_view text) {
    Block best;
    std::optional<Block> open;

    const auto close = [&]() {
        // The comparison is strict, so of two blocks with equally many rows the earlier one wins.
        if (open && !open->rows.empty() && open->rows.size() > best.rows.size()) best = std::move(*open);
        open.reset();
    };

    for (std::string_view raw : split_text_lines(text)) {
        const std::string_view line = trim_view(raw);
        if (line.empty()) continue;
        if (starts_with_data_marker(line)) {
            close();
            open = Block{std::string(strip_hashes(line)), {}, {}};
            continue;
        }
        if (!open) continue;
        if (line.front() == '!') {
            close();
            continue;
        }
        if (line.front() == '#') {
            // Comment lines ahead of the first row supply the axis labels, four at most; once rows
            // exist, a comment line ends the block.
            if (open->rows.empty()) {
                const std::string_view label = strip_hashes(line);
                if (open->labels.size() < 4 && !label.empty() && !is_number_like(label))
                    open->labels.emplace_back(label);
            } else {
                close();
            }
            continue;
        }
        std::vector<double> numbers;
        bool unreadable = false;
        std::size_t start = 0;
        // With "<=", the part after the last comma is visited as well; start then becomes size + 1
        // and the loop ends. Empty parts add no number, so "1.5,200," still gives two.
        while (start <= line.size()) {
            std::size_t end = line.find(',', start);
            if (end == std::string_view::npos) end = line.size();
            const std::string_view part = trim_view(line.substr(start, end - start));
            if (!part.empty()) {
                const auto value = py_float(part);
                if (!value) {
                    unreadable = true;
                    break;
                }
                numbers.push_back(*value);
            }
            start = end + 1;
        }
        if (unreadable) {
            // Text ahead of the first row, such as a header without a hash, is skipped. After rows
            // it ends the block, and what follows is ignored until the next "#data".
            if (!open->rows.empty()) close();
            continue;
        }
        // A line with fewer than two numbers is dropped without ending the block. This guarantees
        // a width of at least 2, which load_file needs for names[1] and columns[1].
        if (numbers.size() >= 2) open->rows.push_back(std::move(numbers));
    }
    close();
    return best;
}

std::pair<Table, ImportMeta> ZLogPlotLoader::load_file(const std::string& file_path) {
    const auto [text, encoding] = _read_text(file_path);
    Block block = _parse_best_block(text);
    if (block.rows.empty()) throw ZorvikError(tr_text("err_file_no_usable_data"));

    std::size_t width = 0;
    for (const auto& row : block.rows) width = std::max(width, row.size());
    const std::size_t rows = block.rows.size();

    std::vector<std::string> names;
    // Labels beyond the widest row are ignored, and columns without a label are numbered from 1,
    // so a third unlabelled column becomes "Value 3".
    for (std::size_t k = 0; k < block.labels.size() && k < width; ++k)
        names.push_back(_clean_header_label(block.labels[k], fmt::format("Value {}", k + 1)));
    while (names.size() < width) names.push_back(fmt::format("Value {}", names.size() + 1));

    const std::string value_name = to_lower(names[1]);
    enum class Altitude { None, Yards, Metres } altitude = Altitude::None;
    // Yards are tested first, so a label naming both units counts as yards. Without a known unit
    // no altitude column is added.
    if (contains(value_name, "yard")) altitude = Altitude::Yards;
    else if (contains(value_name, "meter") || contains(value_name, "höhe") || contains(value_name, "hoehe"))
        altitude = Altitude::Metres;

    // The block's names share the table with the standard columns; a clash must not lose data.
    std::unordered_set<std::string> taken = {std::string(TIME_S),      std::string(TIME_MS),
                                             std::string(TIME_FROM_START_S), std::string(TIME_FROM_START_MS),
                                             std::string(TIME_REL),    std::string(SAMPLE_INDEX)};
    // Reserved only when the column will be added; a file label "Altitude_m" then becomes
    // "Altitude_m.1".
    if (altitude != Altitude::None) taken.insert("Altitude_m");
    // Each chosen name is recorded at once, so repeated labels differ as well: "Height", "Height"
    // become "Height", "Height.1".
    for (auto& name : names) {
        name = free_name(name, taken);
        taken.insert(name);
    }

    // Rows may differ in length; the cells a shorter row lacks stay NaN.
    std::vector<std::vector<double>> columns(width, std::vector<double>(rows, NaN));
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < block.rows[r].size(); ++c) columns[c][r] = block.rows[r][c];

    const std::vector<double>& time = columns[0];
    // The first time that is a number is the zero point. If there is none, it stays NaN, and with
    // it all times from the start; their millisecond and relative texts are then empty.
    double first = NaN;
    for (double t : time) {
        if (!std::isnan(t)) {
            first = t;
            break;
        }
    }
    std::vector<double> from_start(rows);
    std::vector<std::optional<std::int64_t>> ms(rows);
    std::vector<std::optional<std::int64_t>> from_start_ms(rows);
    std::vector<std::string> rel(rows);
    std::vector<std::int64_t> index(rows);
    // With times 10.5 and 10.75 the second row gets 0.25 s from the start, 10750 ms, 250 ms from
    // the start and index 2.
    for (std::size_t r = 0; r < rows; ++r) {
        from_start[r] = time[r] - first;
        ms[r] = whole_millis(time[r]);
        from_start_ms[r] = whole_millis(from_start[r]);
        if (from_start_ms[r]) rel[r] = format_relative_time_ms(*from_start_ms[r]);
        index[r] = static_cast<std::int64_t>(r) + 1;
    }

    Table table = Table::with_rows(rows);
    table.append(std::string(TIME_S), Column::floats(time));
    table.append(std::string(TIME_MS), Column::optional_ints(ms));
    table.append(std::string(TIME_FROM_START_S), Column::floats(from_start));
    table.append(std::string(TIME_FROM_START_MS), Column::optional_ints(from_start_ms));
    table.append(std::string(TIME_REL), Column::texts(std::move(rel)));
    table.append(std::string(SAMPLE_INDEX), Column::ints(std::move(index)));
    table.append(names[0], Column::floats(columns[0]));
    if (altitude != Altitude::None) {
        // Works on a copy, because the column with the file's own values is still appended below.
        // 100 yards become 91.44 metres.
        std::vector<double> metres = columns[1];
        if (altitude == Altitude::Yards)
            for (double& v : metres) v *= 0.9144;
        table.append("Altitude_m", Column::floats(std::move(metres)));
    }
    // Moves the columns out, so this has to come after the altitude copy above. Column 0 is
    // already in the table.
    for (std::size_t c = 1; c < width; ++c) table.append(names[c], Column::floats(std::move(columns[c])));
    table = CSVLoader::_normalize_types(table);

    std::string title = "-";
    // The title is the first comment line within the first 12 lines that contains "versus",
    // without its hashes; otherwise "-" remains.
    for (std::string_view raw : split_text_lines(text, 12)) {
        const std::string_view line = trim_view(raw);
        if (line.starts_with("#") && contains(to_lower(line), "versus")) {
            title = std::string(strip_hashes(line));
            break;
        }
    }

    ImportMeta meta;
    meta.format = "ZLOG PLOT";
    meta.encoding = encoding_name(encoding);
    meta.separator = ",";
    meta.sheet_name = "-";
    meta.log_title = title;
    meta.log_event_count = 0;
    // The metadata gets its own Table object, made before the table is moved into the result.
    meta.raw_df = std::make_shared<const Table>(table);
    meta.info["log_block"] = block.name.empty() ? std::string("-") : block.name;
    meta.info["source_name"] = path_file_name(file_path);
    meta.info["zlog_axis_time"] = names[0];
    meta.info["zlog_axis_value"] = names[1];
    return {std::move(table), std::move(meta)};
}

bool ZLogPlotImporter::can_handle(const std::string& file_path, const std::string&) const {
    // The suffix is tested first, so files with another suffix are not opened here.
    return has_csv_suffix(file_path) && ZLogPlotLoader::looks_like_zlog_file(file_path);
}

ImportResult ZLogPlotImporter::load_file(const std::string& file_path, std::int64_t,
                                         const std::optional<ImportOptions>&) const {
    auto [table, meta] = ZLogPlotLoader::load_file(file_path);
    return build_import_result(std::move(table), std::move(meta), {file_path});
}

}  // namespace zorvik
