#pragma once
// Files the program writes for the user: written beside the target and renamed on success, so a
// failed write never damages the file that was there.

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvik {

// Throws std::filesystem::filesystem_error on failure; the temporary file is removed then and
// the old target is left as it was.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The whole file; throws std::filesystem::filesystem_error when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace zorvik
