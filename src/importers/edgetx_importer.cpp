/*
 * Recognizes and loads radio logs in CSV form whose header starts with "Date" and "Time" and whose
 * rows may hold more cells than the header names. Loading decodes the bytes, lists the rows with
 * their cell counts, widens the header to fit the longest row and makes one layout per row length
 * that says which cell each column takes. The columns are then built in parallel from those
 * layouts, with the date-time read from the same cells on the way. After that the text is dropped,
 * and elapsed time, the GPS split, alias columns and metadata work on the table alone, in that
 * order. The detection functions look only at the start of a file, and the helpers in
 * edgetx_detail are shared with the Ethos loader.
 */
#include "importers/edgetx_importer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "core/view/date_text.hpp"
#include "importers/ethos_importer.hpp"
#include "importers/generic_csv_importer.hpp"

namespace zorvik {

namespace {

// Both characters count because a file may end its lines with CR alone, LF alone or the pair.
bool is_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// ---- shared with the Ethos loader -----------------------------------------------------------

namespace edgetx_detail {

// The blank first line has to be caught before the tokenizer runs: next() skips empty lines and
// would hand back a later row as if it were the header. Empty text gives nullopt, while a blank
// first line gives a list without cells. The cells are trimmed copies, so they outlive both the
// row and the text.
std::optional<std::vector<std::string>> first_csv_row(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::vector<std::string> cells;
    // A blank first line is a row without cells.
    if (is_break(text.front())) return cells;
    RowTokenizer tokenizer(text, ",");
    RowCells row;
    std::size_t offset = 0;
    if (!tokenizer.next(row, offset)) return std::nullopt;
    cells.reserve(row.size());
    for (std::string_view cell : row.cells) cells.emplace_back(trim_view(cell));
    return cells;
}

// Runs the normalizer in its required order: every cell is added first, the elapsed-time pass
// follows only if begin_decision() asks for it, and the numbers are written only if decide() says
// so. `cell_at` may thus be called several times for one row and has to give the same text each
// time. When finish() yields no column, the cells are kept unchanged as texts.
Column normalize_text_column(const std::string& name, std::size_t rows,
                             const std::function<std::string_view(std::size_t)>& cell_at) {
    TextColumnNormalizer normalizer(DecimalMark::Auto, rows, true);
    for (std::size_t i = 0; i < rows; ++i) normalizer.add(cell_at(i));
    if (normalizer.begin_decision(name))
        for (std::size_t i = 0; i < rows; ++i) normalizer.elapsed_cell(cell_at(i));
    if (normalizer.decide())
        for (std::size_t i = 0; i < rows; ++i) normalizer.cell(0, i, cell_at(i));
    if (std::optional<Column> column = normalizer.finish()) return std::move(*column);
    std::vector<std::string> texts(rows);
    for (std::size_t i = 0; i < rows; ++i) texts[i] = std::string(cell_at(i));
    return Column::texts(std::move(texts));
}

// The date-time of a row's date and time cells, joined in `joined`. A row without its date or
// its time gets none: the import day or midnight would be invented.
static std::optional<DateTimeMicros> joined_date_time(std::string_view date, std::string_view time,
                                                      std::string& joined) {
    // Blank is judged after trimming, so a cell of spaces counts as missing. `joined` is the
    // caller's buffer, reused from row to row to spare an allocation for each one.
    const std::string_view d = trim_view(date);
    const std::string_view t = trim_view(time);
    if (d.empty() || t.empty()) return std::nullopt;
    joined.assign(d);
    joined += ' ';
    joined += t;
    return parse_date_text(joined, 0);
}

// A row whose date or time is missing or does not parse keeps the value 0 with its valid flag at
// 0, so only the flag tells it from a real time stamp. When not a single row parses, the result is
// nullopt rather than a column of gaps.
std::optional<Column> datetime_from_texts(std::size_t rows,
                                          const std::function<std::optional<std::string_view>(std::size_t)>& date_at,
                                          const std::function<std::optional<std::string_view>(std::size_t)>& time_at) {
    std::vector<DateTimeMicros> values(rows, 0);
    std::vector<std::uint8_t> valid(rows, 0);
    bool any = false;
    std::string joined;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto date = date_at(i);
        const auto time = time_at(i);
        if (!date || !time) continue;
        if (const auto micros = joined_date_time(*date, *time, joined)) {
            values[i] = *micros;
            valid[i] = 1;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return Column::datetimes(std::move(values), std::move(valid));
}

// The parallel counterpart of datetime_from_texts(), reading cells straight from the text.
// `cell_of` is asked for the date with 0 and for the time with 1, from several threads at once, so
// it must not change shared state. `max_cells` has to be large enough to reach both cells, since
// the rest of a row is not read.
std::optional<Column> datetime_from_rows(
    std::string_view text, std::span<const RowRef> rows, std::size_t max_cells,
    const std::function<std::optional<std::string_view>(const RowRef&, const RowCells&, int)>& cell_of,
    std::size_t part_bytes) {
    const std::size_t n = rows.size();
    std::vector<DateTimeMicros> values(n, 0);
    std::vector<std::uint8_t> valid(n, 0);
    // No more parts than rows, but at least one, so an empty row list still runs a single part
    // whose loop does nothing.
    const std::size_t part_count = std::max<std::size_t>(1, std::min(parallel_parts(text.size(), part_bytes), n));
    // Bytes rather than bool: std::vector<bool> packs its flags into shared words, and parts
    // writing neighbouring flags would race.
    std::vector<std::uint8_t> any(part_count, 0);
    run_parts(part_count, [&](std::size_t k) {
        RowTokenizer tokenizer(text, ",");
        RowCells row;
        std::string joined;
        bool found = false;  // in a local: the parts' flags share a cache line
        // The bounds meet without gap or overlap: 10 rows in 3 parts give 0 to 3, 3 to 6 and 6 to
        // 10. Each part writes only its own rows of `values` and `valid`, so no lock is needed.
        for (std::size_t r = n * k / part_count; r < n * (k + 1) / part_count; ++r) {
            // A blank line kept as a row has no cells to read; it stays in the column as a missing
            // value so that row numbers match the table.
            if (rows[r].cells == 0) continue;
            tokenizer.row_at(rows[r].offset, row, max_cells);
            const auto date = cell_of(rows[r], row, 0);
            const auto time = cell_of(rows[r], row, 1);
            if (!date || !time) continue;
            if (const auto micros = joined_date_time(*date, *time, joined)) {
                values[r] = *micros;
                valid[r] = 1;
                found = true;
            }
        }
        any[k] = found ? 1 : 0;
    });
    if (std::none_of(any.begin(), any.end(), [](std::uint8_t a) { return a != 0; })) return std::nullopt;
    return Column::datetimes(std::move(values), std::move(valid));
}

// Position 2 is right behind the date and time columns; the minimum keeps the insertion valid in a
// table with fewer than two columns.
void insert_datetime(Table& table, Column column) {
    table.insert(std::min<std::size_t>(2, table.num_columns()), "DateTime", std::move(column));
}

// Has to run once the table is complete, because `raw_df` is a copy of it as it stands here and
// later columns would be missing from it. The flags are moved out of `split`, so the caller can't
// read them there afterwards. Summary entries are written last and replace entries of the same
// name already in `info`.
void finish_metadata(ImportMeta& meta, Table& table, const GpsChecks& checks, GpsSplitResult& split) {
    meta.gps_flags = std::move(split.gps_flags);
    meta.info["gps_validation"] = split.counters;
    meta.raw_df = std::make_shared<const Table>(table);
    const nlohmann::ordered_json summary = checks._analyze_edge_tx_dataset(table);
    for (const auto& [key, value] : summary.items()) meta.info[key] = value;
}

}  // namespace edgetx_detail

using namespace edgetx_detail;

// Most of the grid views into `text`, which must therefore outlive it. Only cells the tokenizer
// had to rewrite are copied into the grid, because they live in the store of `row`, which the next
// row_at() clears.
CellGrid read_csv_rows_keeping_blank_lines(std::string_view text, std::size_t part_bytes) {
    CellGrid grid;
    RowTokenizer tokenizer(text, ",");
    RowCells row;
    const auto owned_by_text = [text](std::string_view cell) {
        // std::less_equal gives a total order even for pointers into different buffers, where the
        // plain operator promises none. The upper bound is inclusive because an empty cell at the
        // very end of the text points one past its last byte.
        return std::less_equal<>{}(text.data(), cell.data()) &&
               std::less_equal<>{}(cell.data(), text.data() + text.size());
    };
    for (const RowRef& ref : find_rows(text, ",", 0, true, {}, part_bytes)) {
        if (ref.cells > 0) {
            tokenizer.row_at(ref.offset, row);
            for (std::string_view cell : row.cells)
                grid.add_cell(owned_by_text(cell) ? cell : grid.own(std::string(cell)));
        }
        // Called for blank lines too, which become rows of size 0 and keep the grid's row numbers
        // equal to those of the text's lines of data.
        grid.end_row();
    }
    return grid;
}

// ---- EdgeTxCsvLoader --------------------------------------------------------------------------

const std::vector<std::string>& EdgeTxCsvLoader::BASE_TAIL_HEADER() {
    // 51 names: 18 for sticks, pots, sliders and switches, 32 channels and the battery. Their
    // order matters, since _build_final_header() compares the whole list with the end of a header
    // before it uses telemetry names. The list is built once, on the first call.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out = {"Rud", "Ele", "Thr", "Ail", "P1", "P2", "P3", "SL1", "SL2",
                                        "SA",  "SB",  "SC",  "SD",  "SE", "SF", "SG", "SH",  "LSW"};
        for (int ch = 1; ch <= 32; ++ch) out.push_back(fmt::format("CH{}(us)", ch));
        out.emplace_back("TxBat(V)");
        return out;
    }();
    return names;
}

// Keyed by the number of surplus cells between the time and the controls. A list must hold as many
// names as its key says, in the order of the cells, because _row_layout() turns a name's position
// into a cell index. The entry for 0 has to stay: _canonical_prefix_for_length() falls back on it
// for counts below 10.
const std::map<std::size_t, std::vector<std::string>>& EdgeTxCsvLoader::EXTRA_LAYOUTS() {
    static const std::map<std::size_t, std::vector<std::string>> layouts = [] {
        const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
            std::vector<std::string> out;
            for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
            return out;
        };
        const auto names = [](const auto& fields) { return std::vector<std::string>(fields.begin(), fields.end()); };
        const std::vector<std::string> link = names(LINK_FIELDS);
        const std::vector<std::string> power = names(POWER_FIELDS);
        const std::vector<std::string> attitude = names(ATTITUDE_FIELDS);
        const std::vector<std::string> gps = names(GPS_FIELDS);
        std::map<std::size_t, std::vector<std::string>> out;
        out[0] = {};
        out[10] = link;
        out[12] = join({link, {"RxBt(V)", "Curr(A)"}});
        out[14] = join({link, power});
        // The altitude and vertical speed come first here, while the layout of 24 has "VSpd(m/s)"
        // after "FM". This is why columns are matched by name and not by position when rows of
        // different lengths meet in one file.
        out[16] = join({{"Alt(m)", "VSpd(m/s)"}, link, power});
        out[23] = join({link, power, attitude, {"FM"}, gps});
        out[24] = join({link, power, attitude, {"FM", "VSpd(m/s)"}, gps});
        return out;
    }();
    return layouts;
}

