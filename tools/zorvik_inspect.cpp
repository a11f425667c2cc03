// Developer tool: loads files through the import front door and prints what came out as JSON.
//
//   zorvik_inspect FILE... [--header-row N] [--log-system KEY] [--replay]
//                  [--replay-tables DIR] [--terrain-url URL]
//
// One file is loaded on its own, several as one group. With --replay the summary gains "replay":
// the replay metadata of a build on the loaded table (or its failure record), without the tables.
// --replay-tables also writes the full-rate and the resampled replay table as CSV, so the flight
// can be looked at row by row. The build asks no terrain service unless --terrain-url names one,
// so by default the tool never goes online. Exit 1 with the message on stderr when the load or a
// write fails, 2 on a bad command line; --help prints the usage and exits 0.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/endpoints.hpp"
#include "core/http.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "core/program_start.hpp"
#include "core/view/dataset_activation.hpp"
#include "core/view/table_view.hpp"
#include "exports/player_export.hpp"
#include "exports/table_export.hpp"
#include "importers/import_manager.hpp"
#include "importers/import_summary.hpp"
#include "replay/replay_builder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view USAGE =
    "usage: zorvik_inspect FILE... [--header-row N] [--log-system KEY] [--replay]\n"
    "                      [--replay-tables DIR] [--terrain-url URL]\n"
    "\n"
    "Loads the files through the import front door (several as one group) and prints the result\n"
    "as JSON.\n"
    "  --header-row N       header row of delimited text, from 1 (default 1)\n"
    "  --log-system KEY     the chosen log system: powerbox, ethos, hott, jeti, edgetx, other (default)\n"
    "  --replay             add the replay metadata of a build on the loaded table\n"
    "  --replay-tables DIR  build the replay and write its full-rate table as DIR/full_rate.csv and\n"
    "                       the resampled one as DIR/replay.csv (the player export's columns,\n"
    "                       ';'-separated, empty fields for missing values); DIR is created\n"
    "  --terrain-url URL    build the replay with this elevation service (http or https, e.g.\n"
    "                       http://127.0.0.1:8080/v1/elevation; without a path the service's usual\n"
    "                       one); its heights are cached in a temporary folder for this run only.\n"
    "                       Without it the build asks no service: the tool stays offline\n"
    "  --help               print this text\n"
    "Exit status: 0 loaded, 1 the load or a write failed (message on stderr), 2 bad command line.\n";

int usage(std::string_view problem) {
    std::cerr << "zorvik_inspect: " << problem << "\n" << USAGE;
    return 2;
}

// "scheme://host[:port][/path]" split into the endpoint's base and path; none unless http or https
// with a host.
std::optional<zorvik::ElevationEndpoint> elevation_endpoint_of(std::string_view url) {
    std::size_t scheme_end = std::string_view::npos;
    for (std::string_view scheme : {"http://", "https://"})
        if (url.substr(0, scheme.size()) == scheme) scheme_end = scheme.size();
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::size_t path_start = url.find_first_of("/?#", scheme_end);
    const std::string_view host = url.substr(scheme_end, path_start - scheme_end);
    if (host.empty()) return std::nullopt;
    zorvik::ElevationEndpoint endpoint;
    endpoint.base_url = std::string(url.substr(0, path_start));
    if (path_start != std::string_view::npos) {
        if (url[path_start] != '/') return std::nullopt;  // the lookup adds its own query
        const std::string_view path = url.substr(path_start);
        if (path != "/") endpoint.path = std::string(path.back() == '/' ? path.substr(0, path.size() - 1) : path);
    }
    return endpoint;
}

