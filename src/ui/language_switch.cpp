// The language switch and everything that makes it safe: the localised choices are turned into
// their language-independent values before the texts change and shown again afterwards. Also the
// log-system choice of the header, the dataset format test and the flag images.

#include <algorithm>
#include <exception>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QTranslator>

#include <qcustomplot.h>

#include "core/view/localized_choices.hpp"
#include "ui/app_images.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/qt_text.hpp"
#include "ui/main_window.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// Qt's own texts (the buttons of message boxes, the file dialogs) follow the window's language:
// one translator for the process, swapped at each switch. English is Qt's own language.
void install_qt_translations(const std::string& code) {
    static QPointer<QTranslator> installed;
    static std::string installed_code = "en";
    if (code == installed_code) return;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    installed_code = code;
    if (code == "en" || !QCoreApplication::instance()) return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_") + qs(code);
    // The installed Qt's folder, else a "translations" folder beside the program (packed build).
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        translator->load(name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations"))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

}  // namespace

// --- switching the language ---------------------------------------------------------------------

void CSVZorvikApp::_set_language(const std::string& code) {
    const auto& languages = LANGUAGES();
    const bool known = std::any_of(languages.begin(), languages.end(), [&](const auto& l) { return l.first == code; });
    if (!known) return;
    language.language_code = code;
    // The importers' messages and the column names they make follow it.
    set_current_language(code);
    _apply_language();
}

void CSVZorvikApp::_apply_language() {
    // Every step runs even when an earlier one fails, and a failure is reported: the window is
    // never left half relabelled without a word.
    std::optional<std::string> failure;
    auto step = [&failure](const auto& work) {
        try {
            work();
        } catch (const std::exception& error) {
            if (!failure) failure = error.what();
        }
    };

    step([&] { install_qt_translations(language.language_code); });

    // 1. The choices as language-independent values.
    std::optional<std::string> x_choice;
    std::vector<std::string> selected_y;
    std::string curve_mode(CURVE_MODE_STEP);
    TableChoiceTexts table_choices;
    step([&] {
        if (control_panel_) x_choice = control_panel_->x_value();
        selected_y = _get_selected_y_cols();
        curve_mode = _canonical_curve_mode();
        table_choices = _table_choice_texts();
    });

    // 2. Header.
    step([&] {
        if (header_bar_)
            header_bar_->retranslate_import_row(primary_import_button_text(), dataset.current_file.has_value());
        _update_import_review_button_visibility();
    });

    // 3. Log system.
    step([&] {
        _set_log_system(_current_log_system(), false);
        _update_log_system_buttons();
        if (header_bar_) header_bar_->retranslate_log_system_title();
    });

    // 4.-5. Status card and flags.
    step([&] {
        if (header_bar_) header_bar_->retranslate_status_card();
        // A status made from a key is made again; a fixed text stays.
        if (language.status_text && header_bar_) header_bar_->set_status(language.status_text());
        _update_language_buttons();
    });

    // 6. Control panel.
    step([&] {
        if (control_panel_) control_panel_->retranslate();
    });

    // 7. Tab titles by index.
    step([&] {
        if (!tabs.notebook) return;
        const std::string_view keys[] = {tr_key("tab_chart"), tr_key("tab_table"), tr_key("tab_replay"),
                                         tr_key("tab_imports")};
        for (int index = 0; index < 4 && index < tabs.notebook->count(); ++index)
            tabs.notebook->setTabText(index, tr(keys[index]));
    });

    // 8.-12. The tabs, each with its own widgets.
    step([&] { _apply_chart_tab_language(curve_mode); });
    step([&] { _apply_table_tab_language(); });
    step([&] { _apply_replay_tab_language(); });
    step([&] { _show_table_choices(table_choices); });
    step([&] { _apply_imports_tab_language(); });

    // 15. The chart's context menus are made anew in the current language each time they open.
    // 16.-17.
    step([&] { _refresh_import_history(); });
    step([&] {
        if (chart_tab_) chart_tab_->rebuild_toolbar();
    });

    // 18. The views over the dataset, with the remembered choices; silent.
    step([&] {
        if (dataset.df && dataset.df->num_rows() > 0 && dataset.df->num_columns() > 0) {
            _prepare_timeline_candidates();
            // Refills the controls without clearing the chart and refreshes the table.
            _populate_controls(x_choice, selected_y, false);
            _update_info_panel();
            plot_selected(true, false);
        } else {
            _clear_plot(tr("chart_no_data_title"));
        }
    });

    if (failure) dialogs().error(this, tr("error"), tr("msg_language_switch_failed", {{"error", *failure}}));
    // The replay view's own work once the window speaks the new language.
    if (replay_tab_) replay_tab_->finish_language_pass();
}

void CSVZorvikApp::_update_language_buttons() {
    if (header_bar_) header_bar_->show_language(language.language_code);
}

QImage CSVZorvikApp::_make_flag_image(const std::string& code, int width, int height) const {
    return make_flag_image(code, width, height);
}

// --- localised choices --------------------------------------------------------------------------

std::optional<std::string> CSVZorvikApp::_canonical_x_selection(std::optional<std::string_view> text) const {
    return canonical_x_selection(text);
}

std::string CSVZorvikApp::_canonical_curve_mode(const std::optional<std::string>& text) const {
    if (text) return canonical_curve_mode(*text);
    // The chart tab's curve choice.
    return chart_tab() ? chart_tab()->curve_mode() : canonical_curve_mode("");
}

std::string CSVZorvikApp::translated_mode(std::string_view text) const {
    return zorvik::translated_mode(text, language.language_code);
}

bool CSVZorvikApp::_is_transposed_mode() const {
    return is_transposed_mode_text(_table_choice_texts().mode, language.language_code);
}

std::string CSVZorvikApp::_infer_dataset_format() const {
    return infer_dataset_format(dataset.file_meta ? &*dataset.file_meta : nullptr, dataset.df ? &*dataset.df : nullptr);
}

bool CSVZorvikApp::_is_powerbox_dataset() const { return _infer_dataset_format() == "POWERBOX"; }

bool CSVZorvikApp::_supports_curve_interpolation() const { return _is_powerbox_dataset(); }

void CSVZorvikApp::_set_curve_mode(const std::string& mode) {
    if (chart_tab()) chart_tab()->show_curve_mode(mode);
}

void CSVZorvikApp::_update_curve_controls() {
    // Only PowerBox data has the linear mode.
    if (chart_tab()) chart_tab()->refill_curve_choice(_supports_curve_interpolation());
}

// --- log system ---------------------------------------------------------------------------------

std::vector<std::pair<std::string, QString>> CSVZorvikApp::_log_system_choices() const {
    std::vector<std::pair<std::string, QString>> out;
    for (const auto& choice : log_system_choices(services.product_profile.main_system(),
                                                 services.product_profile.system_display_name(),
                                                 language.language_code))
        out.emplace_back(choice.value, qs(choice.text));
    return out;
}

std::string CSVZorvikApp::_current_log_system() const {
    return canonical_log_system(language.log_system_var, services.product_profile.main_system(),
                                services.product_profile.system_display_name());
}

void CSVZorvikApp::_set_log_system(const std::string& key, bool save) {
    const std::string& main_system = services.product_profile.main_system();
    const std::string chosen = (key == main_system || key == LOG_SYSTEM_OTHER) ? key : main_system;
    language.log_system_var = chosen;
    if (save && services.app_settings) services.app_settings->set("log_system", chosen);
}

void CSVZorvikApp::_update_log_system_buttons() {
    if (header_bar_)
        header_bar_->show_log_system(_current_log_system(), product_system_display_name(), tr("log_system_other"));
}

QString CSVZorvikApp::_active_log_system_status_text() const {
    if (_current_log_system() == LOG_SYSTEM_OTHER)
        return tr("status_active_log_system_other_examples", {{"system", tr("log_system_other").toStdString()}});
    return tr("status_active_log_system", {{"system", services.product_profile.system_display_name()}});
}

void CSVZorvikApp::_on_log_system_button_click(const std::string& key) {
    // Stored at once; the shown dataset stays, the next load passes the new key.
    _set_log_system(key, true);
    _update_log_system_buttons();
    set_status([this] { return _active_log_system_status_text(); });
}

void CSVZorvikApp::_on_log_system_changed() {
    if (services.app_settings) services.app_settings->set("log_system", _current_log_system());
    _update_log_system_buttons();
}

// --- hooks that the tabs fill as they land --------------------------------------------------------

void CSVZorvikApp::_apply_chart_tab_language(const std::string& curve_mode) {
    // Buttons, switches, range texts and frame titles; then the curve choice in the new texts.
    if (chart_tab_) chart_tab_->retranslate();
    _set_curve_mode(curve_mode);
    _update_curve_controls();
}

}  // namespace zorvik
