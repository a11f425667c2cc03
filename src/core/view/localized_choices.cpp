/*
 * Turns translated choice texts into language-independent values and back. A text is recognised by
 * comparing it with a key's translation in each entry of LANGUAGES(), so the lookups need no hint
 * about the language it was written in. Table modes and scopes share one value-to-key table that
 * serves both directions, while the X axis, curve mode and log system follow small rules of their
 * own. Nothing is stored between calls.
 */
#include "core/view/localized_choices.hpp"

#include <array>

#include "core/i18n.hpp"
#include "core/text.hpp"
#include "core/view/dataset_view.hpp"

namespace zorvik {

namespace {

// Whether the text is the key's text in one of the languages.
bool is_text_of(std::string_view text, std::string_view key) {
    for (const auto& [lang, name] : LANGUAGES())
        if (text == tr_text(key, lang)) return true;
    return false;
}

struct TableChoiceKey {
    std::string_view value;
    std::string_view key;
};

// Searched from the top by text as well as by value, so if two entries shared a translation the
// earlier one would win. A new mode or scope needs an entry here before table_choices can label
// it.
constexpr std::array<TableChoiceKey, 5> TABLE_CHOICE_KEYS = {{
    {TABLE_MODE_NORMAL, tr_key("table_mode_normal")},
    {TABLE_MODE_TRANSPOSED, tr_key("table_mode_transposed")},
    {SCOPE_ALL_COLUMNS, tr_key("scope_all_columns")},
    {SCOPE_PLOT_COLUMNS, tr_key("scope_plot_columns")},
    {SCOPE_ALL_NUMERIC, tr_key("scope_all_numeric")},
}};

// An unknown value gives an empty key, so callers pass values that are in the table or came out of
// it.
std::string_view table_choice_key(std::string_view value) {
    for (const auto& entry : TABLE_CHOICE_KEYS)
        if (entry.value == value) return entry.key;
    return {};
}

std::vector<LocalizedChoice> table_choices(std::initializer_list<std::string_view> values, std::string_view lang) {
    std::vector<LocalizedChoice> out;
    for (std::string_view value : values) out.push_back({std::string(value), tr_text(table_choice_key(value), lang)});
    return out;
}

}  // namespace

std::optional<std::string> canonical_x_selection(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    // Labels are tested before the text is taken as a column name, so a column named exactly like
    // one of these two labels selects the token instead.
    if (is_text_of(*text, "auto_datetime_label")) return std::string(AUTO_DATETIME_TOKEN);
    if (is_text_of(*text, "index_row_number_label")) return std::string(INDEX_TOKEN);
    return std::string(*text);
}

std::string canonical_curve_mode(std::string_view text) {
    // Linear first: a text that is both counts as linear.
    if (!text.empty() && is_text_of(text, "curve_mode_linear")) return std::string(CURVE_MODE_LINEAR);
    return std::string(CURVE_MODE_STEP);
}

std::string curve_mode_text(std::string_view mode, std::string_view lang) {
    return tr_text(mode == CURVE_MODE_LINEAR ? "curve_mode_linear" : "curve_mode_step", lang);
}

std::vector<LocalizedChoice> curve_mode_choices(std::string_view lang) {
    return {{std::string(CURVE_MODE_STEP), curve_mode_text(CURVE_MODE_STEP, lang)},
            {std::string(CURVE_MODE_LINEAR), curve_mode_text(CURVE_MODE_LINEAR, lang)}};
}

std::vector<LocalizedChoice> table_mode_choices(std::string_view lang) {
    return table_choices({TABLE_MODE_NORMAL, TABLE_MODE_TRANSPOSED}, lang);
}

std::vector<LocalizedChoice> normal_scope_choices(std::string_view lang) {
    return table_choices({SCOPE_ALL_COLUMNS, SCOPE_PLOT_COLUMNS}, lang);
}

std::vector<LocalizedChoice> transposed_scope_choices(std::string_view lang) {
    return table_choices({SCOPE_PLOT_COLUMNS, SCOPE_ALL_NUMERIC, SCOPE_ALL_COLUMNS}, lang);
}

std::optional<std::string> table_choice_value(std::string_view text) {
    for (const auto& entry : TABLE_CHOICE_KEYS)
        if (is_text_of(text, entry.key)) return std::string(entry.value);
    return std::nullopt;
}

std::string translated_mode(std::string_view text, std::string_view lang) {
    const auto value = table_choice_value(text);
    if (!value) return std::string(text);
    return tr_text(table_choice_key(*value), lang);
}

bool is_transposed_mode_text(std::string_view text, std::string_view lang) {
    // The first comparison also covers a `lang` that is not listed in LANGUAGES(), which
    // is_text_of alone would not try.
    return text == tr_text("table_mode_transposed", lang) || is_text_of(text, "table_mode_transposed");
}

std::vector<LocalizedChoice> log_system_choices(std::string_view main_system, std::string_view display_name,
                                                std::string_view lang) {
    return {{std::string(main_system), std::string(display_name)},
            {std::string(LOG_SYSTEM_OTHER), tr_text("log_system_other", lang)}};
}

// The order decides ties: a display name that equals a translation of `log_system_other`, or the
// word "other" itself, still gives `main_system`.
std::string canonical_log_system(std::string_view text, std::string_view main_system, std::string_view display_name) {
    if (text.empty()) return std::string(main_system);
    // Labels first, then the keys themselves.
    if (text == display_name) return std::string(main_system);
    if (is_text_of(text, "log_system_other")) return std::string(LOG_SYSTEM_OTHER);
    if (text == LOG_SYSTEM_OTHER) return std::string(LOG_SYSTEM_OTHER);
    return std::string(main_system);
}

std::string log_system_label(std::string_view key, std::string_view display_name, std::string_view lang) {
    if (key == LOG_SYSTEM_OTHER) return tr_text("log_system_other", lang);
    return std::string(display_name);
}

std::string infer_dataset_format(const ImportMeta* meta, const Table* df) {
    // Either pointer may be null and is then skipped. The format is upper-cased first, so
    // "PowerBox" matches; the column test is case-sensitive and needs the blank, so "PB U" counts
    // while "pb U" and "PB_U" do not.
    if (meta && to_upper(meta->format).find("POWERBOX") != std::string::npos) return "POWERBOX";
    if (df) {
        for (const std::string& name : df->column_names())
            if (name.starts_with("PB ")) return "POWERBOX";
    }
    return "UNKNOWN";
}

}  // namespace zorvik
