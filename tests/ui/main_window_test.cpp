/*
 * Checks the main window from start-up to error box, after pixel tests of the drawn icon and
 * flags. Windows come about in two ways: by class name through the factory that resolve_object()
 * finds, or by direct construction followed by initialize(), which has to run before header, panel
 * or tabs are used. Tests that only ask for texts or run guarded callbacks leave initialize() out.
 * Settings live in a temporary directory, while the language is shared by the whole process and
 * goes back to German after each fixture test. Small subclasses record virtual calls and pass them
 * on to the real window.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "product/launcher.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/app_images.hpp"
#include "ui/imports_tab.hpp"
#include "ui/replay_tab.hpp"
#include "ui/replay_variants.hpp"
#include "ui/window_style.hpp"

namespace zorvik {
namespace {

// A widget of the header bar, by its name.
template <class W>
W* header_part(const CSVZorvikApp& window, const char* name) {
    // findChild searches all descendants and yields nullptr unless both the object name and the
    // type W match, so the object names used below are fixed by these tests. The label lambda
    // further down dereferences the result at once.
    return window.header_bar()->findChild<W*>(QLatin1String(name));
}

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;
using Json = nlohmann::ordered_json;

// toStdString() gives UTF-8, so umlauts in the literals compare byte for byte and a failed check
// prints readable text.
std::string s(const QString& text) { return text.toStdString(); }

// Records the splash texts in the order they were shown.
class SplashRecordingWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    std::vector<std::string> splash_texts;

    // The first text does not arrive as an argument, so it is read from the startup state, after
    // the base class has filled it in. Virtual calls made inside a base constructor would not
    // reach this override; it works because the splash is shown from initialize().
    void _show_startup_splash() override {
        CSVZorvikReplay2DOnlyApp::_show_startup_splash();
        splash_texts.push_back(s(startup._startup_status_var));
    }
    void _update_startup_splash(const QString& text) override {
        splash_texts.push_back(s(text));
        CSVZorvikReplay2DOnlyApp::_update_startup_splash(text);
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    // Qt widgets may only be created once an application object exists. The icon and flag tests
    // use plain TEST because QImage and QColor work without one.
    void SetUp() override { test_app(); }
    // Tests that click a flag or call _set_language() leave the process in another language;
    // without this reset the German texts expected by later tests would depend on the test order.
    void TearDown() override { set_current_language("de"); }

    // Builds the window as the launcher does, from the class name in the profile. There is no
    // initialize() call here: the window comes back from the factory with its splash up and its
    // widgets built.
    std::unique_ptr<CSVZorvikApp> launched(const ProductProfile& profile) {
        std::unique_ptr<QWidget> widget = resolve_object(profile.app_class())(profile, temp_launch_context(dir));
        auto* window = dynamic_cast<CSVZorvikApp*>(widget.get());
        if (!window) return nullptr;
        // Ownership moves only after the cast has succeeded. On a failed cast, widget still owns
        // the object and deletes it; after release() the returned pointer is the sole owner.
        widget.release();
        return std::unique_ptr<CSVZorvikApp>(window);
    }

    // The test framework creates a new fixture object for each test, so settings written by one
    // test are not seen by the next. Windows are locals of the test body and are gone before this
    // directory is.
    TempDir dir;
};

// Turns a pixel into lower-case "#rrggbb". This QColor constructor ignores alpha, so transparency
// would not show up in the comparisons.
QString hex(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).name(); }

TEST(AppIcon, SixteenPixelsInFull) {
    // F frame, A accent, C card: the inset card, the five point squares, the segments between them.
    const std::vector<std::string> expected = {
        "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "FFAAAAAAAAAAAAFF", "FFAAAAAAAAAAAAFF",
        "FFAACCCCAAAAAAFF", "FFAACCCCAAAAAAFF", "FFAAAAACAAAAAAFF", "FFAAAAAAAAACAAFF",
        "FFAAAAAAAACCAAFF", "FFAAAAAAAACCAAFF", "FFAAAAAAACCCAAFF", "FFAACCCCCCCCAAFF",
        "FFAAAAAAAAAAAAFF", "FFAAAAAAAAAAAAFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF",
    };
    const QImage icon = create_app_icon_image(16);
    // The size has to be right before pixels are read, because QImage::pixel() is only valid for
    // coordinates inside the image.
    ASSERT_EQ(icon.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x) {
            const QString c = hex(icon, x, y);
            // Any colour outside the three becomes '?', which no expected row contains, so a
            // blended edge pixel fails as well. Row 4, "FFAACCCCAAAAAAFF", reads: frame at x 0-1,
            // accent 2-3, card 4-7, accent 8-13, frame 14-15.
            row += c == "#245a81" ? 'F' : c == "#2f6d9b" ? 'A' : c == "#f7fbff" ? 'C' : '?';
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

TEST(AppIcon, SixtyFourPixelsAtTheEdgesOfEachShape) {
    struct Pixel {
        int x, y;
        const char* colour;
    };
    // Pixels come in neighbours on both sides of an edge, so a shift by one fails. The card starts
    // at 6 and, inset by 6 from the far side of 64, ends at 57, which is why (57, 57) is card and
    // (58, 57) is band. The first point covers x from 8 to 13, with card at 7, and at y 46 below
    // it.
    const std::vector<Pixel> pixels = {
        {0, 0, "#245a81"},   {1, 1, "#245a81"},   {62, 30, "#245a81"}, {63, 63, "#245a81"},  // frame 2 px
        {2, 2, "#2f6d9b"},   {5, 6, "#2f6d9b"},   {58, 57, "#2f6d9b"},                        // border band
        {6, 6, "#f7fbff"},   {57, 57, "#f7fbff"},                                             // card inset 6
        {8, 40, "#2f6d9b"},  {13, 45, "#2f6d9b"}, {7, 43, "#f7fbff"},  {10, 46, "#f7fbff"},   // first point
        {48, 12, "#f7fbff"}, {49, 12, "#2f6d9b"}, {54, 12, "#2f6d9b"}, {55, 12, "#f7fbff"},   // last point
        {14, 43, "#2f6d9b"},                                                                  // first segment
    };
    const QImage icon = create_app_icon_image();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    for (const auto& p : pixels) EXPECT_EQ(s(hex(icon, p.x, p.y)), p.colour) << p.x << "," << p.y;
}

TEST(FlagImages, StripesCrossAndFrame) {
    struct Pixel {
        const char* code;
        int x, y;
        const char* colour;
    };
    // Stripe borders are checked on the last row of one colour and the first of the next: for "de"
    // black ends at y 4, red runs from 5 to 9 and gold starts at 10; for "es" yellow runs from 4
    // to 11. The "fr" entry expects the same red centre as "en".
    const std::vector<Pixel> pixels = {
        {"de", 0, 0, "#808080"},  {"de", 23, 15, "#808080"}, {"de", 5, 4, "#000000"},  {"de", 5, 5, "#dd0000"},
        {"de", 5, 9, "#dd0000"},  {"de", 5, 10, "#ffce00"},  {"es", 5, 3, "#aa151b"},  {"es", 5, 4, "#f1bf00"},
        {"es", 5, 11, "#f1bf00"}, {"es", 5, 12, "#aa151b"},  {"en", 12, 8, "#c8102e"}, {"en", 9, 2, "#ffffff"},
        {"en", 10, 2, "#c8102e"}, {"en", 2, 4, "#ffffff"},   {"en", 3, 4, "#ffffff"},  {"en", 4, 4, "#012169"},
        {"en", 20, 4, "#ffffff"}, {"en", 19, 4, "#012169"},  {"en", 4, 5, "#ffffff"},  {"en", 1, 1, "#ffffff"},
        {"en", 5, 5, "#ffffff"},  {"en", 5, 6, "#c8102e"},   {"fr", 12, 8, "#c8102e"},
    };
    for (const auto& p : pixels) {
        const QImage flag = make_flag_image(p.code);
        ASSERT_EQ(flag.size(), QSize(24, 16));
        EXPECT_EQ(s(hex(flag, p.x, p.y)), p.colour) << p.code << " " << p.x << "," << p.y;
    }
}

// Every class name that profiles and stored settings name still starts a window, each with its
// replay display; only the 2D map gives up the header's flight-view button.
TEST_F(MainWindowTest, EveryWindowClassNameShowsItsReplayView) {
    const std::map<std::string, ReplayViewKind> expected = {
        {"ui.main_window:CSVZorvikApp", ReplayViewKind::base3d},
        {"ui.replay_variants:CSVZorvikReplay2DOnlyApp", ReplayViewKind::map2d},
        {"ui.replay_variants:CSVZorvikMapApp", ReplayViewKind::combined3d},
        {"ui.replay_variants:CSVZorvikMap3DApp", ReplayViewKind::map_ground3d},
        {"ui.replay_variants:CSVZorvikReplayCamera3DApp", ReplayViewKind::camera3d},
        {"ui.replay_variants:CSVZorvikReplayPlotlyApp", ReplayViewKind::browser_page},
        {"ui.replay_variants:CSVZorvikCesiumTrialApp", ReplayViewKind::globe_page},
    };
    // Keeps the table complete: a class added to window_classes() without a row here fails the
    // test, and so does a row too many.
    ASSERT_EQ(window_classes().size(), expected.size());
    for (const auto& [name, kind] : expected) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> widget = resolve_object(name)(HOTT_PROFILE(), temp_launch_context(dir));
        // A borrowed pointer: widget keeps ownership and destroys the window at the end of each
        // round, before the next class is started.
        auto* window = dynamic_cast<CSVZorvikApp*>(widget.get());
        ASSERT_TRUE(window && window->replay_tab());
        EXPECT_EQ(window->replay_tab()->view_kind(), kind);
        EXPECT_EQ(window->tabs.notebook->widget(TAB_REPLAY), window->replay_tab());
        EXPECT_EQ(window->header_bar()->has_replay_button(), kind != ReplayViewKind::map2d);
    }
}

TEST_F(MainWindowTest, HottEditionStartsBehindTheSplashAndShowsItsWindow) {
    auto window = launched(HOTT_PROFILE());
    ASSERT_TRUE(window);
    EXPECT_NE(dynamic_cast<CSVZorvikReplay2DOnlyApp*>(window.get()), nullptr);
    EXPECT_EQ(s(window->windowTitle()), "HoTT Zorvik");
    // No larger than the screen offers (the offscreen screen is small).
    EXPECT_EQ(window->minimumSize(), QSize(1380, 860).boundedTo(window->screen()->availableGeometry().size()));
    // The window is built but not shown yet, since the event loop has not run. The checks up to
    // the wait below therefore look at widgets inside a hidden window.
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(window->startup._startup_splash);
    EXPECT_TRUE(window->startup._startup_splash->isVisible());
    EXPECT_EQ(current_language(), "de");

    // Tabs in their order.
    QTabWidget* notebook = window->tabs.notebook;
    ASSERT_TRUE(notebook);
    ASSERT_EQ(notebook->count(), 4);
    const std::vector<std::string> titles = {"Diagramm", "Tabelle", "Flug-Replay", "Importe"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s(notebook->tabText(i)), titles[i]);
    EXPECT_EQ(notebook->widget(TAB_CHART), window->chart_tab());
    EXPECT_EQ(notebook->widget(TAB_IMPORTS), static_cast<QWidget*>(window->imports_tab()));

    // Header.
    auto* open_button = header_part<QPushButton>(*window, "open_button");
    auto* change_header_button = header_part<QPushButton>(*window, "change_header_button");
    ASSERT_TRUE(open_button && change_header_button);
    // The launched class has no 3D view: its header loses that button.
    EXPECT_FALSE(window->header_bar()->has_replay_button());
    EXPECT_EQ(s(open_button->text()), "HoTT-Log importieren");
    EXPECT_EQ(s(named_style(open_button)), "Primary");
    // isHidden() is true only for a widget hidden explicitly. isVisible() would prove nothing
    // here, as it is false for every child while the window itself is not shown.
    EXPECT_TRUE(change_header_button->isHidden());
    EXPECT_EQ(s(change_header_button->text()), "Import prüfen");
    const auto label = [&](const char* name) { return s(header_part<QLabel>(*window, name)->text()); };
    EXPECT_EQ(label("status_title_label"), "Hinweis");
    EXPECT_EQ(label("status_label"), "Bereit");
    EXPECT_EQ(label("file_title_label"), "Datei");
    EXPECT_EQ(label("file_label"), "Noch keine Datei geladen");
    EXPECT_EQ(label("system_title_label"), "Log-System:");

    const auto& systems = window->header_bar()->log_system_buttons();
    // The system of the profile comes first and "other" second. Later tests pick the buttons by
    // index and depend on this order.
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].first, "hott");
    EXPECT_EQ(s(systems[0].second->text()), "Graupner HoTT");
    EXPECT_EQ(s(named_style(systems[0].second)), "SystemActive");
    EXPECT_EQ(systems[1].first, "other");
    EXPECT_EQ(s(systems[1].second->text()), "Anderes System");
    EXPECT_EQ(s(named_style(systems[1].second)), "SystemInactive");

    const auto& flags = window->header_bar()->language_buttons();
    // The order de, en, es is relied on by the language test, which clicks flags[1] and flags[2].
    // The flag of the active language is disabled, so it cannot be chosen again.
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[0].first, "de");
    EXPECT_EQ(flags[1].first, "en");
    EXPECT_EQ(flags[2].first, "es");
    EXPECT_FALSE(flags[0].second->isEnabled());
    EXPECT_TRUE(flags[1].second->isEnabled());
    EXPECT_EQ(flags[0].second->size(), QSize(30, 22));
    EXPECT_EQ(flags[0].second->focusPolicy(), Qt::NoFocus);

    // Control panel.
    const ControlPanel* c = window->control_panel();
    ASSERT_TRUE(c);
    EXPECT_EQ(s(c->frame()->title()), "Steuerung");
    EXPECT_EQ(c->y_list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(s(c->select_all_button()->text()), "Alle sichtbaren");
    EXPECT_EQ(s(c->findChild<QPushButton*>(QStringLiteral("export_png_button_left"))->text()),
              "Diagramm als PNG speichern");
    ASSERT_TRUE(c->y_context_menu());
    // With this policy the list emits customContextMenuRequested rather than handling the request
    // itself, which is what lets the panel open its own menu.
    EXPECT_EQ(c->y_list()->contextMenuPolicy(), Qt::CustomContextMenu);

    // The timers run once the event loop does: maximised, splash gone, window shown.
    wait_ms(250);
    EXPECT_FALSE(window->startup._startup_splash);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);

    // grab() renders the window without needing a real display. Only rendering and saving are
    // checked; the picture's content is not compared with anything.
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString((testing::binary_dir() / "ui_main_window.png").string())));
}

TEST_F(MainWindowTest, SplashShowsItsFixedGermanTextsInOrder) {
    // The recording subclass is not known to the factory, so it is constructed directly and
    // initialize() has to be called by hand.
    SplashRecordingWindow window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    window.initialize();
    EXPECT_EQ(window.splash_texts, (std::vector<std::string>{
                                       "Programm wird gestartet...",
                                       "Anwendung wird vorbereitet...",
                                       "Datenbasis wird vorbereitet...",
                                       "Oberfläche wird aufgebaut...",
                                       "Einstellungen werden geladen...",
                                       "Import-Historie wird vorbereitet...",
                                       "Start abgeschlossen...",
                                   }));
    // The splash is still there because its removal waits for the event loop, which has not run
    // since initialize().
    ASSERT_TRUE(window.startup._startup_splash);
    EXPECT_EQ(s(window.startup._startup_splash->windowTitle()), "HoTT Zorvik");
    EXPECT_EQ(window.startup._startup_icon_label->pixmap().size(), QSize(64, 64));
    auto* name = window.startup._startup_splash->findChild<QLabel*>("startup_title");
    ASSERT_TRUE(name);
    EXPECT_EQ(s(name->text()), "HoTT Zorvik");
    EXPECT_EQ(s(window.startup._startup_status_label->text()), "Start abgeschlossen...");
}

TEST_F(MainWindowTest, StartLogSystemFromTheSettings) {
    struct Case {
        const char* settings;  // file content, nullptr for no file
        const char* expected;
    };
    // Only the profile's own key and "other" are accepted. A missing file, an empty or null value,
    // an unknown name and a number all fall back to the profile's system without an error.
    const std::vector<Case> cases = {
        {nullptr, "hott"},
        {R"({"log_system": ""})", "hott"},
        {R"({"log_system": null})", "hott"},
        {R"({"log_system": "jeti"})", "hott"},
        {R"({"log_system": 3})", "hott"},
        {R"({"log_system": "hott"})", "hott"},
        {R"({"log_system": "other"})", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no file");
        // A directory per case, so that the file of one case cannot supply the setting of the
        // next; the "no file" case needs it empty. The file is written before the window exists
        // because the setting is read during start-up.
        TempDir data;
        if (c.settings) testing::write_file(data / "settings.json", c.settings);
        CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(data));
        window.initialize();
        EXPECT_EQ(window._current_log_system(), c.expected);
        // Looks at both buttons, so a choice that lights up the right one but leaves the other
        // active fails too.
        for (const auto& [key, button] : window.header_bar()->log_system_buttons())
            EXPECT_EQ(s(named_style(button)), key == c.expected ? "SystemActive" : "SystemInactive") << key;
    }
}

TEST_F(MainWindowTest, LogSystemButtonStoresTheChoiceAndNamesIt) {
    CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    window.initialize();
    const auto& buttons = window.header_bar()->log_system_buttons();

    buttons[1].second->click();
    EXPECT_EQ(window._current_log_system(), "other");
    // Compares the whole file, not just the one key: a click on a system button writes nothing
    // else into a fresh settings file. The second click below replaces the value.
    EXPECT_EQ(Json::parse(testing::read_file(dir / "settings.json")), Json({{"log_system", "other"}}));
    EXPECT_EQ(s(window.header_bar()->status()),
              "Aktives Importsystem: Anderes System | z.B. Ladegeräte, Höhenmesser, CSV-Dateien anderer "
              "technischer Geräte");
    EXPECT_EQ(s(named_style(buttons[0].second)), "SystemInactive");
    EXPECT_EQ(s(named_style(buttons[1].second)), "SystemActive");

    buttons[0].second->click();
    EXPECT_EQ(Json::parse(testing::read_file(dir / "settings.json")), Json({{"log_system", "hott"}}));
    EXPECT_EQ(s(window.header_bar()->status()), "Aktives Importsystem: Graupner HoTT");
}

TEST_F(MainWindowTest, FlagButtonsSwitchEveryShellText) {
    CSVZorvikReplay2DOnlyApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    window.initialize();
    // A text set by a caller must survive a language change, whereas the file label still holds
    // its default and is translated. The checks after the first click cover both sides.
    window.set_status("kept as it is");
    const auto& flags = window.header_bar()->language_buttons();

    flags[1].second->click();
    // The language is kept in two places, the window's own code and the process-wide one.
    // Switching has to update both, and a refused code such as "fr" must leave both alone.
    EXPECT_EQ(window.language.language_code, "en");
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(s(header_part<QPushButton>(window, "open_button")->text()), "Import HoTT log");
    EXPECT_EQ(s(header_part<QLabel>(window, "status_title_label")->text()), "Notice");
    EXPECT_EQ(s(window.header_bar()->file()), "No file loaded yet");
    EXPECT_EQ(s(window.header_bar()->status()), "kept as it is");
    EXPECT_EQ(s(window.header_bar()->log_system_buttons()[1].second->text()), "Other system");
    EXPECT_EQ(s(window.control_panel()->frame()->title()), "Controls");
    EXPECT_EQ(s(window.tabs.notebook->tabText(TAB_REPLAY)), "Flight replay");
    EXPECT_TRUE(flags[0].second->isEnabled());
    EXPECT_FALSE(flags[1].second->isEnabled());

    flags[2].second->click();
    EXPECT_EQ(s(window.tabs.notebook->tabText(TAB_IMPORTS)), "Importaciones");
    EXPECT_EQ(s(window.control_panel()->x_axis_label()->text()), "Eje X:");

    window._set_language("fr");  // not a language of the window: nothing changes
    EXPECT_EQ(window.language.language_code, "es");
    EXPECT_EQ(current_language(), "es");
}

// Counts the redraws of the chart.
class RedrawCountingWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    int redraws = 0;
    // Counts before forwarding, so a call is counted whatever its arguments and whether or not the
    // base draws anything.
    void plot_selected(bool silent, bool switch_tab) override {
        ++redraws;
        CSVZorvikReplay2DOnlyApp::plot_selected(silent, switch_tab);
    }
};

// The right click in the Y list opens the menu for the entry under the pointer and selects
// nothing; the entries replace, add to or take from the selection with one redraw each; the menu
// speaks the window's language.
TEST_F(MainWindowTest, YListContextMenuActsOnTheEntryUnderThePointer) {
    RedrawCountingWindow window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    window.initialize();
    Table df;
    df.append("Time_s", Column::floats({0, 1, 2}));
    for (const char* name : {"A", "B", "C"}) df.append(name, Column::floats({1, 2, 3}));
    ImportMeta meta;
    meta.format = "CSV";
    window._apply_loaded_dataframe(std::move(df), "/logs/f.csv", std::move(meta), false, false);
    QListWidget* list = window.control_panel()->y_list();
    // Four columns give three entries: Time_s is not offered as a Y column. Rows 0, 1 and 2 are
    // therefore A, B and C, as the case table assumes.
    ASSERT_EQ(list->count(), 3);
    QMenu* menu = window.control_panel()->y_context_menu();
    const auto texts = [menu] {
        std::vector<std::string> out;
        // Separators are kept as "|" so that positions in this list equal the indexes into
        // menu->actions(). With the separator at 3, the entries for all and for none are 4 and 5.
        for (QAction* action : menu->actions()) out.push_back(action->isSeparator() ? "|" : s(action->text()));
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"Nur diese Y-Spalte", "Zur Auswahl hinzufügen",
                                                 "Aus der Auswahl entfernen", "|", "Alle sichtbaren", "Auswahl löschen"}));
    // As the desktop delivers it: the press, the context-menu request, the release.
    const auto right_click_at = [&](QPoint at) {
        // A scrollable view receives mouse input on its viewport, and item rectangles are in
        // viewport coordinates too; events sent to the list itself would miss the entries.
        QWidget* viewport = list->viewport();
        const QPointF global = viewport->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, global.toPoint());
        QCoreApplication::sendEvent(viewport, &request);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
        // The menu has to open without blocking, as popup() does; with exec() the sendEvent() call
        // above would not return. Hiding it afterwards gives the next click a closed menu, and the
        // entry that was clicked must remain the target, because the actions are triggered after
        // this.
        const bool shown = menu->isVisible();
        menu->hide();
        return shown;
    };
    const auto right_click = [&](int row) { return right_click_at(list->visualItemRect(list->item(row)).center()); };
    const auto chosen = [&] { return window.control_panel()->selected_y_columns(); };
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        Names before;
        int row;
        int entry;  // 0 only this, 1 add, 2 remove
        Names after;
        int redraws;
    };
    // Rows where the selection already has the wanted state expect 0 redraws. For "add, selected
    // already", row 2 is C and {A, C} contains it, so nothing changes; for "remove, selected", row
    // 0 is A, and {A, B} becomes {B} with one redraw.
    const std::vector<Case> cases = {
        {"only this, selected", {"A", "B"}, 1, 0, {"B"}, 1},
        {"only this, not selected", {"A"}, 2, 0, {"C"}, 1},
        {"add, not selected", {"A"}, 2, 1, {"A", "C"}, 1},
        {"add, selected already", {"A", "C"}, 2, 1, {"A", "C"}, 0},
        {"remove, selected", {"A", "B"}, 0, 2, {"B"}, 1},
        {"remove, not selected", {"A", "B"}, 2, 2, {"A", "B"}, 0},
    };
    for (const Case& c : cases) {
        testing::select_y_entries(window, c.before);
        // Preparing the selection may redraw as well, so counting starts after it.
        window.redraws = 0;
        ASSERT_TRUE(right_click(c.row)) << c.what;
        EXPECT_EQ(chosen(), c.before) << c.what << ": the right click alone selects nothing";
        EXPECT_EQ(window.redraws, 0) << c.what;
        menu->actions()[c.entry]->trigger();
        EXPECT_EQ(chosen(), c.after) << c.what;
        // In the cases without a redraw this holds only if the chart already showed the prepared
        // selection.
        EXPECT_EQ(window.chart_tab()->plot().drawn_columns(), c.after) << c.what;
        EXPECT_EQ(window.redraws, c.redraws) << c.what;
    }

    menu->actions()[4]->trigger();
    EXPECT_EQ(chosen(), (Names{"A", "B", "C"}));
    menu->actions()[5]->trigger();
    EXPECT_TRUE(chosen().empty());

    // Below the last entry nothing opens; an entry that the filter took away is no target.
    EXPECT_FALSE(right_click_at(QPoint(5, list->viewport()->height() - 2)));
    // Makes C the target while it is still listed. The filter "a" then leaves only A, matching
    // without regard to case, and "only this" must neither select the vanished C nor fall back to
    // the remaining entry.
    right_click(2);
    window.control_panel()->y_search_entry()->setText("a");
    window.control_panel()->refilter();
    ASSERT_EQ(list->count(), 1);
    menu->actions()[0]->trigger();
    EXPECT_TRUE(chosen().empty());

    window._set_language("es");
    // texts() reads the menu pointer fetched at the start, so a language change has to rename the
    // actions of the existing menu, not build another one.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Solo esta columna Y", "Añadir a la selección", "Quitar de la selección",
                                                 "|", "Seleccionar visibles", "Borrar selección"}));
}

TEST_F(MainWindowTest, RangeTexts) {
    CSVZorvikApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    struct Case {
        std::optional<std::string_view> range;
        const char* de;
        const char* en;
    };
    // No range, an empty text and the full-range token all mean the same. Text that is not a token
    // passes through unchanged in either language.
    const std::vector<Case> cases = {
        {std::nullopt, "voller Bereich", "full range"},
        {"", "voller Bereich", "full range"},
        {FULL_RANGE_TOKEN, "voller Bereich", "full range"},
        {INVALID_RANGE_TOKEN, "ungültiger Bereich", "invalid range"},
        {"12:00:00 - 12:05:00", "12:00:00 - 12:05:00", "12:00:00 - 12:05:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(s(window.range_text(c.range)), c.de);
    // Only the window's own code changes here; current_language() stays German. range_text() must
    // therefore follow the window and not the process-wide language.
    window.language.language_code = "en";
    for (const auto& c : cases) EXPECT_EQ(s(window.range_text(c.range)), c.en);
}

TEST_F(MainWindowTest, PrimaryImportButtonText) {
    for (const auto& [key, profile] : PROFILE_REGISTRY()) {
        CSVZorvikApp window(ProfileSource{profile}, temp_launch_context(dir));
        EXPECT_EQ(s(window.primary_import_button_text()), profile.primary_import_label()) << key;
    }
    struct Case {
        const char* main_system;
        const char* de;
        const char* es;
    };
    // For a known main system the built-in, translated text wins over the profile's label, even
    // with spaces around the name. An unknown or empty system shows the label as given, the same
    // in both languages.
    const std::vector<Case> cases = {
        {" HoTT ", "HoTT-Log importieren", "Importar registro HoTT"},
        {"EdgeTX", "EdgeTX-Log importieren", "Importar registro EdgeTX"},
        {"spektrum", "Eigenes Log laden", "Eigenes Log laden"},
        {"", "Eigenes Log laden", "Eigenes Log laden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main_system);
        // A profile may also be given as a JSON map, which allows main systems that are not in the
        // registry.
        const Json map = {{"app_name", "Test Zorvik"},
                          {"main_system", c.main_system},
                          {"primary_import_label", "Eigenes Log laden"},
                          {"secondary_import_label", "Datei importieren"},
                          {"app_class", EDITION_WINDOW_CLASS}};
        CSVZorvikApp window(ProfileSource{map}, temp_launch_context(dir));
        EXPECT_EQ(s(window.primary_import_button_text()), c.de);
        window.language.language_code = "es";
        EXPECT_EQ(s(window.primary_import_button_text()), c.es);
    }
}

TEST_F(MainWindowTest, WithoutAProfileTheWindowIsThePowerBoxEdition) {
    // std::nullopt selects the built-in default profile, which also supplies the main system, the
    // title and the first system button.
    CSVZorvikApp window(std::nullopt, temp_launch_context(dir));
    window.initialize();
    EXPECT_EQ(s(window.windowTitle()), "PowerBox Zorvik");
    EXPECT_EQ(window.product_profile().main_system(), "powerbox");
    EXPECT_EQ(window.product_profile().app_class(), "ui.replay_variants:CSVZorvikReplay2DOnlyApp");
    EXPECT_EQ(s(header_part<QPushButton>(window, "open_button")->text()), "PowerBox-Log importieren");
    EXPECT_EQ(s(window.header_bar()->log_system_buttons()[0].second->text()), "PowerBox");
    EXPECT_EQ(window._current_log_system(), "powerbox");
}

TEST_F(MainWindowTest, GuardTurnsAFailureIntoAnErrorBox) {
    // Declared before the window, which receives a pointer to it: locals are destroyed in reverse
    // order, so the recorder outlives the window.
    RecordingDialogs dialogs;
    CSVZorvikApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    bool after = false;
    window.run_guarded([] { throw ZorvikError("Datei <b>x</b> fehlt"); });
    // run_guarded() runs its function at once, while guarded() returns a callable that does the
    // same when called later. A failure must not disturb later calls, and a successful one shows
    // no dialog, so exactly one is recorded.
    window.guarded([&after] { after = true; })();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(s(dialogs.shown[0].title), "Fehler");
    // The message reaches the dialog unchanged, with its markup neither removed nor escaped on the
    // way.
    EXPECT_EQ(s(dialogs.shown[0].text), "Datei <b>x</b> fehlt");
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace zorvik
