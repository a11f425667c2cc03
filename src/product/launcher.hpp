#pragma once
// Start of an edition: profile -> window class -> main loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/constants.hpp"
#include "profiles/base_profile.hpp"
#include "profiles/launch_context.hpp"

#include <QWidget>

namespace zorvik {

// Constructs a window class and finishes its two-phase construction.
using WindowFactory = std::function<std::unique_ptr<QWidget>(const ProductProfile&, const LaunchContext&)>;

struct WindowClassEntry {
    std::string module;
    std::string name;
    WindowFactory make;
};

// The closed table of window classes compiled into the program; nothing is loaded by name.
const std::vector<WindowClassEntry>& window_classes();

// "module:Class", split at the first colon. Throws std::invalid_argument for a text without a colon
// or a name that is not in the table.
const WindowFactory& resolve_object(const std::string& target);

// Every component is linked into the program, so there is nothing to put on a search path: this
// returns the folder of the script file (the program), or the current folder without one.
std::filesystem::path ensure_project_paths(const std::optional<std::string>& script_file,
                                           const std::vector<std::string>& required_dirs);

// Steps before the main loop: coerce the profile, prepare the paths, resolve and construct the class.
std::unique_ptr<QWidget> build_launched_window(const ProfileSource& profile, const AppPaths& paths);

// Creates the data folder when missing and checks that it can be written. Throws ZorvikError with
// a translated message naming the folder and the cause.
void prepare_data_folder(const AppPaths& paths);

// Builds the window and runs the main loop until it closes. Needs a QApplication.
int launch_profile(const ProfileSource& profile, const AppPaths& paths);

// The whole program of one edition: the application object, the start and its failure report.
int run_edition(int argc, char** argv, const ProductProfile& profile);

}  // namespace zorvik
