/*
 * Builds the main window in two phases: the constructor settles the services, then initialize()
 * shows the splash, prepares repository and settings, creates header, control panel and tabs, and
 * fills them with texts. The parts are handed callbacks or a reference to the window, so their
 * requests arrive here and are forwarded to the tab concerned. Shared state sits in the groups
 * services, dataset, view, language, tabs and startup, which later steps of initialize() expect to
 * be filled by earlier ones. Many forwarding methods test their tab pointer, so a call that comes
 * before its tab is built does nothing. The remaining code keeps the window, frame included,
 * within its screen.
 */
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "core/datetime.hpp"
#include "core/text.hpp"
#include "profiles/profile_registry.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/imports_tab.hpp"
#include "ui/table_tab.hpp"
#include "ui/app_images.hpp"
#include "ui/double_click_button.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

ProductProfile profile_from(const std::optional<ProfileSource>& source) {
    return source ? coerce_profile(*source) : default_window_profile();
}

// The splash texts are fixed German literals, because the first of them appear before initialize()
// has set a language code to look texts up with.
constexpr const char* STARTUP_FIRST_TEXT = "Programm wird gestartet...";
// Both sizes are wishes: _fit_window_to_screen() caps them to the room on the screen, so with
// 1366x768 free the minimum ends at no more than that instead of 1380x860.
constexpr QSize WINDOW_START_SIZE{1720, 980};
constexpr QSize WINDOW_MINIMUM_SIZE{1380, 860};

// Scrolls its panel vertically only; as wide as the panel needs, so nothing in it is cut at the
// side, and it follows the panel's size hints when texts change.
class VerticalScrollPanel : public QScrollArea {
public:
    // The panel is stretched to the viewport. With the horizontal bar switched off, content wider
    // than the viewport could not be scrolled to, which is why the size hints below ask for the
    // full width.
    explicit VerticalScrollPanel(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // setWidget() takes over the ownership of the panel.
    void set_panel(QWidget* panel) {
        setWidget(panel);
        panel->installEventFilter(this);
    }
    // The width keeps room for the bar even while it is hidden: a panel hint of 300 and a bar of
    // 14 pixels, with no frame, give 314. The bar's appearance therefore takes nothing from the
    // panel.
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        return widget()->sizeHint() + QSize(side_room(), 0);
    }
    // The width can't fall below the panel's own minimum plus the bar, but the height may shrink
    // to 80 pixels, so a tall panel doesn't force the whole window to be taller than the screen.
    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        return {widget()->minimumSizeHint().width() + side_room(), 80};
    }

protected:
    // A layout request reaches the panel when its contents want another size, for example after
    // relabelling; updateGeometry() then makes the surrounding splitter ask for the hints again.
    // The base filter still has to see the event, since QScrollArea adjusts the panel and its
    // scroll bars there.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Room for the scroll bar when it shows.
    int side_room() const { return verticalScrollBar()->sizeHint().width() + 2 * frameWidth(); }
};

}  // namespace

ProductProfile default_window_profile() {
    return ProductProfile(std::string(APP_TITLE), "powerbox", "PowerBox", "PowerBox-Log importieren",
                          "Datei importieren", EDITION_WINDOW_CLASS);
}

// Creates no child widgets and opens no repository; initialize() does that and has to run before
// the window is used. A dialog service passed in is borrowed and must outlive the window. With
// null the window makes and owns a QtDialogService, and services.dialogs points at that one, so
// later code needs no distinction.
CSVZorvikApp::CSVZorvikApp(const std::optional<ProfileSource>& profile, const LaunchContext& context,
                           DialogService* dialogs)
    : QMainWindow(nullptr), services{profile_from(profile), context, nullptr, nullptr, dialogs, nullptr, nullptr, {}, nullptr, nullptr, {}, nullptr} {
    if (!services.dialogs) {
        services.own_dialogs = std::make_unique<QtDialogService>();
        services.dialogs = services.own_dialogs.get();
    }
}