namespace {

bool has_cell(const std::vector<std::string>& cells, std::string_view name) {
    return std::find(cells.begin(), cells.end(), name) != cells.end();
}

// Whether the GPS column of the first rows holds "lat lon" cells (blank ones passed over).
bool gps_cells_read_as_positions(std::string_view text, std::size_t gps_index) {
    // Reading ends after 20 positions or 400 data rows, whichever comes first, so the test stays
    // cheap on a long log. Blank cells use up rows but not positions, which lets a log pass whose
    // first rows have no fix yet.
    constexpr std::size_t ROWS = 400;
    constexpr std::size_t CELLS = 20;
    RowTokenizer tokenizer(text, ",");
    RowCells row;
    std::size_t offset = 0;
    if (!tokenizer.next(row, offset)) return false;  // the header
    std::size_t positions = 0;
    for (std::size_t r = 0; r < ROWS && positions < CELLS && tokenizer.next(row, offset); ++r) {
        // Rows may be shorter than the header; without the size check the index would run past
        // their cells.
        if (row.size() <= gps_index || trim_view(row.cells[gps_index]).empty()) continue;
        double lat = 0, lon = 0;
        // One filled cell that is no position settles the matter at once, however many were read
        // before it.
        if (!read_gps_cell(row.cells[gps_index], lat, lon)) return false;
        ++positions;
    }
    return positions > 0;
}

}  // namespace

