// HoTT binary logs: the block scan and the decoder on arbitrary bytes. Every outcome is a table
// or a translated failure.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "importers/graupner_hott_importer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)zorvik::HoTTBinLoader::looks_like_hott_bin_bytes(bytes, "fuzz.bin");
    (void)zorvik::HoTTBinLoader::looks_like_hott_bin_bytes(bytes, "fuzz.log");
    try {
        auto [table, meta] = zorvik::HoTTBinLoader::load_bytes(bytes, "fuzz.bin");
        if (!meta.raw_df || meta.raw_df->num_rows() != table.num_rows()) __builtin_trap();
    } catch (const zorvik::ZorvikError&) {
    }
    return 0;
}
