/*
 * Turns a file preview and the user's choices into the import options of a load. A guess from the
 * first preview row gives a profile key, the key selects preset options, and small helpers
 * translate separators and keep the first data row below the header. The grid functions cut a
 * preview down to display text, with the cell readers at the bottom. Nothing is kept between
 * calls: each function works from its arguments alone.
 */
#include "importers/import_profiles.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <variant>

#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/view/table_view.hpp"
#include "importers/charger_csv_importer.hpp"

namespace zorvik {

namespace {

// A cell as plain text, uncut: a float as Python prints it, a missing value as "".
std::string raw_cell_text(const Column& column, std::size_t row) {
    // A row past the column's end reads as missing, so callers may ask without checking the
    // length.
    if (row >= column.size()) return {};
    const Cell cell = cell_of(column, row);
    // The NaN test comes before printing, otherwise a gap in a float column would show up as the
    // text of a NaN.
    if (const auto* x = std::get_if<double>(&cell)) return std::isnan(*x) ? std::string() : py_repr(*x);
    return _format_cell(cell);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// An unknown key gives an empty view. A key added to IMPORT_PROFILE_KEYS needs a branch here too,
// or _import_profile_choices asks for the translation of an empty key.
std::string_view import_profile_label_key(std::string_view key, std::string_view main_system) {
    if (key == "auto") return tr_key("import_profile_auto");
    if (key == "generic") return tr_key("import_profile_generic");
    if (key == "multiplex") return tr_key("import_profile_multiplex");
    if (key == "charger") return tr_key("import_profile_charger");
    if (key == "junsi") return tr_key("import_profile_junsi");
    if (key == "isdt") return tr_key("import_profile_isdt");
    if (key == "powerbox") {
        if (main_system == "ethos") return tr_key("import_profile_ethos");
        if (main_system == "hott") return tr_key("import_profile_hott");
        if (main_system == "jeti") return tr_key("import_profile_jeti");
        return tr_key("import_profile_powerbox");
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> _import_profile_choices(std::string_view main_system,
                                                                         std::string_view language) {
    std::vector<std::pair<std::string, std::string>> choices;
    choices.reserve(IMPORT_PROFILE_KEYS.size());
    for (std::string_view key : IMPORT_PROFILE_KEYS)
        choices.emplace_back(std::string(key), tr_text(import_profile_label_key(key, main_system), language));
    return choices;
}

// The multiplex marks are tested before the charger header, so a row that fits both counts as
// multiplex. An exception from reading a cell or from the charger test ends in "auto".
std::string _guess_import_profile(const Table& preview) {
    try {
        std::string first_cell;
        std::string joined;
        if (preview.num_rows() > 0) {
            for (std::size_t c = 0; c < preview.num_columns(); ++c) {
                const std::string cell = trim(raw_cell_text(preview.column(c), 0));
                if (c == 0) first_cell = cell;
                // The separator depends on the column index, not on the text so far, so empty
                // leading cells still keep their place in the joined row.
                if (c > 0) joined += " | ";
                joined += cell;
            }
        }
        // From here on the row is lower case, which is why the marks below are too; first_cell
        // keeps its case for the "$SETUP" test.
        joined = to_lower(joined);
        if (first_cell.starts_with("$SETUP") || contains(joined, "$d") || contains(joined, "% lqi")) return "multiplex";
        std::string as_line;
        as_line.reserve(joined.size());
        // Rebuilds the row as a semicolon line for the charger test: "time | voltage" becomes
        // "time;voltage". The extra step of 2 plus the loop's own skips all three characters of
        // the joint.
        for (std::size_t i = 0; i < joined.size(); ++i) {
            if (joined.compare(i, 3, " | ") == 0) {
                as_line += ';';
                i += 2;
            } else {
                as_line += joined[i];
            }
        }
        if (ChargerCsvLoader::_looks_like_charger_header_line(as_line)) return "charger";
    } catch (const std::exception&) {
    }
    return "auto";
}

ImportOptions _import_profile_defaults(std::string_view key, std::int64_t current_header_row) {
    // Data starts right below the header, but never above row 2: header row 5 gives 6, header row
    // 0 gives 2.
    const std::int64_t after_header = std::max<std::int64_t>(current_header_row + 1, 2);
    ImportOptions options;  // separator and decimal "auto", no column dropped, no prefixes
    options.data_start_row = after_header;
    if (key == "multiplex") {
        options.separator = ";";
        options.decimal = ",";
        options.ignore_first_col = true;
        options.ignore_last_col = true;
        // The same "$D" mark by which _guess_import_profile recognises this profile, here in its
        // original case.
        options.keep_prefix = "$D";
    } else if (key == "charger" || key == "graupner") {
        options.separator = ";";
        options.decimal = ",";
    } else if (key == "junsi" || key == "isdt") {
        options.separator = ",";
        options.decimal = ".";
    } else if (key == "powerbox") {
        options.separator = ";";
        options.decimal = ".";
    }
    return options;
}

// Only the two-character TAB choice is translated; the rest, "auto" included, passes through
// unchanged. separator_choice_of is the way back.
std::string separator_from_choice(std::string_view choice) {
    if (choice == "\\t") return "\t";
    return std::string(choice);
}

std::string separator_choice_of(std::string_view separator) {
    if (separator == "\t") return "\\t";
    return std::string(separator);
}

std::string review_cell_text(const Column& column, std::size_t row) {
    std::string text = raw_cell_text(column, row);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    // Length is counted in code points and the cut is made on UTF-32, so no multi-byte character
    // is split. A text of 120 stays whole, one of 121 becomes its first 117 and three dots.
    if (codepoint_count(text) > REVIEW_CELL_MAX_CHARS) {
        const std::u32string wide = to_u32(text);
        text = from_u32(std::u32string_view(wide).substr(0, REVIEW_CELL_MAX_CHARS - 3)) + "...";
    }
    return text;
}

ReviewGrid build_review_grid(const Table& preview) {
    ReviewGrid grid;
    grid.columns = std::min(preview.num_columns(), REVIEW_GRID_MAX_COLUMNS);
    const std::size_t rows = std::min(preview.num_rows(), REVIEW_GRID_MAX_ROWS);
    grid.rows.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        // Each row gets exactly grid.columns cells. The try sits around a single cell, so a
        // failing one leaves a blank instead of shifting its neighbours or losing the grid.
        std::vector<std::string> cells;
        cells.reserve(grid.columns);
        for (std::size_t c = 0; c < grid.columns; ++c) {
            std::string text;
            try {
                text = review_cell_text(preview.column(c), r);
            } catch (const std::exception&) {
                text.clear();  // an unreadable cell shows as empty
            }
            cells.push_back(std::move(text));
        }
        grid.rows.push_back(std::move(cells));
    }
    return grid;
}

std::string review_info_text(const ImportMeta& preview_meta, std::string_view language) {
    std::string text = tr_text("header_preview_info", language);
    if (!preview_meta.format.empty()) text += " | " + preview_meta.format;
    // A sheet name of "-" counts as no sheet and is left out, like an empty one.
    if (!preview_meta.sheet_name.empty() && preview_meta.sheet_name != "-") text += " | " + preview_meta.sheet_name;
    return text;
}

// Header row 3 with data row 3 gives 4; with data row 5 the setting stands and nothing is
// returned.
std::optional<std::int64_t> data_start_row_fix(std::int64_t header_row, std::int64_t data_start_row) {
    if (data_start_row <= header_row) return header_row + 1;
    return std::nullopt;
}

// Works on a copy, so the previewed options stay as they were. The rule is the one of
// data_start_row_fix: header row 5 with data row 3 gives 6.
ImportOptions options_for_apply(const ImportOptions& last_previewed, std::int64_t header_row) {
    ImportOptions options = last_previewed;
    if (options.data_start_row <= header_row) options.data_start_row = header_row + 1;
    return options;
}

// A comma that came from the "charger" preset is reset as well, since only the importer key and
// the mark are looked at.
ImportOptions review_reload_options(ImportOptions options, std::string_view importer_key) {
    if (importer_key == "charger_csv" && options.decimal == ",") options.decimal = "auto";
    return options;
}

}  // namespace zorvik
