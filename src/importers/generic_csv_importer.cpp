/*
 * Turns delimited text, or a grid of cells already in memory, into a typed table with import
 * details. A load tries one encoding after another; an attempt finds the separator, reads the rows
 * before the data, then counts and reads the data rows in parts on several threads. Both routes
 * feed rows through one row-taking step into a shared pass record, and one closing step pads,
 * names and types the columns, reading rows again by their stored keys where a column asks for it.
 * Options must be resolved before they reach these steps. The importer at the end adds
 * elapsed-time columns and builds the result.
 */
#include "importers/generic_csv_importer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "importers/zlog_importer.hpp"

namespace zorvik {

namespace {

bool is_auto(std::string_view option) { return option.empty() || option == "auto"; }

// ---- options --------------------------------------------------------------------------------

std::string option_text(const nlohmann::ordered_json& value) {
    // Null, which also stands for a missing key, gives an empty text. A string comes back without
    // its JSON quotes, and other values as their JSON text, so the number 5 gives "5".
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Doesn't reject odd values: null, lists and unknown words count as false. Numbers and strings
// differ: the number 2 is true, the string "2" is false, and " Yes " is true because case and
// outer blanks are ignored.
bool option_flag(const nlohmann::ordered_json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        const std::string t = to_lower(trim_view(value.get<std::string>()));
        return t == "1" || t == "true" || t == "yes" || t == "on" || t == "ja" || t == "si" || t == "sí";
    }
    return false;
}

// Returns 0 for "not given" (null or a blank string), which _resolved_import_options later turns
// into the default row. Negative numbers pass through here and are raised there. What is no whole
// number throws, with the value in the message.
std::int64_t option_row(const nlohmann::ordered_json& value) {
    const auto invalid = [&value]() {
        return ZorvikError(tr_text("err_data_start_row_invalid", {{"value", option_text(value)}}));
    };
    if (value.is_null()) return 0;
    if (value.is_number_integer()) {
        // An unsigned value above INT64_MAX would turn negative in the signed read below, so it is
        // refused first.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw invalid();
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // Casting a double outside the target's range is undefined; 9.0e18 lies just below 2^63
        // (about 9.22e18). So 3.0 gives 3, while 2.5 and 1e19 throw.
        if (!is_whole(v) || std::fabs(v) > 9.0e18) throw invalid();
        return static_cast<std::int64_t>(v);
    }
    if (value.is_string()) {
        // get_ref gives the string inside the JSON value. A copy from get would be gone after this
        // statement and leave the view dangling.
        const std::string_view t = trim_view(value.get_ref<const std::string&>());
        if (t.empty()) return 0;
        std::string_view digits = t;
        // std::from_chars accepts a minus sign but no plus sign, so "+5" needs its sign removed.
        if (digits.front() == '+') digits.remove_prefix(1);
        std::int64_t v = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // Both checks are needed: the error code catches overflow and missing digits, the end
        // pointer catches trailing text such as "5x", where parsing stops after the 5 without an
        // error.
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) throw invalid();
        return v;
    }
    throw invalid();
}

// ---- rows to table ----------------------------------------------------------------------------

// Rows of a grid held in memory.
struct GridRows {
    // Held by reference, so the grid must outlive this object. Row keys here are row indices into
    // the grid.
    const CellGrid& grid;

    // The grid is read as one part, whatever its size.
    std::size_t parts(std::size_t) const { return 1; }
    // f(i, cells) for the data rows keys[begin..end); may run for several ranges at once.
    template <class F>
    void each_data_row(const std::vector<std::size_t>& keys, std::size_t begin, std::size_t end, std::size_t,
                       F&& f) const {
        for (std::size_t i = begin; i < end; ++i) f(i, grid.row(keys[i]));
    }
};

// Rows read from the text as they are needed: only the offsets of the data rows are kept, so the
// cells of a large file never have to be held all at once.
struct TextRows {
    // A view: the decoded text must stay alive while rows are read again. Row keys here are byte
    // offsets into this text.
    std::string_view text;
    std::string_view separator;
    std::size_t part_bytes = PART_BYTES;

