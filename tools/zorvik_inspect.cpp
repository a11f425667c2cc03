// Developer tool: loads files through the import front door and prints what came out as JSON.
//
//   zorvik_inspect FILE... [--header-row N] [--log-system KEY] [--replay]
//
// One file is loaded on its own, several as one group. With --replay the summary gains "replay":
// the replay metadata of a build on the loaded table (or its failure record), without the tables;
// the build asks no terrain service, so the tool never goes online. Exit 1 with the message on
// stderr when the load fails, 2 on a bad command line; --help prints the usage and exits 0.

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_io.hpp"
#include "core/program_start.hpp"
#include "core/view/dataset_activation.hpp"
#include "importers/import_manager.hpp"
#include "importers/import_summary.hpp"
#include "replay/replay_builder.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: zorvik_inspect FILE... [--header-row N] [--log-system KEY] [--replay]\n"
    "\n"
    "Loads the files through the import front door (several as one group) and prints the result\n"
    "as JSON.\n"
    "  --header-row N    header row of delimited text, from 1 (default 1)\n"
    "  --log-system KEY  the chosen log system: powerbox, ethos, hott, jeti, edgetx, other (default)\n"
    "  --replay          add the replay metadata of a build on the loaded table (offline)\n"
    "  --help            print this text\n"
    "Exit status: 0 loaded, 1 the load failed (message on stderr), 2 bad command line.\n";

int usage(std::string_view problem) {
    std::cerr << "zorvik_inspect: " << problem << "\n" << USAGE;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zorvik::set_allocator_for_large_imports();
    std::vector<std::string> files;
    std::int64_t header_row = 1;
    std::string log_system = "other";
    bool with_replay = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--replay") {
            with_replay = true;
        } else if (arg == "--header-row" || arg == "--log-system") {
            if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            if (arg == "--log-system") {
                log_system = std::string(value);
                continue;
            }
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), header_row);
            if (ec != std::errc() || end != value.data() + value.size() || header_row < 1) {
                return usage("--header-row needs a whole number from 1");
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
            zorvik::ReplayBuildInputs inputs;
            inputs.df = &result.dataframe;
            inputs.file_meta = &result.meta;
            inputs.powerbox = zorvik::is_powerbox_format(result.meta.format);
            inputs.terrain = &offline;
            const zorvik::ReplayBuild build = zorvik::_build_replay_dataset(inputs);
            summary["replay"] = std::visit([](const auto& meta) { return meta.to_json(); }, build.meta);
        }
        std::cout << zorvik::dump_json(summary) << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
