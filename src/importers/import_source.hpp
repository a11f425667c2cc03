#pragma once
// One opened file as the importers see it during one load: the start of the file and, for an
// archive, the index of its members are read once and shared by every recognition test and by
// the importer that takes the file.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/zip_reader.hpp"

namespace zorvik {

// Whether a file name reads as a telemetry log name: suffix ".log", ".txt" or ".zip", or a
// name ending ".log.txt" (any case).
bool has_log_file_name(std::string_view file_path);
// Whether an archive member's name reads as a log: ending ".log", ".txt" or ".log.txt" (any case).
bool is_log_member_name(std::string_view name);

// Text of a prefix for the recognisers: a cut prefix ends at its last line break (or loses a
// broken UTF-8 sequence at its end), so that decoding sees no partial character.
std::string_view recognition_text(std::string_view prefix, bool whole);

class ImportSource {
public:
    // Recognisers look at no more of a file or member than this.
    static constexpr std::size_t PREFIX_BYTES = ArchiveIndex::PREFIX_BYTES;

    explicit ImportSource(std::string file_path);

    const std::string& path() const { return path_; }
    // The file name, as cut from the path.
    const std::string& file_name() const { return file_name_; }

    // At most PREFIX_BYTES from the start of the file, read once. Throws what the read threw
    // (a missing file, a folder or pipe, ...), every time it is asked.
    std::string_view head();
    bool head_is_whole();
    // The whole file (a small file is not read again).
    std::string read_all();

    // Whether the file name ends ".zip" (any case).
    bool has_zip_name() const;
    // The archive's index, opened once; throws ZipError (the same every time) when the file is
    // no readable archive.
    ArchiveIndex& archive();
    // When opening the archive went past one of its limits: throws that, as the translated read
    // error, since no recogniser could look at the archive.
    void throw_archive_limit() const;

private:
    struct Head {
        bool done = false;
        bool whole = false;
        std::string bytes;
        std::exception_ptr error;
    };
    Head& load_head();

    std::string path_;
    std::string file_name_;
    Head head_;
    bool archive_tried_ = false;
    std::unique_ptr<ArchiveIndex> archive_;
    std::exception_ptr archive_error_;
};

}  // namespace zorvik