    // No more parts than rows, and at least one even when there are no rows.
    std::size_t parts(std::size_t rows) const {
        return std::max<std::size_t>(1, std::min(parallel_parts(text.size(), part_bytes), rows));
    }
    // Each row read as far as its first `max_cells` cells.
    template <class F>
    void each_data_row(const std::vector<std::size_t>& keys, std::size_t begin, std::size_t end, std::size_t max_cells,
                       F&& f) const {
        // Tokenizer and row buffer are local to the call, because several ranges may be read at
        // the same time. The buffer is reused from row to row, so f must not keep the cells.
        RowTokenizer tokenizer(text, separator);
        RowCells row;
        for (std::size_t i = begin; i < end; ++i) {
            tokenizer.row_at(keys[i], row, max_cells);
            f(i, std::span<const std::string_view>(row.cells));
        }
    }
};

// Lets short rows be read at any position: beyond their last cell they give an empty one.
std::string_view cell_of(std::span<const std::string_view> cells, std::size_t c) {
    return c < cells.size() ? cells[c] : std::string_view{};
}

// What the pass over the rows gathers: the header, one column per position seen, and the keys
// of the data rows kept.
struct RowPass {
    // Where set, column c writes its numbers at (*numbers)[c] from row `first_row` on.
    std::vector<FloatBuffer>* numbers = nullptr;
    // Where this pass's rows begin among the kept rows of all parts; added to a column buffer's
    // start to get the place to write to.
    std::size_t first_row = 0;
    std::vector<TextColumnNormalizer> columns;
    // Entry i tells where row i of the columns came from: a row index for a grid, a byte offset
    // for text. It stays as long as each column.
    std::vector<std::size_t> data_keys;
    std::vector<std::string> header;
    // Includes the header, rows before the data and rows the prefix filters drop, so it can be
    // larger than data_keys.
    std::size_t count = 0;  // rows read
    std::size_t width = 0;  // the widest row
};

// From 1-based to 0-based; zero and negative values mean the first row.
std::size_t header_index_of(std::int64_t header_row) {
    return static_cast<std::size_t>(std::max<std::int64_t>(header_row - 1, 0));
}

// The later of the two starts wins. With header row 3 and data start row 2 it is max(1, 3) = 3,
// the fourth row; with header row 1 and data start row 10 it is max(9, 1) = 9.
std::size_t data_index_of(std::int64_t header_row, const ImportOptions& resolved) {
    return std::max<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(resolved.data_start_row - 1, 0)),
                                 header_index_of(header_row) + 1);
}

// Both filters look at the file's first column, before any column is dropped.
bool kept_by_prefixes(std::span<const std::string_view> cells, const ImportOptions& resolved) {
    // A row without cells is kept whatever the prefixes say. Otherwise both filters must agree:
    // with keep "D" and skip "DX", "D1" stays while "DX1" and "A1" go.
    if (cells.empty() || (resolved.keep_prefix.empty() && resolved.skip_prefix.empty())) return true;
    const std::string_view first = trim_view(cells.front());
    if (!resolved.keep_prefix.empty() && !first.starts_with(resolved.keep_prefix)) return false;
    if (!resolved.skip_prefix.empty() && first.starts_with(resolved.skip_prefix)) return false;
    return true;
}

