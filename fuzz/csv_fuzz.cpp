// Delimited text: the separator sniffer, the cell reader and the whole CSV load on arbitrary
// bytes, read whole and in parts. Every outcome is a table or a translated failure, the same
// either way.
//   build-fuzz/fuzz/csv_fuzz -max_total_time=600 fuzz/corpus/csv_fuzz
// The seeds hold hundreds of rows (quoted line breaks, decimal commas, ragged rows, three kinds
// of line end), so that the parts of a read hold several rows each and their borders fall inside
// quoted fields; without -max_len the program allows inputs of 64 KiB, where libFuzzer would
// otherwise stop at the largest seed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "importers/delimited_text.hpp"
#include "importers/generic_csv_importer.hpp"

// Adds "-max_len=65536" to the command line unless it names a -max_len of its own; libFuzzer
// reads its flags after this call.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char max_len[] = "-max_len=65536";
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    args.assign(*argv, *argv + *argc);
    // Flags go before the corpus folders, which libFuzzer reads as they come.
    args.insert(args.begin() + 1, max_len);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string separator = sniff_separator(bytes, size % 2 == 0);
    const CellGrid grid = read_text_cells(bytes, separator, 30);
    for (std::size_t r = 0; r < grid.num_rows(); ++r)
        if (grid.row_size(r) > grid.width()) __builtin_trap();

    // The first byte picks the header row and a few options, so they are explored too.
    const unsigned char pick = size > 0 ? data[0] : 0;
    ImportOptions options;
    options.separator = (pick & 1) ? ";" : "auto";
    options.decimal = (pick & 2) ? "," : ((pick & 4) ? "." : "auto");
    options.data_start_row = (pick >> 3) & 3;
    options.ignore_first_col = (pick & 32) != 0;
    options.ignore_last_col = (pick & 64) != 0;
    if (pick & 128) options.keep_prefix = "$";
    const ImportOptions resolved = CSVLoader::_resolved_import_options(options);
    const DecimalMark marks[] = {DecimalMark::Auto, DecimalMark::CommaWhereFound};
    // Read whole and in tiny parts on several threads: the outcome must be the same.
    const auto load = [&](std::size_t part_bytes) -> std::pair<std::optional<Table>, std::string> {
        try {
            auto [table, meta] =
                CSVLoader::load_csv_bytes(bytes, 1 + (pick % 3), resolved, marks[(pick >> 2) & 1], part_bytes);
            if (meta.format != "CSV" || meta.separator.empty()) __builtin_trap();
            return {std::move(table), meta.separator + meta.encoding};
        } catch (const ZorvikError& e) {
            return {std::nullopt, e.what()};
        }
    };
    const auto whole = load(PART_BYTES);
    const auto parts = load(1 + size / 5);
    if (whole.second != parts.second || whole.first.has_value() != parts.first.has_value()) __builtin_trap();
    if (whole.first && !(*whole.first == *parts.first)) __builtin_trap();
    if (whole.first) (void)CSVLoader::_normalize_types(*whole.first);
    return 0;
}
