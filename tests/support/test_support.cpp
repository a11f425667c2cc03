/*
 * Gives tests their temporary folders, the parsed reference results, whole-file reads and writes,
 * and the paths that the build passes in as ZORVIK_ macros. Missing reference data or an
 * unopenable file throws, while an absent sample folder only yields an empty path, so that a test
 * can skip.
 */
#include "support/test_support.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/error.hpp"

namespace zorvik::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("zorvik_test_" + std::to_string(gen()));
        // Returns false for a folder that already exists, so only a newly made one is accepted;
        // the destructor deletes everything in it.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

const nlohmann::json& python_reference() {
    // Parsed once, on first use; if the lambda throws, the static stays unset and the next call
    // tries again.
    static const nlohmann::json ref = [] {
        const fs::path file = fs::path(ZORVIK_TEST_DATA_DIR) / "python_reference.json";
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("reference results missing from the repository: " + file.string());
        return nlohmann::json::parse(in);
    }();
    return ref;
}

fs::path samples_dir() { return fs::path(ZORVIK_SAMPLES_DIR); }

bool have_samples() {
    std::error_code ec;
    return fs::is_directory(samples_dir(), ec);
}

fs::path sample(const std::string& relative) { return have_samples() ? samples_dir() / relative : fs::path(); }

std::string samples_absent() { return "real samples absent, looked for the folder " + samples_dir().string(); }

fs::path source_root() { return fs::path(ZORVIK_SOURCE_ROOT); }
fs::path binary_dir() { return fs::path(ZORVIK_BINARY_DIR); }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << bytes;
}

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ZorvikError& e) {
        // Other exception types pass through to the test.
        return e.what();
    }
    return "<no failure>";
}

}  // namespace zorvik::testing
