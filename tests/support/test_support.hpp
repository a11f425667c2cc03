#pragma once
// Shared helpers of the test programs: temporary folders, the reference results, real sample logs.

#include <filesystem>
#include <functional>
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

// What Python, numpy and pandas give for the shared number and text rules
// (tests/data/python_reference.json). Throws, naming the path, when the file is missing.
const nlohmann::json& python_reference();

// Folder of the real logs that are not ours (the build's ZORVIK_SAMPLES_DIR); may be absent.
std::filesystem::path samples_dir();
bool have_samples();
// A sample file path, or empty when the sample folder is absent (the test then skips with
// samples_absent()). In a present folder a missing file is not hidden: the test fails opening it.
std::filesystem::path sample(const std::string& relative);
// The skip message of a real-sample test: names the folder it looked for.
std::string samples_absent();

// The translated message of the failure `action` raises, or "<no failure>".
std::string failure_of(const std::function<void()>& action);

std::filesystem::path source_root();
std::filesystem::path binary_dir();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace zorvik::testing
