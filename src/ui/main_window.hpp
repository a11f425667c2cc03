#pragma once
// The main window: the start-up, the dataset life cycle and the wiring between the tabs. The
// header bar, the control panel, the import history, the chart, table and replay tabs are widgets
// of their own (header_bar.hpp, control_panel.hpp, imports_tab.hpp, chart_tab.hpp, table_tab.hpp,
// replay_tab.hpp) that own their state and read the window through its session; what the window
// itself keeps is in one plain struct per field group (window_state.hpp), so that a reset of a
// group is one assignment.
//
// Construction has two phases: the constructor only stores its arguments; initialize() runs the
// start-up steps (splash, style, widget tree, language pass ...), which call virtual operations
// that the window classes deriving from this one replace.
//
// Window classes must not use Q_OBJECT: its static QObject::tr would hide the window's own
// translation lookup `tr` and hand back untranslated keys.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>
#include <QMargins>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include "core/app_settings.hpp"
#include "core/constants.hpp"
#include "core/data_model.hpp"
#include "core/i18n.hpp"
#include "core/repository.hpp"
#include "core/table.hpp"
#include "core/view/dataset_view.hpp"
#include "core/view/table_view.hpp"
#include "importers/import_manager.hpp"
#include "profiles/base_profile.hpp"
#include "profiles/launch_context.hpp"
#include "replay/replay_records.hpp"
#include "ui/dialog_service.hpp"
#include "ui/eliding_label.hpp"
#include "ui/replay_tab.hpp"
#include "ui/table_tab.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

class QGridLayout;
class QLabel;
class QWidget;

namespace zorvik {

class TerrainHeightProvider;
class ProcessStarter;
class OsmTileCache;

// The window without a profile is the PowerBox edition under APP_TITLE.
ProductProfile default_window_profile();

// Edition and services. Created once by the constructor and initialize(); never reset.
struct EditionServices {
    ProductProfile product_profile;
    LaunchContext launch;
    std::unique_ptr<DataRepository> repo;
    std::unique_ptr<AppSettings> app_settings;
    DialogService* dialogs = nullptr;          // never null after construction
    std::unique_ptr<DialogService> own_dialogs;  // the Qt one, when none was injected
    // The import front door; initialize() makes one with the default importers unless a test set
    // its own before.
    std::shared_ptr<const DataFileLoader> loader;
    // The local wall clock: a time of day alone in a text column falls on its day. initialize()
    // sets it to local_now() unless set before.
    std::function<DateTimeMicros()> clock;
    // The replay build's terrain lookup; the first build makes the elevation service (with its
    // cache in the data folder) unless a test set its own before.
    std::shared_ptr<TerrainHeightProvider> terrain = nullptr;
    // The replay map's tiles; the first map made takes the launcher's tile server (with its cache
    // in the data folder) unless a test set its own before.
    std::shared_ptr<OsmTileCache> map_tiles = nullptr;
    // Opens a file URI in the default browser; the desktop's unless a test set its own.
    std::function<void(const std::string& uri)> open_uri;
    // Starts the external replay player; the first hand-over makes the Qt one unless a test set its
    // own before.
    std::shared_ptr<ProcessStarter> process_starter = nullptr;
};

// Start-up splash.
struct StartupState {
    QPointer<QWidget> _startup_splash;
    QString _startup_status_var;
    QPointer<QLabel> _startup_status_label;
    QPointer<QLabel> _startup_icon_label;
    QImage _app_icon_image;
};

// Language and log system. `log_system_var` holds the language-independent key (the edition's
// main_system or "other"); the buttons show its label.
struct LanguageState {
    std::string language_code = "de";
    std::string log_system_var;
    // Makes the status line's text in the current language; empty for a fixed text.
    std::function<QString()> status_text;
};

class ChartTab;
class ControlPanel;
class HeaderBar;
class ImportsTab;
class TableTab;

class CSVZorvikApp : public QMainWindow, public TabHost, public ReplayHost {
public:
    // Without a profile the window is the default profile's. Stores the arguments and nothing
    // else; `dialogs` (not owned) replaces Qt's boxes and file dialogs when given.
    CSVZorvikApp(const std::optional<ProfileSource>& profile, const LaunchContext& context,
                 DialogService* dialogs = nullptr);
    ~CSVZorvikApp() override;

    CSVZorvikApp(const CSVZorvikApp&) = delete;
    CSVZorvikApp& operator=(const CSVZorvikApp&) = delete;

    // The start-up steps in their fixed order. Returns with the window hidden behind the splash;
    // two one-shot timers maximise the window (80 ms) and close the splash (120 ms).
    virtual void initialize();

