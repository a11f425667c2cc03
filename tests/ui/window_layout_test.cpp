// The window as a user sees it, on two desktops (1280 x 800 and 1600 x 1000) in every language:
// the frame lies inside the screen's available area, and every visible label, button, check box,
// drop-down and frame title has the room its text needs. A text may be cut only by a label that
// cuts on purpose and then shows the whole text as its tooltip.
//
// The offscreen platform reads its screens from a configuration file given with the platform
// name; this program writes one with both desktops before the application object exists, so the
// window reads real screen geometry. Set ZORVIK_LAYOUT_SHOTS to a folder to get a PNG per case.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>

#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/table_tab.hpp"
#include "ui/eliding_label.hpp"
#include "ui/import_review_dialog.hpp"
#include "ui/replay_browser_variants.hpp"
#include "ui/replay_variants.hpp"
#include "ui/replay_variants_3d.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

// Before main(): the two desktops for the offscreen platform.
const std::filesystem::path& screens_file() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("zorvik_layout_screens_" + std::to_string(::getpid()) + ".json");
        std::ofstream(file) << R"({"windowFrameMargins": true, "screens": [
            {"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96},
            {"name": "large", "x": 1280, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96}
        ]})";
        std::atexit([] { std::filesystem::remove(screens_file()); });
        return file;
    }();
    return path;
}

// ZORVIK_LAYOUT_PLATFORM (for instance "xcb" under Xvfb) checks on that platform's screens instead.
const bool platform_chosen = [] {
    const char* chosen = std::getenv("ZORVIK_LAYOUT_PLATFORM");
    const std::string platform =
        chosen && *chosen ? std::string(chosen) : "offscreen:configfile=" + screens_file().string();
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    return true;
}();

// The screen of that size; none when the platform did not take the configuration.
QScreen* screen_of(QSize size) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().size() == size) return screen;
    return nullptr;
}

std::string s(const QString& text) { return text.toStdString(); }

// The text as drawn: "&&" is one ampersand, a single "&" marks a shortcut.
QString drawn_text(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

int text_width(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

std::string name_of(const QWidget* widget) {
    std::string out = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) out += " " + s(widget->objectName());
    return out;
}

// The part of the widget that its ancestors do not cut off, in its own coordinates.
QRect unclipped_part(const QWidget* widget) {
    QRect part = widget->rect();
    for (const QWidget* child = widget; !child->isWindow() && child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        part &= QRect(widget->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return part;
}

// What is wrong with how one widget shows its text; empty when nothing is.
std::vector<std::string> text_faults(QWidget* widget) {
    std::vector<std::string> faults;
    const QFontMetrics metrics = widget->fontMetrics();
    const auto too_narrow = [&](const QString& text, int need, int room) {
        if (need > room)
            faults.push_back(name_of(widget) + " \"" + s(text) + "\" needs " + std::to_string(need) + " px, has " +
                             std::to_string(room));
    };
    if (auto* eliding = dynamic_cast<ElidingLabel*>(widget)) {
        if (eliding->is_elided() && eliding->toolTip() != eliding->text())
            faults.push_back(name_of(widget) + " cuts \"" + s(eliding->text()) + "\" without the whole text as tooltip");
        if (eliding->contentsRect().height() < eliding->line_count() * metrics.lineSpacing())
            faults.push_back(name_of(widget) + " is lower than its lines");
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText) return faults;
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                faults.push_back(name_of(widget) + " \"" + s(text) + "\" wraps into more lines than it has room for");
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                too_narrow(word, metrics.horizontalAdvance(word), room);
        } else {
            too_narrow(text, text_width(metrics, text), room);
            if (metrics.height() > label->contentsRect().height() + 1)
                faults.push_back(name_of(widget) + " \"" + s(text) + "\" is lower than its text");
        }
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        if (check->text().isEmpty()) return faults;
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        too_narrow(check->text(), text_width(metrics, drawn_text(check->text())), room.width());
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->text().isEmpty()) return faults;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (button->isFlat()) option.features |= QStyleOptionButton::Flat;
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        too_narrow(button->text(), text_width(metrics, drawn_text(button->text())) + icon, room.width());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // Every entry the user can choose must show whole once chosen.
        for (int i = 0; i < combo->count(); ++i)
            too_narrow(combo->itemText(i), metrics.horizontalAdvance(combo->itemText(i)), field.width());
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        if (box->title().isEmpty()) return faults;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QFontMetrics title_metrics(box->font());
        const int right = std::min(title.right(), box->rect().right());
        too_narrow(box->title(), title_metrics.horizontalAdvance(drawn_text(box->title())), right - title.left() + 1);
    }
    return faults;
}

