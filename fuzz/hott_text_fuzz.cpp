// HoTT text logs: header, setup definitions and frame cutting on arbitrary bytes. Every outcome
// is a table or a translated failure.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "importers/graupner_hott_importer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)zorvik::GraupnerHoTTLoader::looks_like_graupner_bytes(bytes);
    try {
        auto [table, meta] = zorvik::GraupnerHoTTLoader::load_log_bytes(bytes, "fuzz.log");
        if (table.num_rows() == 0) __builtin_trap();
    } catch (const zorvik::ZorvikError&) {
    }
    return 0;
}
