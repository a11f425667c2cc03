#pragma once
// Reading delimited text: rows of text cells, the separator sniffer, line splitting, and the
// decoding helpers shared by the text importers.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace zorvik {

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
    // The row that begins at `offset` (an offset next() reported), without moving on.
    void row_at(std::size_t offset, RowCells& row) const;

private:
    const char* parse_row(const char* p, RowCells& row) const;
    const char* stretch_end(const char* p) const;

    std::string_view text_;
    std::string separator_;
    std::size_t position_ = 0;
    bool special_[256] = {};
};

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

// The number of bytes at the end of a cut UTF-8 text that begin a character the cut left
// incomplete.
std::size_t incomplete_utf8_tail(std::string_view bytes);

// The text of the bytes in `encoding`. For UTF-8 the result is a view into `bytes` (the mark
// removed for Utf8Sig); otherwise the decoded text is kept in `storage`. Throws ZorvikError
// when the bytes do not decode.
std::string_view decode_text_view(std::string_view bytes, TextEncoding encoding, std::string& storage);

}  // namespace zorvik
