#pragma once
// Reading workbooks as grids of text cells: the cell-text rules every workbook reader follows,
// and our reader of the XLSX family (.xlsx, .xlsm, .xltx, .xltm) on the capped ZIP reader.
//
// Sheet order and names come from the workbook part and its relationships, never from part file
// names. The large parts (worksheets, shared strings) are read by a streaming scanner, so memory
// follows the cells, not the XML; the small parts go through pugixml. Neither expands entities
// beyond the five predefined ones and character references, and no DTD is read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/zip_reader.hpp"
#include "importers/delimited_text.hpp"

namespace zorvik {

// A workbook that cannot be read: the message is technical (part and cause); the loaders put it
// into their translated message.
class WorkbookError : public ZorvikError {
public:
    using ZorvikError::ZorvikError;
};

// The reading component itself could not start (not a fault of the file).
class WorkbookReaderUnavailable : public WorkbookError {
public:
    using WorkbookError::WorkbookError;
};

// ---- cell texts ---------------------------------------------------------------------------------
// One rule for every reader: whole numbers without a fraction ("3", "-0" as "0"), other numbers
// in Python's shortest form ("0.1", "1e-05"), date-times "YYYY-MM-DD HH:MM:SS" (".ffffff" only with
// fractions), times "HH:MM:SS", booleans "True"/"False", errors as their text, empty cells empty.

std::string workbook_number_text(double value);

// A serial day number of a date-formatted cell: a value in [0, 1) is a time of day, anything else
// a date-time counted from 1899-12-30 (from 1904-01-01 in the 1904 date system, where the first
// 60 days of the 1900 system are shifted by the phantom 29 February 1900). Fractions are rounded
// to milliseconds. nullopt when the date lies outside the years 1 to 9999.
std::optional<std::string> workbook_serial_text(double serial, bool date1904);

// A serial of an elapsed-time format ("[h]:mm:ss"): hours not wrapped at 24, "-" before negative
// durations, fractions rounded to milliseconds.
std::string workbook_duration_text(double serial);

// ---- sheet grids --------------------------------------------------------------------------------

// The text cells of one worksheet from A1 on: rows where the sheet puts them (empty rows inside
// kept as rows without cells, empty rows at the end dropped), each row up to its last non-empty
// cell, cells left out as empty texts.
class SheetCells {
public:
    const CellGrid& grid() const { return grid_; }
    std::size_t num_rows() const { return grid_.num_rows(); }
    std::size_t width() const { return grid_.width(); }
    bool empty() const { return grid_.num_rows() == 0 || grid_.width() == 0; }

private:
    friend class SheetCellsBuilder;
    std::vector<std::unique_ptr<char[]>> chunks_;  // the texts the views point into
    std::shared_ptr<const void> keep_alive_;       // a table of texts shared with the reader
    CellGrid grid_;
};

// Builds a SheetCells row by row. Views passed to set_view() must stay valid as long as the
// object given to keep_alive() (or the builder's own texts).
class SheetCellsBuilder {
public:
    // `max_cells` caps rows times the widest row; beyond it the sheet fails as too large.
    explicit SheetCellsBuilder(std::size_t max_cells);

    void keep_alive(std::shared_ptr<const void> owner);
    void reserve(std::size_t cells);

    // Starts the row at 0-based `row`; rows that are skipped stay empty. A row at or before the
    // previous one follows it directly.
    void begin_row(std::size_t row);
    // Sets the cell at 0-based `column` of the current row (a later value replaces an earlier one).
    void set_text(std::size_t column, std::string_view text);  // copied
    void set_view(std::size_t column, std::string_view text);  // not copied
    void end_row();

    // Rows begun so far (counting skipped ones).
    std::size_t rows_begun() const { return next_row_; }

    // Empties every cell of the rectangle but its top-left one, when the sheet is finished.
    void blank_area(std::size_t first_row, std::size_t first_column, std::size_t last_row, std::size_t last_column);

    SheetCells finish();

private:
    std::string_view store(std::string_view text);