// A fresh folder of our own under the system's temporary folder, removed when the run ends.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = base / ("zorvik_inspect_terrain_" + std::to_string(random()));
            if (fs::create_directory(candidate)) {
                path_ = std::move(candidate);
                return;
            }
        }
        throw std::runtime_error("no temporary folder for the terrain heights");
    }
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The table's player-export columns in their order; a column the table lacks stays empty.
zorvik::ShownTable export_columns_of(const zorvik::Table& table) {
    zorvik::ShownTable shown;
    for (std::string_view name : zorvik::EXPORT_TABLE_COLUMNS) {
        shown.headings.emplace_back(name);
        std::vector<zorvik::Cell> cells(table.num_rows());
        if (table.has_column(name)) {
            const zorvik::num::Series values = zorvik::num::read_numbers(table.column(name));
            for (std::size_t i = 0; i < values.size(); ++i)
                if (std::isfinite(values[i])) cells[i] = values[i];
        }
        shown.columns.push_back(std::move(cells));
    }
    return shown;
}

void write_replay_tables(const zorvik::ReplayBuild& build, const fs::path& dir) {
    fs::create_directories(dir);
    zorvik::write_table_csv(export_columns_of(*build.replay_unity_source_df), dir / "full_rate.csv");
    zorvik::write_table_csv(export_columns_of(*build.replay_df), dir / "replay.csv");
}

}  // namespace

int main(int argc, char** argv) {
    zorvik::set_allocator_for_large_imports();
    std::vector<std::string> files;
    std::int64_t header_row = 1;
    std::string log_system = "other";
    bool with_replay = false;
    std::optional<fs::path> tables_dir;
    std::optional<zorvik::ElevationEndpoint> terrain_endpoint;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--replay") {
            with_replay = true;
        } else if (arg == "--header-row" || arg == "--log-system" || arg == "--replay-tables" ||
                   arg == "--terrain-url") {
            if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            if (arg == "--log-system") {
                log_system = std::string(value);
            } else if (arg == "--replay-tables") {
                if (value.empty()) return usage("--replay-tables needs a folder");
                tables_dir = fs::path(std::string(value));
                with_replay = true;
            } else if (arg == "--terrain-url") {
                terrain_endpoint = elevation_endpoint_of(value);
                if (!terrain_endpoint) return usage("--terrain-url needs an http:// or https:// address with a host");
                with_replay = true;
            } else {
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), header_row);
                if (ec != std::errc() || end != value.data() + value.size() || header_row < 1) {
                    return usage("--header-row needs a whole number from 1");
                }
            }
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) return usage("no file given");

    try {
        const zorvik::DataFileLoader loader;
        const zorvik::ImportResult result =
            files.size() == 1 ? loader.load_file_result(files.front(), header_row, std::nullopt, log_system)
                              : loader.load_files_result(files, header_row, std::nullopt, log_system);
        nlohmann::ordered_json summary = zorvik::import_summary_json(result);
        if (with_replay) {
            zorvik::OfflineTerrainProvider offline;
            std::optional<TemporaryFolder> terrain_cache;
            std::unique_ptr<zorvik::CurlHttpClient> http;
            std::unique_ptr<zorvik::TerrainHeightService> service;
            if (terrain_endpoint) {
                terrain_cache.emplace();
                http = std::make_unique<zorvik::CurlHttpClient>();
                service =
                    std::make_unique<zorvik::TerrainHeightService>(*http, *terrain_endpoint, terrain_cache->path());
            }
            zorvik::ReplayBuildInputs inputs;
            inputs.df = &result.dataframe;
            inputs.file_meta = &result.meta;
            inputs.powerbox = zorvik::is_powerbox_format(result.meta.format);
            inputs.terrain = service ? static_cast<zorvik::TerrainHeightProvider*>(service.get()) : &offline;
            const zorvik::ReplayBuild build = zorvik::_build_replay_dataset(inputs);
            summary["replay"] = std::visit([](const auto& meta) { return meta.to_json(); }, build.meta);
            if (tables_dir) {
                if (!build.ok() || !build.replay_unity_source_df) {
                    std::cout << zorvik::dump_json(summary) << "\n";
                    std::cerr << "no replay tables: the replay could not be built\n";
                    return 1;
                }
                write_replay_tables(build, *tables_dir);
            }
        }
        std::cout << zorvik::dump_json(summary) << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