bool is_checked_kind(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QGroupBox*>(widget);
}

// Inside a list, table or drop-down: the views draw their own items.
bool inside_item_view(const QWidget* widget) {
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QComboBox*>(p)) return true;
    return false;
}

// Every fault of the visible widgets of this top-level window; scroll areas are scrolled to each
// widget first (a control that scrolls into view is reachable).
std::vector<std::string> window_faults(QWidget* window, const std::string& where) {
    std::vector<std::string> faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != window || !is_checked_kind(widget) || inside_item_view(widget))
            continue;
        if (qobject_cast<QToolButton*>(widget)) continue;  // icons of the chart toolbar
        for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(widget, 0, 0);
        for (std::string& fault : text_faults(widget)) faults.push_back(where + ": " + fault);
        if (unclipped_part(widget) != widget->rect())
            faults.push_back(where + ": " + name_of(widget) + " is cut off by its parent");
    }
    return faults;
}

// Lets posted layout requests run until the layouts are settled.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void save_shot(QWidget* window, const std::string& name) {
    const char* folder = std::getenv("ZORVIK_LAYOUT_SHOTS");
    if (!folder || !*folder) return;
    window->grab().save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

// A PowerBox dataset (the curve choice shows) with a GPS track, so every replay view has a replay.
Table layout_table() {
    Table df = testing::gps_climb_table(90);
    std::vector<double> volts(90, 7.4);
    df.append("PB Rx Voltage", Column::floats(volts));
    return df;
}

struct Desktop {
    const char* name;
    QSize size;
};
const Desktop DESKTOPS[] = {{"1280x800", {1280, 800}}, {"1600x1000", {1600, 1000}}};

using WindowFactory = std::function<std::unique_ptr<CSVZorvikApp>(const LaunchContext&, DialogService*)>;

template <class Window>
WindowFactory factory_of() {
    return [](const LaunchContext& context, DialogService* dialogs) -> std::unique_ptr<CSVZorvikApp> {
        return std::make_unique<Window>(ProfileSource{HOTT_PROFILE()}, context, dialogs);
    };
}

struct Variant {
    const char* name;
    WindowFactory make;
};

class WindowLayoutTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override { test_app(); }
    void TearDown() override { set_current_language("de"); }

    // Opens the window on that desktop with the dataset loaded and checks it in each language,
    // each tab shown in turn.
    std::vector<std::string> check_window(const Desktop& desktop) {
        QScreen* screen = screen_of(desktop.size);
        if (!screen) return {"no screen of " + std::string(desktop.name)};
        TempDir dir;
        RecordingDialogs dialogs;
        std::unique_ptr<CSVZorvikApp> window = GetParam().make(temp_launch_context(dir), &dialogs);
        window->setScreen(screen);
        window->move(screen->availableGeometry().topLeft());
        window->services.terrain = std::make_shared<OfflineTerrainProvider>();
        window->initialize();
        ImportMeta meta;
        meta.format = "POWERBOX CSV";
        window->_apply_loaded_dataframe(layout_table(), (dir.path() / "flight.csv").string(), meta, false, false);
        testing::select_y_entries(*window, {"Altitude", "Speed"});
        wait_ms(250);  // maximised, splash closed
        std::vector<std::string> faults;
        const QRect area = screen->availableGeometry();
        if (!area.contains(window->frameGeometry()))
            faults.push_back(std::string(desktop.name) + ": frame " + s(QStringLiteral("%1,%2 %3x%4")
                                                                            .arg(window->frameGeometry().x())
                                                                            .arg(window->frameGeometry().y())
                                                                            .arg(window->frameGeometry().width())
                                                                            .arg(window->frameGeometry().height())) +
                             " leaves the screen");
        // The least size is 1380 x 860 where the screen has room for it, else what the screen offers.
        const QSize least = QSize(1380, 860).boundedTo(area.size() - (window->frameGeometry().size() - window->size()));
        if (window->minimumSize() != least) faults.push_back(std::string(desktop.name) + ": wrong least size");
        // A long status must not move the controls below the header.
        const int header_height = window->header_bar()->height();
        window->set_status(QString::fromStdString(std::string(40, 'x') + " " + std::string(300, 'y')));
        settle();
        if (window->header_bar()->height() != header_height) faults.push_back("a long status moves the header");

        for (const std::string code : {"de", "en", "es"}) {
            window->_set_language(code);
            window->set_status(window->tr("ready"));
            QTabWidget* notebook = window->tabs.notebook;
            for (int tab = 0; tab < notebook->count(); ++tab) {
                notebook->setCurrentIndex(tab);
                settle();
                const std::string where = std::string(GetParam().name) + " " + desktop.name + " " + code + " tab " +
                                          std::to_string(tab);
                for (std::string& fault : window_faults(window.get(), where)) faults.push_back(std::move(fault));
                save_shot(window.get(), std::string(GetParam().name) + "_" + desktop.name + "_" + code + "_" +
                                            std::to_string(tab));
            }
        }
        return faults;
    }
};

