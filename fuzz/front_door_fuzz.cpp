// The front door on arbitrary bytes: the first byte picks the file's suffix and the log system,
// the rest is the file. Every importer, every recognition test and the archive index see it the
// way an opened file reaches them. Every outcome is a table or a translated failure.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "importers/import_manager.hpp"

namespace {

constexpr std::array<std::string_view, 8> SUFFIXES = {".csv", ".log", ".txt", ".zip", ".log.txt", ".bin", ".xlsx", ".dat"};
constexpr std::array<std::string_view, 6> LOG_SYSTEMS = {"other", "powerbox", "hott", "jeti", "edgetx", "ethos"};

// One folder per process for the input's file, removed after each input.
std::filesystem::path work_dir() {
    return std::filesystem::temp_directory_path() / ("zorvik_front_door_fuzz_" + std::to_string(::getpid()));
}

struct InputFile {
    std::filesystem::path path;
    InputFile(std::string_view suffix, const std::uint8_t* data, std::size_t size) {
        std::filesystem::create_directories(work_dir());
        path = work_dir() / ("input" + std::string(suffix));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ~InputFile() {
        std::error_code ec;
        std::filesystem::remove_all(work_dir(), ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const std::string_view suffix = SUFFIXES[pick % SUFFIXES.size()];
    const std::string log_system(LOG_SYSTEMS[(pick / SUFFIXES.size()) % LOG_SYSTEMS.size()]);
    const InputFile input(suffix, data + 1, size - 1);
    const std::string path = input.path.string();
    static const DataFileLoader loader;
    try {
        auto [table, meta] = loader.load_file(path, 1, std::nullopt, log_system);
        if (meta.importer_key.empty()) __builtin_trap();
    } catch (const ZorvikError&) {
    }
    try {
        (void)loader.supports_header_row_selection(path);
        auto [table, meta] = loader.preview_file(path, 20);
        if (meta.importer_key.empty()) __builtin_trap();
    } catch (const ZorvikError&) {
    }
    return 0;
}
