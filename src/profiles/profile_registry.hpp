#pragma once
// The five editions.

#include <string>
#include <utility>
#include <vector>

#include "profiles/base_profile.hpp"

namespace zorvik {

inline constexpr const char* EDITION_WINDOW_CLASS = "ui.replay_variants:CSVZorvikReplay2DOnlyApp";

const ProductProfile& POWERBOX_PROFILE();
const ProductProfile& ETHOS_PROFILE();
const ProductProfile& HOTT_PROFILE();
const ProductProfile& JETI_PROFILE();
const ProductProfile& EDGETX_PROFILE();

// Keys "powerbox", "ethos", "hott", "jeti", "edgetx" in this order.
const std::vector<std::pair<std::string, ProductProfile>>& PROFILE_REGISTRY();

// The record for the key, trimmed and in lower case; an unknown key throws std::invalid_argument
// with "Unbekanntes Produktprofil: {key}" (the key as given).
const ProductProfile& get_profile(const std::string& profile_key);

}  // namespace zorvik