// Goes from the surest sign to the weakest. The date and time must be the first two cells; after
// that the full channel set is accepted before the Ethos test is even asked, and the looser signs
// count only once that test has said no. Names are compared exactly, case included, after
// trimming.
bool EdgeTxCsvLoader::looks_like_edgetx_text(std::string_view text) {
    const auto cells = first_csv_row(text);
    if (!cells || cells->size() < 2 || (*cells)[0] != "Date" || (*cells)[1] != "Time") return false;
    const auto has = [&](std::string_view name) { return has_cell(*cells, name); };
    // The log with the 32 channel outputs.
    if (cells->size() >= 20 && has("CH1(us)") && has("CH32(us)") && has("TxBat(V)")) return true;
    // Ethos shares the date, time, switch and battery names: its own logs stay with its importer,
    // and a header with its stick names is no radio log of this kind.
    if (EthosCsvLoader::_looks_like_ethos_text(text)) return false;
    if (has("Rudder") || has("Elevator") || has("Throttle") || has("Aileron")) return false;
    if (has("LSW")) return true;
    if (has("Rud") && has("Ele") && has("Thr") && has("Ail")) return true;
    // Counts two-character names from "SA" to "SH". "SL1" is too long to count, and "SI" lies
    // outside the range. One switch beside the battery is not enough.
    const std::size_t switches =
        static_cast<std::size_t>(std::count_if(cells->begin(), cells->end(), [](const std::string& c) {
            return c.size() == 2 && c[0] == 'S' && c[1] >= 'A' && c[1] <= 'H';
        }));
    if (has("TxBat(V)") && switches >= 2) return true;
    // The last resort, and the only sign checked against data rows: a column named "GPS" alone
    // proves little until its cells read as positions.
    const auto gps = std::find(cells->begin(), cells->end(), "GPS");
    return gps != cells->end() && gps_cells_read_as_positions(text, static_cast<std::size_t>(gps - cells->begin()));
}

