// Loading a large HoTT text log through the import door: header and setup, frame cutting into
// byte and word columns, type normalisation.
//   budget: <= 1 s for a 100 MB log (a transmitter header whose frames fill the rest), and a
//   peak_rss_MB (the process's peak) within peak_bound_MB = 4 x file + 200 MB. Byte columns take
//   a byte a cell and word columns two, so the table is about twice the frame bytes, and the
//   file's bytes are gone before the words are made: the peak is about twice the file.
//   build/bench/hott_text_bench --benchmark_counters_tabular=true
// The log is written by the benchmark into the temporary folder, not kept in the sources.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.hpp"
#include "importers/import_manager.hpp"

namespace {

using namespace zorvik;

constexpr std::size_t FILE_BYTES = 100'000'000;
constexpr std::size_t DATA_AT = 0x4000;

// A header as transmitters write it (a few seconds logged, so the frames come out long), a
// setup section with named channels, then pseudo-random frame bytes up to the file size.
std::filesystem::path make_file(const std::filesystem::path& dir) {
    std::string header;
    const auto line = [&](const std::string& s) { header += s + "\r\n"; };
    line("FILE TAG IDVER  : 20400001");
    line(fmt::format("LOG DATA OFFSET : {:08X}", DATA_AT));
    line("LOG START TIME  : 07:32:14");
    line("LOG STOP TIME   : 07:32:19");
    line("LOG TYPE        : RAW DATA");
    line("DETECTED SENSOR : RECEIVER,VARIO,ELECTRIC,");
    line("<<<<   MODEL SETUP   >>>>");
    line("PRODUCT NAME    : MZ-32 HoTT Radio");
    for (int i = 0; i < 120; ++i)
        line(fmt::format("D:  2,  1,{:3},  0>    {:2},     3,     0,     0,Kanal {},", i, i % 90, i));
    line("<<<<  LOG INFORMATION >>>>");
    header.resize(DATA_AT, '\0');

    const auto path = dir / "transmitter.log";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::string chunk(1 << 20, '\0');
    std::uint32_t x = 12345;
    for (std::size_t written = header.size(); written < FILE_BYTES; written += chunk.size()) {
        chunk.resize(std::min<std::size_t>(chunk.size(), FILE_BYTES - written));
        for (char& c : chunk) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fclose(f);
    return path;
}

void BM_LoadHottText(benchmark::State& state) {
    bench::ScratchDir dir("hott_text_bench");
    const auto path = make_file(dir.path);
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const double rss_before = bench::peak_rss_mb();
    const DataFileLoader loader;
    std::size_t rows = 0;
    std::size_t columns = 0;
    for (auto _ : state) {
        auto [table, meta] = loader.load_file(path.string());
        rows = table.num_rows();
        columns = table.num_columns();
        benchmark::DoNotOptimize(table);
        if (meta.info["log_parse_mode"] != "raw_packets_with_hints") state.SkipWithError("no frames cut");
    }
    state.counters["file_MB"] = file_mb;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["columns"] = static_cast<double>(columns);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    state.counters["peak_bound_MB"] = 4.0 * file_mb + 200.0;
    state.counters["rss_before_MB"] = rss_before;
}

BENCHMARK(BM_LoadHottText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
