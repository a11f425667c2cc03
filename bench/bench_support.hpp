// Small pieces the load benchmarks share: a scratch folder of their own and the process's peak
// memory.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

namespace zorvik::bench {

// A folder in the temporary directory named after the benchmark and the process, removed with all
// it holds when the benchmark ends.
struct ScratchDir {
    std::filesystem::path path;
    explicit ScratchDir(std::string_view name)
        : path(std::filesystem::temp_directory_path() / fmt::format("zorvik_{}_{}", name, ::getpid())) {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// The peak resident memory of this process so far, in MB.
inline double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace zorvik::bench