// Feeds one row (the `row`-th of the file, 0-based) into the pass.
void take_row(RowPass& pass, std::size_t key, std::span<const std::string_view> cells, std::size_t header_index,
              std::size_t data_index, const ImportOptions& resolved, DecimalMark mark, bool use_prefixes,
              std::size_t bound) {
    // Measured before any row is turned away, so a long header, a line above the data or a
    // filtered row can widen the table too.
    pass.width = std::max(pass.width, cells.size());
    // The cells are copied because they are views into a row buffer that the next read reuses.
    // Parts that start counting at data_index never match here, as the header index is always
    // smaller.
    if (pass.count == header_index)
        for (std::string_view cell : cells) pass.header.emplace_back(trim_view(cell));
    const std::size_t row = pass.count++;
    if (row < data_index) return;
    if (use_prefixes && !kept_by_prefixes(cells, resolved)) return;
    // A column first met in a later row is filled up with empty cells for the rows already kept.
    // If the third kept row is the first with a fifth cell, column five gets two empty cells
    // before its own.
    while (pass.columns.size() < cells.size()) {
        TextColumnNormalizer& column = pass.columns.emplace_back(mark, bound);
        // Set before the first add, so that the filler cells also land in the shared buffer. The
        // index is in range because the buffers were counted from the widest kept row.
        if (pass.numbers) column.write_values_to((*pass.numbers)[pass.columns.size() - 1].data() + pass.first_row);
        for (std::size_t i = 0; i < pass.data_keys.size(); ++i) pass.columns.back().add({});
    }
    // Runs over the columns rather than the cells: a short row must still add one entry to each
    // column, or the columns would drift apart.
    for (std::size_t c = 0; c < pass.columns.size(); ++c) pass.columns[c].add(cell_of(cells, c));
    // Stored last, so that the fill-up above counts the earlier rows and not this one.
    pass.data_keys.push_back(key);
}

// The header row (1-based) names the columns; data rows start at the resolved data start row but
// never before the row after the header. The column count is the widest row read: narrower rows
// are padded with empty cells.
template <class Rows>
Table finish_table(const Rows& rows, RowPass& pass, std::int64_t header_row, const ImportOptions& resolved,
                   DecimalMark mark) {
    const std::size_t header_index = header_index_of(header_row);
    // Tested before the header check, which would also be true for zero rows and would give the
    // less fitting message.
    if (pass.count == 0) throw ZorvikError(tr_text("err_file_no_usable_data"));
    if (header_index >= pass.count) throw ZorvikError(tr_text("err_header_row_out_of_range"));
    const std::size_t width = pass.width;
    auto& columns = pass.columns;
    const auto& data_keys = pass.data_keys;
    // Happens when the widest row was the header, a line above the data or a filtered row. With
    // five header cells and rows of three, two columns of empty cells are added.
    while (columns.size() < width) {
        columns.emplace_back(mark, data_keys.size());
        for (std::size_t i = 0; i < data_keys.size(); ++i) columns.back().add({});
    }
    std::vector<std::string>& header = pass.header;
    // Header cells missing on the right become empty names, which _sanitize_columns replaces.
    header.resize(width);

    std::size_t first_col = 0;
    std::size_t end_col = width;
    // The bounds are tested again for the second drop: with one column and both options set, the
    // first drop takes it and the second does nothing, leaving a table without columns.
    if (resolved.ignore_first_col && end_col > first_col) ++first_col;
    if (resolved.ignore_last_col && end_col > first_col) --end_col;
    const std::vector<std::string> names =
        CSVLoader::_sanitize_columns(std::vector<std::string>(header.begin() + static_cast<std::ptrdiff_t>(first_col),
                                                              header.begin() + static_cast<std::ptrdiff_t>(end_col)));

    // The columns that want their cells again share one more pass over the rows per stage, read
    // in parts where the rows and the columns allow it.
    const std::size_t n = data_keys.size();
    // `f` gets the part, the data row, the position within `wanting` and the cell. Ten rows in
    // three parts split into 0-3, 3-6 and 6-10, with no gap or overlap. With no rows, one empty
    // part runs.
    const auto each_row = [&](const std::vector<std::size_t>& wanting, std::size_t count, const auto& f) {
        if (wanting.empty()) return;
        count = std::max<std::size_t>(1, std::min(count, n));
        run_parts(count, [&](std::size_t k) {
            // `wanting` must be in ascending order: its last entry sets how far a row is split
            // into cells, and a larger index before it would read as empty.
            rows.each_data_row(data_keys, n * k / count, n * (k + 1) / count, wanting.back() + 1,
                               [&](std::size_t i, std::span<const std::string_view> cells) {
                                   for (std::size_t w = 0; w < wanting.size(); ++w)
                                       f(k, i, w, cell_of(cells, wanting[w]));
                               });
        });
    };
    const std::size_t part_count = rows.parts(n);
    // Dropped columns stay outside the range and have no name, hence the shift by first_col in the
    // name lookup.
    finish_column_passes(
        columns, first_col, end_col, part_count,
        [&](std::size_t c) -> const std::string& { return names[c - first_col]; }, each_row);

    Table out = Table::with_rows(data_keys.size());
    for (std::size_t c = first_col; c < end_col; ++c) {
        out.append(names[c - first_col], *columns[c].finish());
        // Replaced at once, so that what the normalizer still holds isn't kept until the last
        // column is built.
        columns[c] = TextColumnNormalizer(mark);
    }
    return out;
}

