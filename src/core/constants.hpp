#pragma once
// Fixed names and values shared across the program.

#include <array>
#include <filesystem>
#include <string_view>

namespace zorvik {

// The application name written into replay files, the same in every edition.
inline constexpr std::string_view APP_TITLE = "PowerBox Zorvik";
inline constexpr std::string_view APP_DIR_NAME = ".brisko_zorvik";
inline constexpr std::string_view DB_FILE_NAME = "brisko_zorvik.db";
inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";

inline constexpr int DEFAULT_TRANSPOSE_POINTS = 200;
inline constexpr int DEFAULT_TRANSPOSE_STEP_SECONDS = 10;
inline constexpr std::array<int, 9> TRANSPOSE_SECONDS_OPTIONS = {1, 2, 10, 15, 30, 60, 120, 300, 600};
inline constexpr std::string_view Y_LIST_PAD_PREFIX = "   ";
inline constexpr std::string_view FULL_RANGE_TOKEN = "__FULL_RANGE__";
inline constexpr std::string_view INVALID_RANGE_TOKEN = "__INVALID_RANGE__";
inline constexpr int STARTUP_ICON_SIZE = 64;
inline constexpr std::string_view SQLITE_LOADED_TOKEN = "__SQLITE_LOADED__";

// The per-user data folder ".brisko_zorvik" in the user's home folder (not created here). The
// home folder is $HOME when it holds an absolute path, as Python and Qt take it, so a second
// data folder or a sandboxed run is one variable away; otherwise the account database's.
std::filesystem::path default_app_dir();

// Paths inside one data folder. The launcher builds it from default_app_dir(); tests from a
// temporary folder, so nothing below ever touches the real home folder.
struct AppPaths {
    std::filesystem::path app_dir;

    std::filesystem::path db_path() const { return app_dir / DB_FILE_NAME; }
    std::filesystem::path settings_path() const { return app_dir / SETTINGS_FILE_NAME; }
    // Creates the data folder when it is missing; throws std::filesystem::filesystem_error.
    void ensure_app_dir() const;
};

}  // namespace zorvik
