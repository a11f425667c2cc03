#pragma once

#include <filesystem>

#include "core/constants.hpp"
#include "core/endpoints.hpp"

namespace zorvik {

// What the launcher hands to every window class besides the profile.
struct LaunchContext {
    AppPaths paths;
    std::filesystem::path program_dir;  // folder of the running program
    // The outside services. Left empty (as tests leave them), they are never asked and every
    // lookup fails at once; the launcher fills in the public ones.
    ElevationEndpoint elevation_endpoint{};
    MapTileEndpoint map_tile_endpoint{};
};

}  // namespace zorvik
