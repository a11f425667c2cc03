// Archives through the import door.
//   budget: a 2.4 MB ZIP of six members of 400 MiB of blanks is refused in <= 2 s with <= 300 MB
//           peak memory under every log system (BM_RefuseBlankArchive/<system>; peak_rss_MB is
//           the process's peak, so run one system per process for a clean figure:
//           --benchmark_filter='BlankArchive/1/');
//   budget: ZIPs of 10,000 / 30,000 / 100,000 tiny CSV members are refused (or not recognised)
//           in <= 2 s with <= 300 MB peak memory under every log system
//           (BM_RefuseManyMembers/<members>/<system>).
//   budget: a ZIP holding one real log loads within 10 % of the bare file (BM_LoadBare/<n> against
//           BM_LoadZipped/<n>; needs ../shared/samples or ZORVIK_SAMPLES_DIR).
//   build/bench/archive_load_bench --benchmark_counters_tabular=true
// The archives are written by the benchmark into the temporary folder, not kept in the sources.

#include <sys/resource.h>
#include <zip.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "core/error.hpp"
#include "core/program_start.hpp"
#include "importers/import_manager.hpp"

namespace {

// The allocator as the programs set it at their start.
[[maybe_unused]] const bool allocator_set = (zorvik::set_allocator_for_large_imports(), true);

namespace fs = std::filesystem;

constexpr std::array<const char*, 6> LOG_SYSTEMS = {"other", "powerbox", "hott", "jeti", "edgetx", "ethos"};
constexpr std::uint64_t BLANK_MEMBER_BYTES = std::uint64_t{400} << 20;

fs::path work_dir() {
    const fs::path dir = fs::temp_directory_path() / "zorvik_archive_bench";
    fs::create_directories(dir);
    return dir;
}

// A member of `size` blanks, produced while libzip deflates it, so the writer holds none of it.
struct BlankStream {
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

zip_int64_t blank_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* stream = static_cast<BlankStream*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: stream->offset = 0; return 0;
        case ZIP_SOURCE_READ: {
            const std::uint64_t n = std::min<std::uint64_t>(len, stream->size - stream->offset);
            std::memset(data, ' ', n);
            stream->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = stream->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return 0;
        case ZIP_SOURCE_FREE: delete stream; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

void add_member(zip_t* za, const std::string& name, zip_source_t* source) {
    if (source == nullptr || zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        throw std::runtime_error(zip_strerror(za));
    }
}

// The hostile archive: written once and kept in the temporary folder for later runs.
const std::string& blank_archive() {
    static const std::string path = [] {
        const fs::path file = work_dir() / "six_blank_members.zip";
        if (fs::exists(file)) return file.string();
        const fs::path partial = work_dir() / "six_blank_members.zip.part";
        int code = 0;
        zip_t* za = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (za == nullptr) throw std::runtime_error("cannot write the archive");
        const std::array<const char*, 6> names = {"a.log", "b.txt", "c.csv", "d.bin", "e_1_Tele.log", "f.log.txt"};
        for (const char* name : names) {
            auto* stream = new BlankStream{BLANK_MEMBER_BYTES, 0};
            add_member(za, name, zip_source_function(za, blank_source, stream));
        }
        if (zip_close(za) != 0) throw std::runtime_error("cannot write the archive");
        fs::rename(partial, file);
        return file.string();
    }();
    return path;
}

void BM_RefuseBlankArchive(benchmark::State& state) {
    const std::string& path = blank_archive();
    const std::string system = LOG_SYSTEMS.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(system);
    const zorvik::DataFileLoader loader;
    bool refused = false;
    for (auto _ : state) {
        try {
            loader.load_file(path, 1, std::nullopt, system);
        } catch (const zorvik::ZorvikError&) {
            refused = true;
        }
    }
    if (!refused) state.SkipWithError("the archive was loaded");
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["peak_rss_MB"] = zorvik::bench::peak_rss_mb();
}
BENCHMARK(BM_RefuseBlankArchive)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

// An archive of `members` members "a,b\n1,2\n", written once and kept in the temporary folder.
std::string many_member_archive(std::size_t members) {
    const fs::path file = work_dir() / fmt::format("tiny_members_{}.zip", members);
    if (fs::exists(file)) return file.string();
    const fs::path partial = work_dir() / fmt::format("tiny_members_{}.zip.part", members);
    int code = 0;
    zip_t* za = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) throw std::runtime_error("cannot write the archive");
    static const char member[] = "a,b\n1,2\n";
    for (std::size_t i = 0; i < members; ++i) {
        add_member(za, fmt::format("m{:06}.csv", i), zip_source_buffer(za, member, sizeof member - 1, 0));
    }
    if (zip_close(za) != 0) throw std::runtime_error("cannot write the archive");
    fs::rename(partial, file);
    return file.string();
}

void BM_RefuseManyMembers(benchmark::State& state) {
    const std::string path = many_member_archive(static_cast<std::size_t>(state.range(0)));
    const std::string system = LOG_SYSTEMS.at(static_cast<std::size_t>(state.range(1)));
    state.SetLabel(system);
    const zorvik::DataFileLoader loader;
    for (auto _ : state) {
        try {
            loader.load_file(path, 1, std::nullopt, system);
        } catch (const zorvik::ZorvikError&) {
        }
    }
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["peak_rss_MB"] = zorvik::bench::peak_rss_mb();
}
BENCHMARK(BM_RefuseManyMembers)
    ->ArgsProduct({{10'000, 30'000, 100'000}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

fs::path samples_dir() {
    if (const char* dir = std::getenv("ZORVIK_SAMPLES_DIR")) return fs::path(dir);
    // __FILE__ may be relative to the build folder; the run starts in the source or the build folder.
    const fs::path beside_sources = fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "samples";
    for (const fs::path& dir : {beside_sources, fs::path("../shared/samples"), fs::path("../../shared/samples")}) {
        if (fs::is_directory(dir)) return dir;
    }
    return beside_sources;
}

// Real logs of each archive-aware importer, the largest ones.
const std::vector<fs::path>& real_logs() {
    static const std::vector<fs::path> logs = [] {
        std::vector<fs::path> out;
        for (const char* name :
             {"jeti/14-05-39.log", "hott/0001_2017-8-18_Vario_Alarm.bin", "hott/0053_2018-4-11.log"}) {
            const fs::path path = samples_dir() / name;
            if (fs::is_regular_file(path)) out.push_back(path);
        }
        return out;
    }();
    return logs;
}

// The log alone in an archive, beside a small member that no importer wants.
std::string zipped(const fs::path& log) {
    const fs::path file = work_dir() / (log.filename().string() + ".zip");
    int code = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) throw std::runtime_error("cannot write the archive");
    add_member(za, "notes.md", zip_source_buffer(za, "notes", 5, 0));
    add_member(za, log.filename().string(), zip_source_file(za, log.c_str(), 0, -1));
    if (zip_close(za) != 0) throw std::runtime_error("cannot write the archive");
    return file.string();
}

void load_repeatedly(benchmark::State& state, const std::string& path, const std::string& label) {
    state.SetLabel(label);
    const zorvik::DataFileLoader loader;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = loader.load_file_result(path).dataframe.num_rows();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_LoadBare(benchmark::State& state) {
    const auto& logs = real_logs();
    const auto n = static_cast<std::size_t>(state.range(0));
    if (n >= logs.size()) return state.SkipWithError("sample absent");
    load_repeatedly(state, logs[n].string(), logs[n].filename().string());
}

void BM_LoadZipped(benchmark::State& state) {
    const auto& logs = real_logs();
    const auto n = static_cast<std::size_t>(state.range(0));
    if (n >= logs.size()) return state.SkipWithError("sample absent");
    load_repeatedly(state, zipped(logs[n]), logs[n].filename().string() + " in a ZIP");
}
BENCHMARK(BM_LoadBare)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadZipped)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
