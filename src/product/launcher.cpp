/*
 * Brings up one edition, from the application object to the exit code. run_edition finds the path
 * of the running program, prepares the data folder and passes a profile copy with that path to
 * launch_profile, which gets its window from build_launched_window and enters the event loop.
 * Exceptions from the folder check, the profile or the window end in run_edition, which reports
 * them and returns 1.
 */
#include "product/launcher.hpp"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/program_start.hpp"

namespace zorvik {

namespace {

// The cause in the user's language where it is one of the usual ones, else the system's words.
std::string reason_text(const std::error_code& code) {
    // Only the number is compared, not the category: the codes come from the filesystem library,
    // errno and std::errc, and on this platform all three use errno values.
    switch (code.value()) {
        case EROFS: return tr_text("err_reason_read_only");
        case EACCES:
        case EPERM: return tr_text("err_reason_no_permission");
        case EEXIST:
        case ENOTDIR: return tr_text("err_reason_not_a_folder");
        case ENOSPC:
        case EDQUOT: return tr_text("err_reason_disk_full");
        default: return code.message();
    }
}

[[noreturn]] void data_folder_failure(const std::filesystem::path& folder, const std::error_code& code) {
    throw ZorvikError(tr_text("err_start_data_folder", {{"path", folder.string()}, {"error", reason_text(code)}}));
}

}  // namespace

void prepare_data_folder(const AppPaths& paths) {
    const std::filesystem::path& folder = paths.app_dir;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) data_folder_failure(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        data_folder_failure(folder, std::make_error_code(std::errc::not_a_directory));
    // The history and the settings are written there: a folder that cannot take them fails now,
    // with its name, and not later with the database's words.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        data_folder_failure(folder, std::error_code(errno, std::generic_category()));
}

const WindowFactory& resolve_object(const std::string& target) {
    // The first colon splits, so "a:b:c" gives module "a" and name "b:c". Both must match an entry
    // exactly, case included. The result refers into the table; nothing is copied.
    const auto colon = target.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("Ungültiger Klassenname (Modul:Klasse erwartet): " + target);
    const std::string module = target.substr(0, colon);
    const std::string name = target.substr(colon + 1);
    for (const auto& entry : window_classes())
        if (entry.module == module && entry.name == name) return entry.make;
    throw std::invalid_argument("Fensterklasse nicht gefunden: " + target);
}

std::filesystem::path ensure_project_paths(const std::optional<std::string>& script_file,
                                           const std::vector<std::string>& /*required_dirs*/) {
    // An empty path counts as none. A relative one starts from the current folder: "bin/app" in
    // "/opt" gives "/opt/bin". The file need not exist.
    if (!script_file || script_file->empty()) return std::filesystem::current_path();
    return std::filesystem::absolute(*script_file).parent_path();
}

// The profile and the context are locals that end with this call, so a window must copy what it
// keeps of them.
std::unique_ptr<QWidget> build_launched_window(const ProfileSource& source, const AppPaths& paths) {
    const ProductProfile profile = coerce_profile(source);
    LaunchContext context{paths, ensure_project_paths(profile.script_file(), profile.required_dirs())};
    context.elevation_endpoint = public_elevation_endpoint();
    context.map_tile_endpoint = public_map_tile_endpoint();
    const WindowFactory& make = resolve_object(profile.app_class());
    return make(profile, context);
}

int launch_profile(const ProfileSource& profile, const AppPaths& paths) {
    // Held by name until the loop ends; a discarded result would destroy the window before exec()
    // starts.
    std::unique_ptr<QWidget> window = build_launched_window(profile, paths);
    return QApplication::exec();
}

namespace {

void report_start_failure(const std::string& title, const std::string& message) {
    std::cerr << title << ": " << message << std::endl;
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") return;  // nobody could answer a box
    QMessageBox::critical(nullptr, QString::fromStdString(title), QString::fromStdString(message));
}

}  // namespace

int run_edition(int argc, char** argv, const ProductProfile& profile) {
    set_allocator_for_large_imports();
    // Stands outside the try block so that it still exists in the handler below, where the failure
    // box needs it.
    QApplication app(argc, argv);
    // Qt may have set the C library's number locale; the program reads and writes numbers in "C".
    std::setlocale(LC_NUMERIC, "C");
    std::string script;
    try {
        // The /proc link leads to the real binary however the program was called; argv[0] is only
        // the fallback.
        script = std::filesystem::canonical("/proc/self/exe").string();
    } catch (const std::exception&) {
        script = argc > 0 ? std::filesystem::absolute(argv[0]).string() : std::string();
    }
    try {
        AppPaths paths{default_app_dir()};
        prepare_data_folder(paths);
        return launch_profile(profile.with_script_file(script), paths);
    } catch (const std::exception& error) {
        report_start_failure(profile.app_name(), error.what());
        return 1;
    }
}

}  // namespace zorvik
