/*
 * Builds the plain text shown below the chart: fact lines first, then three blocks for the
 * selected curves, the first numeric columns and the timeline options. build_data_overview turns
 * away a missing table and hands the rest to a short-lived Overview, whose build() writes the
 * facts in display order. Import facts come from the typed ImportMeta field when it is set,
 * otherwise from the free-form info map, and show "-" when neither has them. Info values are
 * rendered through meta_value_text, which writes lists and maps in Python's notation.
 */
#include "core/view/data_overview.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/constants.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view MISSING = "-";

// Python uses single quotes unless the text holds a single quote and no double quote: it's becomes
// "it's", while a text with both kinds stays in single quotes and has its inner single quotes
// escaped. Bytes from 0x80 up are copied unchanged, so UTF-8 characters stay whole; other control
// bytes become hex escapes such as \x1b.
std::string py_str_repr(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    const bool has_double = text.find('"') != std::string::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

// Python's repr of a value inside a list or a map.
std::string py_repr_value(const Json& value) {
    // Calls itself for the items of lists and maps. Strings are quoted here, unlike a top-level
    // string, which meta_value_text returns bare before it gets this far.
    switch (value.type()) {
        case Json::value_t::null: return "None";
        case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer: return fmt::format("{}", value.get<std::int64_t>());
        // Kept apart from the signed case, because a value above the int64 maximum would come out
        // negative there.
        case Json::value_t::number_unsigned: return fmt::format("{}", value.get<std::uint64_t>());
        case Json::value_t::number_float: return py_repr(value.get<double>());
        case Json::value_t::string: return py_str_repr(value.get<std::string>());
        case Json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                out += py_repr_value(item);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            // ordered_json walks its keys in insertion order, so the map reads in the order in
            // which it was filled.
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += py_str_repr(key) + ": " + py_repr_value(item);
            }
            return out + "}";
        }
        default: return "-";
    }
}

// Collects the text. add() writes a fact line, and the TAB after the colon separates label from
// value; raw() writes headings, name lists and blank lines without one.
struct Lines {
    std::string text;
    void add(std::string_view label, std::string_view value) {
        text.append(label).append(":\t").append(value).append("\n");
    }
    void raw(std::string_view line) { text.append(line).append("\n"); }
};

class Overview {
public:
    // Keeps a reference to the input but its own copy of the language, so the input must outlive
    // this object. The temporary in build_data_overview meets that.
    Overview(const DataOverviewInput& in, std::string_view lang) : in_(in), lang_(lang) {}

    std::string tr(std::string_view key) const { return tr_text(key, lang_); }

    // A metadata text: the typed field when set, else the informational key, else "-".
    std::string meta_text(const std::string& typed, std::string_view key) const {
        if (!typed.empty()) return typed;
        return info(key);
    }
    template <class T>
    std::string meta_opt(const std::optional<T>& typed, std::string_view key) const {
        // Presence decides here, not content: a count that is set to 0 shows as "0" and does not
        // fall back to the info key.
        if (typed) {
            if constexpr (std::is_same_v<T, std::string>)
                return *typed;
            else
                return fmt::format("{}", *typed);
        }
        return info(key);
    }
    std::string meta_list(const std::optional<std::vector<std::string>>& typed, std::string_view key) const {
        // A typed list that is set but empty is an answer in itself: it shows "-" and the info key
        // is not consulted.
        if (typed) return typed->empty() ? std::string(MISSING) : join(*typed);
        if (has_info(key) && in_.meta->info.find(std::string(key))->is_array()) {
            // Strings are joined bare and other items in repr form, so ["a", 2] reads a, 2 here,
            // where info() would give ['a', 2].
            std::vector<std::string> parts;
            for (const auto& item : *in_.meta->info.find(std::string(key)))
                parts.push_back(item.is_string() ? item.get<std::string>() : py_repr_value(item));
            return parts.empty() ? std::string(MISSING) : join(parts);
        }
        return info(key);
    }
    bool meta_flag(const std::optional<bool>& typed, std::string_view key) const {
        // The typed flag wins even when it is false. An info value is judged by Python's truth
        // rules: 0, null and empty strings, lists or maps are false, and a non-empty string is
        // true whatever it says, even "false".
        if (typed) return *typed;
        if (!in_.meta) return false;
        const auto it = in_.meta->info.find(std::string(key));
        if (it == in_.meta->info.end()) return false;
        if (it->is_boolean()) return it->get<bool>();
        if (it->is_number()) return it->get<double>() != 0.0;
        if (it->is_string()) return !it->get<std::string>().empty();
        return !it->is_null() && !it->empty();
    }

