#pragma once
// Reading delimited text: rows of text cells, the separator sniffer, line splitting, and the
// decoding helpers shared by the text importers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/parallel.hpp"
#include "core/table.hpp"
#include "core/text.hpp"

namespace zorvik {

// A row longer than this ends the load: a file of one endless line is no table, and its cells
// would only grow memory without bound.
inline constexpr std::size_t MAX_ROW_BYTES = std::size_t{64} << 20;
// Cells of one row, for the same reason: a row of 64 MiB of empty cells would hold 32 million
// views of 16 bytes each (twice that while the list grows), far more than the file itself.
inline constexpr std::size_t MAX_ROW_CELLS = std::size_t{1} << 20;

// Files whose first bytes hold a NUL byte are binary, not text.
inline constexpr std::size_t TEXT_PROBE_BYTES = 64 * 1024;
bool looks_binary(std::string_view bytes);

// The cells of one row. Cells are views into the text, or into the row's own store for fields
// that had to be rewritten (doubled quotes, text after a closing quote); they stay valid until
// the row is read again.
struct RowCells {
    std::vector<std::string_view> cells;
    std::deque<std::string> store;

    void clear() {
        cells.clear();
        store.clear();
    }
    std::size_t size() const { return cells.size(); }
};

// Splits a text into rows: `separator` between fields (one character as a rule; a longer text is
// matched as it is), double-quote quoting with doubled quotes inside and line breaks kept inside
// quotes, CR, LF and CR LF line ends; empty lines are skipped.
class RowTokenizer {
public:
    RowTokenizer(std::string_view text, std::string_view separator);

    // The next row and the offset where it begins; false at the end of the text.
    bool next(RowCells& row, std::size_t& offset);
    // The same rows as next(), only counting their cells.
    bool next_count(std::size_t& cells);
    // The row that begins at `offset` (an offset next() reported), without moving on.
    void row_at(std::size_t offset, RowCells& row) const;
    // Only its first `max_cells` cells (the rest of the row is not looked at).
    void row_at(std::size_t offset, RowCells& row, std::size_t max_cells) const;
    // Reads on from `position` (where a row begins), and only rows that begin before `end`.
    void seek(std::size_t position, std::size_t end = SIZE_MAX) {
        position_ = position;
        end_ = end;
    }
    std::size_t position() const { return position_; }

private:
    const char* parse_row(const char* p, RowCells& row, std::size_t max_cells = SIZE_MAX) const;
    template <class Row>
    const char* scan_row(const char* p, Row& row, std::size_t max_cells) const;
    // Where the next row begins (empty lines skipped); null at the end.
    const char* next_row_start();
    const char* stretch_end(const char* p) const;

    std::string_view text_;
    std::string separator_;
    std::size_t position_ = 0;
    std::size_t end_ = SIZE_MAX;
    bool special_[256] = {};
};

// ---- reading a large text in parts, one thread each -------------------------------------------

// The bytes of one part. The readers take it as a parameter; tests and the fuzzer make it small
// so that small texts are read in parts too.
inline constexpr std::size_t PART_BYTES = std::size_t{4} << 20;

// How many parts a text of `bytes` is read in: one below two parts, else up to the machine's
// cores (at most 8).
std::size_t parallel_parts(std::size_t bytes, std::size_t part_bytes = PART_BYTES);

// Byte ranges [begin, end) that cover text[from, size) in order, each beginning where a row
// begins; at most `parts` of them, none when `from` is at the end.
std::vector<std::pair<std::size_t, std::size_t>> row_chunks(std::string_view text, std::string_view separator,
                                                            std::size_t from, std::size_t parts);

// Where a row begins and how many cells it has; 0 cells is a blank line kept as a row.
struct RowRef {
    std::size_t offset = 0;
    std::uint32_t cells = 0;
};

// The rows of a text from `from` on, found in parallel parts. With `keep_blank_lines` every blank
// line is a row without cells, as a CSV row reader gives them (`from` must then be 0); otherwise
// blank lines are passed over. `keep` (when given) decides per row whether it is listed.
std::vector<RowRef> find_rows(std::string_view text, std::string_view separator, std::size_t from,
                              bool keep_blank_lines,
                              const std::function<bool(std::span<const std::string_view>)>& keep = {},
                              std::size_t part_bytes = PART_BYTES);

// Which cell of a row each column takes (none: an empty cell).
using RowLayout = std::vector<std::optional<std::size_t>>;

// What normalize_row_columns() may do besides. The rows are read twice, first counted, then
// made into columns; `release(begin, end)` is told of the text's bytes no more reading needs as
// the second reading goes on, so a large text need not be held next to all its numbers.
// `each_row(row, cells)` sees the cells of every row with cells during the second reading, on
// several threads at once.
struct RowPassHooks {
    std::function<void(const char*, const char*)> release;
    std::function<void(std::size_t, const RowCells&)> each_row;
};

// One column per name from the rows' cells through the shared number reading (automatic decimal
// mark, kept texts gathered), read in parallel parts; `layout_of` gives the layout of a row by
// its cell count and must be safe to call from several threads.
std::vector<Column> normalize_row_columns(std::string_view text, std::string_view separator,
                                          std::span<const RowRef> rows, const std::vector<std::string>& names,
                                          const std::function<const RowLayout&(std::uint32_t)>& layout_of,
                                          const RowPassHooks& hooks = {}, std::size_t part_bytes = PART_BYTES);

// A delimited text held as rows of text cells, for previews and workbooks.
class CellGrid {
public:
    std::size_t num_rows() const { return row_start_.size() - 1; }
    // The widest row; narrower rows read as padded with empty cells.
    std::size_t width() const { return width_; }
    std::size_t row_size(std::size_t row) const { return row_start_[row + 1] - row_start_[row]; }
    std::span<const std::string_view> row(std::size_t row) const {
        return {cells_.data() + row_start_[row], row_start_[row + 1] - row_start_[row]};
    }
    std::string_view cell(std::size_t row, std::size_t column) const {
        const std::size_t begin = row_start_[row];
        return column < row_start_[row + 1] - begin ? cells_[begin + column] : std::string_view{};
    }

