// Loading large delimited texts through the import door, with type normalisation and the
// standard time columns.
//   budgets: 1,000,000 rows x 12 numeric columns (about 110 MB): <= 0.2 s on 8 cores with ","
//   and decimal points (Point); ";", decimal commas and Windows-1252 (Comma) <= 0.3 x the time
//   of pandas' read_csv on the same file; an EdgeTX-like log of 1,000,000 rows x 58 columns
//   (EdgeTx) <= 0.4 x pandas with peak memory <= 2.5 x the file size; 100,000 columns x 5 rows
//   (Wide) <= 1.5 s. Any import: peak memory within 4 x the file size + 200 MB, the hardest case
//   being a file of short text cells (ShortTexts: 1,000,000 rows x 12 two-letter cells).
// Run one variant per process to read its peak memory:
//   build/bench/csv_load_bench --benchmark_filter=Point
// Against pandas (whole processes, same files):
//   ZORVIK_BENCH_FILES=/tmp/f build/bench/csv_load_bench; time build/tools/zorvik_inspect /tmp/f/point.csv
//   time python3 -c 'import pandas; pandas.read_csv("/tmp/f/point.csv")' (comma.csv: sep=";",
//   decimal=",", encoding="cp1252")

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.hpp"
#include "core/program_start.hpp"
#include "importers/import_manager.hpp"