// findChildren() searches the whole tree below the window, so widgets nested inside tabs and
// panels are silenced as well.
CSVZorvikApp::~CSVZorvikApp() {
    // The widgets die after the fields (in the base destructor); keep their last signals from
    // reaching handlers that read those fields.
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

// The order of the steps carries the dependencies: paths come before the repository and settings,
// the settings before _start_log_system(), the language code before _build_ui(), whose texts go
// through tr(), and the tabs before _apply_language(), which relabels them. The window is still
// hidden when this returns; the splash timer shows it.
void CSVZorvikApp::initialize() {
    // 1. Nothing of the splash exists yet.
    startup = StartupState{};

    // 3.
    _show_startup_splash();
    _update_startup_splash(QStringLiteral("Anwendung wird vorbereitet..."));

    // 4.
    setWindowTitle(qs(services.product_profile.app_name()));
    resize(WINDOW_START_SIZE);
    setMinimumSize(WINDOW_MINIMUM_SIZE);
    _fit_window_to_screen();
    // Fires once the event loop runs. It is due before the 120 ms timer started at the end of this
    // method, so normally the maximized state is set on the hidden window and show() then opens it
    // that way.
    QTimer::singleShot(80, this, [this] { _maximize_startup_window(); });

    // 5.
    _update_startup_splash(QStringLiteral("Datenbasis wird vorbereitet..."));
    // Has to precede the repository and the settings, whose files are placed by the same paths
    // object.
    services.launch.paths.ensure_app_dir();
    RepositoryOptions repo_options;
    // A save that waits for another edition's save says so on the status line.
    repo_options.on_wait = [this](const std::string& status) { set_status(QString::fromStdString(status)); };
    // The repository keeps a callback that captures this window, and the window owns the
    // repository.
    services.repo = std::make_unique<DataRepository>(services.launch.paths.db_path(), std::move(repo_options));
    services.app_settings = std::make_unique<AppSettings>(
        services.launch.paths.settings_path(),
        AppSettings::Json{{"log_system", services.product_profile.main_system()}});
    // Loader and clock are filled in here just when they are empty, so a caller can put in its own
    // between construction and initialize().
    if (!services.loader) services.loader = std::make_shared<const DataFileLoader>();
    if (!services.clock) services.clock = [] { return local_now(); };

    // 6.
    _reset_state_fields();

    // 7.
    language = LanguageState{};
    // Set after the reset above, which would wipe it; _set_language() changes it later.
    language.language_code = "de";

    // 8.
    language.log_system_var = _start_log_system();

    // 9.
    set_current_language(language.language_code);

    // 10.
    _update_startup_splash(QStringLiteral("Oberfläche wird aufgebaut..."));
    _build_style();
    _build_ui();

    // 11.
    _update_startup_splash(QStringLiteral("Einstellungen werden geladen..."));
    // The dataset was reset above, so this pass ends in the branch that clears the chart and shows
    // its no-data title.
    _apply_language();

    // 12.
    _update_startup_splash(QStringLiteral("Import-Historie wird vorbereitet..."));
    _refresh_import_history();

    // 13.
    _update_startup_splash(QStringLiteral("Start abgeschlossen..."));
    QTimer::singleShot(120, this, [this] { _close_startup_splash(); });
    // A display without a 3D view has no use for the header's flight-view button.
    if (header_bar_ && replay_tab_ && !replay_tab_->has_flight_view()) header_bar_->remove_replay_button();
}

// Assigning fresh values drops the table, its file name and its metadata together, so none of them
// can be left over from an earlier dataset. Language and services stay as they are.
void CSVZorvikApp::_reset_state_fields() {
    dataset = DatasetState{};
    view = ViewState{};
}

// Needs services.app_settings. The result is either the profile's main system or "other", whatever
// the settings hold. With the main system "powerbox", a stored "other" stays, while a missing
// value, an empty string, "abc" or the number 5 (dumped to "5") all end as "powerbox".
std::string CSVZorvikApp::_start_log_system() const {
    const std::string& main_system = services.product_profile.main_system();
    const AppSettings::Json stored = services.app_settings->get("log_system", nullptr);
    std::string key;
    if (stored.is_string())
        key = stored.get<std::string>();
    else if (!stored.is_null())
        key = stored.dump();
    if (key.empty()) key = main_system;
    if (key != main_system && key != "other") key = main_system;
    return key;
}

// --- services ---------------------------------------------------------------------------------

QString CSVZorvikApp::tr(std::string_view key, const TrValues& values) const {
    // Hides QObject::tr(): the text is looked up by key in the window's current language. A caller
    // that keeps the returned text has to make it again after a language switch.
    return qs(tr_text(key, language.language_code, values));
}

// A fixed text drops the stored maker, otherwise the next language pass would replace it with the
// older status.
void CSVZorvikApp::set_status(const QString& text) {
    language.status_text = nullptr;
    if (header_bar_) header_bar_->set_status(text);
}

// The maker is stored last because the call before it clears language.status_text. It runs once
// now and again at each language pass, so whatever it captures must live as long as the status may
// be shown. An empty function shows an empty status and leaves no maker behind.
void CSVZorvikApp::set_status(std::function<QString()> text) {
    const QString shown = text ? text() : QString();
    set_status(shown);
    language.status_text = std::move(text);
}

// Key and values are kept as copies in the function, since it outlives this call and the view
// could point at a temporary string.
void CSVZorvikApp::set_status_key(std::string_view key, TrValues values) {
    set_status([this, key = std::string(key), values = std::move(values)] { return tr(key, values); });
}

// Turns the language-independent range tokens into words. Null, an empty range and the full-range
// token all read as the full range; an ordinary range is shown unchanged.
QString CSVZorvikApp::range_text(std::optional<std::string_view> range) const {
    if (!range || range->empty() || *range == FULL_RANGE_TOKEN) return tr("range_full_short");
    if (*range == INVALID_RANGE_TOKEN) return tr("range_invalid_short");
    return qs(*range);
}

// A main system of " PowerBox" is trimmed and lowered to give the key "open_file_powerbox".
// Getting the key itself back from tr_text() counts as having no text for this system, and the
// label from the profile is used instead.
QString CSVZorvikApp::primary_import_button_text() const {
    const std::string key = "open_file_" + to_lower(trim(services.product_profile.main_system()));
    const std::string text = tr_text(key, language.language_code);
    if (text != key) return qs(text);
    return qs(services.product_profile.primary_import_label());
}

QString CSVZorvikApp::product_system_display_name() const {
    return qs(services.product_profile.system_display_name());
}

QImage CSVZorvikApp::_create_app_icon_image(int size) const { return create_app_icon_image(size); }

// Qt's event loop is no place for exceptions to travel through, so the work behind a button runs
// in here, and a std::exception ends as an error dialog with its message read as UTF-8.
void CSVZorvikApp::run_guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
    }
}