    // --- services -----------------------------------------------------------------------------
    // The key's text in the window's language, {name} placeholders filled.
    QString tr(std::string_view key, const TrValues& values = {}) const;
    // Writes the status line and repaints it at once (long steps follow on this thread). A fixed
    // text stays as it is through a language switch; a key or a text maker follows it.
    void set_status(const QString& text) override;
    void set_status(std::function<QString()> text) override;
    void set_status_key(std::string_view key, TrValues values = {}) override;
    // Short text of a range token; any other text unchanged.
    QString range_text(std::optional<std::string_view> range) const;
    QString primary_import_button_text() const;
    QString product_system_display_name() const;
    QImage _create_app_icon_image(int size = STARTUP_ICON_SIZE) const;

    // Runs user-triggered work; a std::exception becomes an error box titled "error".
    void run_guarded(const std::function<void()>& work) override;
    // The same as a slot for connect().
    std::function<void()> guarded(std::function<void()> work);

    DialogService& dialogs() const { return *services.dialogs; }
    const ProductProfile& product_profile() const { return services.product_profile; }

    // --- splash and window state --------------------------------------------------------------
    virtual void _show_startup_splash();
    virtual void _update_startup_splash(const QString& text);
    virtual void _close_startup_splash();
    virtual void _maximize_startup_window();
    // The available geometry of the window's screen (the primary screen before it has one).
    QRect _available_screen_geometry() const;
    // The desktop's frame around the client area; none until the window manager reports it, which
    // under X comes some time after show().
    virtual QMargins _window_frame_margins() const;
    // Minimum and current size limited to the available screen geometry, frame included, and the
    // frame moved inside it. Runs again whenever the frame differs from the one it last fitted.
    void _fit_window_to_screen();

    // --- style and widget tree ----------------------------------------------------------------
    virtual void _build_style();
    virtual void _build_ui();
    virtual void _build_chart_tab();
    virtual void _build_table_tab();
    virtual void _build_replay_tab();
    virtual void _build_imports_tab();
    // Every text of every widget in the current language.
    virtual void _apply_language();
    virtual void _refresh_import_history();

    // --- language and log system (language_switch.cpp) -----------------------------------------
    // A code of LANGUAGES: the window's and the global language, Qt's own texts, then the pass.
    virtual void _set_language(const std::string& code);
    // The flag of the current language disabled and shown pressed, the others raised.
    virtual void _update_language_buttons();
    QImage _make_flag_image(const std::string& code, int width = 24, int height = 16) const;
    // AUTO_DATETIME_TOKEN, INDEX_TOKEN, the text itself, or none for an empty text.
    std::optional<std::string> _canonical_x_selection(std::optional<std::string_view> text) const;
    // "step" or "linear" of the text; without one, of the chart tab's curve choice ("step" when
    // there is none).
    virtual std::string _canonical_curve_mode(const std::optional<std::string>& text = std::nullopt) const;
    // A table mode or scope text of any language in the current language; other texts unchanged.
    std::string translated_mode(std::string_view text) const;
    bool _is_transposed_mode() const;
    // "POWERBOX" or "UNKNOWN".
    std::string _infer_dataset_format() const;
    bool _is_powerbox_dataset() const;
    bool _supports_curve_interpolation() const;
    // (main_system, display name) and ("other", its text).
    std::vector<std::pair<std::string, QString>> _log_system_choices() const;
    // The key of the current choice: main_system or "other".
    virtual std::string _current_log_system() const;
    // A key other than the two becomes main_system; with `save` it is stored in the settings.
    virtual void _set_log_system(const std::string& key, bool save = false);
    virtual void _update_log_system_buttons();
    virtual QString _active_log_system_status_text() const;
    // Stores the choice at once and names it in the status line; the dataset stays.
    virtual void _on_log_system_button_click(const std::string& key);
    virtual void _on_log_system_changed();

    // Hooks of the language pass that the tabs fill as they land.
    using TableChoiceTexts = zorvik::TableChoiceTexts;
    // The texts the table tab's mode and scope choices show (the defaults without the tab).
    virtual TableChoiceTexts _table_choice_texts() const;
    // Refills the table choices in the current language and shows the remembered texts again
    // (through translated_mode).
    virtual void _show_table_choices(const TableChoiceTexts& remembered);
    // Relabels the chart tab and shows the remembered curve mode again.
    virtual void _apply_chart_tab_language(const std::string& curve_mode);
    virtual void _apply_table_tab_language();
    virtual void _apply_replay_tab_language();
    virtual void _apply_imports_tab_language();

