#pragma once
// The delimited-text loader (decoding order, import options, header and data rows, column naming
// and the text-to-number normalisation that every importer applies) and the importer for any
// ".csv" that no more specific importer takes. Rows and cells: delimited_text.hpp; the number
// reading of columns: text_columns.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"
#include "importers/delimited_text.hpp"
#include "importers/text_columns.hpp"

namespace zorvik {

class CSVLoader {
public:
    // The order in which every text format is decoded; the first that succeeds is reported.
    static constexpr std::array<TextEncoding, 4> ENCODINGS = {TextEncoding::Utf8Sig, TextEncoding::Utf8,
                                                              TextEncoding::Cp1252, TextEncoding::Latin1};

    // Fails with the decoding error when the file does not decode in `encoding`.
    static std::string detect_separator(const std::string& file_path, TextEncoding encoding);

    // Every option filled: the defaults for missing ones, data_start_row at least 1 (0 counts as
    // missing), prefixes trimmed.
    static ImportOptions _resolved_import_options(const std::optional<ImportOptions>& options);
    // The same from a key/value map (stored profiles, dialog fields). A data_start_row that is
    // no whole number fails with a translated message.
    static ImportOptions _resolved_import_options(const nlohmann::ordered_json& options);

    // At most max(max_rows, 1) rows as text cells, without a header row.
    static std::pair<Table, ImportMeta> preview_csv(const std::string& file_path, std::int64_t max_rows = 20,
                                                    const std::optional<ImportOptions>& options = std::nullopt);
    static std::pair<Table, ImportMeta> load_csv(const std::string& file_path, std::int64_t header_row = 1,
                                                 const std::optional<ImportOptions>& options = std::nullopt);
    // load_csv() with the decimal reading given apart from the options (which are reported).
    static std::pair<Table, ImportMeta> load_csv(const std::string& file_path, std::int64_t header_row,
                                                 const ImportOptions& resolved, DecimalMark mark);
    // The same for the bytes of a file held in memory (a ZIP member, say); `part_bytes`: see
    // PART_BYTES.
    static std::pair<Table, ImportMeta> load_csv_bytes(std::string_view bytes, std::int64_t header_row,
                                                       const ImportOptions& resolved, DecimalMark mark,
                                                       std::size_t part_bytes = PART_BYTES);

    // Trimmed names; empty and "nan" (any case) become "Unnamed: <position>"; repeated names
    // get ".1", ".2" ... counting on until the name is free.
    static std::vector<std::string> _sanitize_columns(const std::vector<std::string>& raw_names);

    // Text columns that read as numbers become numbers (whole numbers without gaps as Int64);
    // elapsed-time texts in a time-like column stay text, trimmed. Other kinds stay as they are.
    static Table _normalize_types(const Table& table, std::string_view decimal = "auto");
    static Table _normalize_types(const Table& table, DecimalMark mark);

    // Shared with the workbook loader: the grid's header row (1-based; a row beyond the grid
    // fails with err_header_row_out_of_range), data rows from the resolved data start row,
    // the prefix filters when `use_prefixes`, first/last column dropped, names sanitised, types
    // normalised.
    static Table _table_from_cells(const CellGrid& grid, std::int64_t header_row, const ImportOptions& resolved,
                                   DecimalMark mark, bool use_prefixes);
    // The preview grid: the rows as text columns named by their position in the file, first and
    // last column dropped as the options say.
    static Table _preview_table(const CellGrid& grid, const ImportOptions& resolved);
};

class GenericCsvImporter : public BaseImporter {
public:
    std::string system_key() const override { return "generic_csv"; }
    std::string display_name() const override { return "Generic CSV"; }

    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool supports_preview(const std::string& file_path) const override;
    // Not for ZLog plot files, whose layout is fixed.
    bool supports_header_row_selection(const std::string& file_path) const override;
    PreviewResult preview_file(const std::string& file_path, std::int64_t max_rows = 20,
                               const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

}  // namespace zorvik
