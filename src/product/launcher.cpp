#include "product/launcher.hpp"

#include <clocale>
#include <iostream>
#include <stdexcept>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

namespace zorvik {

const WindowFactory& resolve_object(const std::string& target) {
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
    if (!script_file || script_file->empty()) return std::filesystem::current_path();
    return std::filesystem::absolute(*script_file).parent_path();
}

std::unique_ptr<QWidget> build_launched_window(const ProfileSource& source, const AppPaths& paths) {
    const ProductProfile profile = coerce_profile(source);
    LaunchContext context{paths, ensure_project_paths(profile.script_file(), profile.required_dirs())};
    context.elevation_endpoint = public_elevation_endpoint();
    context.map_tile_endpoint = public_map_tile_endpoint();
    const WindowFactory& make = resolve_object(profile.app_class());
    return make(profile, context);
}

int launch_profile(const ProfileSource& profile, const AppPaths& paths) {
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
    QApplication app(argc, argv);
    // Qt may have set the C library's number locale; the program reads and writes numbers in "C".
    std::setlocale(LC_NUMERIC, "C");
    std::string script;
    try {
        script = std::filesystem::canonical("/proc/self/exe").string();
    } catch (const std::exception&) {
        script = argc > 0 ? std::filesystem::absolute(argv[0]).string() : std::string();
    }
    try {
        AppPaths paths{default_app_dir()};
        return launch_profile(profile.with_script_file(script), paths);
    } catch (const std::exception& error) {
        report_start_failure(profile.app_name(), error.what());
        return 1;
    }
}

}  // namespace zorvik
