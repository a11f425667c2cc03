// File open and dataset activation: the road from the import button to a shown dataset.

#include <exception>

#include <QDir>

#include "core/pynum.hpp"
#include "core/view/dataset_activation.hpp"
#include "importers/import_profiles.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/import_review_dialog.hpp"
#include "ui/header_bar.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"

namespace zorvik {

namespace {

// Reads the counts from the table itself, so callers build these values before they move the table
// on.
TrValues rows_and_columns(const Table& df) {
    return {{"rows", format_thousands(static_cast<std::int64_t>(df.num_rows()))},
            {"cols", format_thousands(static_cast<std::int64_t>(df.num_columns()))}};
}

#ifdef Q_OS_WIN
// On Windows this pattern also matches names without a dot; elsewhere it would demand one, hence
// the plain star below.
constexpr const char* ALL_FILES_PATTERN = "*.*";
#else
constexpr const char* ALL_FILES_PATTERN = "*";
#endif

}  // namespace

// Each entry is a translated label followed by its patterns in brackets, the form that Qt's file
// dialogs split into a name and a filter.
QStringList CSVZorvikApp::_open_dialog_filters() const {
    return {
        tr("ft_all_supported") + QStringLiteral(" (*.csv *.xlsx *.xlsm *.xls *.xltx *.xltm *.log *.log.txt *.txt *.bin *.zip)"),
        tr("ft_csv") + QStringLiteral(" (*.csv)"),
        tr("ft_excel") + QStringLiteral(" (*.xlsx *.xlsm *.xls *.xltx *.xltm)"),
        tr("ft_logs") + QStringLiteral(" (*.log *.log.txt *.txt *.bin *.zip)"),
        tr("ft_all_files") + QStringLiteral(" (%1)").arg(QLatin1String(ALL_FILES_PATTERN)),
    };
}

// Brings the header row and options back in line with the dataset still on screen after a load has
// failed, since both are overwritten before loading starts. With no dataset they return to row 1
// and no options.
void CSVZorvikApp::_restore_shown_import_settings() {
    if (dataset.file_meta) {
        dataset.current_header_row = header_row_from_meta(*dataset.file_meta);
        dataset.current_import_options = dataset.file_meta->import_options;
    } else {
        dataset.current_header_row = 1;
        dataset.current_import_options.reset();
    }
}

// Takes one of three ways: a single file is loaded and stored; several files under the "powerbox"
// system become one table; several files otherwise are stored one by one and the last is shown.
// Errors from all three end in the handler at the bottom.
void CSVZorvikApp::open_data_file() {
    const QStringList chosen = dialogs().open_file_names(this, tr("open_dialog_title"), _open_dialog_filters());
    if (chosen.isEmpty()) return;
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(chosen.size()));
    for (const QString& path : chosen) paths.push_back(QDir::toNativeSeparators(path).toStdString());

    // _apply_loaded_dataframe() raises this count as its first step, so comparing it later tells
    // whether the old dataset was already being replaced when an error came.
    const std::uint64_t activations_before = dataset._activation_count;
    const DataFileLoader& loader = *services.loader;
    try {
        dataset.current_header_row = 1;
        dataset.current_import_options.reset();

        if (paths.size() == 1) {
            _load_current_file_with_header_row(paths.front(), 1, true, std::nullopt);
        } else if (_current_log_system() == "powerbox") {
            set_status_key("status_loading_multi");
            auto [df, meta, name] = loader.load_files(paths, 1, std::nullopt, _current_log_system());
            set_status_key("status_processing_loaded_data", rows_and_columns(df));
            // The joined table is stored here as one dataset, under the name the loader returned.
            _apply_loaded_dataframe(std::move(df), name, std::move(meta), true, false);
        } else {
            set_status_key("status_loading_multi_individual");
            // Keeps the latest table for showing; each round replaces the one before, so the
            // earlier tables are not held in memory together.
            std::optional<std::tuple<Table, ImportMeta, std::string>> last;
            bool stored_any = false;
            try {
                for (const std::string& path : paths) {
                    auto [df, meta] = loader.load_file(path, 1, std::nullopt, _current_log_system());
                    // With the importer's format, so a reload keeps the log system's word.
                    services.repo->save_dataframe(path, df, meta.format);
                    // Set after the save, so it means that at least one file is really in the
                    // history.
                    stored_any = true;
                    last.emplace(std::move(df), std::move(meta), path);
                }
            } catch (...) {
                // If the third of five files fails, the first two are stored already. The history
                // is refreshed to list them before the error goes on to the outer handler.
                if (stored_any) _refresh_import_history();
                throw;
            }
            _refresh_import_history();
            // There are at least two paths on this branch and a failed one leaves by exception, so
            // `last` has a value here.
            auto& [df, meta, path] = *last;
            // The loop has stored this table already, hence no second save.
            _apply_loaded_dataframe(std::move(df), path, std::move(meta), false, false);
            // Must follow the call above, which writes a status line of its own.
            set_status_key("status_loaded_multi_individual", {{"count", paths.size()}});
        }
    } catch (const std::exception& error) {
        // Once the activation has begun, the settings belong to the new dataset and the old ones
        // must not be put back.
        if (dataset._activation_count == activations_before) _restore_shown_import_settings();
        dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
        set_status_key("status_load_failed");
    }
}

