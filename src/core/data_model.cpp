/*
 * Picks the name shown for an import: the display name, else the last component of the first
 * source path.
 */
#include "core/data_model.hpp"

namespace zorvik {

std::string ImportResult::primary_source_path() const {
    return source_paths.empty() ? std::string() : source_paths.front();
}

std::string ImportResult::source_name() const {
    if (!display_name.empty()) return display_name;
    const std::string primary = primary_source_path();
    if (primary.empty()) return {};
    std::string trimmed = primary;
    // "folder/name/" names "name", as the path's last component.
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // A lone "/" survives the trimming and gives "", having no file name.
    return std::filesystem::path(trimmed).filename().string();
}

}  // namespace zorvik
