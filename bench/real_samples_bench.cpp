// Loading every real sample log in one process through the import door, the failing ones included.
//   budget: <= 2 s for the whole folder.
//   build/bench/real_samples_bench --benchmark_counters_tabular=true
// The folder is ../shared/samples next to the source tree, or ZORVIK_SAMPLES_DIR when set.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/error.hpp"
#include "importers/import_manager.hpp"

namespace {

namespace fs = std::filesystem;

fs::path samples_dir() {
    if (const char* dir = std::getenv("ZORVIK_SAMPLES_DIR")) return fs::path(dir);
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "samples";
}

std::vector<std::string> sample_files() {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(samples_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path().filename() != "README.md") files.push_back(it->path().string());
    }
    return files;
}

void BM_LoadAllSamples(benchmark::State& state) {
    const std::vector<std::string> files = sample_files();
    if (files.empty()) {
        state.SkipWithError("sample folder absent");
        return;
    }
    const zorvik::DataFileLoader loader;
    std::size_t loaded = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        loaded = 0;
        rows = 0;
        for (const auto& file : files) {
            try {
                rows += loader.load_file_result(file).dataframe.num_rows();
                ++loaded;
            } catch (const zorvik::ZorvikError&) {
                // Formats without their importer yet; the refusal is part of the cost.
            }
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["loaded"] = static_cast<double>(loaded);
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_LoadAllSamples)->Unit(benchmark::kMillisecond)->Iterations(3);