// Loads one file and activates it. If the loader throws, the settings are restored and the error
// passes on, so the caller shows the message; the dataset on screen is untouched in that case.
void CSVZorvikApp::_load_current_file_with_header_row(const std::string& file_path, std::int64_t header_row,
                                                      bool save_to_repo,
                                                      const std::optional<ImportOptions>& import_options) {
    // Header rows count from 1, so 0 or -3 becomes 1.
    dataset.current_header_row = std::max<std::int64_t>(1, header_row);
    dataset.current_import_options = import_options;
    // The member count and header row are captured now, while the language code is read when the
    // function runs.
    set_status([this, members = _count_zip_log_members(file_path), header_row = dataset.current_header_row] {
        return qs(loading_status_text(members, header_row, language.language_code));
    });
    std::pair<Table, ImportMeta> loaded;
    try {
        loaded = services.loader->load_file(file_path, dataset.current_header_row, dataset.current_import_options,
                                            _current_log_system());
    } catch (...) {
        _restore_shown_import_settings();
        throw;
    }
    // Built before the next line moves the table away.
    set_status_key("status_processing_loaded_data", rows_and_columns(loaded.first));
    _apply_loaded_dataframe(std::move(loaded.first), file_path, std::move(loaded.second), save_to_repo, false);
}

// Makes a loaded table the current dataset. The order matters: first the data, then the reset of
// the old view, then the controls and tabs that read the new data, and last the storing, so a
// failed save cannot keep the dataset from showing.
void CSVZorvikApp::_apply_loaded_dataframe(Table df, const std::string& current_file, ImportMeta meta,
                                           bool save_to_repo, bool imported_from_history) {
    // Comes first so that an error in a later step still counts as a started activation for
    // open_data_file().
    ++dataset._activation_count;
    // 1.-5.
    dataset.df = std::move(df);
    dataset.raw_df = meta.raw_df;
    dataset.current_file = current_file;
    dataset.current_header_row = header_row_from_meta(meta);
    dataset.current_import_options = meta.import_options;
    // Moved last, because the lines above still read from `meta`. From here on the parameters are
    // spent, and the references below point to the stored table and metadata.
    dataset.file_meta = std::move(meta);
    const Table& table = *dataset.df;
    const ImportMeta& file_meta = *dataset.file_meta;

    // 6.-10.
    if (chart_tab_) chart_tab_->ranges().reset_applied_range();
    // Has to run before the controls are filled, since it empties the lists and the search text.
    _reset_ui_state_for_new_dataset();
    dataset._imported_from_history = imported_from_history;
    if (header_bar_) header_bar_->set_file(qs(current_file));
    _update_import_review_button_visibility();

    // 11.-14.
    _prepare_timeline_candidates();
    // The X list is filled from the candidates prepared just above. The two empty values carry no
    // X or Y choice over from the dataset before.
    _populate_controls(std::nullopt, std::nullopt, true);
    _update_curve_controls();
    _update_info_panel();
    _refresh_active_table();

    // 15. The replay is optional: a failed build must not stop the dataset from showing.
    try {
        _refresh_replay_tab();
    } catch (...) {
    }

    // 16.-18.
    LoadedStatus status;
    status.rows = static_cast<std::int64_t>(table.num_rows());
    status.columns = static_cast<std::int64_t>(table.num_columns());
    // Left unset for files without a selectable header row, so the status text can tell the two
    // cases apart.
    if (_supports_header_row_selection()) status.header_row = dataset.current_header_row;
    status.format = file_meta.format;
    status.powerbox_source_count = file_meta.powerbox_source_count.value_or(0);
    // Tells that storing was asked for; whether it failed is told by `store_error`.
    status.stored = save_to_repo;
    if (save_to_repo) {
        set_status_key("status_saving_history", rows_and_columns(table));
        try {
            status.history_table = services.repo->save_dataframe(current_file, table, file_meta.format).table_name;
        } catch (const std::exception& error) {
            // The dataset stays shown; the status line says it was not stored.
            status.store_error = error.what();
        }
        // The history is refreshed after a successful save. An error in the refresh is dropped,
        // because by then the dataset is both shown and stored.
        if (!status.store_error) {
            try {
                _refresh_import_history();
            } catch (...) {
            }
        }
    }
    // `status` is captured by value, since the function may run after this method has returned.
    set_status([this, status] { return qs(loaded_status_text(status, language.language_code)); });

    // 19.
    if (!imported_from_history && is_powerbox_format(file_meta.format) &&
        file_meta.powerbox_missing_sensor_table.value_or(false))
        dialogs().information(this, tr("notice"), tr("powerbox_missing_sensor_table_notice"));
}

