#pragma once
// Workbooks: the preview grid and the load of the first usable sheet, with the same header row
// and options as delimited text, and the importer for the workbook suffixes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "importers/base_importer.hpp"
#include "importers/xlsx_reader.hpp"

namespace zorvik {

// The reader for a workbook file: FreeXL for ".xls", our XLSX reader for the rest. Throws
// WorkbookReaderUnavailable when the reader cannot start, WorkbookError for a file it cannot read.
std::unique_ptr<WorkbookReader> open_workbook(const std::string& file_path);

class ExcelLoader {
public:
    // The first sheet in workbook order that has cells: at most max(max_rows, 1) rows as text cells,
    // without a header row, first and last column dropped as the options say.
    static std::pair<Table, ImportMeta> preview_excel(const std::string& file_path, std::int64_t max_rows = 20,
                                                      const std::optional<ImportOptions>& options = std::nullopt);
    // The first sheet in workbook order that has cells and the header row.
    static std::pair<Table, ImportMeta> load_excel(const std::string& file_path, std::int64_t header_row = 1,
                                                   const std::optional<ImportOptions>& options = std::nullopt);
};

class ExcelImporter : public BaseImporter {
public:
    static constexpr std::array<std::string_view, 5> SUPPORTED_EXCEL_SUFFIXES = {".xls", ".xlsm", ".xlsx", ".xltm",
                                                                                 ".xltx"};

    std::string system_key() const override { return "excel"; }
    std::string display_name() const override { return "Excel"; }

    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool supports_preview(const std::string& file_path) const override;
    bool supports_header_row_selection(const std::string& file_path) const override;
    PreviewResult preview_file(const std::string& file_path, std::int64_t max_rows = 20,
                               const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

// Whether the file name ends in one of SUPPORTED_EXCEL_SUFFIXES (any case).
bool has_excel_suffix(const std::string& file_path);

}  // namespace zorvik
