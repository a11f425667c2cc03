// Developer tool: opens the HoTT edition's window on a log, draws the chosen Y columns and saves
// the window as a PNG (scripts/make-screenshot.sh runs it under Xvfb for the README).
//
//   zorvik_screenshot LOG OUT.png [--language de|en|es] [--size WxH] [Y_COLUMN...]
//
// The data folder is a temporary one and no outside service is asked, so the run leaves nothing
// behind and needs no network. Exit 1 when the log does not load or a Y column is missing.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include "core/constants.hpp"
#include "profiles/launch_context.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "ui/control_panel.hpp"
#include "ui/replay_variants.hpp"

namespace {

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int usage(std::string_view problem) {
    std::cerr << "zorvik_screenshot: " << problem << "\n"
              << "usage: zorvik_screenshot LOG OUT.png [--language de|en|es] [--size WxH] [Y_COLUMN...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> positional;
    std::string language = "de";
    int width = 1400;
    int height = 860;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--language" || arg == "--size") {
            if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--language") {
                language = value;
            } else if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 400 || height < 300) {
                return usage("--size needs WxH, at least 400x300");
            }
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.size() < 2) return usage("a log and an output file are needed");
    const std::string log = positional[0];
    const QString out = QString::fromStdString(positional[1]);
    const std::vector<std::string> y_columns(positional.begin() + 2, positional.end());

    QTemporaryDir data_dir;
    if (!data_dir.isValid()) {
        std::cerr << "cannot create a temporary data folder\n";
        return 1;
    }
    const std::filesystem::path folder = data_dir.path().toStdString();
    zorvik::LaunchContext context{zorvik::AppPaths{folder}, folder};
    auto window = std::make_unique<zorvik::CSVZorvikReplay2DOnlyApp>(zorvik::ProfileSource{zorvik::HOTT_PROFILE()},
                                                                   context);
    window->services.terrain = std::make_shared<zorvik::OfflineTerrainProvider>();
    window->initialize();
    wait_ms(300);  // the splash closes and the window shows
    window->setWindowState(Qt::WindowNoState);
    window->resize(width, height);
    window->move(0, 0);
    if (language != "de") window->_set_language(language);

    try {
        window->_load_current_file_with_header_row(log, 1, true, std::nullopt);
    } catch (const std::exception& error) {
        std::cerr << log << ": " << error.what() << "\n";
        return 1;
    }
    const QListWidget* list = window->control_panel()->y_list();
    for (const std::string& name : y_columns) {
        const QString text = QString::fromStdString(std::string(zorvik::Y_LIST_PAD_PREFIX) + name);
        if (list->findItems(text, Qt::MatchExactly).isEmpty()) {
            std::cerr << "no Y column " << name << " in " << log << "\n";
            return 1;
        }
    }
    window->control_panel()->select_y_columns(y_columns);
    wait_ms(500);

    // Few colours in a user interface: an indexed image keeps the file small and sharp.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    if (!shot.save(out, "PNG", 0)) {
        std::cerr << "cannot write " << out.toStdString() << "\n";
        return 1;
    }
    std::cout << out.toStdString() << " " << shot.width() << "x" << shot.height() << "\n";
    return 0;
}