// The returned function captures this window and must not be called after it is gone.
std::function<void()> CSVZorvikApp::guarded(std::function<void()> work) {
    return [this, work = std::move(work)] { run_guarded(work); };
}

// --- splash and window state ------------------------------------------------------------------

void CSVZorvikApp::_show_startup_splash() {
    // 1. The main window stays hidden: it is shown when the splash closes.
    hide();

    // 2. The icon of this and every later window.
    startup._app_icon_image = _create_app_icon_image();
    const QIcon icon(QPixmap::fromImage(startup._app_icon_image));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    // 3. A fixed-size top-level window over this one.
    auto* splash = new QWidget(this, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                         Qt::MSWindowsFixedSizeDialogHint);
    splash->setObjectName(QStringLiteral("startup_splash"));
    // While the splash is up the main window is hidden, so closing the splash could otherwise
    // count as closing the last window and end the program.
    splash->setAttribute(Qt::WA_QuitOnClose, false);
    splash->setAttribute(Qt::WA_StyledBackground, true);
    splash->setWindowTitle(qs(services.product_profile.app_name()));
    splash->setWindowIcon(icon);
    const QString family = ui_font_family();
    splash->setStyleSheet(QStringLiteral("QWidget#startup_splash { background: #eef4f9; }\n"
                                         "QLabel { background: #eef4f9; }\n"
                                         "QLabel#startup_title { color: #17324d; font: bold 15pt \"%1\"; }\n"
                                         "QLabel#startup_status { color: #38536b; font: 10pt \"%1\"; }\n")
                              .arg(family));

    // 4. Icon left over two rows, name and status text right of it.
    auto* grid = new QGridLayout(splash);
    grid->setContentsMargins(22, 18, 22, 18);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // The layout ties the splash to its size hint, so the user can't resize it either.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon_label = new QLabel(splash);
    icon_label->setObjectName(QStringLiteral("startup_icon"));
    icon_label->setPixmap(QPixmap::fromImage(startup._app_icon_image));
    grid->addWidget(icon_label, 0, 0, 2, 1, Qt::AlignTop);

    auto* title = plain_label(splash, "startup_title");
    title->setText(qs(services.product_profile.app_name()));
    grid->addWidget(title, 0, 1, Qt::AlignLeft);

    auto* status = plain_label(splash, "startup_status");
    grid->addWidget(status, 1, 1, Qt::AlignLeft | Qt::AlignTop);

    startup._startup_splash = splash;
    startup._startup_icon_label = icon_label;
    startup._startup_status_label = status;
    startup._startup_status_var = QString::fromUtf8(STARTUP_FIRST_TEXT);
    status->setText(startup._startup_status_var);

    // 5. Centred on the screen; shown and painted before the start continues.
    splash->adjustSize();
    // On a screen 1920 wide starting at 0, a splash 400 wide is moved to x 760. The max() keeps a
    // splash larger than the screen at the left or top edge, so its beginning stays visible.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize size = splash->size();
        splash->move(area.x() + std::max((area.width() - size.width()) / 2, 0),
                     area.y() + std::max((area.height() - size.height()) / 2, 0));
    }
    splash->show();
    splash->repaint();
}

