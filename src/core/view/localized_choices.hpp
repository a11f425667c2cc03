#pragma once
// The choices the window shows as translated texts (X axis, curve mode, table mode and scopes,
// log system) and their language-independent values. A text of any of the three languages maps
// to its value, so a choice survives a language switch whichever language its text is in.
//
// The window keeps each value as item data beside the text; these rules serve where only a text
// is at hand.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"

namespace zorvik {

// A value and its text in one language.
struct LocalizedChoice {
    std::string value;
    std::string text;
};

// --- X axis -------------------------------------------------------------------------------------

// AUTO_DATETIME_TOKEN or INDEX_TOKEN for the texts of `auto_datetime_label` and
// `index_row_number_label` in any language; none for an empty text or none; any other text is a
// column name and comes back unchanged.
std::optional<std::string> canonical_x_selection(std::optional<std::string_view> text);

// --- curve mode ---------------------------------------------------------------------------------

inline constexpr std::string_view CURVE_MODE_STEP = "step";
inline constexpr std::string_view CURVE_MODE_LINEAR = "linear";

// "linear" for a text of `curve_mode_linear` in any language (also when it is a step text too),
// "step" for anything else, the empty text included.
std::string canonical_curve_mode(std::string_view text);

// The text of the mode in that language: `curve_mode_linear` for "linear", `curve_mode_step` for
// anything else.
std::string curve_mode_text(std::string_view mode, std::string_view lang);

// The two curve modes, step first.
std::vector<LocalizedChoice> curve_mode_choices(std::string_view lang);

// --- table mode and scopes ----------------------------------------------------------------------

inline constexpr std::string_view TABLE_MODE_NORMAL = "normal";
inline constexpr std::string_view TABLE_MODE_TRANSPOSED = "transposed";
inline constexpr std::string_view SCOPE_ALL_COLUMNS = "all_columns";
inline constexpr std::string_view SCOPE_PLOT_COLUMNS = "plot_columns";
inline constexpr std::string_view SCOPE_ALL_NUMERIC = "all_numeric";

// The entries of the three table choices, in the order they are listed.
std::vector<LocalizedChoice> table_mode_choices(std::string_view lang);
std::vector<LocalizedChoice> normal_scope_choices(std::string_view lang);
std::vector<LocalizedChoice> transposed_scope_choices(std::string_view lang);

// The value of a table mode or scope text in any language; none for any other text.
std::optional<std::string> table_choice_value(std::string_view text);

// The text in `lang` of a table mode or scope given in any language; any other text unchanged.
std::string translated_mode(std::string_view text, std::string_view lang);

// Whether the text is the transposed mode (in `lang` or any of the three languages).
bool is_transposed_mode_text(std::string_view text, std::string_view lang);

// --- log system ---------------------------------------------------------------------------------

inline constexpr std::string_view LOG_SYSTEM_OTHER = "other";

// The edition's system and "other", as (key, label in `lang`).
std::vector<LocalizedChoice> log_system_choices(std::string_view main_system, std::string_view display_name,
                                                std::string_view lang);

// The key of a shown label or a key: the display name or `main_system` give `main_system`, the
// text of `log_system_other` in any language or "other" give "other"; anything else, the empty
// text included, gives `main_system`.
std::string canonical_log_system(std::string_view text, std::string_view main_system, std::string_view display_name);

// The label of a key in `lang`: the text of `log_system_other` for "other", else the display name.
std::string log_system_label(std::string_view key, std::string_view display_name, std::string_view lang);

// --- dataset format -----------------------------------------------------------------------------

// "POWERBOX" when the format contains POWERBOX in any case or a column name begins with "PB ",
// otherwise "UNKNOWN".
std::string infer_dataset_format(const ImportMeta* meta, const Table* df);

}  // namespace zorvik