// Serves format detection, so any failure, an unreadable file included, means "not this format"
// and never reaches the caller as an exception.
bool EdgeTxCsvLoader::looks_like_edgetx_csv(const std::string& file_path) {
    try {
        // The first rows decide; the cells that matter are ASCII, so the start of the file in
        // the first encoding that decodes it reads them as any other would.
        const std::optional<DecodedText> head = read_text_head(file_path);
        if (!head) return false;
        return looks_like_edgetx_text(head->text);
    } catch (...) {
        return false;
    }
}

// Takes the first encoding that decodes the whole file. The returned `text` is a view into either
// `bytes` or `decoded` of the same result, and the row offsets count from its start, so whichever
// buffer it views has to be kept as long as text or rows are in use.
EdgeTxCsvLoader::CsvRows EdgeTxCsvLoader::_read_rows(const std::string& file_path, std::size_t part_bytes) {
    CsvRows out;
    try {
        out.bytes = read_file_buffer(file_path);
    } catch (const std::exception& e) {
        throw ZorvikError(tr_text("err_csv_read", {{"error", std::string(e.what())}}));
    }
    const std::string_view bytes = out.bytes.view();
    if (looks_binary(bytes)) throw ZorvikError(tr_text("err_file_no_usable_data"));
    TextAttempts attempts(bytes);
    std::string last_error;
    for (std::size_t k = 0; k < ENCODINGS.size(); ++k) {
        try {
            attempts.text(k);
        } catch (const std::exception& e) {
            // Kept only for the message at the end: when no encoding fits, the error of the last
            // one tried is reported.
            last_error = e.what();
            continue;
        }
        out.encoding = ENCODINGS[k];
        // Attempt 0 is the file's own bytes without the mark, so an attempt with the same text can
        // view them as well.
        if (attempts.same_as(k) == 0 || k == 0) {
            // The text is the bytes (less a byte-order mark): no second copy of a large file.
            out.text = bytes;
            if (ENCODINGS[k] == TextEncoding::Utf8Sig && out.text.starts_with("\xEF\xBB\xBF"))
                out.text.remove_prefix(3);
        } else {
            // The text is taken out before the file's buffer is dropped, because it may still be a
            // view of those bytes. After this only `decoded` is held, not both copies.
            out.decoded = attempts.take_text();
            out.text = out.decoded;
            out.bytes = FileBytes();
        }
        // Outside the try block on purpose of order: an error while splitting rows ends the load
        // and is not mistaken for a failed decoding that calls for the next encoding.
        out.rows = find_rows(out.text, ",", 0, true, {}, part_bytes);
        return out;
    }
    throw ZorvikError(tr_text("err_csv_read", {{"error", last_error}}));
}

// Names a run of `count` telemetry cells. A count of 3 has no layout of its own, so the empty
// layout of 0 is filled up to "Telem_01", "Telem_02" and "Telem_03".
std::vector<std::string> EdgeTxCsvLoader::_canonical_prefix_for_length(std::size_t count) {
    const auto& layouts = EXTRA_LAYOUTS();
    if (const auto it = layouts.find(count); it != layouts.end()) return it->second;
    // The largest layout below the count, then numbered names; the layout of 0 is always there.
    auto below = layouts.lower_bound(count);
    // With no exact match, lower_bound() gives the first larger key or the end. The count can't be
    // 0 here, as that key matches above, so there is always an entry to step back to.
    --below;
    std::vector<std::string> names = below->second;
    const std::size_t known = names.size();
    for (std::size_t k = known; k < count; ++k) names.push_back(fmt::format("Telem_{:02d}", k - known + 1));
    return names;
}

std::vector<std::string> EdgeTxCsvLoader::_sequence_for_row_extra_count(std::size_t count) {
    return _canonical_prefix_for_length(count);
}

