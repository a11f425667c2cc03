// Loading a large HoTT binary log through the import door: block scan, decoding, aliases, GPS
// checks, carry-forward fill and the flight summary.
//   budget: <= 1 s for a 50 MB log (about 800,000 blocks with receiver, GPS, vario and GAM
//   packets); peak memory <= 6 x the file size.
//   build/bench/hott_bin_bench --benchmark_counters_tabular=true

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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

// At 64 bytes each these make 51,200,000 bytes, 48.8 in the file_MB counter, which divides by 1024
// twice.
constexpr std::size_t BLOCKS = 800'000;

using Block = std::array<std::uint8_t, 64>;
using Payloads = std::array<std::array<std::uint8_t, 30>, 5>;

// Stores a signed 16-bit value, low byte first. A packet's values run on through the first ten
// bytes of each payload, so at k == 9 the high byte lands at byte 0 of the next block: 5000
// (0x1388) at block 1, byte 9 puts 0x88 there and 0x13 in p[2][0]. With k == 9, block must
// therefore be below 4.
void put16(Payloads& p, int block, int k, int value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    p[block][k] = static_cast<std::uint8_t>(v & 0xFF);
    if (k == 9) p[block + 1][0] = static_cast<std::uint8_t>(v >> 8);
    else p[block][k + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The payload fills bytes 34 to 63, exactly the rest of the block. Bytes 3 and 4 vary with i,
// within 30 to 49 and 50 to 79.
Block block(std::uint8_t type, std::uint8_t number, const std::array<std::uint8_t, 30>& payload, std::size_t i) {
    Block b{};
    b[0] = 1;
    b[3] = static_cast<std::uint8_t>(30 + i % 20);
    b[4] = static_cast<std::uint8_t>(50 + i % 30);
    b[7] = type;
    b[33] = number;
    for (std::size_t k = 0; k < payload.size(); ++k) b[34 + k] = payload[k];
    return b;
}

// A flight: a receiver block, then one sensor packet of blocks 0..4, the sensors taking turns.
// The aircraft circles at 40 km/h and climbs and sinks slowly.
std::filesystem::path make_file(const std::filesystem::path& dir) {
    const auto path = dir / "flight.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string chunk;
    std::size_t i = 0;
    std::size_t cycle = 0;
    // Writing a MiB at a time keeps the generated log out of the peak memory measured later. The
    // counter i advances here alone, so it numbers receiver and sensor blocks alike.
    const auto emit = [&](const Block& b) {
        chunk.append(reinterpret_cast<const char*>(b.data()), b.size());
        ++i;
        if (chunk.size() >= (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    };
    while (i < BLOCKS) {
        // Simulated seconds, reaching about 8000 at the end; they shape the values below but are
        // not themselves written to the log.
        const double t = static_cast<double>(i) * 0.01;
        Block rx = block(128, 0, {}, i);
        rx[35] = 52;
        rx[36] = 45;
        rx[38] = static_cast<std::uint8_t>(90 + cycle % 10);
        rx[39] = 49;
        emit(rx);
        // Zeroed anew in each cycle, so no bytes of the previous sensor's packet leak into this
        // one.
        Payloads p{};
        std::uint8_t type = 0;
        switch (cycle % 3) {
            case 0: {  // GPS
                type = 138;
                const double lat_min = 7.5 + 0.3 * std::sin(t / 60.0);
                const double lon_min = 34.2 + 0.45 * std::cos(t / 60.0);
                // Degrees and minutes as one number with four decimals of a minute: at t = 0 this
                // is 48075000, sent as 4807 (48 degrees 7 minutes) and 5000 (half a minute). The
                // minutes must stay below 60, as nothing carries into the degrees.
                const auto lat = static_cast<std::int64_t>(4800 * 10000 + lat_min * 10000.0);
                const auto lon = static_cast<std::int64_t>(1100 * 10000 + lon_min * 10000.0);
                put16(p, 1, 7, static_cast<int>(lat / 10000));
                put16(p, 1, 9, static_cast<int>(lat % 10000));
                put16(p, 2, 2, static_cast<int>(lon / 10000));
                put16(p, 2, 4, static_cast<int>(lon % 10000));
                put16(p, 2, 8, 500 + 100 + static_cast<int>(40.0 * std::sin(t / 90.0)));
                put16(p, 1, 4, 40);
                p[1][3] = static_cast<std::uint8_t>(static_cast<int>(t) % 180);
                put16(p, 2, 6, 150);
                p[3][3] = 11;
                break;
            }
            case 1:  // vario
                type = 137;
                // The same height curve as in the GPS packet; change both together or the two
                // sensors disagree. The cosine below follows the slope of this sine, swinging
                // around the 30000 that the next two values hold.
                put16(p, 1, 2, 500 + 100 + static_cast<int>(40.0 * std::sin(t / 90.0)));
                put16(p, 1, 8, 30000 + static_cast<int>(100.0 * std::cos(t / 90.0)));
                put16(p, 2, 0, 30000);
                put16(p, 2, 2, 30000);
                break;
            default:  // GAM
                type = 141;
                put16(p, 3, 0, 600);
                // Falls slowly from 118 to 105 over the log.
                put16(p, 3, 7, 118 - static_cast<int>(t / 600.0));
                put16(p, 3, 5, 25);
                put16(p, 3, 9, static_cast<int>(t * 2.0) % 30000);
                put16(p, 2, 8, 700);
                put16(p, 2, 6, 80);
                put16(p, 1, 9, 41);
                put16(p, 2, 1, 40);
                p[2][3] = 45;
                p[2][4] = 47;
                break;
        }
        // The second test ends the file at exactly BLOCKS, even inside a packet: 133,333 full
        // cycles of six blocks leave two, a receiver block and sensor block 0.
        for (std::uint8_t n = 0; n < 5 && i < BLOCKS; ++n) emit(block(type, n, p[n], i));
        ++cycle;
    }
    // The remainder below one MiB, which emit has not written.
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    return path;
}

void BM_LoadHottBin(benchmark::State& state) {
    bench::ScratchDir dir("hott_bench");
    const auto path = make_file(dir.path);
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    // Read after the log is made and before the first load. The peak never falls, so this shows
    // how much of the final figure was there beforehand.
    const double rss_before = bench::peak_rss_mb();
    const DataFileLoader loader;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto [table, meta] = loader.load_file(path.string());
        rows = table.num_rows();
        benchmark::DoNotOptimize(table);
        // A fast time means nothing if the blocks were not understood, so a wrong class or a
        // missing vario column turns the result into an error.
        if (meta.info["hott_motion_class"] != "flight" || !table.has_column("Vario(m/s)")) {
            state.SkipWithError("not decoded as a flight");
        }
    }
    state.counters["file_MB"] = file_mb;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_rss_MB"] = bench::peak_rss_mb();
    state.counters["rss_before_MB"] = rss_before;
    state.counters["peak_per_file"] = bench::peak_rss_mb() / file_mb;
}

BENCHMARK(BM_LoadHottBin)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
