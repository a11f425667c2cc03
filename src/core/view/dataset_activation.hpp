#pragma once
// The parts of opening and activating a dataset that need no widgets: the ZIP log count, the
// header row taken from the metadata, the review's refusal text and the status composition.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/data_model.hpp"

namespace zorvik {

// Log members (names ending ".log" or ".txt", any case, folders left out) of a ".zip" file; 0 for
// any other file and for an archive that cannot be read.
int count_zip_log_members(const std::string& file_path);

// The metadata's header row, at least 1 (1 when it reports none).
std::int64_t header_row_from_meta(const ImportMeta& meta);

// The format names a PowerBox dataset ("POWERBOX..." in any case).
bool is_powerbox_format(std::string_view format);

// The key of the text that says why the current file offers no import review: by the format's
// system word, else for a ZIP archive by the edition's main system, else the general text.
std::string_view header_row_unsupported_key(std::string_view format, std::string_view current_file,
                                            std::string_view main_system);

// The metadata a stored import is reactivated with in place of its importer's: the stored format
// (else the path's last extension in upper case, else `format_history`), the history token as
// encoding, "-" for separator and sheet, header row 1, no raw table and no import options.
ImportMeta history_import_meta(std::string_view source_format, std::string_view file_path,
                               std::string_view dataset_table, std::string_view imported_at, std::string_view lang);

// What the status line reports after an activation.
struct LoadedStatus {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::optional<std::int64_t> header_row;  // set when the file offers the review
    std::string format;
    std::int64_t powerbox_source_count = 0;
    bool stored = false;                      // the caller asked for storing
    std::string history_table;                // the stored table's name
    std::optional<std::string> store_error;   // storing failed with this text
};

std::string loaded_status_text(const LoadedStatus& status, std::string_view lang);

// "Loading file... | Header row: 1", or the ZIP group text when the archive holds several logs.
std::string loading_status_text(int zip_log_members, std::int64_t header_row, std::string_view lang);

}  // namespace zorvik