// Makes the column names for a file whose longest row has `max_length` cells, as head, then
// `prefix` for the surplus cells, then `tail`. With the 53 names of Date, Time and the standard
// controls and a longest row of 63, the surplus is 10 and the link names go in at position 2.
// _row_layout() relies on this three-part order.
EdgeTxCsvLoader::FinalHeader EdgeTxCsvLoader::_build_final_header(const std::vector<std::string>& header,
                                                                  std::size_t max_length,
                                                                  const std::vector<std::size_t>& row_lengths) {
    FinalHeader out;
    std::size_t head = std::min<std::size_t>(2, header.size());
    out.tail.assign(header.begin() + static_cast<std::ptrdiff_t>(head), header.end());
    // No row is longer than the header, so the names stand as they are. The empty `prefix` tells
    // _row_layout() to match cells and columns one to one.
    if (header.size() >= max_length) {
        out.names = header;
        return out;
    }
    const std::size_t count = max_length - header.size();
    // The radio writes its sensors before the controls and adds a sensor that appears during
    // the session at the end of the sensors: the header's sensors keep their cells, the surplus
    // cells stand between them and the controls.
    const auto& controls = BASE_TAIL_HEADER();
    const auto first_control = std::find_if(out.tail.begin(), out.tail.end(), [&](const std::string& name) {
        return std::find(controls.begin(), controls.end(), name) != controls.end();
    });
    // Moves the header's own sensors from the tail to the head. For Date, Time, one sensor and
    // then "Rud", the head grows from 2 to 3 and the tail begins at "Rud". Nothing moves when a
    // control comes first or there is none.
    if (first_control != out.tail.begin() && first_control != out.tail.end()) {
        head += static_cast<std::size_t>(first_control - out.tail.begin());
        out.tail.erase(out.tail.begin(), first_control);
    }
    // Telemetry layouts name the whole run of sensors after the time: only for a header without
    // sensors of its own.
    if (head == 2 && out.tail == BASE_TAIL_HEADER()) {
        out.base_tail = true;
        out.prefix = _canonical_prefix_for_length(count);
        // Rows of other lengths may carry names the longest rows' layout lacks (the layout of
        // 16 has "VSpd(m/s)", that of 23 not): they get columns too, after the others.
        std::set<std::string> known(out.prefix.begin(), out.prefix.end());
        // Sorted so that added names come in the same order whatever the order of the argument.
        // With 51 controls, rows of 76 cells give the layout of 23 and rows of 69 that of 16,
        // which adds "VSpd(m/s)" at the end. The final header can thus be wider than the longest
        // row.
        std::vector<std::size_t> lengths = row_lengths;
        std::sort(lengths.begin(), lengths.end());
        for (std::size_t length : lengths) {
            if (length <= 2 + out.tail.size()) continue;
            for (auto& name : _sequence_for_row_extra_count(length - 2 - out.tail.size())) {
                if (known.insert(name).second) out.prefix.push_back(std::move(name));
            }
        }
    } else {
        // Unknown surplus cells are only numbered: 5 header names and a longest row of 7 cells
        // give "Extra_01" and "Extra_02".
        for (std::size_t k = 1; k <= count; ++k) out.prefix.push_back(fmt::format("Extra_{:02d}", k));
    }
    out.names.assign(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(head));
    out.names.insert(out.names.end(), out.prefix.begin(), out.prefix.end());
    out.names.insert(out.names.end(), out.tail.begin(), out.tail.end());
    return out;
}

// For a row of `length` cells, entry j is the cell that column j takes, or none. Take the names
// Date, Time, Extra_01, Extra_02, Rud, Ele and a row of 5 cells: the last two go to Rud and Ele
// (cells 3 and 4), cell 2 goes to Extra_01, and Extra_02 stays empty.
std::vector<std::optional<std::size_t>> EdgeTxCsvLoader::_row_layout(std::size_t length, const FinalHeader& header) {
    const std::size_t width = header.names.size();
    std::vector<std::optional<std::size_t>> out(width);
    if (header.prefix.empty()) {
        for (std::size_t j = 0; j < std::min(width, length); ++j) out[j] = j;
        return out;
    }
    // The head's size isn't passed in but follows from the other two, which holds only while
    // `names` is exactly head, prefix and tail.
    const std::size_t head = width - header.prefix.size() - header.tail.size();
    for (std::size_t j = 0; j < std::min(head, length); ++j) out[j] = j;
    const std::size_t t = header.tail.size();
    const std::size_t tail_start = head + header.prefix.size();
    std::size_t telemetry = 0;
    if (length >= head + t) {
        // The controls are counted from the end of the row, so they keep their columns however
        // many telemetry cells stand before them.
        for (std::size_t k = 0; k < t; ++k) out[tail_start + k] = length - t + k;
        telemetry = length - head - t;
    } else {
        // Too short for head and all controls: the cells after the head fill the controls from the
        // left. In the example above, a row of 3 cells gives cell 2 to Rud and leaves Ele empty.
        for (std::size_t k = 0; k < t; ++k)
            if (head + k < length) out[tail_start + k] = head + k;
    }
    if (telemetry == 0) return out;
    if (header.base_tail) {
        // The row's own length decides what its telemetry cells mean; the names then find the
        // column. In a run of 16 "VSpd(m/s)" is the second name, so its column takes cell 3 with a
        // head of 2. Columns this length doesn't know stay empty.
        const std::vector<std::string> names = _sequence_for_row_extra_count(telemetry);
        for (std::size_t p = 0; p < header.prefix.size(); ++p) {
            const auto it = std::find(names.begin(), names.end(), header.prefix[p]);
            if (it != names.end()) out[head + p] = head + static_cast<std::size_t>(it - names.begin());
        }
    } else {
        for (std::size_t p = 0; p < std::min(header.prefix.size(), telemetry); ++p) out[head + p] = head + p;
    }
    return out;
}