    // Building, one row at a time. own() keeps a copy of the text and returns a view of it;
    // other cells must outlive the grid.
    void reserve_cells(std::size_t cells) { cells_.reserve(cells); }
    std::string_view own(std::string text);
    void add_cell(std::string_view cell) { cells_.push_back(cell); }
    void end_row();

private:
    std::vector<std::string_view> cells_;
    std::vector<std::size_t> row_start_{0};
    std::deque<std::string> store_;
    std::size_t width_ = 0;
};

// The rows of the text as a grid (cells viewing into `text`), at most `max_rows` when given.
CellGrid read_text_cells(std::string_view text, std::string_view separator,
                         std::optional<std::size_t> max_rows = std::nullopt);

// The separator of a decoded text: the sniffer over its first 4096 characters, "," when it cannot
// decide. `text_is_complete` says whether the file ends with the text.
std::string sniff_separator(std::string_view text, bool text_is_complete = true);

// The text split at CR, LF and CR LF.
std::vector<std::string_view> split_text_lines(std::string_view text, std::size_t max_lines = SIZE_MAX);

// The rows a text holds at most, as a rule (LF line ends plus one; CR ones when there is no LF);
// meant for reserving memory, so a text with mixed line ends may hold more.
std::size_t row_count_bound(std::string_view text);

// Whether the file name ends in ".csv" (any case).
bool has_csv_suffix(const std::string& file_path);

// The start of a file decoded for a content test: at most `max_bytes` bytes, cut back to the
// last line break when the file goes on, decoded in the order UTF-8 with mark, UTF-8,
// Windows-1252, Latin-1. nullopt when the file cannot be read.
std::optional<DecodedText> read_text_head(const std::string& file_path, std::size_t max_bytes = 256 * 1024);

// At most `max_bytes` bytes from the start of the file; `complete` tells whether that is all of
// it. Throws ZorvikError when the file cannot be read.
std::string read_file_head(const std::string& file_path, std::size_t max_bytes, bool& complete);

// The texts of one file's bytes in the decoding order of the text formats (utf-8-sig, utf-8,
// cp1252, latin1), each decoded once. Where two encodings give the same text, same_as() says so,
// so a parse that failed on one need not be repeated on the other.
class TextAttempts {
public:
    static constexpr std::array<TextEncoding, 4> ENCODINGS = {TextEncoding::Utf8Sig, TextEncoding::Utf8,
                                                              TextEncoding::Cp1252, TextEncoding::Latin1};
    explicit TextAttempts(std::string_view bytes);

    // The text in ENCODINGS[k]; throws ZorvikError (the codec's failure) when the bytes do not
    // decode. The text stays valid until text() is called for another encoding.
    std::string_view text(std::size_t k);
    // An earlier attempt that gives the same text as attempt k, when both decode.
    std::optional<std::size_t> same_as(std::size_t k) const;
    // The decoded text of the last call to text() moved out (a copy when it views the bytes).
    std::string take_text();

private:
    std::string_view bytes_;
    bool ascii_ = false;
    bool bom_ = false;
    bool c1_controls_ = false;  // bytes 0x80..0x9F, where cp1252 and latin1 differ
    std::optional<bool> utf8_valid_;
    std::string storage_;
    std::string_view last_;
};

// The text of the bytes in `encoding`. For UTF-8 the result is a view into `bytes` (the mark
// removed for Utf8Sig); otherwise the decoded text is kept in `storage`. Throws ZorvikError
// when the bytes do not decode.
std::string_view decode_text_view(std::string_view bytes, TextEncoding encoding, std::string& storage);

}  // namespace zorvik
