// Storing a large import in the history database and reading it back.
//   budget: save <= 2.5 s, load <= 1.5 s for 1,000,000 rows x 12 float columns

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include "bench_support.hpp"
#include "core/repository.hpp"

namespace {

using namespace zorvik;

constexpr std::size_t ROWS = 1'000'000;
constexpr std::size_t COLUMNS = 12;

// The static is filled on the first call and shared afterwards. Both benchmarks call this before
// their loops, so generating 12,000,000 values is never timed.
const Table& big_table() {
    static const Table table = [] {
        Table t;
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            std::vector<double> v(ROWS);
            for (std::size_t r = 0; r < ROWS; ++r) v[r] = std::sin(static_cast<double>(r * (c + 1))) * 1000.0 + c;
            // Each column gets its own frequency and offset: row 0 holds c itself, and row 1 of
            // column 2 holds sin(3) * 1000 + 2, about 143.12.
            t.append(fmt::format("Sensor {} | Value (m)", c), Column::floats(std::move(v)));
        }
        return t;
    }();
    return table;
}

void BM_SaveDataframe(benchmark::State& state) {
    const Table& table = big_table();
    bench::ScratchDir dir("bench");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new file name per iteration keeps every save from adding to the previous one's
        // database. Opening it is untimed, but repo is destroyed while the clock runs.
        const auto db = dir.path / fmt::format("save_{}.db", run++);
        DataRepository repo(db);
        state.ResumeTiming();
        benchmark::DoNotOptimize(repo.save_dataframe("bench.csv", table, "BENCH"));
    }
    // Items are rows, not cells, so the reported rate is rows per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}

void BM_LoadImportDataframe(benchmark::State& state) {
    const Table& table = big_table();
    bench::ScratchDir dir("bench");
    DataRepository repo(dir.path / "load.db");
    // The load needs the table name that the save returns, so one untimed save comes first.
    const std::string name = repo.save_dataframe("bench.csv", table, "BENCH").table_name;
    for (auto _ : state) {
        auto loaded = repo.load_import_dataframe(name);
        if (loaded.table.num_rows() != ROWS) state.SkipWithError("row count differs");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ROWS));
}

}  // namespace

// Real time counts waiting on the disk, which CPU time would leave out.
BENCHMARK(BM_SaveDataframe)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImportDataframe)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