// Applies the layout to a single row of texts. It is made from this row's own size, so its indices
// fit the row, and columns without a cell become empty texts.
std::vector<std::string> EdgeTxCsvLoader::_normalize_row_to_header(const std::vector<std::string>& row,
                                                                   const FinalHeader& header) {
    const auto layout = _row_layout(row.size(), header);
    std::vector<std::string> out(layout.size());
    for (std::size_t j = 0; j < layout.size(); ++j)
        if (layout[j]) out[j] = row[*layout[j]];
    return out;
}

void EdgeTxCsvLoader::_insert_datetime_column(Table& table) {
    if (table.has_column("DateTime")) return;
    const auto date = table.find("Date");
    const auto time = table.find("Time");
    if (!date || !time) return;
    // These references point into the table and are last used while the new column is computed,
    // before the insertion changes the table.
    const Column& dates = table.column(*date);
    const Column& times = table.column(*time);
    // Cells that are not text (a column read as numbers) have no date or time text.
    const auto text_of = [](const Column& column) {
        return [&column](std::size_t i) -> std::optional<std::string_view> {
            return column.is_text() ? column.text_at(i) : std::nullopt;
        };
    };
    if (auto column = datetime_from_texts(table.num_rows(), text_of(dates), text_of(times)))
        insert_datetime(table, std::move(*column));
}

// Adds a converted or copied column under a second name. Nothing happens when the source is absent
// or the alias already exists, so a column of the log is never overwritten and the first of
// several calls for one alias wins. The new column goes behind `insert_after`, or behind the
// source when that name is empty or not found.
void EdgeTxCsvLoader::_add_alias_column(Table& table, std::string_view source, std::string_view alias,
                                        const Transform& transform, std::string_view insert_after) {
    const auto index = table.find(source);
    if (!index || table.has_column(alias)) return;
    const Column& column = table.column(*index);
    Column values;
    std::size_t numbers = 0;
    if (!transform && column.is_number()) {
        // A plain copy keeps the kind: whole numbers stay whole.
        values = column;
        numbers = column.count_present();
    } else {
        std::vector<double> v = num::read_numbers(column);
        for (double& x : v) {
            // Gaps are passed over before the conversion, so `transform` never gets a NaN. It may
            // return one, though, and such a result isn't counted as a number.
            if (std::isnan(x)) continue;
            if (transform) x = transform(x);
            if (!std::isnan(x)) ++numbers;
        }
        values = Column::floats(std::move(v));
    }
    // A column with fewer than two numbers has nothing to plot or compare, so it gets no alias.
    if (numbers < 2) return;
    const auto after = insert_after.empty() ? std::nullopt : table.find(insert_after);
    table.insert((after ? *after : *index) + 1, std::string(alias), std::move(values));
}

// Unlike the numeric alias, one text that isn't blank is enough here. Missing cells stay missing,
// while a cell of spaces becomes an empty text. Numbers and truth values are spelled out, since a
// column of flight modes such as 0, 1, 2 may have been read as numbers.
void EdgeTxCsvLoader::_add_text_alias_column(Table& table, std::string_view source, std::string_view alias,
                                             std::string_view insert_after) {
    const auto index = table.find(source);
    if (!index || table.has_column(alias)) return;
    const Column& column = table.column(*index);
    const std::size_t n = column.size();
    std::vector<std::optional<std::string>> texts(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (column.is_missing(i)) continue;
        std::string text;
        if (column.is_text()) {
            text = trim(*column.text_at(i));
        } else if (column.is_int()) {
            text = fmt::format("{}", *column.int_at(i));
        } else if (column.is_bool()) {
            text = *column.int_at(i) ? "True" : "False";
        } else if (column.is_float()) {
            text = py_repr(column.number_at(i));
        } else {
            // Any other kind of column has no spelling here; its cells stay missing, and without a
            // single text the alias isn't added.
            continue;
        }
        any = any || !text.empty();
        texts[i] = std::move(text);
    }
    if (!any) return;
    const auto after = insert_after.empty() ? std::nullopt : table.find(insert_after);
    table.insert((after ? *after : *index) + 1, std::string(alias), Column::optional_texts(texts));
}