// The serial route: row indices serve as keys, and no shared number buffers are set. The caller
// decides whether the prefix filters apply.
Table grid_to_table(const CellGrid& grid, std::int64_t header_row, const ImportOptions& resolved, DecimalMark mark,
                    bool use_prefixes) {
    GridRows rows{grid};
    RowPass pass;
    const std::size_t header_index = header_index_of(header_row);
    const std::size_t data_index = data_index_of(header_row, resolved);
    pass.data_keys.reserve(grid.num_rows());
    for (std::size_t r = 0; r < grid.num_rows(); ++r)
        take_row(pass, r, grid.row(r), header_index, data_index, resolved, mark, use_prefixes, grid.num_rows());
    return finish_table(rows, pass, header_row, resolved, mark);
}

// The rows before the data are read first; the data rows of a large text are then read in parts
// on several threads and joined in order, which gives the serial outcome.
Table text_to_table(std::string_view text, std::string_view separator, std::int64_t header_row,
                    const ImportOptions& resolved, DecimalMark mark, std::size_t part_bytes) {
    const std::size_t header_index = header_index_of(header_row);
    const std::size_t data_index = data_index_of(header_row, resolved);
    RowPass pass;
    RowTokenizer head(text, separator);
    RowCells row;
    std::size_t offset = 0;
    // The count is tested before a row is read, so the reader stops right at the first data row
    // and its position can start the parts. With header row 1 and data start row 2, just the
    // header is read here.
    while (pass.count < data_index && head.next(row, offset))
        take_row(pass, offset, row.cells, header_index, data_index, resolved, mark, true, 0);

    const auto chunks = row_chunks(text, separator, head.position(), parallel_parts(text.size(), part_bytes));
    // The rows each part keeps and their widest first, so that the parts write their numbers
    // straight into one buffer per column, each from its first row on.
    std::vector<std::size_t> first_row(chunks.size() + 1, 0);
    std::vector<std::size_t> widest(chunks.size(), 0);
    // First of two runs over the data: it only counts, so that the second knows where each part's
    // rows belong in the shared buffers.
    run_parts(chunks.size(), [&](std::size_t k) {
        RowTokenizer tokenizer(text, separator);
        tokenizer.seek(chunks[k].first, chunks[k].second);
        // Counted in locals: neighbouring entries of a shared vector share a cache line.
        std::size_t rows = 0;
        std::size_t width = 0;
        // Without prefix filters the number of cells is enough, so the rows need not be split into
        // cells.
        if (resolved.keep_prefix.empty() && resolved.skip_prefix.empty()) {
            std::size_t cells = 0;
            while (tokenizer.next_count(cells)) {
                ++rows;
                width = std::max(width, cells);
            }
        } else {
            RowCells cells;
            std::size_t key = 0;
            while (tokenizer.next(cells, key)) {
                // Must match the filter in take_row. Filtered rows get no place in the buffers, so
                // they add neither to the count nor to this width.
                if (!kept_by_prefixes(cells.cells, resolved)) continue;
                ++rows;
                width = std::max(width, cells.size());
            }
        }
        first_row[k + 1] = rows;
        widest[k] = width;
    });
    // Turns counts into starting rows: parts with 3, 4 and 2 rows give 0, 3, 7, 9. The last entry
    // is the total.
    for (std::size_t k = 0; k < chunks.size(); ++k) first_row[k + 1] += first_row[k];
    // Without parts there is no largest element to read, hence the test for empty.
    std::vector<FloatBuffer> numbers(chunks.empty() ? 0 : *std::max_element(widest.begin(), widest.end()));
    // Sized in full before the threads start: they write through plain pointers, which a later
    // resize could invalidate.
    for (auto& column : numbers) column.resize(first_row.back());
    std::vector<RowPass> parts(chunks.size());
    // Second run: each part writes rows first_row[k] up to first_row[k + 1] of the buffers. The
    // ranges don't overlap, so the threads need no lock.
    run_parts(chunks.size(), [&](std::size_t k) {
        // Filled on the thread's own stack: parts side by side in one vector would share cache
        // lines, and every row writes its counts.
        RowPass part;
        part.numbers = &numbers;
        part.first_row = first_row[k];
        part.count = data_index;  // every row here is a data row
        const std::string_view bytes = text.substr(chunks[k].first, chunks[k].second - chunks[k].first);
        const std::size_t bound = row_count_bound(bytes);
        part.data_keys.reserve(bound);
        // Built on the whole text and limited by seek, not on the part's own bytes, so that the
        // keys are offsets into the whole text. TextRows depends on that when it goes back to a
        // row.
        RowTokenizer tokenizer(text, separator);
        tokenizer.seek(chunks[k].first, chunks[k].second);
        RowCells cells;
        std::size_t key = 0;
        while (tokenizer.next(cells, key))
            take_row(part, key, cells.cells, header_index, data_index, resolved, mark, true, bound);
        // Both runs must split and filter rows alike. More rows than counted would run into the
        // next part's place, fewer would leave a gap.
        if (part.data_keys.size() != first_row[k + 1] - first_row[k])
            throw std::logic_error("rows counted twice differently");
        parts[k] = std::move(part);
    });

    std::size_t total = 0;
    for (const RowPass& part : parts) {
        // The part began counting at data_index, so that is taken off again: with data_index 1, a
        // part that read 100 rows stands at 101 and adds 100.
        pass.count += part.count - data_index;
        pass.width = std::max(pass.width, part.width);
        total += part.data_keys.size();
    }
    // The keys are joined in part order, the same order as the rows of the joined columns.
    pass.data_keys.reserve(total);
    for (const RowPass& part : parts)
        pass.data_keys.insert(pass.data_keys.end(), part.data_keys.begin(), part.data_keys.end());
    std::size_t columns = 0;
    for (const RowPass& part : parts) columns = std::max(columns, part.columns.size());
    std::vector<std::vector<TextColumnNormalizer>> part_columns;
    part_columns.reserve(parts.size());
    // Brings the parts to the same number of columns before they are joined.
    for (RowPass& part : parts) {
        // A part without cells this far to the right: its rows have empty cells there.
        while (part.columns.size() < columns) {
            TextColumnNormalizer& empty = part.columns.emplace_back(mark, 0);
            empty.write_values_to(numbers[part.columns.size() - 1].data() + part.first_row);
            for (std::size_t i = 0; i < part.data_keys.size(); ++i) empty.add({});
        }
        part_columns.push_back(std::move(part.columns));
    }
    // Nothing is lost by the assignment: the rows read before the data never reach the columns, so
    // pass.columns is still empty.
    pass.columns = TextColumnNormalizer::join(part_columns, columns, &numbers);
    // The leftovers of the parts go before finish_table, which may read the rows again and builds
    // the final columns.
    part_columns.clear();
    numbers.clear();
    parts.clear();
    // Goes back to the rows by the offsets in pass.data_keys, so it needs the same text and
    // separator they were found with.
    TextRows rows{text, separator, part_bytes};
    return finish_table(rows, pass, header_row, resolved, mark);
}

}  // namespace

