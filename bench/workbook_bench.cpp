// Loading a large workbook: 200,000 rows x 10 columns written by libxlsxwriter (shared strings,
// full-precision and two-decimal numbers, whole numbers, a text column). Budget: one load in at
// most 2 s.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <xlsxwriter.h>

#include "importers/excel_importer.hpp"

namespace {

// Writes one telemetry workbook with libxlsxwriter, then times a full load through ExcelImporter
// and a preview through ExcelLoader. Both benchmarks take the file from workbook_path, which
// writes it on the first call and afterwards returns the stored path. They ask for it before their
// loops, so the writing is not timed.
constexpr int ROWS = 200'000;

// Turns a libxlsxwriter error code into an exception. Thrown while workbook_path sets up its
// static path, it leaves the path unset, so the next call writes the file again.
void check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(error));
}

const std::string& workbook_path() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "zorvik_workbook_bench.xlsx";
        lxw_workbook* wb = workbook_new(p.string().c_str());
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Telemetry");
        const char* header[] = {"Time", "Altitude (m)", "Speed (km/h)", "Voltage (V)", "Current (A)",
                                "RSSI",  "Latitude",     "Longitude",    "Temp (C)",    "Mode"};
        const char* modes[] = {"Normal", "Acro", "Hold", "Return"};
        for (lxw_col_t c = 0; c < 10; ++c) check(worksheet_write_string(ws, 0, c, header[c], nullptr));
        for (int i = 0; i < ROWS; ++i) {
            // Row 0 holds the header, so sample i goes to row i + 1.
            const auto r = static_cast<lxw_row_t>(i + 1);
            const double t = i * 0.1;
            // Rounding removes the binary error of i * 0.1: for i = 3 the product is
            // 0.30000000000000004 and the cell gets 0.3.
            check(worksheet_write_number(ws, r, 0, std::round(t * 10) / 10, nullptr));
            check(worksheet_write_number(ws, r, 1, 120.0 + 80.0 * std::sin(t / 30.0), nullptr));
            check(worksheet_write_number(ws, r, 2, std::round(100.0 * (60.0 + 20.0 * std::cos(t / 7.0))) / 100.0, nullptr));
            check(worksheet_write_number(ws, r, 3, std::round(100.0 * (16.8 - t * 1e-4)) / 100.0, nullptr));
            check(worksheet_write_number(ws, r, 4, std::round(10.0 * (30.0 + 10.0 * std::sin(t))) / 10.0, nullptr));
            check(worksheet_write_number(ws, r, 5, static_cast<double>(90 - i % 17), nullptr));
            check(worksheet_write_number(ws, r, 6, 48.137154 + 1e-3 * std::sin(t / 50.0), nullptr));
            check(worksheet_write_number(ws, r, 7, 11.576124 + 1e-3 * std::cos(t / 50.0), nullptr));
            check(worksheet_write_number(ws, r, 8, std::round(10.0 * (21.0 + t * 1e-3)) / 10.0, nullptr));
            // The mode changes every 1,000 rows and repeats after 4,000: i = 2,500 gives index 2,
            // "Hold". The column therefore has only four distinct texts.
            check(worksheet_write_string(ws, r, 9, modes[(i / 1000) % 4], nullptr));
        }
        // The library assembles and writes the file here and frees the workbook, so the path is of
        // use only after this call succeeds.
        check(workbook_close(wb));
        return p.string();
    }();
    return path;
}

void BM_LoadWorkbook(benchmark::State& state) {
    const std::string& path = workbook_path();
    const zorvik::ExcelImporter importer;
    std::size_t rows = 0;
    for (auto _ : state) {
        const zorvik::ImportResult result = importer.load_file(path);
        rows = result.dataframe.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    // The header must not be counted: the sheet has 200,001 rows, of which 200,000 are data.
    if (rows != ROWS) state.SkipWithError("wrong row count");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewWorkbook(benchmark::State& state) {
    const std::string& path = workbook_path();
    for (auto _ : state) {
        auto [grid, meta] = zorvik::ExcelLoader::preview_excel(path, 30);
        benchmark::DoNotOptimize(grid);
    }
}
BENCHMARK(BM_PreviewWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
