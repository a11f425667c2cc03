#pragma once
// The records in which importers hand their work to the window.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table.hpp"

namespace zorvik {

// How a delimited text or a workbook is read; made by the import review dialog.
struct ImportOptions {
    std::string separator = "auto";  // "auto", ";", ",", "\t" or "|"
    std::string decimal = "auto";    // "auto", "," or "."
    std::int64_t data_start_row = 2; // 1-based row where the data begin
    bool ignore_first_col = false;
    bool ignore_last_col = false;
    std::string keep_prefix;
    std::string skip_prefix;

    bool operator==(const ImportOptions&) const = default;
};

// A coordinate column's flag: the marker "decimal" or a whole number read bitwise
// (bit 0: longitude; bit 1: southern or western hemisphere).
using GpsFlag = std::variant<std::string, std::int64_t>;
// Column name -> flag, in the order the importer listed them.
using GpsFlags = std::vector<std::pair<std::string, GpsFlag>>;

// Import metadata: typed fields for the keys read outside the importers, an ordered JSON object
// for the informational keys (in the order the importer wrote them).
struct ImportMeta {
    std::string importer_key;
    std::string importer_name;
    std::vector<std::string> source_paths;
    std::optional<std::string> source_path;   // previews only
    std::optional<std::string> display_name;
    std::string format;
    std::string encoding;
    std::string separator;
    std::string sheet_name;
    std::shared_ptr<const Table> raw_df;

    std::optional<std::int64_t> header_row;
    std::optional<ImportOptions> import_options;
    std::optional<std::vector<std::string>> workbook_sheets;
    std::optional<std::string> log_title;
    std::optional<std::vector<std::string>> log_devices;
    std::optional<std::int64_t> log_definition_count;
    std::optional<std::int64_t> log_event_count;
    std::optional<GpsFlags> gps_flags;
    std::optional<std::vector<std::pair<std::string, std::string>>> powerbox_sensor_aliases;
    std::optional<bool> powerbox_grouped_import;
    std::optional<std::int64_t> powerbox_source_count;
    std::optional<bool> powerbox_sensor_table_found;
    std::optional<std::string> powerbox_sensor_table_source;
    std::optional<bool> powerbox_missing_sensor_table;

    nlohmann::ordered_json info = nlohmann::ordered_json::object();
};

struct PreviewResult {
    Table dataframe;
    ImportMeta meta;
    std::string importer_key;
    std::string importer_name;
    std::string source_path;
};

struct ImportResult {
    Table dataframe;
    ImportMeta meta;
    std::string importer_key;
    std::string importer_name;
    std::vector<std::string> source_paths;
    std::string display_name;

    // The first source path, or "" when there is none.
    std::string primary_source_path() const;
    bool is_multi_source() const { return source_paths.size() > 1; }
    // The display name; else the file name of the first path; else "".
    std::string source_name() const;
};

}  // namespace zorvik