// The table-driven aliases have no conversion, so a numeric source keeps its kind.
void EdgeTxCsvLoader::_add_friendly_aliases(Table& table) {
    for (const AliasRow& row : FRIENDLY_NUMERIC_ALIASES) _add_alias_column(table, row.source, row.alias);
}

// The order of calls sets the precedence: an alias made here is not replaced by one from the
// friendly list, and a "Speed(kmh)" that load_file() already made from knots stays. The heading is
// brought into one turn, so 370 degrees reads as 10.
void EdgeTxCsvLoader::_add_edge_tx_aliases(Table& table) {
    const Transform to_degrees = [](double radians) { return num::degrees(radians); };
    _add_alias_column(table, "Ptch(rad)", "Pitch(deg)", to_degrees);
    _add_alias_column(table, "Roll(rad)", "Roll(deg)", to_degrees);
    _add_alias_column(table, "Yaw(rad)", "Yaw(deg)", to_degrees);
    _add_alias_column(table, "GSpd(kmh)", "Speed(kmh)");
    _add_alias_column(table, "Hdg(°)", "Heading(deg)", [](double degrees) { return floor_mod(degrees, 360.0); });
    _add_alias_column(table, "Alt(m)", "Altitude(m)");
    _add_alias_column(table, "VSpd(m/s)", "Vario(m/s)");
    _add_friendly_aliases(table);
    _add_text_alias_column(table, "FM", "Flight mode");
}

// Loads the whole file into a table with its metadata. The steps depend on each other: the widened
// header needs all row lengths, the layouts need that header, and the column pass needs both.
std::pair<Table, ImportMeta> EdgeTxCsvLoader::load_file(const std::string& file_path, std::size_t part_bytes) {
    CsvRows read = _read_rows(file_path, part_bytes);
    const std::string_view text = read.text;
    const std::vector<RowRef>& all_rows = read.rows;
    if (all_rows.empty()) throw ZorvikError(tr_text("err_file_no_usable_data"));

    std::vector<std::string> header;
    // A blank first line leaves the header empty, which the test below turns into an error.
    if (all_rows.front().cells > 0) {
        RowCells row;
        RowTokenizer(text, ",").row_at(all_rows.front().offset, row);
        for (std::string_view cell : row.cells) header.emplace_back(trim_view(cell));
    }
    if (header.size() < 2 || header[0] != "Date" || header[1] != "Time")
        throw ZorvikError(tr_text("err_csv_read", {{"error", "Kein gültiger EdgeTX-Kopf erkannt"}}));

    // The list isn't empty at this point, so stepping past the header is valid; a file with only a
    // header gives an empty span and a table without rows.
    const std::span<const RowRef> data(all_rows.data() + 1, all_rows.size() - 1);
    const std::size_t rows = data.size();
    // The set is sorted, so its last element is the longest row. Blank lines put a 0 into it and
    // thereby get a layout of their own, with no cell for any column.
    std::set<std::size_t> distinct;
    std::size_t width = header.size();
    for (const RowRef& ref : data) distinct.insert(ref.cells);
    if (!distinct.empty()) width = std::max(width, *distinct.rbegin());
    const std::vector<std::size_t> lengths(distinct.begin(), distinct.end());
    const FinalHeader final_header = _build_final_header(header, width, lengths);
    // Names must be unique and not blank to stand in a table.
    const std::vector<std::string> names = CSVLoader::_sanitize_columns(final_header.names);

    // One layout per row length, shared by the rows of that length; made before the parts start.
    std::map<std::uint32_t, RowLayout> layouts;
    // Filled completely beforehand because the column pass looks layouts up from several threads;
    // reading a map that no one changes needs no lock.
    for (std::size_t length : lengths)
        layouts.emplace(static_cast<std::uint32_t>(length), _row_layout(length, final_header));
    const auto layout_of = [&layouts](std::uint32_t cells) -> const RowLayout& { return layouts.at(cells); };

    RowPassHooks hooks;
    // A file read as it is can hand its pages back while the columns are made.
    if (read.bytes.releasable() && read.decoded.empty())
        hooks.release = [&read](const char* begin, const char* end) { read.bytes.release(begin, end); };
    // The date-time is read from the cells as written, before the columns turned into numbers.
    const bool want_datetime = std::find(names.begin(), names.end(), "DateTime") == names.end();
    // Left empty when the log brings its own "DateTime" column; the search for a stamped row
    // further down then finds nothing and that column stays untouched.
    std::vector<DateTimeMicros> stamps(want_datetime ? rows : 0, 0);
    std::vector<std::uint8_t> stamped(want_datetime ? rows : 0, 0);
    if (want_datetime) {
        // Runs on several threads at once. Each call writes only the slots of its own row, and the
        // flags are whole bytes, so no two threads touch the same element.
        hooks.each_row = [&](std::size_t r, const RowCells& row) {
            const RowLayout& layout = layouts.at(data[r].cells);
            const auto cell = [&](std::size_t which) {
                // Columns 0 and 1 are always the date and the time, because the header was checked
                // for them and the surplus cells never go in before position 2.
                const auto& index = layout[which];
                return index && *index < row.size() ? row.cells[*index] : std::string_view{};
            };
            // One buffer for each thread, kept between rows, so that joining doesn't allocate for
            // every row of a large log.
            thread_local std::string joined;
            if (const auto micros = joined_date_time(cell(0), cell(1), joined)) {
                stamps[r] = *micros;
                stamped[r] = 1;
            }
        };
    }
    std::vector<Column> columns = normalize_row_columns(text, ",", data, names, layout_of, hooks, part_bytes);
    Table table = Table::with_rows(rows);
    for (std::size_t c = 0; c < names.size(); ++c) table.append(names[c], std::move(columns[c]));
    columns.clear();
    if (std::find(stamped.begin(), stamped.end(), std::uint8_t{1}) != stamped.end())
        insert_datetime(table, Column::datetimes(std::move(stamps), std::move(stamped)));
    // The text is no longer needed: what follows works on the table.
    // The buffers are swapped out: assigning "{}" would keep their memory.
    read.text = {};
    // From here on `text`, `all_rows` and `data` refer to freed memory and must not be used.
    // `lengths` and `final_header` hold their own copies and remain valid for the metadata.
    read.bytes = FileBytes();
    std::string().swap(read.decoded);
    std::vector<RowRef>().swap(read.rows);
    table = augment_elapsed_time_columns(table);

    // A GPS sensor that logs knots: the speed in km/h, before the GPS checks that compare with it.
    if (!table.has_column("GSpd(kmh)"))
        _add_alias_column(table, "GSpd(kts)", "Speed(kmh)", [](double knots) { return knots * 1.852; });
    const GpsChecks& checks = gps_checks();
    GpsSplitResult split = checks._split_gps_column(table);
    // Only the table is taken out of `split`; its flags and counters stay there until
    // finish_metadata() collects them.
    table = std::move(split.table);
    // Comes after the GPS split, so the aliases are added to the table that the split returns.
    _add_edge_tx_aliases(table);

    ImportMeta meta;
    meta.format = "EDGETX CSV";
    meta.encoding = encoding_name(read.encoding);
    meta.separator = ",";
    meta.sheet_name = "-";
    meta.info["source_name"] = path_file_name(file_path);
    meta.info["edge_tx_variant"] = fmt::format("{} cols", final_header.names.size());
    // Lengths of the data rows only, without the header, in ascending order; a blank line counts
    // as length 0.
    meta.info["edge_tx_row_lengths"] = lengths;
    meta.info["edge_tx_dynamic_columns"] = lengths.size() > 1;
    // The last step that looks at the table, so that the stored copy and the summary include the
    // aliases.
    finish_metadata(meta, table, checks, split);
    return {std::move(table), std::move(meta)};
}

