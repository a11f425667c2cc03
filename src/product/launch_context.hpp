#pragma once

#include <filesystem>

#include "core/constants.hpp"

namespace zorvik {

// What the launcher hands to every window class besides the profile.
struct LaunchContext {
    AppPaths paths;
    std::filesystem::path program_dir;  // folder of the running program
};

}  // namespace zorvik