void CSVZorvikApp::_update_startup_splash(const QString& text) {
    if (!startup._startup_splash) return;
    startup._startup_status_var = text;
    if (startup._startup_status_label) {
        startup._startup_status_label->setText(text);
        // Painted at once, because initialize() doesn't return to the event loop between its steps
        // and an ordinary update would wait until the start is over.
        startup._startup_status_label->repaint();
    }
}

// A splash the user closed is merely hidden, as it isn't set to delete itself on close, so it is
// still deleted here. Its labels are its children and go with it, which is why their pointers are
// cleared too. Without a splash the method just shows and fits the window.
void CSVZorvikApp::_close_startup_splash() {
    if (startup._startup_splash) {
        QWidget* splash = startup._startup_splash;
        splash->hide();
        delete splash;
    }
    startup._startup_splash = nullptr;
    startup._startup_status_label = nullptr;
    startup._startup_icon_label = nullptr;
    show();
    // The frame is known once shown; a move to another screen fits the window to that one.
    _fit_window_to_screen();
    // The window handle exists once the native window has been created, hence after show(). The
    // property records that the connection is made, so a second call doesn't add another.
    if (QWindow* handle = windowHandle(); handle && !property("fits_screen_changes").toBool()) {
        setProperty("fits_screen_changes", true);
        connect(handle, &QWindow::screenChanged, this, [this](QScreen*) { _fit_window_to_screen(); });
    }
}

// The flag is added to the present state, so other state bits are kept.
void CSVZorvikApp::_maximize_startup_window() {
    setWindowState(windowState() | Qt::WindowMaximized);
    if (windowState() & Qt::WindowMaximized) return;
    // The desktop refused: cover the whole screen from its corner.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        setGeometry(QRect(QPoint(0, 0), screen->geometry().size()));
}

// The available area leaves out task bars and docks. With no screen at all the rectangle is empty,
// which makes _fit_window_to_screen() return without a change.
QRect CSVZorvikApp::_available_screen_geometry() const {
    QScreen* shown_on = screen();
    if (!shown_on) shown_on = QGuiApplication::primaryScreen();
    return shown_on ? shown_on->availableGeometry() : QRect();
}

