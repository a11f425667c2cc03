// Jeti logs: recognition and the whole decoder on arbitrary text. Every outcome is a table or a
// translated failure.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "importers/jeti_importer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto [text, encoding] = JetiLogLoader::_decode_bytes(bytes);
        (void)JetiLogLoader::_looks_like_jeti_text(text);
        auto [table, meta] = JetiLogLoader::load_text(text, encoding, "fuzz.log");
        if (table.num_rows() == 0) __builtin_trap();
    } catch (const ZorvikError&) {
    }
    return 0;
}