// ---- CSVLoader ----------------------------------------------------------------------------------

std::string CSVLoader::detect_separator(const std::string& file_path, TextEncoding encoding) {
    // 4096 characters take at most 4 bytes each.
    constexpr std::size_t head = 4 * 4096 + 4;
    bool complete = true;
    std::string bytes = read_file_head(file_path, head, complete);
    // The cut at a fixed number of bytes can fall inside a multi-byte character; its partial bytes
    // are removed so that they don't spoil the decoding.
    if (!complete) bytes.resize(bytes.size() - incomplete_utf8_tail(bytes));
    std::string storage;
    return sniff_separator(decode_text_view(bytes, encoding, storage), complete);
}

// Resolving twice gives the same result as once. The separator isn't trimmed like the prefixes,
// since trimming would erase a tab.
ImportOptions CSVLoader::_resolved_import_options(const std::optional<ImportOptions>& options) {
    ImportOptions out = options.value_or(ImportOptions{});
    if (out.separator.empty()) out.separator = "auto";
    if (out.decimal.empty()) out.decimal = "auto";
    // Must come before the lower limit below, which would turn "not given" into row 1. So 0
    // becomes 2, -5 becomes 1 and 7 stays.
    if (out.data_start_row == 0) out.data_start_row = 2;
    out.data_start_row = std::max<std::int64_t>(out.data_start_row, 1);
    out.keep_prefix = trim(out.keep_prefix);
    out.skip_prefix = trim(out.skip_prefix);
    return out;
}