void CSVZorvikApp::_reset_ui_state_for_new_dataset() {
    // 1. The chart's gestures and what it drew.
    if (chart_tab_) chart_tab_->on_dataset_changed();

    // 2.-3. Emptied silently: none of these changes may draw.
    if (control_panel_) control_panel_->on_dataset_changed();

    // 4.
    if (table_tab_) table_tab_->on_dataset_changed();

    // 5.-7.
    _set_curve_mode("step");
    // The old replay goes before the new one is built. Errors of that build are swallowed, so
    // otherwise a replay of the previous dataset could stay on screen.
    if (replay_tab_) replay_tab_->forget_replay();

}

bool CSVZorvikApp::_supports_header_row_selection() const {
    if (!dataset.current_file) return false;
    return _supports_header_row_selection(*dataset.current_file);
}

bool CSVZorvikApp::_supports_header_row_selection(const std::string& file_path) const {
    // An empty path or a loader that is not set counts as no support, so callers need no check of
    // their own.
    if (file_path.empty() || !services.loader) return false;
    return services.loader->supports_header_row_selection(file_path);
}

void CSVZorvikApp::_update_import_review_button_visibility() {
    if (!header_bar_) return;
    header_bar_->offer_review(dataset.current_file.has_value() && _supports_header_row_selection());
}

QString CSVZorvikApp::_header_row_unsupported_message() const {
    // Without metadata the format is an empty string and the message is chosen from the path and
    // the main system.
    const std::string format = dataset.file_meta ? dataset.file_meta->format : std::string();
    return tr(header_row_unsupported_key(format, dataset.current_file.value_or(""),
                                         services.product_profile.main_system()));
}

int CSVZorvikApp::_count_zip_log_members(const std::string& file_path) const { return count_zip_log_members(file_path); }

// Opens the review of the current file's header row. Nothing of the dataset changes until the user
// accepts, so a failed preview needs no settings restored.
void CSVZorvikApp::change_header_row() {
    if (!dataset.current_file) {
        dialogs().information(this, tr("notice"), tr("msg_load_file_first"));
        return;
    }
    if (!_supports_header_row_selection()) {
        dialogs().information(this, tr("notice"), _header_row_unsupported_message());
        return;
    }
    std::pair<Table, ImportMeta> preview;
    try {
        // Reads a preview of up to 20 rows with the options in force, so the dialog starts from
        // the import as it is shown.
        preview = services.loader->preview_file(*dataset.current_file, 20, dataset.current_import_options);
    } catch (const std::exception& error) {
        dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
        set_status_key("status_load_failed");
        return;
    }
    _show_header_preview_dialog(preview.first, preview.second);
}

void CSVZorvikApp::_show_header_preview_dialog(const Table& preview, const ImportMeta& meta) {
    if (!dataset.current_file || !services.loader) return;
    // The path and the loader are copied, so the dialog's preview function and the later reload
    // work on the same file and loader whatever happens to the members meanwhile.
    const std::string file_path = *dataset.current_file;
    const std::shared_ptr<const DataFileLoader> loader = services.loader;
    ImportReviewSetup setup;
    setup.language = language.language_code;
    setup.main_system = services.product_profile.main_system();
    setup.current_header_row = dataset.current_header_row;
    setup.current_import_options = dataset.current_import_options;
    ImportReviewDialog dialog(this, dialogs(), setup, preview, meta,
                              [loader, file_path](std::int64_t max_rows, const ImportOptions& options) {
                                  return loader->preview_file(file_path, max_rows, options);
                              });
    // A cancelled dialog, or one without both a header row and options, leaves the dataset as it
    // was.
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen_header_row() || !dialog.chosen_options()) return;

    const BaseImporter* importer = loader->_find_importer(file_path, _current_log_system());
    // The importer may be null, in which case an empty system key is passed on.
    const ImportOptions options =
        review_reload_options(*dialog.chosen_options(), importer ? importer->system_key() : std::string());
    try {
        // Loads the whole file again with the chosen row and options and stores the result, since
        // the preview held just its first rows.
        _load_current_file_with_header_row(file_path, *dialog.chosen_header_row(), true, options);
    } catch (const std::exception& error) {
        dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
        set_status_key("status_load_failed");
    }
}

}  // namespace zorvik