// The frame's thickness on each side, from the outer and the client rectangle: a client area at
// (108, 131) in a frame at (100, 100) gives left 8 and top 31. A hidden window counts as having no
// frame.
QMargins CSVZorvikApp::_window_frame_margins() const {
    if (!isVisible()) return {};
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Shrinks and moves the window until its frame lies within the available area. For an area of
// 1366x728 and a frame of 8 left, 8 right, 31 above and 8 below, the room is 1350x689, and both
// the minimum and the window size are cut to that.
void CSVZorvikApp::_fit_window_to_screen() {
    const QRect area = _available_screen_geometry();
    if (area.isEmpty()) return;
    const QMargins frame = _window_frame_margins();
    // event() compares against this value to see whether the frame has changed since the last fit.
    // The zeros of a hidden window are not recorded.
    if (isVisible()) _fitted_frame_margins = frame;
    const QSize frame_size(frame.left() + frame.right(), frame.top() + frame.bottom());
    // A frame larger than the area would make the room negative; one pixel each way is the floor.
    const QSize room = (area.size() - frame_size).expandedTo(QSize(1, 1));
    // Comes before any resize, because Qt would not shrink the window below its old minimum. It is
    // worked out from the constant each time, so the minimum grows back on a larger screen, and it
    // applies to a maximized window as well.
    setMinimumSize(WINDOW_MINIMUM_SIZE.boundedTo(room));
    // In these states the window manager decides the geometry, and setting one here would work
    // against it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // Placed by its client area, so the frame's own top-left never matters.
    QRect inner(geometry().topLeft(), size().boundedTo(room));
    const QRect outer = inner.marginsAdded(frame);
    // In an area from 0 to 1920, a frame 1000 wide at x 1200 has the upper limit 920 and moves 280
    // pixels left. std::clamp() requires that the lower bound isn't above the upper one; the inner
    // max() guarantees it when the frame is wider than the area, and the window then starts at the
    // left edge.
    const int x = std::clamp(outer.x(), area.left(), std::max(area.left(), area.left() + area.width() - outer.width()));
    const int y = std::clamp(outer.y(), area.top(), std::max(area.top(), area.top() + area.height() - outer.height()));
    inner.translate(x - outer.x(), y - outer.y());
    // Nothing is set when nothing differs, which spares needless move and resize events. A change
    // of size alone goes through resize(), so no new position is requested.
    if (inner.topLeft() != geometry().topLeft())
        setGeometry(inner);
    else if (inner.size() != size())
        resize(inner.size());
}

// The base class handles the event first, so the comparison below sees the updated state.
bool CSVZorvikApp::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
    case QEvent::ActivationChange:
        // The window manager reports the frame some time after show(); fit again, once per frame.
        if (isVisible() && !_frame_fit_pending && _fitted_frame_margins != _window_frame_margins()) {
            // A burst of events leads to a single fit, run after the current event is finished.
            // That fit stores the new margins, so the events caused by its own resizing compare as
            // equal and don't start another.
            _frame_fit_pending = true;
            QTimer::singleShot(0, this, [this] {
                _frame_fit_pending = false;
                _fit_window_to_screen();
            });
        }
        break;
    default:
        break;
    }
    return handled;
}

// --- style and widget tree --------------------------------------------------------------------

void CSVZorvikApp::_build_style() {
    // An application already running in Fusion keeps its style object. If the style can't be
    // created the present one stays; otherwise the application takes ownership of the new one.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    }
    const QString family = ui_font_family();
    QApplication::setFont(QFont(family, 9));
    qApp->setStyleSheet(build_app_style_sheet(family));
}

// The tabs have to be built in the order chart, table, replay, imports: the language pass assigns
// the titles by index, and TAB_CHART is used as an index too.
void CSVZorvikApp::_build_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    central->setAttribute(Qt::WA_StyledBackground, true);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    setCentralWidget(central);

    _build_header(central, grid);

    // Row 1: control panel and notebook side by side.
    auto* body = new QWidget(central);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(12, 0, 12, 12);
    auto* pane = new QSplitter(Qt::Horizontal, body);
    pane->setObjectName(QStringLiteral("main_pane"));
    // Keeps the user from dragging the control panel or the notebook down to nothing.
    pane->setChildrenCollapsible(false);
    body_layout->addWidget(pane);
    grid->addWidget(body, 1, 0);

    _build_controls(pane);

    auto* notebook = new QTabWidget(pane);
    notebook->setObjectName(QStringLiteral("notebook"));
    notebook->setDocumentMode(false);
    pane->addWidget(notebook);
    // Pane 0 is the control panel, added just before the notebook. It keeps its width, and extra
    // width goes to the notebook.
    pane->setStretchFactor(0, 0);
    pane->setStretchFactor(1, 1);
    // Set before the tab builders run, since they use it as parent and add their tabs to it.
    tabs.notebook = notebook;

    _build_chart_tab();
    _build_table_tab();
    _build_replay_tab();
    _build_imports_tab();
}

