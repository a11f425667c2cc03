#pragma once
// Files the program writes for the user: written beside the target and renamed on success, so a
// failed write never damages the file that was there.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zorvik {

// Throws std::filesystem::filesystem_error on failure; the temporary file is removed then and
// the old target is left as it was.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Files larger than this are not read at all: every road holds a file in memory a few times over.
inline constexpr std::uint64_t MAX_READ_FILE_BYTES = std::uint64_t{2} << 30;

// A file refused before reading: a folder, device or pipe, or one past MAX_READ_FILE_BYTES. The
// message is translated and names the file.
class FileReadError : public ZorvikError {
public:
    using ZorvikError::ZorvikError;
};

// A descriptor of the regular file at `path`, opened for reading without waiting (a pipe would
// block the open itself). Throws FileReadError for anything but a regular file and for a file
// larger than `max_bytes`, std::filesystem::filesystem_error when it cannot be opened. `size`
// receives the file's size.
int open_regular_file(const std::filesystem::path& path, std::uint64_t* size = nullptr,
                      std::uint64_t max_bytes = MAX_READ_FILE_BYTES);

// The translated refusal of a file larger than MAX_READ_FILE_BYTES.
std::string file_too_large_message(const std::filesystem::path& path, std::uint64_t size);

// The whole regular file; throws FileReadError (see open_regular_file) or
// std::filesystem::filesystem_error when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// The bytes of a whole file, held as read_file_buffer() filled them.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::string bytes) : text_(std::move(bytes)) {}
    // Takes over `size` bytes mapped at `pages` (anonymous memory of its own).
    FileBytes(char* pages, std::size_t size) : pages_(pages), size_(size) {}
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
    std::string_view view() const { return pages_ ? std::string_view(pages_, size_) : std::string_view(text_); }
    // Whether release() gives memory back (a large file's own pages).
    bool releasable() const { return pages_ != nullptr; }
    // Hands back the whole pages within [begin, end) of view(): nothing may read them afterwards
    // (they read as zeros). A no-op for a small file.
    void release(const char* begin, const char* end);

private:
    char* pages_ = nullptr;
    std::size_t size_ = 0;
    std::string text_;
};

// read_file_bytes() for large files: the buffer is not cleared first, and a large file is read
// on several threads, so neither the copies nor the first touches of the fresh pages queue on
// one thread. Fails as read_file_bytes does.
FileBytes read_file_buffer(const std::filesystem::path& path);

// At most `max_bytes` from the start of a regular file, of any size; `complete` tells whether
// that is the whole file. Fails as read_file_bytes does.
std::string read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes, bool* complete = nullptr);

}  // namespace zorvik
