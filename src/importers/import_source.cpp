/*
 * Reads one file on demand for the importers and remembers what it found. The first call of head()
 * reads the start of the file and the first call of archive() opens the index; later calls get the
 * stored bytes, index or exception. Failures are cached like successes, so each later test meets
 * the same one without touching the disk again.
 */
#include "importers/import_source.hpp"

#include <filesystem>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"

namespace zorvik {

bool has_log_file_name(std::string_view file_path) {
    const std::string name = to_lower(path_file_name(file_path));
    const std::string suffix = std::filesystem::path(name).extension().string();
    return suffix == ".log" || suffix == ".txt" || suffix == ".zip" || name.ends_with(".log.txt");
}

bool is_log_member_name(std::string_view name) {
    const std::string lower = to_lower(name);
    return lower.ends_with(".log") || lower.ends_with(".txt");
}

std::string_view recognition_text(std::string_view prefix, bool whole) {
    return whole ? prefix : whole_lines_of_cut(prefix);
}

ImportSource::ImportSource(std::string file_path) : path_(std::move(file_path)), file_name_(path_file_name(path_)) {}

ImportSource::Head& ImportSource::load_head() {
    if (!head_.done) {
        // Set before the read, so a failed read counts as done and is rethrown below instead of
        // being tried again.
        head_.done = true;
        try {
            head_.bytes = read_file_prefix(path_, PREFIX_BYTES, &head_.whole);
        } catch (...) {
            head_.error = std::current_exception();
        }
    }
    if (head_.error) std::rethrow_exception(head_.error);
    return head_;
}

std::string_view ImportSource::head() { return load_head().bytes; }

bool ImportSource::head_is_whole() { return load_head().whole; }

std::string ImportSource::read_all() {
    // A head that covers the whole file is the file, so no second read is needed; a cut or failed
    // head is not used.
    if (head_.done && !head_.error && head_.whole) return head_.bytes;
    return read_file_bytes(path_);
}

bool ImportSource::has_zip_name() const { return to_lower(file_name_).ends_with(".zip"); }

ArchiveIndex& ImportSource::archive() {
    if (!archive_tried_) {
        archive_tried_ = true;
        try {
            archive_ = std::make_unique<ArchiveIndex>(ArchiveIndex::open_file(path_));
        } catch (...) {
            archive_error_ = std::current_exception();
        }
    }
    if (archive_error_) std::rethrow_exception(archive_error_);
    return *archive_;
}

void ImportSource::throw_archive_limit() const {
    if (!archive_error_) return;
    try {
        // Rethrown to learn its type: a limit error leaves as ZorvikError, while others end in the
        // empty handler and the caller goes on.
        std::rethrow_exception(archive_error_);
    } catch (const ZipLimitError& e) {
        throw ZorvikError(tr_text("err_log_read", {{"error", std::string(e.what())}}));
    } catch (...) {
    }
}

}  // namespace zorvik
