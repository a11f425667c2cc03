/*
 * Turns spreadsheet workbooks into tables for preview and import. A reader chosen by file suffix
 * delivers each sheet as a grid of text cells, and the loader functions walk the sheets in order
 * until one gives a table, then hand grid and options to the same CSVLoader helpers that build
 * tables from cells. A sheet that fails is remembered and passed over, so its error reaches the
 * user only when no other sheet works. Low-level failures travel as WorkbookError or
 * WorkbookReaderUnavailable and leave the loaders as ZorvikError with a translated text. The
 * importer class on top decides by file name alone and wraps the finished table in a preview or
 * import result.
 */
#include "importers/excel_importer.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <freexl.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "core/time_utils.hpp"
#include "importers/generic_csv_importer.hpp"

namespace zorvik {

namespace {

// The suffix keeps its dot, so "Flight.XLSX" gives ".xlsx". A name without a suffix gives an empty
// string, and so does a file called just ".xls", because std::filesystem takes a leading dot as
// part of the name.
std::string lower_suffix(const std::string& file_path) {
    return to_lower(std::filesystem::path(path_file_name(file_path)).extension().string());
}

// "XLSX" for "flight.xlsx".
std::string format_label(const std::string& file_path) {
    std::string suffix = lower_suffix(file_path);
    if (!suffix.empty()) suffix.erase(0, 1);
    return to_upper(suffix);
}

// Several codes share one text, and a code not listed gets the general one from the default
// branch.
const char* freexl_error_text(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
        case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "no compound document (not an .xls file)";
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_INVALID_MINI_STREAM:
        case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return "the compound document is damaged";
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        case FREEXL_ILLEGAL_RK_VALUE: return "the workbook stream is damaged";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "no such sheet";
        case FREEXL_INVALID_CHARACTER: return "a text is not valid in the workbook's code page";
        case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's code page cannot be converted";
        case FREEXL_ILLEGAL_CELL_ROW_COL: return "a cell lies outside the sheet";
        case FREEXL_CRAFTED_FILE: return "the file is severely damaged";
        default: return "the file cannot be read";
    }
}

// The number stays in the message because the text alone does not tell which of the grouped codes
// came back.
std::string freexl_failure(int code) { return fmt::format("FreeXL: {} (code {})", freexl_error_text(code), code); }

// .xls workbooks through FreeXL, whose date cells come as texts already.
class XlsReader final : public WorkbookReader {
public:
    // Checks the path, opens the workbook and collects the sheet names up front, so that an index
    // into names_ is also FreeXL's worksheet index.
    explicit XlsReader(const std::string& path, std::size_t max_cells) : max_cells_(max_cells) {
        // FreeXL would wait on a pipe and read a file of any size.
        try {
            ::close(open_regular_file(path));
        } catch (const std::exception& e) {
            throw WorkbookError(e.what());
        }
        const int rc = freexl_open(path.c_str(), &handle_.handle);
        // Tested before the general failure because the loaders answer this type with their
        // "reader required" message instead of the read error.
        if (rc == FREEXL_UNSUPPORTED_CHARSET) throw WorkbookReaderUnavailable(freexl_failure(rc));
        if (rc != FREEXL_OK) throw WorkbookError(freexl_failure(rc));
        unsigned int count = 0;
        check(freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count));
        // FreeXL takes the sheet index as an unsigned short, so the loop ends at 65535; index
        // 65536 would wrap to 0 in the cast and name the first sheet again.
        for (unsigned int i = 0; i < count && i <= std::numeric_limits<unsigned short>::max(); ++i) {
            const char* name = nullptr;
            check(freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name));
            // A missing name still gets an entry, otherwise all later names would move to the
            // wrong sheet index.
            names_.emplace_back(name ? name : "");
        }
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    // Reads one sheet row by row into text cells. Any FreeXL error on a cell abandons the whole
    // sheet; no partial grid is returned.
    SheetCells read_sheet(std::size_t index, std::optional<std::size_t> max_rows) override {
        // The message counts sheets from 1: index 3 is reported as "no sheet 4".
        if (index >= names_.size()) throw WorkbookError(fmt::format("no sheet {}", index + 1));
        // The selection is state inside the handle, and the size and cell calls below refer to the
        // selected sheet, so this has to come first.
        check(freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)));
        unsigned int rows = 0;
        unsigned short columns = 0;
        check(freexl_worksheet_dimensions(handle_, &rows, &columns));
        // Cutting the rows before the size check lets a preview of a large sheet pass: 65536 rows
        // of 256 columns are 16777216 cells, but 20 rows of them only 5120. The minimum is taken
        // as size_t and never exceeds the old row count, so the cast back loses nothing.
        if (max_rows) rows = static_cast<unsigned int>(std::min<std::size_t>(rows, *max_rows));
        SheetCellsBuilder cells(max_cells_);
        // Widened before multiplying, and checked before reserve() so that the sheet's claimed
        // size cannot ask for more memory than the limit allows.
        if (static_cast<std::size_t>(rows) * columns > max_cells_)
            throw WorkbookError(fmt::format("the sheet has more than {} cells", max_cells_));
        cells.reserve(static_cast<std::size_t>(rows) * columns);
        std::string text;
        for (unsigned int r = 0; r < rows; ++r) {
            cells.begin_row(r);
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                check(freexl_get_cell_value(handle_, r, c, &value));
                switch (value.type) {
                    case FREEXL_CELL_INT:
                        cells.set_text(c, number_cell_text(workbook_number_text(value.value.int_value)));
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cells.set_text(c, number_cell_text(workbook_number_text(value.value.double_value)));
                        break;
                    case FREEXL_CELL_DATE:
                        // A date alone reads as its midnight, as in XLSX workbooks.
                        text = value.value.text_value ? value.value.text_value : "";
                        // "2024-05-01" becomes "2024-05-01 00:00:00". A null text has become an
                        // empty one above and stays empty, rather than turning into a time without
                        // a date.
                        if (!text.empty()) text += " 00:00:00";
                        cells.set_text(c, text);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        if (value.value.text_value) cells.set_text(c, value.value.text_value);
                        break;
                    default:
                        // Empty cells and types not named above set nothing in the row.
                        break;
                }
            }
            cells.end_row();
        }
        return cells.finish();
    }

