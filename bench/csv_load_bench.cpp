// Loading a large delimited text through the import door, with type normalisation and the
// standard time columns.
//   budget: <= 1.5 s with "," and decimal points, <= 2 s with ";" and decimal commas, for about
//   100 MB (1,000,000 rows x 12 numeric columns); peak memory <= 5 x the file size.
// Run one variant per process to read its peak memory:
//   build/bench/csv_load_bench --benchmark_filter=Point

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "importers/import_manager.hpp"

namespace {

using namespace zorvik;

constexpr std::size_t ROWS = 1'000'000;
constexpr std::size_t COLUMNS = 12;

struct ScratchDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / fmt::format("zorvik_csv_bench_{}", ::getpid());
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

// Written in slices, so making the file does not raise the peak memory being measured.
std::filesystem::path make_file(const std::filesystem::path& dir, bool comma) {
    const char sep = comma ? ';' : ',';
    const auto path = dir / (comma ? "comma.csv" : "point.csv");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string header = "Time (s)";
    for (std::size_t c = 1; c < COLUMNS; ++c) header += fmt::format("{}Sensor {} (m)", sep, c);
    header += "\n";
    std::fwrite(header.data(), 1, header.size(), f);
    std::string chunk;
    for (std::size_t r = 0; r < ROWS; ++r) {
        chunk += fmt::format("{:.3f}", static_cast<double>(r) * 0.02);
        for (std::size_t c = 1; c < COLUMNS; ++c)
            chunk += fmt::format("{}{:.3f}", sep, std::sin(static_cast<double>(r * c) * 0.001) * 1000.0 + 1000.0 * c);
        chunk += "\n";
        if (chunk.size() > (1u << 20)) {
            if (comma)
                for (char& ch : chunk)
                    if (ch == '.') ch = ',';
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    if (comma)
        for (char& ch : chunk)
            if (ch == '.') ch = ',';
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    return path;
}

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void load(benchmark::State& state, bool comma) {
    ScratchDir dir;
    const auto path = make_file(dir.path, comma);
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    const double rss_before = peak_rss_mb();
    const DataFileLoader loader;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto [table, meta] = loader.load_file(path.string());
        rows = table.num_rows();
        benchmark::DoNotOptimize(table);
        if (!table.column("Sensor 3 (m)").is_float() || !table.has_column("Time_rel")) state.SkipWithError("not numeric");
    }
    state.counters["file_MB"] = file_mb;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["rss_before_MB"] = rss_before;
    state.counters["peak_per_file"] = peak_rss_mb() / file_mb;
}

void BM_LoadCsvPoint(benchmark::State& state) { load(state, false); }
void BM_LoadCsvComma(benchmark::State& state) { load(state, true); }

BENCHMARK(BM_LoadCsvPoint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCsvComma)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
