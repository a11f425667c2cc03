#pragma once
// ZLog altimeter plot files: comma-separated numbers in "#Data" blocks, with a title, axis
// labels and block markers in "#" comment lines. The block with the most rows is loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"

namespace zorvik {

class ZLogPlotLoader {
public:
    struct Block {
        std::string name;                       // the "#Data" line without its "#" signs
        std::vector<std::string> labels;        // up to 4
        std::vector<std::vector<double>> rows;  // at least 2 numbers each
    };

    // The whole file in the first encoding that decodes it; fails with err_csv_read.
    static std::pair<std::string, TextEncoding> _read_text(const std::string& file_path);
    // By the first lines; never fails (an unreadable file is no).
    static bool looks_like_zlog_file(const std::string& file_path);
    // Trimmed, leading "#" signs removed, runs of white space collapsed; `fallback` when empty.
    static std::string _clean_header_label(std::string_view label, std::string_view fallback);
    // The block with the most measurement rows (the first of equals); empty when none has rows.
    static Block _parse_best_block(std::string_view text);
    static std::pair<Table, ImportMeta> load_file(const std::string& file_path);
};

class ZLogPlotImporter : public BaseImporter {
public:
    std::string system_key() const override { return "zlog_plot"; }
    std::string display_name() const override { return "ZLOG Plot"; }

    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    // The layout is fixed: header row and options are ignored.
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

}  // namespace zorvik
