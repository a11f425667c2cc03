// PowerBox logs: recognition and the decoder of one or two sources (the input split at its first
// form feed) on arbitrary text. Every outcome is a table or a translated failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "importers/powerbox_importer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<PowerBoxLoader::Source> sources;
        const std::size_t cut = bytes.find('\f');
        const auto add = [&](const std::string& part, const char* name) {
            const auto [text, encoding] = PowerBoxLoader::_decode_bytes(part);
            (void)PowerBoxLoader::_looks_like_powerbox_text(text);
            sources.push_back({name, text, encoding});
        };
        add(bytes.substr(0, cut), "flight_1.log");
        if (cut != std::string::npos) add(bytes.substr(cut + 1), "flight_2.log");
        auto [table, meta] = PowerBoxLoader::_load_sources(sources, "fuzz");
        if (table.num_rows() == 0) __builtin_trap();
    } catch (const ZorvikError&) {
    }
    return 0;
}