TEST_P(WindowLayoutTest, FitsTheScreenAndShowsEveryTextWhole) {
    for (const Desktop& desktop : DESKTOPS) {
        const std::vector<std::string> faults = check_window(desktop);
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, WindowLayoutTest,
    ::testing::Values(Variant{"launched", factory_of<CSVZorvikReplay2DOnlyApp>()},
                      Variant{"base3d", factory_of<CSVZorvikBaseReplayApp>()},
                      Variant{"combined", factory_of<CSVZorvikCombinedReplayApp>()},
                      Variant{"map3d", factory_of<CSVZorvikMap3DApp>()},
                      Variant{"camera3d", factory_of<CSVZorvikReplayCamera3DApp>()},
                      Variant{"browser3d", factory_of<CSVZorvikReplayPlotlyApp>()},
                      Variant{"globe", factory_of<CSVZorvikCesiumTrialApp>()}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// A desktop that reports its frame only some time after the window shows, as a window manager
// under X does (a 19 px title bar).
class LateFrameWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    std::optional<QMargins> reported;  // none: the desktop's own
    bool maximise = true;
    QMargins _window_frame_margins() const override {
        return reported ? *reported : CSVZorvikReplay2DOnlyApp::_window_frame_margins();
    }
    void _maximize_startup_window() override {
        if (maximise) CSVZorvikReplay2DOnlyApp::_maximize_startup_window();
    }
};

TEST(WindowFrame, FitsAgainOnceTheDesktopReportsTheFrame) {
    test_app();
    QScreen* screen = screen_of({1280, 800});
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    const QMargins frame(3, 19, 3, 3);
    for (const bool maximise : {false, true}) {
        TempDir dir;
        RecordingDialogs dialogs;
        LateFrameWindow window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        window.maximise = maximise;
        window.setScreen(screen);
        window.move(area.topLeft());
        window.initialize();
        wait_ms(250);  // shown, fitted to the frame known then
        ASSERT_TRUE(window.isVisible());
        window.reported = frame;
        QMoveEvent moved(window.pos(), window.pos());
        QCoreApplication::sendEvent(&window, &moved);
        wait_ms(50);
        const std::string where = maximise ? "maximised" : "normal";
        // The least size leaves room for the frame, so a maximising desktop can fit it whole.
        EXPECT_EQ(window.minimumSize(), QSize(1280 - 6, 800 - 22)) << where;
        if (!maximise) {
            const QRect outer = window.geometry().marginsAdded(frame);
            EXPECT_TRUE(area.contains(outer)) << where << ": frame " << outer.x() << "," << outer.y() << " "
                                              << outer.width() << "x" << outer.height();
            EXPECT_EQ(outer.size(), area.size()) << where;  // it was as large as the screen
        }
        // A frame seen once fits once: a later move within the screen stays where the user put it.
        if (!maximise) {
            window.setGeometry(window.geometry().adjusted(10, 10, -100, -100));
            const QRect placed = window.geometry();
            QMoveEvent again(window.pos(), window.pos());
            QCoreApplication::sendEvent(&window, &again);
            wait_ms(50);
            EXPECT_EQ(window.geometry(), placed);
        }
    }
}

// Under a real X server with a window manager (ZORVIK_LAYOUT_PLATFORM=xcb): once the manager
// has framed the window, the whole frame lies on the screen.
TEST(WindowFrame, LiesOnTheScreenUnderAWindowManager) {
    test_app();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager (ZORVIK_LAYOUT_PLATFORM=xcb)";
    TempDir dir;
    RecordingDialogs dialogs;
    CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    window.initialize();
    const QRect area = window._available_screen_geometry();
    for (int waited = 0; waited < 3000; waited += 50) {
        wait_ms(50);
        if (window.isVisible() && window.frameGeometry() != window.geometry() && area.contains(window.frameGeometry()))
            break;
    }
    wait_ms(300);  // a late refit would show here
    const QRect outer = window.frameGeometry();
    EXPECT_NE(outer, window.geometry()) << "the window manager reported no frame";
    EXPECT_TRUE(area.contains(outer)) << "frame " << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                      << outer.height() << " on " << area.width() << "x" << area.height();
}

// The review dialog over the window (its style and fonts), at its default and its least size, in
// every language.
TEST(ImportReviewLayout, OptionsShowWholeAtTheDefaultAndTheLeastSize) {
    test_app();
    QScreen* screen = screen_of({1280, 800});
    ASSERT_TRUE(screen);
    TempDir dir;
    RecordingDialogs dialogs;
    CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    window.setScreen(screen);
    window.services.terrain = std::make_shared<OfflineTerrainProvider>();
    window.initialize();
    wait_ms(250);
    Table preview;
    preview.append("a", Column::texts({"Zeit;Spannung", "0;7,4"}));
    const ReviewPreviewReader reader = [&preview](std::int64_t, const ImportOptions&) {
        return std::pair<Table, ImportMeta>(preview, ImportMeta{});
    };
    for (const std::string code : {"de", "en", "es"}) {
        ImportMeta meta;
        meta.format = "CSV";
        ImportReviewDialog dialog(&window, dialogs, {code, "hott", 1, std::nullopt}, preview, meta, reader);
        dialog.show();
        settle();
        EXPECT_TRUE(screen->availableGeometry().contains(dialog.frameGeometry())) << code;
        for (const std::string& fault : window_faults(&dialog, "review " + code + " default")) ADD_FAILURE() << fault;
        save_shot(&dialog, "review_" + code + "_default");
        dialog.resize(dialog.minimumSize());
        settle();
        for (const std::string& fault : window_faults(&dialog, "review " + code + " least")) ADD_FAILURE() << fault;
        save_shot(&dialog, "review_" + code + "_least");
    }
}

// While the replay plays, the time label keeps the width of its longest text, so the buttons
// after it and the slider stay under the pointer.
TEST(ReplayTransportLayout, TimeLabelKeepsItsWidthWhilePlaying) {
    test_app();
    TempDir dir;
    RecordingDialogs dialogs;
    CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    window.services.terrain = std::make_shared<OfflineTerrainProvider>();
    window.initialize();
    ImportMeta meta;
    meta.format = "CSV";
    window._apply_loaded_dataframe(testing::gps_climb_table(830), (dir.path() / "f.csv").string(), meta, false, false);
    wait_ms(250);
    window.tabs.notebook->setCurrentIndex(TAB_REPLAY);
    settle();
    ReplayTab& tab = *window.replay_tab();
    ASSERT_TRUE(tab.replay_table());
    const int rows = static_cast<int>(tab.replay_table()->num_rows());
    ASSERT_GT(rows, 600);
    auto* label = tab.findChild<QLabel*>(QStringLiteral("replay_time_label"));
    auto* forward = tab.findChild<QPushButton*>(QStringLiteral("replay_seek_forward_small_button"));
    ASSERT_TRUE(label && forward);
    std::vector<std::string> texts;
    std::optional<std::pair<int, int>> first;  // label width, button position
    for (const int index : {0, 1, 37, 300, rows / 2, rows - 1}) {
        tab.seek_to_index(index, false);
        settle();
        texts.push_back(s(label->text()));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << texts.back();
        const std::pair<int, int> now{label->width(), forward->x()};
        if (!first) first = now;
        EXPECT_EQ(now, *first) << texts.back();
    }
    EXPECT_EQ(texts.front().substr(texts.front().find(" / ")), " / 13.8 min");
}

// A drop-down that does nothing now shows so: the table's scope choice of the other mode.
TEST(DisabledControlsLook, DisabledDropDownIsGreyed) {
    test_app();
    TempDir dir;
    CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    window.initialize();
    wait_ms(250);
    window.tabs.notebook->setCurrentIndex(TAB_TABLE);
    settle();
    QComboBox* active = window.table_tab()->findChild<QComboBox*>(QStringLiteral("normal_scope_combo"));
    QComboBox* idle = window.table_tab()->findChild<QComboBox*>(QStringLiteral("transpose_scope_combo"));
    ASSERT_TRUE(active->isEnabled());
    ASSERT_FALSE(idle->isEnabled());
    const auto field_colour = [](QComboBox* combo) {
        return QColor(combo->grab().toImage().pixel(4, combo->height() / 2)).name().toStdString();
    };
    EXPECT_EQ(field_colour(active), "#ffffff");
    EXPECT_EQ(field_colour(idle), "#f2f5f9");
}

}  // namespace
}  // namespace zorvik