private:
    // For calls made once the handle is open. It may throw from the constructor too, since handle_
    // is a complete member by then and closes itself.
    static void check(int rc) {
        if (rc != FREEXL_OK) throw WorkbookError(freexl_failure(rc));
    }

    // FreeXL wants its handle closed even after a failed open, so it closes with the member,
    // also when the constructor throws.
    struct Handle {
        const void* handle = nullptr;
        Handle() = default;
        // A copy would close the same FreeXL handle a second time.
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() {
            if (handle) freexl_close(handle);
        }
        operator const void*() const { return handle; }
    };

    Handle handle_;
    std::size_t max_cells_;
    std::vector<std::string> names_;
};

}  // namespace

// The whole suffix has to match an entry, so "log.xlsx.bak" is refused.
bool has_excel_suffix(const std::string& file_path) {
    const std::string suffix = lower_suffix(file_path);
    return std::find(ExcelImporter::SUPPORTED_EXCEL_SUFFIXES.begin(), ExcelImporter::SUPPORTED_EXCEL_SUFFIXES.end(),
                     suffix) != ExcelImporter::SUPPORTED_EXCEL_SUFFIXES.end();
}

std::unique_ptr<WorkbookReader> open_workbook(const std::string& file_path) {
    // Both readers work under the same default limits, of which the .xls reader takes only the
    // cell count.
    const XlsxLimits limits;
    if (lower_suffix(file_path) == ".xls") return std::make_unique<XlsReader>(file_path, limits.max_cells);
    return XlsxReader::open_file(file_path, limits);
}

// ---- ExcelLoader ----------------------------------------------------------------------------------

std::pair<Table, ImportMeta> ExcelLoader::preview_excel(const std::string& file_path, std::int64_t max_rows,
                                                        const std::optional<ImportOptions>& options) {
    const ImportOptions resolved = CSVLoader::_resolved_import_options(options);
    const std::string label = format_label(file_path);
    std::unique_ptr<WorkbookReader> book;
    try {
        book = open_workbook(file_path);
    } catch (const WorkbookReaderUnavailable&) {
        throw ZorvikError(tr_text("err_excel_preview_reader_required"));
    } catch (const std::exception& e) {
        throw ZorvikError(tr_text("err_excel_preview_read", {{"error", e}}));
    }
    // Zero and negative requests become one row; the clamp also keeps a negative number from
    // turning into a huge size_t.
    const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(max_rows, 1));
    std::optional<std::string> last_failure;
    for (std::size_t i = 0; i < book->sheet_names().size(); ++i) {
        try {
            const SheetCells cells = book->read_sheet(i, rows);
            // An empty sheet is no failure: it leaves last_failure alone, so a workbook of nothing
            // but empty sheets ends in the "no sheet" message.
            if (cells.empty()) continue;
            ImportMeta meta;
            meta.format = label;
            meta.encoding = "-";
            meta.separator = "-";
            meta.sheet_name = book->sheet_names()[i];
            meta.workbook_sheets = book->sheet_names();
            meta.header_row = 1;
            meta.import_options = resolved;
            return {CSVLoader::_preview_table(cells.grid(), resolved), std::move(meta)};
        } catch (const std::exception& e) {
            // One damaged sheet does not hide the others.
            last_failure = e.what();
        }
    }
    // A failure outranks empty sheets: with one damaged and one empty sheet the user sees the read
    // error. After several failures the last one is shown.
    if (last_failure) throw ZorvikError(tr_text("err_excel_preview_read", {{"error", *last_failure}}));
    throw ZorvikError(tr_text("err_excel_preview_no_sheet"));
}

