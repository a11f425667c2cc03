#pragma once
// The import review without widgets: the ready-made import profiles (their keys, labels and
// option presets), the guess of a profile from a file's first row, the choices of the option
// lists, and the rules by which the review grid shows a preview and the review hands its choice
// to the reload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"

namespace zorvik {

// The profiles in the order the choice lists them.
inline constexpr std::array<std::string_view, 7> IMPORT_PROFILE_KEYS = {
    "auto", "generic", "multiplex", "charger", "junsi", "powerbox", "isdt"};

// The separator choices; "\\t" (backslash and t) stands for TAB.
inline constexpr std::array<std::string_view, 5> IMPORT_SEPARATOR_CHOICES = {"auto", ";", ",", "\\t", "|"};
inline constexpr std::array<std::string_view, 3> IMPORT_DECIMAL_CHOICES = {"auto", ",", "."};

// How many rows the review reads at opening and on every refresh, and what the grid shows.
inline constexpr std::int64_t REVIEW_OPEN_PREVIEW_ROWS = 20;
inline constexpr std::int64_t REVIEW_REFRESH_PREVIEW_ROWS = 30;
inline constexpr std::size_t REVIEW_GRID_MAX_ROWS = 30;
inline constexpr std::size_t REVIEW_GRID_MAX_COLUMNS = 14;
inline constexpr std::size_t REVIEW_CELL_MAX_CHARS = 120;
inline constexpr int REVIEW_REFRESH_DELAY_MS = 180;

// The label key of a profile; the "powerbox" profile's follows the edition's main system.
std::string_view import_profile_label_key(std::string_view key, std::string_view main_system);

// The seven (key, label) pairs in the language (the current one when empty).
std::vector<std::pair<std::string, std::string>> _import_profile_choices(std::string_view main_system,
                                                                         std::string_view language = {});

// "multiplex", "charger" or "auto" from the first row of a preview; never fails.
std::string _guess_import_profile(const Table& preview);

// The options of a profile; `current_header_row` is the header row of the current load. Any
// key without a preset (and "auto", "generic") gives the base options.
ImportOptions _import_profile_defaults(std::string_view key, std::int64_t current_header_row);

// The separator of a choice ("\\t" becomes TAB) and the choice that shows a separator.
std::string separator_from_choice(std::string_view choice);
std::string separator_choice_of(std::string_view separator);

// A cell of a preview as the grid shows it: missing as "", line breaks as blanks, longer than
// 120 characters cut to 117 and "...".
std::string review_cell_text(const Column& column, std::size_t row);

// What the grid shows of a preview: at most 30 rows and 14 columns, rows numbered from 1.
struct ReviewGrid {
    std::size_t columns = 0;
    std::vector<std::vector<std::string>> rows;
};
ReviewGrid build_review_grid(const Table& preview);

// The information line: the hint, then the preview's format and sheet name when it has them.
std::string review_info_text(const ImportMeta& preview_meta, std::string_view language = {});

// The first data row a refresh must set before it may preview: the header row + 1 when the
// first data row is not after the header row, else none.
std::optional<std::int64_t> data_start_row_fix(std::int64_t header_row, std::int64_t data_start_row);

// The options an apply hands to the reload: the last previewed ones, with the first data row
// moved after the header row when it is not.
ImportOptions options_for_apply(const ImportOptions& last_previewed, std::int64_t header_row);

// The options the reload passes to the importer that will load the file. The charger loader
// reports "," as its decimal mark even when it read each column by itself; forcing "," on every
// column would read "3.85" as 385, so for charger files "," goes back to "auto".
ImportOptions review_reload_options(ImportOptions options, std::string_view importer_key);

}  // namespace zorvik