    // --- file open and dataset activation -----------------------------------------------------
    // The import button: the file dialog, then one file, a PowerBox flight group or several
    // files one by one. Reports every failure in an error box and the status line.
    virtual void open_data_file();
    // Loads one file with that header row and those options (none: empty) and activates it.
    // Failures reach the caller; the import settings of the shown dataset stay.
    virtual void _load_current_file_with_header_row(const std::string& file_path, std::int64_t header_row,
                                                    bool save_to_repo = true,
                                                    const std::optional<ImportOptions>& import_options = std::nullopt);
    // Makes the table the current dataset: every road that installs one goes through here.
    virtual void _apply_loaded_dataframe(Table df, const std::string& current_file, ImportMeta meta,
                                         bool save_to_repo, bool imported_from_history);
    virtual void _reset_ui_state_for_new_dataset();
    // Whether the file (default: the current one) offers the import review.
    bool _supports_header_row_selection() const;
    bool _supports_header_row_selection(const std::string& file_path) const;
    virtual void _update_import_review_button_visibility();
    QString _header_row_unsupported_message() const;
    int _count_zip_log_members(const std::string& file_path) const;
    // The review button.
    virtual void change_header_row();
    // The import review dialog over the first rows of the current file.
    virtual void _show_header_preview_dialog(const Table& preview, const ImportMeta& meta);

    // --- dataset view state and the X/Y controls -------------------------------------------------
    virtual void _prepare_timeline_candidates();
    // Fills the X and Y lists: X on the preferred entry, `selected_y` selected again. Draws
    // nothing; with `clear_plot` the chart is cleared.
    virtual void _populate_controls(const std::optional<std::string>& preferred_x = std::nullopt,
                                    const std::optional<std::vector<std::string>>& selected_y = std::nullopt,
                                    bool clear_plot = true);
    // The Y list's selection (empty without the control panel).
    std::vector<std::string> _get_selected_y_cols() const;
    // The rows and X values the views show; with the zoom only those in the chart's visible range
    // (may throw ActiveRangeError then).
    ActiveView _get_active_view(bool apply_plot_zoom = false);
    virtual void _update_info_panel();
    TimelineLabels _timeline_labels() const;
    // The day a time of day alone falls on (from services.clock).
    std::int64_t _today() const;

    // --- hooks that the chart, table and replay parts fill -------------------------------------
    // Redraws the chart from the selection (ChartPlot::plot_selected).
    virtual void plot_selected(bool silent = false, bool switch_tab = false);
    virtual void _clear_plot(const QString& title);
    virtual void _set_curve_mode(const std::string& mode);
    virtual void _update_curve_controls();
    virtual void _refresh_active_table();
    virtual void open_replay_view();

    // --- replay tab (replay_tab.hpp) ------------------------------------------------------------
    ReplayTab* replay_tab() const;
    // The replay display of this window class; the plain window shows none.
    virtual ReplayViewKind _replay_view_kind() const { return ReplayViewKind::none; }
    // Rebuilds the replay and its view; the shown row stays with `preserve_index`.
    virtual void _refresh_replay_tab(bool preserve_index = false);

    // --- control panel (control_panel.hpp) ------------------------------------------------------
    ControlPanel* control_panel() const;

    // --- header bar (header_bar.hpp) --------------------------------------------------------------
    HeaderBar* header_bar() const;

    // --- import history tab (imports_tab.cpp) -----------------------------------------------------
    ImportsTab* imports_tab() const;
    void show_history_import(Table df, const std::string& current_file, ImportMeta meta) override;

    // --- table tab (table_tab.cpp) ----------------------------------------------------------------
    TableTab* table_tab() const;
    ActiveView visible_view() override;

    // --- chart tab (chart_tab.hpp) ----------------------------------------------------------------
    ChartTab* chart_tab() const;
    // The chart's visible X range changed: the chart's range text, the table and the overview.
    virtual void _refresh_after_zoom_change();

    // --- state, by field group ------------------------------------------------------------------
    EditionServices services;
    StartupState startup;
    LanguageState language;
    TabWidgets tabs;
    DatasetState dataset;
    ViewState view;

protected:
    // Fits the window again once the desktop reports a new frame (moves, resizes, state changes).
    bool event(QEvent* event) override;

    // Every state group to its initial value (constructor step 6).
    void _reset_state_fields();
    // The log system to start with: the stored value when it is main_system or "other".
    std::string _start_log_system() const;

    // What the tabs read of the window.
    const WindowSession session_{*this};

private:
    QPointer<HeaderBar> header_bar_;
    QPointer<ControlPanel> control_panel_;
    QPointer<ImportsTab> imports_tab_;
    QPointer<TableTab> table_tab_;
    QPointer<ChartTab> chart_tab_;
    QPointer<ReplayTab> replay_tab_;
    std::optional<QMargins> _fitted_frame_margins;  // the frame the last fit knew
    bool _frame_fit_pending = false;
    void _build_header(QWidget* parent, QGridLayout* grid);
    void _build_controls(QWidget* parent);
    // A new X: hidden ranges of another X are forgotten.
    void _on_x_changing();
    void _on_y_selection_cleared();
    // current_header_row and current_import_options back to those of the shown dataset.
    void _restore_shown_import_settings();
    QStringList _open_dialog_filters() const;
};

}  // namespace zorvik