    struct Area {
        std::size_t first_row, first_column, last_row, last_column;
    };

    std::size_t max_cells_;
    std::size_t next_row_ = 0;
    std::size_t empty_rows_ = 0;  // begun but not yet in the grid
    bool in_row_ = false;
    std::vector<std::string_view> row_;
    std::vector<Area> areas_;
    SheetCells out_;
    std::size_t chunk_left_ = 0;
    char* chunk_pos_ = nullptr;
};

// A workbook opened for reading its sheets one at a time.
class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    // Every sheet in workbook order.
    virtual const std::vector<std::string>& sheet_names() const = 0;
    // At most `max_rows` rows from the top (empty rows count). Throws WorkbookError.
    virtual SheetCells read_sheet(std::size_t index, std::optional<std::size_t> max_rows = std::nullopt) = 0;

    // The decimal mark in the texts of number cells ("." unless set): a loader that forces the
    // decimal comma on text cells reads number cells by the same rule and gets their values.
    void set_number_mark(char mark) { number_mark_ = mark; }

protected:
    char number_mark() const { return number_mark_; }
    // The text of a number cell with the number mark.
    std::string number_cell_text(std::string text) const;

private:
    char number_mark_ = '.';
};

struct XlsxLimits {
    ZipLimits zip;
    // Rows times columns of one sheet's grid.
    std::size_t max_cells = 50'000'000;
};

class XlsxReader final : public WorkbookReader {
public:
    // Both throw WorkbookError when the data are no readable workbook.
    static std::unique_ptr<XlsxReader> open_file(const std::filesystem::path& path, const XlsxLimits& limits = {});
    static std::unique_ptr<XlsxReader> open_memory(std::string bytes, const XlsxLimits& limits = {});
    // A package from loose parts (part name -> bytes), as the ZIP would hold them.
    static std::unique_ptr<XlsxReader> open_parts(std::map<std::string, std::string> parts,
                                                  const XlsxLimits& limits = {});

    ~XlsxReader() override;

    const std::vector<std::string>& sheet_names() const override { return sheet_names_; }
    SheetCells read_sheet(std::size_t index, std::optional<std::size_t> max_rows = std::nullopt) override;

    bool date1904() const { return date1904_; }
    // The part that holds the sheet ("" when the workbook names none).
    const std::string& sheet_part(std::size_t index) const { return sheet_parts_.at(index); }

    struct Package;
    struct Styles;
    struct SharedStrings;

private:
    XlsxReader(std::unique_ptr<Package> package, const XlsxLimits& limits);
    void load_structure();
    std::shared_ptr<const SharedStrings> shared_strings();

    std::unique_ptr<Package> package_;
    XlsxLimits limits_;
    std::vector<std::string> sheet_names_;
    std::vector<std::string> sheet_parts_;
    bool date1904_ = false;
    std::shared_ptr<const Styles> styles_;
    std::string shared_strings_part_;
    std::shared_ptr<const SharedStrings> shared_strings_;
};

// ---- low-level pieces, public for the tests and the fuzzer --------------------------------------

// The format code of a built-in number format id, or "" when the id has none.
std::string_view builtin_number_format(int id);
// Whether a number format code shows a date or time, and whether it shows an elapsed time
// ("[h]:mm"). Only the first section (up to ";") counts; quoted texts, escapes and brackets other
// than elapsed-time ones are ignored.
bool is_date_format_code(std::string_view code);
bool is_duration_format_code(std::string_view code);

// "B12" -> column 1, row 11 (0-based). nullopt for anything else or beyond XFD1048576.
struct CellRef {
    std::size_t row = 0;
    std::size_t column = 0;
};
std::optional<CellRef> parse_cell_ref(std::string_view ref);

// Decodes the "_xHHHH_" escapes of spreadsheet texts ("_x000D_" -> CR; "_x005F_" escapes an
// underscore).
std::string unescape_ooxml_text(std::string_view text);

}  // namespace zorvik