// Anything but a JSON object gives the defaults, and a missing key is read like null. A data start
// row that cannot be read throws.
ImportOptions CSVLoader::_resolved_import_options(const nlohmann::ordered_json& options) {
    ImportOptions out;
    if (!options.is_object()) return _resolved_import_options(out);
    const auto get = [&options](const char* key) -> const nlohmann::ordered_json& {
        // Static because the lambda returns a reference, which must stay valid after the call.
        static const nlohmann::ordered_json null_value;
        const auto it = options.find(key);
        return it == options.end() ? null_value : *it;
    };
    out.separator = option_text(get("separator"));
    out.decimal = option_text(get("decimal"));
    out.data_start_row = option_row(get("data_start_row"));
    out.ignore_first_col = option_flag(get("ignore_first_col"));
    out.ignore_last_col = option_flag(get("ignore_last_col"));
    out.keep_prefix = option_text(get("keep_prefix"));
    out.skip_prefix = option_text(get("skip_prefix"));
    return _resolved_import_options(out);
}

// Makes the names non-empty and unique, in order. "A", "A", "", "A" becomes "A", "A.1", "Unnamed:
// 3", "A.2"; "A", "A.1", "A" becomes "A", "A.1", "A.2", because a suffix that is already taken is
// passed over.
std::vector<std::string> CSVLoader::_sanitize_columns(const std::vector<std::string>& raw_names) {
    std::vector<std::string> names;
    names.reserve(raw_names.size());
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::size_t> next_suffix;
    for (std::size_t i = 0; i < raw_names.size(); ++i) {
        // Bytes that are no UTF-8 become U+FFFD here, once, so the shown, stored and reloaded
        // names are the same.
        std::string name = trim(is_valid_utf8(raw_names[i]) ? raw_names[i] : from_u32(to_u32(raw_names[i])));
        // The number is the position in the list given here. When the first column was dropped,
        // "Unnamed: 1" is therefore the file's second column.
        if (name.empty() || to_lower(name) == "nan") name = fmt::format("Unnamed: {}", i + 1);
        if (taken.contains(name)) {
            // Remembers where the suffixes of this name stopped, so that many equal names don't
            // each search from 1 again.
            std::size_t& n = next_suffix.try_emplace(name, 1).first->second;
            std::string candidate;
            do {
                candidate = fmt::format("{}.{}", name, n++);
            } while (taken.contains(candidate));
            name = std::move(candidate);
        }
        // Inserted as a copy before the next line moves the name away.
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

Table CSVLoader::_normalize_types(const Table& table, std::string_view decimal) {
    return _normalize_types(table, decimal_mark_of(decimal));
}

// Types the text columns of an existing table; the others are copied unchanged. The normalizer's
// stages must run in this order: take the cells, begin the decision, decide, finish. The cells are
// given again only where a stage asks for them.
Table CSVLoader::_normalize_types(const Table& table, DecimalMark mark) {
    Table out = Table::with_rows(table.num_rows());
    for (std::size_t c = 0; c < table.num_columns(); ++c) {
        const Column& column = table.column(c);
        const std::string& name = table.name(c);
        if (!column.is_text()) {
            out.append(name, column);
            continue;
        }
        const std::size_t n = column.size();
        TextColumnNormalizer normalizer(mark, n, false);
        for (std::size_t i = 0; i < n; ++i) {
            // A missing cell is passed on as missing, not as empty text.
            if (const auto cell = column.text_at(i)) normalizer.add(*cell);
            else normalizer.add_missing();
        }
        if (normalizer.begin_decision(name))
            for (std::size_t i = 0; i < n; ++i) normalizer.elapsed_cell(column.text_at(i));
        if (normalizer.decide())
            for (std::size_t i = 0; i < n; ++i) normalizer.cell(0, i, column.text_at(i));
        std::optional<Column> result = normalizer.finish();
        // Without a result from the normalizer, the original text column stays.
        out.append(name, result ? std::move(*result) : column);
    }
    return out;
}

Table CSVLoader::_table_from_cells(const CellGrid& grid, std::int64_t header_row, const ImportOptions& resolved,
                                   DecimalMark mark, bool use_prefixes) {
    return grid_to_table(grid, header_row, resolved, mark, use_prefixes);
}

// Shows the rows as text, with the header among them; data start row and prefix filters have no
// effect here. Names are 0-based file positions, so with the first column dropped they begin at
// "1".
Table CSVLoader::_preview_table(const CellGrid& grid, const ImportOptions& resolved) {
    std::size_t first_col = 0;
    std::size_t end_col = grid.width();
    if (resolved.ignore_first_col && end_col > first_col) ++first_col;
    if (resolved.ignore_last_col && end_col > first_col) --end_col;
    Table out = Table::with_rows(grid.num_rows());
    for (std::size_t c = first_col; c < end_col; ++c) {
        std::vector<std::string> values(grid.num_rows());
        for (std::size_t r = 0; r < grid.num_rows(); ++r) values[r] = std::string(grid.cell(r, c));
        out.append(fmt::format("{}", c), Column::texts(std::move(values)));
    }
    return out;
}

std::pair<Table, ImportMeta> CSVLoader::preview_csv(const std::string& file_path, std::int64_t max_rows,
                                                    const std::optional<ImportOptions>& options) {
    const ImportOptions resolved = _resolved_import_options(options);
    std::string bytes;
    try {
        bytes = read_file_bytes(file_path);
    } catch (const std::exception& e) {
        throw ZorvikError(tr_text("err_csv_preview_read", {{"error", std::string(e.what())}}));
    }
    if (looks_binary(bytes))
        throw ZorvikError(tr_text("err_csv_preview_read", {{"error", tr_text("err_file_no_usable_data")}}));
    // Zero or a negative limit still shows one row.
    const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(max_rows, 1));
    TextAttempts attempts(bytes);
    std::string last_error;
    for (std::size_t k = 0; k < ENCODINGS.size(); ++k) {
        const TextEncoding encoding = ENCODINGS[k];
        try {
            const std::string_view text = attempts.text(k);
            // Found anew for each encoding, because another decoding gives another text to judge.
            const std::string separator = is_auto(resolved.separator) ? sniff_separator(text) : resolved.separator;
            const CellGrid grid = read_text_cells(text, separator, rows);
            if (grid.num_rows() == 0) throw ZorvikError(tr_text("err_file_no_usable_data"));
            ImportMeta meta;
            meta.format = "CSV";
            meta.encoding = encoding_name(encoding);
            meta.separator = separator;
            meta.sheet_name = "-";
            meta.header_row = 1;
            meta.import_options = resolved;
            return {_preview_table(grid, resolved), std::move(meta)};
        } catch (const std::exception& e) {
            // Kept while the remaining encodings are tried; if none works, the last message is the
            // one shown.
            last_error = e.what();
        }
    }
    throw ZorvikError(tr_text("err_csv_preview_read", {{"error", last_error}}));
}

std::pair<Table, ImportMeta> CSVLoader::load_csv(const std::string& file_path, std::int64_t header_row,
                                                 const std::optional<ImportOptions>& options) {
    const ImportOptions resolved = _resolved_import_options(options);
    return load_csv(file_path, header_row, resolved, decimal_mark_of(resolved.decimal));
}

// Expects options that have been through _resolved_import_options; they are not resolved again
// here.
std::pair<Table, ImportMeta> CSVLoader::load_csv(const std::string& file_path, std::int64_t header_row,
                                                 const ImportOptions& resolved, DecimalMark mark) {
    // Owns the bytes while load_csv_bytes works on a view of them, so it must live until that call
    // returns.
    FileBytes bytes;
    try {
        bytes = read_file_buffer(file_path);
    } catch (const std::exception& e) {
        throw ZorvikError(tr_text("err_csv_read", {{"error", std::string(e.what())}}));
    }
    return load_csv_bytes(bytes.view(), header_row, resolved, mark);
}

std::pair<Table, ImportMeta> CSVLoader::load_csv_bytes(std::string_view bytes, std::int64_t header_row,
                                                       const ImportOptions& resolved, DecimalMark mark,
                                                       std::size_t part_bytes) {
    if (looks_binary(bytes))
        throw ZorvikError(tr_text("err_csv_read", {{"error", tr_text("err_file_no_usable_data")}}));
    // One whole attempt per encoding; a failure of any kind moves on to the next. An encoding
    // that gives the text of an attempt that failed fails the same way.
    TextAttempts attempts(bytes);
    // Indexed like ENCODINGS, so it must have at least as many entries. An empty entry means no
    // failure has been recorded.
    std::array<std::string, 4> failures;
    std::string last_error;
    for (std::size_t k = 0; k < ENCODINGS.size(); ++k) {
        const TextEncoding encoding = ENCODINGS[k];
        try {
            const std::string_view text = attempts.text(k);
            // Saves a second full read of a large file with the same text. The message is stored
            // under this encoding too, so a later one that matches it can also skip.
            if (const auto same = attempts.same_as(k); same && !failures[*same].empty()) {
                failures[k] = last_error = failures[*same];
                continue;
            }
            const std::string separator = is_auto(resolved.separator) ? sniff_separator(text) : resolved.separator;
            Table table = text_to_table(text, separator, header_row, resolved, mark, part_bytes);
            ImportMeta meta;
            meta.format = "CSV";
            meta.encoding = encoding_name(encoding);
            meta.separator = separator;
            meta.sheet_name = "-";
            meta.header_row = std::max<std::int64_t>(header_row, 1);
            meta.info["data_start_row"] = std::max<std::int64_t>(resolved.data_start_row, 1);
            meta.import_options = resolved;
            return {std::move(table), std::move(meta)};
        } catch (const std::exception& e) {
            failures[k] = last_error = e.what();
        }
    }
    throw ZorvikError(tr_text("err_csv_read", {{"error", last_error}}));
}

// ---- GenericCsvImporter --------------------------------------------------------------------------

bool GenericCsvImporter::can_handle(const std::string& file_path, const std::string&) const {
    // Judged by the file name alone; the content isn't opened.
    return has_csv_suffix(file_path);
}

bool GenericCsvImporter::supports_preview(const std::string& file_path) const { return has_csv_suffix(file_path); }

bool GenericCsvImporter::supports_header_row_selection(const std::string& file_path) const {
    if (!has_csv_suffix(file_path)) return false;
    try {
        // ZLog files are recognised by content and offer no choice of header row.
        return !ZLogPlotLoader::looks_like_zlog_file(file_path);
    } catch (...) {
        // A failed check still leaves the choice open, so this query doesn't throw on an
        // unreadable file.
        return true;
    }
}

PreviewResult GenericCsvImporter::preview_file(const std::string& file_path, std::int64_t max_rows,
                                               const std::optional<ImportOptions>& import_options) const {
    auto [table, meta] = CSVLoader::preview_csv(file_path, max_rows, import_options);
    return build_preview_result(std::move(table), std::move(meta), file_path);
}

ImportResult GenericCsvImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                           const std::optional<ImportOptions>& import_options) const {
    auto [table, meta] = CSVLoader::load_csv(file_path, header_row, import_options);
    // Done before the copy below, so that raw_df holds the elapsed-time columns as well.
    table = augment_elapsed_time_columns(table);
    // Must come before the return, which moves the table away. The shared copy is const, so its
    // holders cannot change it through this pointer.
    meta.raw_df = std::make_shared<const Table>(table);
    return build_import_result(std::move(table), std::move(meta), {file_path});
}

}  // namespace zorvik
