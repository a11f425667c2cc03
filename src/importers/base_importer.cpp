/*
 * Supplies the shared behaviour importers fall back on, so that a simple one can work from a
 * single file path. The source-based calls reduce to their path-based counterparts, and previews,
 * header row selection and multi-file loading are declined by default. Two builders wrap a table
 * and its metadata into a result, filling only metadata the importer left blank. Path helpers
 * normalise the incoming names first, so results carry one spelling per path.
 */
#include "importers/base_importer.hpp"

#include <filesystem>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"
#include "importers/import_source.hpp"

namespace zorvik {

// Works on the text alone and never touches the disk: "a/./b/../c/" becomes "a/c", and symbolic
// links are not resolved.
std::string normal_path_text(std::string_view path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    // "a/b/" and "a/b" name the same file; the root stays "/".
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string path_file_name(std::string_view path) {
    // The standard filename of "logs/x.csv/" is empty, so trailing slashes go first and the result
    // is "x.csv".
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::filesystem::path(trimmed).filename().string();
}

std::vector<std::string> normal_source_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        // Blank entries are dropped, so the result may be shorter than the input or empty; order
        // and duplicates are kept.
        if (trim_view(p).empty()) continue;
        out.push_back(normal_path_text(p));
    }
    return out;
}

bool BaseImporter::can_handle_source(ImportSource& source, const std::string& log_system) const {
    return can_handle(source.path(), log_system);
}

ImportResult BaseImporter::load_source(ImportSource& source, std::int64_t header_row,
                                       const std::optional<ImportOptions>& import_options) const {
    return load_file(source.path(), header_row, import_options);
}

bool BaseImporter::supports_preview(const std::string&) const { return false; }

bool BaseImporter::supports_header_row_selection(const std::string&) const { return false; }

PreviewResult BaseImporter::build_preview_result(Table dataframe, ImportMeta meta,
                                                 const std::string& file_path) const {
    // Metadata set by the importer wins here, whereas the result's own key and name below come
    // from this importer in any case.
    if (meta.importer_key.empty()) meta.importer_key = system_key();
    if (meta.importer_name.empty()) meta.importer_name = display_name();
    if (!meta.source_path && !file_path.empty()) meta.source_path = file_path;
    PreviewResult result;
    result.dataframe = std::move(dataframe);
    result.meta = std::move(meta);
    result.importer_key = system_key();
    result.importer_name = display_name();
    result.source_path = file_path;
    return result;
}

ImportResult BaseImporter::build_import_result(Table dataframe, ImportMeta meta,
                                               const std::vector<std::string>& source_paths,
                                               const std::string& display_name_text) const {
    std::vector<std::string> paths = normal_source_paths(source_paths);
    std::string shown = display_name_text;
    if (shown.empty() && !paths.empty()) shown = path_file_name(paths.front());

    if (meta.importer_key.empty()) meta.importer_key = system_key();
    if (meta.importer_name.empty()) meta.importer_name = display_name();
    if (meta.source_paths.empty()) meta.source_paths = paths;
    // Stays unset when there is neither a given name nor a path, rather than holding an empty
    // string.
    if (!meta.display_name && (!display_name_text.empty() || !paths.empty())) meta.display_name = shown;

    ImportResult result;
    result.dataframe = std::move(dataframe);
    result.meta = std::move(meta);
    result.importer_key = system_key();
    result.importer_name = display_name();
    // Moved only now, because the metadata and the display name were derived from these paths
    // above.
    result.source_paths = std::move(paths);
    result.display_name = std::move(shown);
    return result;
}

PreviewResult BaseImporter::preview_file(const std::string&, std::int64_t, const std::optional<ImportOptions>&) const {
    throw ZorvikError("Preview wird von " + display_name() + " nicht unterstützt");
}

bool BaseImporter::can_load_multiple(const std::vector<std::string>&, const std::string&) const { return false; }

ImportResult BaseImporter::load_files(const std::vector<std::string>& file_paths, std::int64_t header_row,
                                      const std::optional<ImportOptions>& import_options) const {
    const std::vector<std::string> paths = normal_source_paths(file_paths);
    if (paths.empty()) throw ZorvikError("Keine Dateien angegeben");
    // Only the first non-blank path is read; the others are just recorded in the result's
    // source_paths.
    ImportResult single = load_file(paths.front(), header_row, import_options);
    return build_import_result(std::move(single.dataframe), std::move(single.meta), paths,
                               path_file_name(paths.front()));
}

// Gives one spelling for comparisons: "  ABC " becomes "abc", and blank input becomes "other".
std::string normalized_log_system(const std::string& log_system) {
    std::string system = to_lower(trim(log_system));
    return system.empty() ? std::string("other") : system;
}

}  // namespace zorvik