// The commands are matched by position, so their order has to follow the fields of
// HeaderBar::Commands. Each one runs through run_guarded().
void CSVZorvikApp::_build_header(QWidget* parent, QGridLayout* grid) {
    const std::vector<std::string> systems{services.product_profile.main_system(), std::string("other")};
    HeaderBar::Commands commands{
        guarded([this] { open_data_file(); }),
        guarded([this] { change_header_row(); }),
        guarded([this] { open_replay_view(); }),
        [this](const std::string& key) { run_guarded([this, key] { _on_log_system_button_click(key); }); },
        [this](const std::string& code) { run_guarded([this, code] { _set_language(code); }); },
    };
    header_bar_ = new HeaderBar(
        session_, systems, [this](const std::string& code) { return _make_flag_image(code); }, std::move(commands),
        parent);
    grid->addWidget(header_bar_, 0, 0);
    // Needs header_bar_ to be set already. Giving a key instead of a text lets the status follow a
    // language switch.
    set_status_key("ready");
    _update_import_review_button_visibility();
    _update_log_system_buttons();
}

HeaderBar* CSVZorvikApp::header_bar() const { return header_bar_; }

void CSVZorvikApp::_build_controls(QWidget* parent) {
    // On a short screen the panel scrolls; every control stays reachable.
    auto* scroll = new VerticalScrollPanel(parent);
    scroll->setObjectName(QStringLiteral("controls_scroll"));
    ControlPanel::Commands commands{
        [this] { _on_x_changing(); },
        [this] { plot_selected(true, false); },
        [this] { _on_y_selection_cleared(); },
        [this] {
            // The chart tab is looked up when the command runs, not here, because it is built
            // after this panel.
            if (chart_tab_) chart_tab_->export_visible_plot_data();
        },
        [this] {
            if (chart_tab_) chart_tab_->export_plot_png();
        },
    };
    control_panel_ = new ControlPanel(session_, *this, std::move(commands), scroll);
    scroll->set_panel(control_panel_);
    // Under a parent that isn't a splitter the scroll panel stays a plain child, and the caller
    // has to place it.
    if (auto* splitter = qobject_cast<QSplitter*>(parent)) splitter->addWidget(scroll);
}

// --- the chart tab ------------------------------------------------------------------------------

void CSVZorvikApp::_build_chart_tab() {
    // Matched by position to ChartTab::Commands. Through these the tab reaches the table, the info
    // panel, the status line and the notebook.
    ChartTab::Commands commands{
        [this] { plot_selected(true, false); },
        [this](const QString& title) { _clear_plot(title); },
        [this] { _refresh_after_zoom_change(); },
        [this] { _refresh_active_table(); },
        [this] { _update_info_panel(); },
        [this](bool apply_plot_zoom) { return _get_active_view(apply_plot_zoom); },
        [this](std::function<QString()> text) { set_status(std::move(text)); },
        [this] {
            // Takes a snapshot of the status and returns a function that puts it back. A status
            // with a maker is restored through it, so it comes back in the current language even
            // after a switch in between; a fixed text returns as it was shown.
            const QString shown = header_bar_ ? header_bar_->status() : QString();
            return std::function<void()>([this, shown, maker = language.status_text] {
                if (maker)
                    set_status(maker);
                else
                    set_status(shown);
            });
        },
        [this] { return _supports_curve_interpolation(); },
        [this] {
            if (tabs.notebook) tabs.notebook->setCurrentIndex(TAB_CHART);
        },
    };
    chart_tab_ = new ChartTab(session_, *this, std::move(commands), tabs.notebook);
    tabs.notebook->addTab(chart_tab_, tr(tr_key("tab_chart")));
}

ChartTab* CSVZorvikApp::chart_tab() const { return chart_tab_; }

void CSVZorvikApp::plot_selected(bool silent, bool switch_tab) {
    if (chart_tab_) chart_tab_->plot().plot_selected(silent, switch_tab);
}

void CSVZorvikApp::_clear_plot(const QString& title) {
    if (chart_tab_) chart_tab_->plot().clear_plot(title);
}

