/*
 * Works out the path of the user's data folder and creates the folder on request.
 */
#include "core/constants.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace zorvik {

std::filesystem::path default_app_dir() {
    // The one environment variable the program reads.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / APP_DIR_NAME;
    // sysconf() gives -1 when the system names no size; 16384 bytes serve then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pwd{};
    passwd* result = nullptr;
    // A user without an entry yields 0 with a null result, so both are checked.
    if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr || result->pw_dir[0] == '\0')
        throw std::runtime_error("the home folder of the current user is unknown");
    // pw_dir points into `buffer`, so the path is built before that goes.
    return std::filesystem::path(result->pw_dir) / APP_DIR_NAME;
}

void AppPaths::ensure_app_dir() const { std::filesystem::create_directories(app_dir); }

}  // namespace zorvik