// ---- EdgeTxImporter ---------------------------------------------------------------------------

bool EdgeTxImporter::can_handle(const std::string& file_path, const std::string&) const {
    // The suffix is tested first, so files with another name are turned down without being opened.
    return has_csv_suffix(file_path) && EdgeTxCsvLoader::looks_like_edgetx_csv(file_path);
}

bool EdgeTxImporter::supports_preview(const std::string& file_path) const {
    return has_csv_suffix(file_path) && can_handle(file_path);
}

// Goes through the generic CSV loader, so the widened header and the aliases made by
// EdgeTxCsvLoader::load_file() don't come from here.
PreviewResult EdgeTxImporter::preview_file(const std::string& file_path, std::int64_t max_rows,
                                           const std::optional<ImportOptions>& import_options) const {
    auto [table, meta] = CSVLoader::preview_csv(file_path, max_rows, import_options);
    return build_preview_result(std::move(table), std::move(meta), file_path);
}

// Tests the content again but not the suffix, since a caller may come here without asking
// can_handle(). The row limit and the import options are ignored: the file is loaded whole.
ImportResult EdgeTxImporter::load_file(const std::string& file_path, std::int64_t,
                                       const std::optional<ImportOptions>&) const {
    if (!EdgeTxCsvLoader::looks_like_edgetx_csv(file_path)) throw ZorvikError(tr_text("err_log_not_supported_edgetx"));
    auto [table, meta] = EdgeTxCsvLoader::load_file(file_path);
    return build_import_result(std::move(table), std::move(meta), {file_path});
}

}  // namespace zorvik
