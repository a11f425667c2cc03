#pragma once
// The one door through which every opened file reaches the program: asks the importers, in a
// fixed order, and lets the first that agrees do the work.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "importers/base_importer.hpp"
#include "importers/import_source.hpp"

namespace zorvik {

using ImporterPtr = std::shared_ptr<const BaseImporter>;

// The importers in the order that decides which one wins; one shared instance of each.
const std::vector<ImporterPtr>& default_importers();

class DataFileLoader {
public:
    DataFileLoader();  // with default_importers()
    explicit DataFileLoader(std::vector<ImporterPtr> importers);

    const std::vector<ImporterPtr>& IMPORTERS() const { return importers_; }

    // The first importer whose can_handle agrees, or null; a failing test counts as no.
    const BaseImporter* _find_importer(const std::string& file_path, const std::string& log_system = "other") const;
    // The same walk on a source shared by every test, so that a file or archive is read once.
    const BaseImporter* _find_importer(ImportSource& source, const std::string& log_system = "other") const;
    // The first importer whose supports_preview agrees, or null; a failing test counts as no.
    const BaseImporter* _find_preview_importer(const std::string& file_path) const;

    bool supports_header_row_selection(const std::string& file_path) const;

    PreviewResult preview_file_result(const std::string& file_path, std::int64_t max_rows = 20,
                                      const std::optional<ImportOptions>& import_options = std::nullopt) const;
    std::pair<Table, ImportMeta> preview_file(const std::string& file_path, std::int64_t max_rows = 20,
                                              const std::optional<ImportOptions>& import_options = std::nullopt) const;

    ImportResult load_file_result(const std::string& file_path, std::int64_t header_row = 1,
                                  const std::optional<ImportOptions>& import_options = std::nullopt,
                                  const std::string& log_system = "other") const;
    std::pair<Table, ImportMeta> load_file(const std::string& file_path, std::int64_t header_row = 1,
                                           const std::optional<ImportOptions>& import_options = std::nullopt,
                                           const std::string& log_system = "other") const;

    ImportResult load_files_result(const std::vector<std::string>& file_paths, std::int64_t header_row = 1,
                                   const std::optional<ImportOptions>& import_options = std::nullopt,
                                   const std::string& log_system = "other") const;
    // Table, metadata and source name (the result's source_name()).
    std::tuple<Table, ImportMeta, std::string> load_files(
        const std::vector<std::string>& file_paths, std::int64_t header_row = 1,
        const std::optional<ImportOptions>& import_options = std::nullopt,
        const std::string& log_system = "other") const;

private:
    std::vector<ImporterPtr> importers_;
};

}  // namespace zorvik