    bool has_info(std::string_view key) const { return in_.meta && in_.meta->info.contains(key); }

    std::string info(std::string_view key) const {
        if (!in_.meta) return std::string(MISSING);
        const auto it = in_.meta->info.find(std::string(key));
        if (it == in_.meta->info.end()) return std::string(MISSING);
        return meta_value_text(*it);
    }

    static std::string join(const std::vector<std::string>& parts) {
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) out += ", ";
            out += parts[i];
        }
        return out;
    }

    std::string build() const {
        const Table& df = *in_.df;
        // Stands in when no metadata is given, so the typed fields below can be read without null
        // checks. The info lookups test in_.meta themselves.
        static const ImportMeta no_meta;
        const ImportMeta& meta = in_.meta ? *in_.meta : no_meta;
        Lines lines;

        // The name is empty without a file and also for a path that ends in a separator; both show
        // "-".
        const std::string file = in_.current_file ? std::filesystem::path(*in_.current_file).filename().string() : "";
        lines.add(tr("info_file"), file.empty() ? MISSING : file);
        lines.add(tr("info_path"), in_.current_file && !in_.current_file->empty() ? *in_.current_file : MISSING);

        std::string format;
        if (!meta.format.empty() || has_info("format")) {
            format = meta_text(meta.format, "format");
        } else {
            // No format reported: the file's extension names it.
            std::string ext = in_.current_file ? std::filesystem::path(*in_.current_file).extension().string() : "";
            // extension() includes the dot, so it is cut before upper-casing: "flight.csv" gives
            // ".csv" and shows "CSV". A name without an extension shows "-".
            if (!ext.empty()) ext.erase(0, 1);
            format = ext.empty() ? std::string(MISSING) : to_upper(ext);
        }
        lines.add(tr("info_format"), format);
        lines.add(tr("info_rows"), format_thousands(static_cast<std::int64_t>(df.num_rows())));
        lines.add(tr("info_columns"), format_thousands(static_cast<std::int64_t>(df.num_columns())));
        lines.add(tr("info_separator"), meta_text(meta.separator, "separator"));
        const std::string encoding = meta_text(meta.encoding, "encoding");
        // history_import_meta stores a token as the encoding of a dataset reopened from history.
        // It is swapped here for a text in the current language, so the token itself does not
        // reach the user.
        lines.add(tr("info_encoding"), encoding == SQLITE_LOADED_TOKEN ? tr("loaded_from_sqlite_value") : encoding);
        lines.add(tr("info_sheet"), meta_text(meta.sheet_name, "sheet_name"));
        std::string header_row;
        // A reported row comes first. Without one, the current header row is shown if the file
        // offers the review, since only then does the setting apply; otherwise "-".
        if (meta.header_row || has_info("header_row"))
            header_row = meta_opt(meta.header_row, "header_row");
        else
            header_row = in_.offers_review ? fmt::format("{}", in_.current_header_row) : std::string(MISSING);
        lines.add(tr("info_header_row"), header_row);
        lines.add(tr("info_log_title"), meta_opt(meta.log_title, "log_title"));
        lines.add(tr("info_log_devices"), meta_list(meta.log_devices, "log_devices"));
        lines.add(tr("info_log_defs"), meta_opt(meta.log_definition_count, "log_definition_count"));
        lines.add(tr("info_log_events"), meta_opt(meta.log_event_count, "log_event_count"));

        // These lines are added only for typed formats that start with "POWERBOX" in any case, so
        // the number of lines in the text varies with the format.
        if (to_upper(meta.format).starts_with("POWERBOX")) {
            lines.add(tr("info_powerbox_grouped"),
                      tr(meta_flag(meta.powerbox_grouped_import, "powerbox_grouped_import") ? "yes" : "no"));
            lines.add(tr("info_powerbox_sources"), meta_opt(meta.powerbox_source_count, "powerbox_source_count"));
            lines.add(tr("info_powerbox_sensor_table"),
                      tr(meta_flag(meta.powerbox_sensor_table_found, "powerbox_sensor_table_found")
                             ? "powerbox_sensor_table_found"
                             : "powerbox_sensor_table_missing"));
            lines.add(tr("info_powerbox_sensor_table_source"),
                      meta_opt(meta.powerbox_sensor_table_source, "powerbox_sensor_table_source"));
        }

        const TimelineCandidates* candidates = in_.candidates;
        std::string suggestion;
        // The X list's current text takes precedence; the first candidate is used only when
        // nothing is chosen.
        if (in_.x_choice && !in_.x_choice->empty())
            suggestion = *in_.x_choice;
        else if (candidates && !candidates->empty())
            suggestion = candidates->items.front().label;
        // Null when the chosen text matches no candidate. The suggestion line still shows that
        // text then, and the source line shows "-".
        const TimelineCandidate* suggested = candidates && !suggestion.empty() ? candidates->find(suggestion) : nullptr;
        lines.add(tr("info_timeline_suggestion"), suggestion.empty() ? MISSING : suggestion);
        lines.add(tr("info_timeline_source"), suggested && !suggested->source.empty() ? suggested->source : MISSING);

        std::vector<std::string> numeric;
        // Boolean columns count as numeric here, because is_numeric_column accepts them.
        for (std::size_t c = 0; c < df.num_columns(); ++c)
            if (is_numeric_column(df.column(c))) numeric.push_back(df.name(c));
        lines.add(tr("info_numeric_columns"), format_thousands(static_cast<std::int64_t>(numeric.size())));
        lines.add(tr("info_selected_y_count"), format_thousands(static_cast<std::int64_t>(in_.selected_y.size())));
        lines.add(tr("info_active_range"), in_.active_range);
        lines.add(tr("info_rows_active"), format_thousands(static_cast<std::int64_t>(in_.active_rows)));
        lines.add(tr("info_visible_curves"), format_thousands(static_cast<std::int64_t>(in_.visible_curves)));
        lines.add(tr("info_loaded_from_history"), tr(in_.imported_from_history ? "yes" : "no"));
        lines.add(tr("info_available_sheets"), meta_list(meta.workbook_sheets, "workbook_sheets"));

        lines.raw("");
        lines.raw(tr("info_selected_y") + ":");
        // At most 20 names are listed and the rest are dropped without a mark; the count line
        // above still gives the full number.
        lines.raw(in_.selected_y.empty() ? tr("info_selected_y_none") : join_names(in_.selected_y, 20));
        lines.raw("");
        lines.raw(tr("info_first_y") + ":");
        lines.raw(numeric.empty() ? tr("info_first_y_none") : join_names(numeric, 12));
        lines.raw("");
        lines.raw(tr("info_timeline_options") + ":");
        if (!candidates || candidates->empty()) {
            lines.raw(tr("info_timeline_none"));
        } else {
            for (const auto& item : candidates->items) lines.raw(item.label);
        }
        std::string text = std::move(lines.text);
        // Each line ends in a newline, so the last one is removed to avoid an empty line at the
        // end.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    const DataOverviewInput& in_;
    std::string lang_;
};

}  // namespace

std::string meta_value_text(const Json& value) {
    // Null and the empty string both show "-". A top-level string is returned without quotes;
    // everything else takes the repr form.
    if (value.is_null()) return std::string(MISSING);
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return text.empty() ? std::string(MISSING) : text;
    }
    return py_repr_value(value);
}

std::string build_data_overview(const DataOverviewInput& input, std::string_view lang) {
    // build() dereferences the table without a check, so this test has to come first.
    if (!input.df) return {};
    return Overview(input, lang).build();
}

}  // namespace zorvik
