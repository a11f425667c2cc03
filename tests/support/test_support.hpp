#pragma once
// Shared helpers of the test programs: temporary folders, the reference results, real sample logs.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// What Python, numpy and pandas give for the shared number and text rules.
const nlohmann::json& python_reference();

// Folder of the real logs that are not ours; may be absent.
std::filesystem::path samples_dir();
// A sample file path, or empty when the samples are not there (tests then skip).
std::filesystem::path sample(const std::string& relative);

std::filesystem::path source_root();
std::filesystem::path binary_dir();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace zorvik::testing
