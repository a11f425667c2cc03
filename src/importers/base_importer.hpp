#pragma once
// The interface every importer implements. Importers are stateless: one shared instance of each
// serves every load, so every operation is const.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"

namespace zorvik {

class ImportSource;

// The path in its lexically normal form: "a/./b/../c/" -> "a/c". Not touching the disk.
std::string normal_path_text(std::string_view path);
// The last component of a path, ignoring trailing slashes: "dir/log.csv" -> "log.csv".
std::string path_file_name(std::string_view path);
// Normal path texts of the paths that are not blank after trimming, in their order.
std::vector<std::string> normal_source_paths(const std::vector<std::string>& paths);

class BaseImporter {
public:
    virtual ~BaseImporter() = default;

    virtual std::string system_key() const { return "base"; }
    virtual std::string display_name() const { return "Base Importer"; }

    // Whether this importer recognises the file. `log_system` is the user's chosen log system
    // ("powerbox", "ethos", "hott", "jeti", "edgetx" or "other").
    virtual bool can_handle(const std::string& file_path, const std::string& log_system = "other") const = 0;
    // The same test on the load's shared source (its start and archive index read once for
    // every importer); the default asks can_handle with the source's path.
    virtual bool can_handle_source(ImportSource& source, const std::string& log_system = "other") const;
    virtual bool supports_preview(const std::string& file_path) const;
    virtual bool supports_header_row_selection(const std::string& file_path) const;

    // Fill the keys every preview / import carries; keys the loader already set stay as they are.
    PreviewResult build_preview_result(Table dataframe, ImportMeta meta = {},
                                       const std::string& file_path = {}) const;
    ImportResult build_import_result(Table dataframe, ImportMeta meta = {},
                                     const std::vector<std::string>& source_paths = {},
                                     const std::string& display_name = {}) const;

    // Default: fails, naming the importer.
    virtual PreviewResult preview_file(const std::string& file_path, std::int64_t max_rows = 20,
                                       const std::optional<ImportOptions>& import_options = std::nullopt) const;
    // Loads exactly one file; `header_row` is 1-based.
    virtual ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                                   const std::optional<ImportOptions>& import_options = std::nullopt) const = 0;
    // load_file on the source that recognition has read already; the default loads by path.
    virtual ImportResult load_source(ImportSource& source, std::int64_t header_row = 1,
                                     const std::optional<ImportOptions>& import_options = std::nullopt) const;
    virtual bool can_load_multiple(const std::vector<std::string>& file_paths,
                                   const std::string& log_system = "other") const;
    // Default: the first file alone, labelled with all paths.
    virtual ImportResult load_files(const std::vector<std::string>& file_paths, std::int64_t header_row = 1,
                                    const std::optional<ImportOptions>& import_options = std::nullopt) const;
};

// The chosen log system as the importers compare it: trimmed, lower case, empty meaning "other".
std::string normalized_log_system(const std::string& log_system);

}  // namespace zorvik
