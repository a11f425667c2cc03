/*
 * Supplies the widget-free steps around opening a dataset. Before loading, count_zip_log_members
 * feeds loading_status_text; after it, header_row_from_meta and loaded_status_text turn the result
 * into a header row and a status line. history_import_meta builds substitute metadata for a
 * dataset reopened from history, and header_row_unsupported_key picks the reason why a file offers
 * no review. The functions share no state.
 */
#include "core/view/dataset_activation.hpp"

#include <algorithm>
#include <filesystem>

#include "core/constants.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/zip_reader.hpp"

namespace zorvik {

int count_zip_log_members(const std::string& file_path) {
    if (to_lower(std::filesystem::path(file_path).extension().string()) != ".zip") return 0;
    try {
        const ZipArchive archive = ZipArchive::open_file(file_path);
        int count = 0;
        for (const std::string& name : archive.names()) {
            // A folder entry may itself be named like a log, such as "old.log/", and must not be
            // counted.
            if (ZipArchive::is_folder_name(name)) continue;
            const std::string lower = to_lower(name);
            if (lower.ends_with(".log") || lower.ends_with(".txt")) ++count;
        }
        return count;
    } catch (...) {
        // A broken archive must not stop the opening here: it counts as 0, which makes
        // loading_status_text use its single-file form.
        return 0;
    }
}

ImportMeta history_import_meta(std::string_view source_format, std::string_view file_path,
                               std::string_view dataset_table, std::string_view imported_at, std::string_view lang) {
    ImportMeta meta;
    if (!source_format.empty()) {
        meta.format = std::string(source_format);
    } else {
        std::string extension = std::filesystem::path(std::string(file_path)).extension().string();
        // Excludes an empty extension and a lone dot, either of which would leave the format
        // blank.
        if (extension.size() > 1)
            meta.format = to_upper(extension.substr(1));
        else
            meta.format = tr_text("format_history", lang);
    }
    // A language-neutral token, not a real encoding; the data overview replaces it with a
    // translated text.
    meta.encoding = std::string(SQLITE_LOADED_TOKEN);
    meta.separator = "-";
    meta.sheet_name = "-";
    meta.header_row = 1;
    meta.info["dataset_table"] = std::string(dataset_table);
    meta.info["imported_at"] = imported_at.empty() ? std::string("-") : std::string(imported_at);
    return meta;
}

// A missing, zero or negative row becomes 1, so callers can count on a one-based row.
std::int64_t header_row_from_meta(const ImportMeta& meta) { return std::max<std::int64_t>(1, meta.header_row.value_or(1)); }

bool is_powerbox_format(std::string_view format) { return to_upper(format).starts_with("POWERBOX"); }

std::string_view header_row_unsupported_key(std::string_view format, std::string_view current_file,
                                            std::string_view main_system) {
    // The tests run in order and the first match wins, so a format that names two systems takes
    // the earlier one. The file name is consulted only when the format names none of them.
    const std::string upper = to_upper(format);
    auto has = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
    if (has("ETHOS")) return tr_key("header_row_unsupported_ethos");
    if (has("EDGETX")) return tr_key("header_row_unsupported_edgetx");
    if (has("POWERBOX")) return tr_key("header_row_unsupported_powerbox");
    if (has("JETI")) return tr_key("header_row_unsupported_jeti");
    if (has("GRAUPNER") || has("HOTT")) return tr_key("header_row_unsupported_graupner");
    if (to_lower(current_file).ends_with(".zip")) {
        const std::string system = to_lower(main_system);
        if (system == "ethos") return tr_key("header_row_unsupported_ethos");
        if (system == "edgetx") return tr_key("header_row_unsupported_edgetx");
        if (system == "hott") return tr_key("header_row_unsupported_hott");
        if (system == "jeti") return tr_key("header_row_unsupported_jeti");
        // An archive under any other main system gets this text, not the general one.
        return tr_key("header_row_unsupported_powerbox");
    }
    return tr_key("header_row_unsupported");
}

std::string loaded_status_text(const LoadedStatus& status, std::string_view lang) {
    // The parts are appended in display order. Only the header row gets its " | " here; the other
    // texts are appended directly and have to bring their own separator.
    std::string text = tr_text("status_loaded", lang,
                               {{"rows", format_thousands(status.rows)}, {"cols", format_thousands(status.columns)}});
    if (status.header_row) text += " | " + tr_text("status_header_row", lang, {{"row", *status.header_row}});
    if (is_powerbox_format(status.format) && status.powerbox_source_count > 1)
        text += tr_text("status_powerbox_group_suffix", lang, {{"count", status.powerbox_source_count}});
    // The three endings exclude each other. A store error is reported only if storing was asked
    // for, and it replaces the table name.
    if (!status.stored)
        text += tr_text("status_loaded_from_history_suffix", lang);
    else if (status.store_error)
        text += tr_text("status_history_save_failed_suffix", lang, {{"error", *status.store_error}});
    else
        text += tr_text("status_loaded_sqlite_table", lang, {{"table", status.history_table}});
    return text;
}

std::string loading_status_text(int zip_log_members, std::int64_t header_row, std::string_view lang) {
    // One log or none counts as a single file. Only a group of two or more gets the text with the
    // count, which leaves out the header row.
    if (zip_log_members > 1) return tr_text("status_loading_zip_group", lang, {{"count", zip_log_members}});
    return tr_text("status_loading", lang) + " | " + tr_text("status_header_row", lang, {{"row", header_row}});
}

}  // namespace zorvik