std::pair<Table, ImportMeta> ExcelLoader::load_excel(const std::string& file_path, std::int64_t header_row,
                                                     const std::optional<ImportOptions>& options) {
    const ImportOptions resolved = CSVLoader::_resolved_import_options(options);
    const std::string label = format_label(file_path);
    std::unique_ptr<WorkbookReader> book;
    try {
        book = open_workbook(file_path);
    } catch (const WorkbookReaderUnavailable&) {
        throw ZorvikError(tr_text("err_excel_reader_required"));
    } catch (const std::exception& e) {
        throw ZorvikError(tr_text("err_excel_read", {{"exc", e}}));
    }
    // The mark goes to the reader before the first read_sheet, because number cells are turned
    // into text during reading, and the same mark goes to _table_from_cells, which gets those
    // texts.
    const DecimalMark mark = decimal_mark_of(resolved.decimal);
    // The forced mark is for text cells: number cells are numbers already and keep their values.
    if (mark == DecimalMark::Comma) book->set_number_mark(',');
    std::optional<std::string> last_failure;
    for (std::size_t i = 0; i < book->sheet_names().size(); ++i) {
        try {
            const SheetCells cells = book->read_sheet(i);
            if (cells.empty()) continue;
            // A header row beyond this sheet fails it, and the next sheet gets its turn.
            Table table = CSVLoader::_table_from_cells(cells.grid(), header_row, resolved, mark, false);
            ImportMeta meta;
            meta.format = label;
            meta.encoding = "-";
            meta.separator = "-";
            meta.sheet_name = book->sheet_names()[i];
            meta.workbook_sheets = book->sheet_names();
            // The recorded rows count from 1, so a header row of 0 is stored as 1; the data start
            // row below is clamped the same way.
            meta.header_row = std::max<std::int64_t>(header_row, 1);
            meta.info["data_start_row"] = std::max<std::int64_t>(resolved.data_start_row, 1);
            meta.import_options = resolved;
            return {std::move(table), std::move(meta)};
        } catch (const std::exception& e) {
            // Covers reading the sheet as well as building its table. The text is dropped when a
            // later sheet loads.
            last_failure = e.what();
        }
    }
    if (last_failure) throw ZorvikError(tr_text("err_excel_load_read", {{"error", *last_failure}}));
    throw ZorvikError(tr_text("err_excel_no_sheet"));
}

// ---- ExcelImporter --------------------------------------------------------------------------------

bool ExcelImporter::can_handle(const std::string& file_path, const std::string&) const {
    // The log system is ignored and the file is not opened, so a damaged workbook is accepted here
    // and fails only on preview or load.
    return has_excel_suffix(file_path);
}

bool ExcelImporter::supports_preview(const std::string& file_path) const { return has_excel_suffix(file_path); }

bool ExcelImporter::supports_header_row_selection(const std::string& file_path) const {
    return has_excel_suffix(file_path);
}

PreviewResult ExcelImporter::preview_file(const std::string& file_path, std::int64_t max_rows,
                                          const std::optional<ImportOptions>& import_options) const {
    auto [table, meta] = ExcelLoader::preview_excel(file_path, max_rows, import_options);
    return build_preview_result(std::move(table), std::move(meta), file_path);
}

ImportResult ExcelImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                      const std::optional<ImportOptions>& import_options) const {
    auto [table, meta] = ExcelLoader::load_excel(file_path, header_row, import_options);
    // Done before the raw copy is taken, so raw_df holds the elapsed time columns too.
    table = augment_elapsed_time_columns(table);
    // A copy of its own, made while the table is still whole: the next line moves it away.
    meta.raw_df = std::make_shared<const Table>(table);
    return build_import_result(std::move(table), std::move(meta), {file_path});
}

}  // namespace zorvik