// A false from take_visible_range() leaves table, info panel and report untouched. Otherwise the
// report comes last, after both have been renewed.
void CSVZorvikApp::_refresh_after_zoom_change() {
    if (!chart_tab_ || !chart_tab_->ranges().take_visible_range()) return;
    _refresh_active_table();
    _update_info_panel();
    chart_tab_->ranges().report_visible_range();
}

// --- the table tab ------------------------------------------------------------------------------

void CSVZorvikApp::_build_table_tab() {
    table_tab_ = new TableTab(session_, *this, tabs.notebook);
    tabs.notebook->addTab(table_tab_, tr(tr_key("tab_table")));
}

TableTab* CSVZorvikApp::table_tab() const { return table_tab_; }

// The tab's title comes with the others in the language pass.
void CSVZorvikApp::_apply_table_tab_language() {
    if (table_tab_) table_tab_->retranslate();
}

// The language pass takes these texts before relabelling and hands them to _show_table_choices()
// afterwards. Without a table tab they are default-made.
CSVZorvikApp::TableChoiceTexts CSVZorvikApp::_table_choice_texts() const {
    return table_tab_ ? table_tab_->choice_texts() : TableChoiceTexts{};
}

void CSVZorvikApp::_show_table_choices(const TableChoiceTexts& remembered) {
    if (table_tab_) table_tab_->show_choices(remembered);
}

void CSVZorvikApp::_refresh_active_table() {
    if (table_tab_) table_tab_->refresh();
}

ActiveView CSVZorvikApp::visible_view() { return _get_active_view(true); }

// --- the import history tab ---------------------------------------------------------------------

void CSVZorvikApp::_build_imports_tab() {
    imports_tab_ = new ImportsTab(session_, *this, tabs.notebook);
    tabs.notebook->addTab(imports_tab_, tr(tr_key("tab_imports")));
}

ImportsTab* CSVZorvikApp::imports_tab() const { return imports_tab_; }

// The tab is looked up by its widget, so the title lands on the right tab whatever its position.
// When it isn't in the notebook the index is -1: the title is skipped, but the tab's own widgets
// are still relabelled.
void CSVZorvikApp::_apply_imports_tab_language() {
    if (!imports_tab_) return;
    const int index = tabs.notebook ? tabs.notebook->indexOf(imports_tab_) : -1;
    if (index >= 0) tabs.notebook->setTabText(index, tr("tab_imports"));
    imports_tab_->retranslate();
}

void CSVZorvikApp::_refresh_import_history() {
    if (imports_tab_) imports_tab_->refresh_history();
}

// The chart comes to the front after the dataset is applied, so an exception on the way leaves the
// user on the tab that was open.
void CSVZorvikApp::show_history_import(Table df, const std::string& current_file, ImportMeta meta) {
    _apply_loaded_dataframe(std::move(df), current_file, std::move(meta), false, true);
    if (tabs.notebook) tabs.notebook->setCurrentIndex(TAB_CHART);
}

// --- the replay tab -----------------------------------------------------------------------------

void CSVZorvikApp::_build_replay_tab() {
    // Uses the services as they stand at this moment, so they have to be settled before
    // _build_ui() runs. Once the tab exists, initialize() asks it whether there is a flight view
    // and, if not, removes the header's button.
    replay_tab_ = new ReplayTab(session_, *this,
                                ReplayServices{services.terrain, services.map_tiles, services.process_starter,
                                               services.open_uri, services.launch},
                                _replay_view_kind(), tabs.notebook);
    tabs.notebook->addTab(replay_tab_, tr(tr_key("tab_replay")));
}

ReplayTab* CSVZorvikApp::replay_tab() const { return replay_tab_; }

void CSVZorvikApp::_apply_replay_tab_language() {
    if (!replay_tab_) return;
    const int index = tabs.notebook ? tabs.notebook->indexOf(replay_tab_) : -1;
    if (index >= 0) tabs.notebook->setTabText(index, tr("tab_replay"));
    replay_tab_->retranslate();
}

void CSVZorvikApp::_refresh_replay_tab(bool preserve_index) {
    if (replay_tab_) replay_tab_->on_dataset_changed(preserve_index);
}

// The header's command leads here through guarded(), so a std::exception from opening the view
// ends as an error dialog.
void CSVZorvikApp::open_replay_view() {
    if (replay_tab_) replay_tab_->open_view();
}

}  // namespace zorvik
