/*
 * Builds the fixed edition records on first use and hands out const references to them, by
 * position, by name or by key. The table is the shared state behind get_profile and four of the
 * named accessors; the EdgeTX accessor returns a separate record that is equal in value but has
 * its own address.
 */
#include "profiles/profile_registry.hpp"

#include <stdexcept>

#include "core/text.hpp"

namespace zorvik {

namespace {

// Directories and script file stay at the constructor's defaults.
ProductProfile make_profile(const char* app_name, const char* system, const char* display, const char* label) {
    return ProductProfile(app_name, system, display, label, "Datei importieren", EDITION_WINDOW_CLASS);
}

}  // namespace

const std::vector<std::pair<std::string, ProductProfile>>& PROFILE_REGISTRY() {
    static const std::vector<std::pair<std::string, ProductProfile>> registry = {
        {"powerbox", make_profile("PowerBox Zorvik", "powerbox", "PowerBox", "PowerBox-Log importieren")},
        {"ethos", make_profile("Ethos Zorvik", "ethos", "Ethos", "Ethos-Log importieren")},
        {"hott", make_profile("HoTT Zorvik", "hott", "Graupner HoTT", "HoTT-Log importieren")},
        {"jeti", make_profile("Jeti Zorvik", "jeti", "Jeti", "Jeti-Log importieren")},
        {"edgetx", make_profile("EdgeTX Zorvik", "edgetx", "EdgeTX & Co", "EdgeTX-Log importieren")},
    };
    return registry;
}

// The index relies on the table's order, so moving an entry changes which edition this and the
// next three accessors return.
const ProductProfile& POWERBOX_PROFILE() { return PROFILE_REGISTRY()[0].second; }
const ProductProfile& ETHOS_PROFILE() { return PROFILE_REGISTRY()[1].second; }
const ProductProfile& HOTT_PROFILE() { return PROFILE_REGISTRY()[2].second; }
const ProductProfile& JETI_PROFILE() { return PROFILE_REGISTRY()[3].second; }
const ProductProfile& EDGETX_PROFILE() {
    // The EdgeTX edition keeps a record of its own, with the registry's values.
    static const ProductProfile profile =
        make_profile("EdgeTX Zorvik", "edgetx", "EdgeTX & Co", "EdgeTX-Log importieren");
    return profile;
}

const ProductProfile& get_profile(const std::string& profile_key) {
    // " HoTT " becomes "hott" and finds the third entry.
    const std::string key = to_lower(trim(profile_key));
    for (const auto& [k, profile] : PROFILE_REGISTRY())
        if (k == key) return profile;
    throw std::invalid_argument("Unbekanntes Produktprofil: " + profile_key);
}

}  // namespace zorvik