namespace {

// The allocator as the programs set it at their start.
[[maybe_unused]] const bool allocator_set = (zorvik::set_allocator_for_large_imports(), true);

using namespace zorvik;

constexpr std::size_t ROWS = 1'000'000;
constexpr std::size_t COLUMNS = 12;

// ZORVIK_BENCH_FILES=<folder> keeps the files made there, to time other readers on them.
struct ScratchDir {
    const char* keep = std::getenv("ZORVIK_BENCH_FILES");
    std::filesystem::path path =
        keep ? std::filesystem::path(keep)
             : std::filesystem::temp_directory_path() / fmt::format("zorvik_csv_bench_{}", ::getpid());
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() {
        if (!keep) std::filesystem::remove_all(path);
    }
};

// `head`, then row r as add_row(r, chunk) appends it for every row, written a MiB at a time so
// that making the file does not raise the peak memory being measured; `before_write` may change
// a chunk before it goes.
template <class AddRow>
std::filesystem::path write_rows(const std::filesystem::path& path, std::string head, std::size_t rows, AddRow add_row,
                                 void (*before_write)(std::string&) = nullptr) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string chunk = std::move(head);
    const auto flush = [&] {
        if (before_write) before_write(chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        chunk.clear();
    };
    for (std::size_t r = 0; r < rows; ++r) {
        add_row(r, chunk);
        if (chunk.size() > (1u << 20)) flush();
    }
    flush();
    std::fclose(f);
    return path;
}

std::filesystem::path make_file(const std::filesystem::path& dir, bool comma) {
    const char sep = comma ? ';' : ',';
    // The Windows-1252 "°" makes the file no UTF-8.
    std::string header = comma ? "Time (s);Winkel (\xb0)" : "Time (s)";
    const std::size_t first_sensor = comma ? 2 : 1;
    for (std::size_t c = first_sensor; c < COLUMNS; ++c) header += fmt::format("{}Sensor {} (m)", sep, c);
    header += "\n";
    const auto add_row = [sep](std::size_t r, std::string& chunk) {
        chunk += fmt::format("{:.3f}", static_cast<double>(r) * 0.02);
        for (std::size_t c = 1; c < COLUMNS; ++c)
            chunk += fmt::format("{}{:.3f}", sep, std::sin(static_cast<double>(r * c) * 0.001) * 1000.0 + 1000.0 * c);
        chunk += "\n";
    };
    const auto to_commas = [](std::string& chunk) {
        for (char& ch : chunk)
            if (ch == '.') ch = ',';
    };
    return write_rows(dir / (comma ? "comma.csv" : "point.csv"), std::move(header), ROWS, add_row,
                      comma ? +to_commas : nullptr);
}

// An EdgeTX log as a radio writes it: date, time, five telemetry fields (one a GPS cell) and
// the 51 controls, every row of the header's length.
std::filesystem::path make_edgetx_file(const std::filesystem::path& dir) {
    std::string header =
        "Date,Time,1RSS(dB),RQly(%),RxBt(V),GPS,Alt(m),Rud,Ele,Thr,Ail,P1,P2,P3,SL1,SL2,SA,SB,SC,SD,SE,SF,SG,SH,LSW";
    for (int ch = 1; ch <= 32; ++ch) header += fmt::format(",CH{}(us)", ch);
    header += ",TxBat(V)\n";
    return write_rows(dir / "edgetx.csv", std::move(header), ROWS, [](std::size_t r, std::string& chunk) {
        const auto ms = static_cast<long>(r) * 100;
        chunk += fmt::format("2025-06-01,{:02d}:{:02d}:{:02d}.{:03d},-{},{},{:.1f},{:.6f} {:.6f},{}", 10 + ms / 3600000,
                             ms / 60000 % 60, ms / 1000 % 60, ms % 1000, 40 + r % 50, 100 - r % 7, 7.4 + (r % 5) * 0.1,
                             47.123456 + static_cast<double>(r) * 1e-6, 8.654321 + static_cast<double>(r) * 1e-6,
                             100 + r % 300);
        for (int k = 0; k < 7; ++k) chunk += fmt::format(",{}", static_cast<long>(r % 2049) - 1024);
        for (int k = 0; k < 2; ++k) chunk += fmt::format(",{}", static_cast<long>(r % 2049) - 1024);
        for (int k = 0; k < 8; ++k) chunk += fmt::format(",{}", static_cast<long>(r % 3) - 1);
        chunk += fmt::format(",0x{:016X}", r % 7);
        for (int ch = 1; ch <= 32; ++ch)
            chunk += fmt::format(",{}", 1000 + (r + static_cast<std::size_t>(ch) * 37) % 1001);
        chunk += ",7.9\n";
    });
}

std::filesystem::path make_wide_file(const std::filesystem::path& dir) {
    const auto path = dir / "wide.csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    constexpr std::size_t WIDE = 100'000;
    std::string text;
    for (std::size_t c = 0; c < WIDE; ++c) text += fmt::format("{}Sensor {}", c ? "," : "", c);
    text += "\n";
    for (std::size_t r = 0; r < 5; ++r) {
        for (std::size_t c = 0; c < WIDE; ++c) text += fmt::format("{}{}.{}", c ? "," : "", r + c % 97, c % 10);
        text += "\n";
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

std::filesystem::path make_short_text_file(const std::filesystem::path& dir) {
    std::string header;
    for (std::size_t c = 0; c < COLUMNS; ++c) header += fmt::format("{}Mode {}", c ? "," : "", c);
    header += "\n";
    return write_rows(dir / "short_texts.csv", std::move(header), ROWS, [](std::size_t r, std::string& chunk) {
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            if (c) chunk += ',';
            chunk += static_cast<char>('A' + (r + c) % 26);
            chunk += static_cast<char>('a' + (r / 26 + c) % 26);
        }
        chunk += "\n";
    });
}

// What the finished table's buffers hold (a buffer shared by several columns counted once).
double table_mb(const Table& table) {
    std::set<const void*> seen;
    double bytes = 0;
    for (std::size_t c = 0; c < table.num_columns(); ++c) {
        const Column& column = table.column(c);
        const void* key = column.is_float()  ? static_cast<const void*>(column.f64().data())
                          : column.is_text() ? static_cast<const void*>(column.text_cells()[0].data())
                                             : column.int_cells().data();
        if (column.empty() || !seen.insert(key).second) continue;
        bytes += static_cast<double>(column.validity().size());
        if (column.is_text()) {
            for (const std::string_view cell : column.text_cells()) bytes += static_cast<double>(cell.size());
            bytes += 8.0 * static_cast<double>(column.size() + 1);
        } else if (column.is_float()) {
            bytes += 8.0 * static_cast<double>(column.size());
        } else {
            bytes += static_cast<double>(column.int_cells().bytes_per_cell() * column.size());
        }
    }
    return bytes / (1024.0 * 1024.0);
}

// `check` says whether the table came out as it should.
template <class Check>
void load_path(benchmark::State& state, const std::filesystem::path& path, Check check) {
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    const double rss_before = bench::peak_rss_mb();
    const DataFileLoader loader;
    std::size_t rows = 0;
    std::size_t columns = 0;
    double held = 0;
    // The time per iteration is the load and the freeing of its table; both are shown apart.
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    double load_ms = 0;
    double free_ms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = std::make_unique<std::pair<Table, ImportMeta>>(loader.load_file(path.string()));
        load_ms += ms_since(start);
        const auto& [table, meta] = *result;
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        rows = table.num_rows();
        columns = table.num_columns();
        held = table_mb(table);
        if (!check(table, meta)) state.SkipWithError("unexpected table");
        state.ResumeTiming();
        const auto freeing = Clock::now();
        result.reset();
        free_ms += ms_since(freeing);
    }
    state.counters["load_ms"] = load_ms / static_cast<double>(state.iterations());
    state.counters["free_ms"] = free_ms / static_cast<double>(state.iterations());
    state.counters["file_MB"] = file_mb;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["columns"] = static_cast<double>(columns);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    state.counters["rss_before_MB"] = rss_before;
    state.counters["peak_per_file"] = bench::peak_rss_mb() / file_mb;
    state.counters["peak_bound_MB"] = 4.0 * file_mb + 200.0;
    state.counters["table_MB"] = held;
}

void load(benchmark::State& state, bool comma) {
    ScratchDir dir;
    const auto path = make_file(dir.path, comma);
    load_path(state, path, [comma](const Table& table, const ImportMeta& meta) {
        return table.column("Sensor 3 (m)").is_float() && table.has_column("Time_rel") &&
               meta.encoding == (comma ? "cp1252" : "utf-8-sig");
    });
}

void BM_LoadCsvPoint(benchmark::State& state) { load(state, false); }
void BM_LoadCsvComma(benchmark::State& state) { load(state, true); }

void BM_LoadEdgeTx(benchmark::State& state) {
    ScratchDir dir;
    const auto path = make_edgetx_file(dir.path);
    load_path(state, path, [](const Table& table, const ImportMeta& meta) {
        return meta.format == "EDGETX CSV" && table.has_column("DateTime") && table.has_column("GPS_Lat") &&
               table.column("CH1(us)").is_int();
    });
}

void BM_LoadWideCsv(benchmark::State& state) {
    ScratchDir dir;
    const auto path = make_wide_file(dir.path);
    load_path(state, path, [](const Table& table, const ImportMeta&) {
        return table.num_rows() == 5 && table.column("Sensor 99999").is_float();
    });
}

void BM_LoadShortTexts(benchmark::State& state) {
    ScratchDir dir;
    const auto path = make_short_text_file(dir.path);
    load_path(state, path, [](const Table& table, const ImportMeta&) {
        return table.num_rows() == ROWS && table.column("Mode 11").is_text();
    });
}

BENCHMARK(BM_LoadCsvPoint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCsvComma)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadEdgeTx)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadWideCsv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadShortTexts)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
