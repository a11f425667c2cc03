// The dataset view state: X candidates, the X and Y controls of the control panel, the active
// view and the data overview. The logic is in core/view; this file wires the widgets to it.

#include <algorithm>
#include <set>

#include <QLabel>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "core/datetime.hpp"
#include "core/view/data_overview.hpp"
#include "core/view/date_text.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"

namespace zorvik {

namespace {

}  // namespace

TimelineLabels CSVZorvikApp::_timeline_labels() const { return timeline_labels(language.language_code); }

std::int64_t CSVZorvikApp::_today() const { return day_of(services.clock ? services.clock() : local_now()); }

std::string CSVZorvikApp::_current_x_label_from_canonical(std::string_view canonical) const {
    return x_label_from_canonical(canonical, _timeline_labels());
}

const TimelineCandidate* CSVZorvikApp::_current_x_candidate() const {
    if (!controls.x_combo || controls.x_combo->currentIndex() < 0) return nullptr;
    return view.timeline_candidates.find(controls.x_combo->currentText().toStdString());
}

void CSVZorvikApp::_prepare_timeline_candidates() {
    view.timeline_candidates = {};
    if (!dataset.df) return;
    view.timeline_candidates = prepare_timeline_candidates(*dataset.df, _timeline_labels(), _today());
}

void CSVZorvikApp::_populate_controls(const std::optional<std::string>& preferred_x,
                                      const std::optional<std::vector<std::string>>& selected_y, bool clear_plot) {
    if (!dataset.df) return;
    view._suspend_auto_plot = true;

    if (controls.x_combo) {
        const QSignalBlocker block(controls.x_combo);
        controls.x_combo->clear();
        for (const auto& item : view.timeline_candidates.items)
            controls.x_combo->addItem(qs(item.label), qs(item.canonical));
        const auto chosen = preferred_x_index(view.timeline_candidates, preferred_x, _timeline_labels());
        controls.x_combo->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
    }

    _filter_y_columns();

    if (controls.y_list) {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->clearSelection();
        if (selected_y) {
            const std::set<std::string> wanted(selected_y->begin(), selected_y->end());
            for (int row = 0; row < controls.y_list->count(); ++row) {
                QListWidgetItem* item = controls.y_list->item(row);
                if (wanted.contains(parse_y_list_entry(item->text().toStdString()))) item->setSelected(true);
            }
        }
    }

    _update_selected_preview();
    view._suspend_auto_plot = false;
    if (clear_plot) _clear_plot(tr("plot_reason_no_y"));
    _refresh_active_table();
}

void CSVZorvikApp::_refill_y_list() {
    if (!dataset.df || !controls.y_list) return;
    const std::vector<std::string> before = _get_selected_y_cols();
    const std::set<std::string> selected(before.begin(), before.end());
    const TimelineCandidate* x = _current_x_candidate();
    std::optional<std::string_view> x_column;
    if (x && x->is_column) x_column = x->label;
    const std::string search = controls.y_search_entry ? controls.y_search_entry->text().toStdString() : "";
    const bool numeric_only = controls.numeric_only_check && controls.numeric_only_check->isChecked();
    view.filtered_y_columns = filter_y_columns(*dataset.df, search, numeric_only, x_column);

    const QSignalBlocker block(controls.y_list);
    controls.y_list->clear();
    for (const std::string& name : view.filtered_y_columns) {
        auto* item = new QListWidgetItem(qs(format_y_list_entry(name)), controls.y_list);
        if (selected.contains(name)) item->setSelected(true);
    }
}

void CSVZorvikApp::_filter_y_columns() {
    if (!dataset.df) return;
    _refill_y_list();
    _update_selected_preview();
    if (!view._suspend_auto_plot) plot_selected(true, false);
}

void CSVZorvikApp::_on_x_axis_changed() {
    const std::string label = controls.x_combo ? controls.x_combo->currentText().toStdString() : "";
    if (!chart._last_plot_x_label.empty() && label != chart._last_plot_x_label) active_range._chart_hidden_gaps.clear();
    // The new X column leaves the Y list and the old one returns; one redraw.
    _filter_y_columns();
}

void CSVZorvikApp::_on_axis_or_selection_change() {
    _update_selected_preview();
    if (!view._suspend_auto_plot) plot_selected(true, false);
}

void CSVZorvikApp::select_all_y() {
    if (!controls.y_list) return;
    {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->selectAll();
    }
    _on_axis_or_selection_change();
}

void CSVZorvikApp::invert_y_selection() {
    if (!controls.y_list) return;
    {
        const QSignalBlocker block(controls.y_list);
        for (int row = 0; row < controls.y_list->count(); ++row) {
            QListWidgetItem* item = controls.y_list->item(row);
            item->setSelected(!item->isSelected());
        }
    }
    _on_axis_or_selection_change();
}

void CSVZorvikApp::_activate_only_double_clicked_y(int row) {
    if (!controls.y_list || row < 0 || row >= controls.y_list->count()) return;
    {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->clearSelection();
        controls.y_list->item(row)->setSelected(true);
    }
    _on_axis_or_selection_change();
}

void CSVZorvikApp::clear_selection() {
    if (controls.y_list) {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->clearSelection();
    }
    _update_selected_preview();
    chart._last_plot_columns.clear();
    _clear_plot(tr("plot_reason_selection_cleared"));
    _refresh_active_table();
    set_status_key("status_selection_cleared");
}

std::vector<std::string> CSVZorvikApp::_get_selected_y_cols() const {
    std::vector<std::string> names;
    if (!controls.y_list) return names;
    for (int row = 0; row < controls.y_list->count(); ++row) {
        const QListWidgetItem* item = controls.y_list->item(row);
        if (item->isSelected()) names.push_back(parse_y_list_entry(item->text().toStdString()));
    }
    return names;
}

void CSVZorvikApp::_update_selected_preview() {
    if (!controls.selected_preview) return;
    const std::vector<std::string> names = _get_selected_y_cols();
    controls.selected_preview->setPlainText(names.empty() ? tr("preview_no_y") : qs(join_names(names)));
}

ActiveView CSVZorvikApp::_get_active_view(bool apply_plot_zoom) {
    const ZoomMaskFn zoom = [this](const Column& series, std::string_view mode, std::string_view x_label) {
        return _get_zoom_mask_for_series(series, mode, x_label);
    };
    return get_active_view(dataset.df ? &*dataset.df : nullptr, _current_x_candidate(), _timeline_labels(), _today(),
                           apply_plot_zoom ? &zoom : nullptr);
}

void CSVZorvikApp::_update_info_panel() {
    if (!dataset.df || !chart_ui.info_text) return;
    std::string range;
    std::size_t active_rows = 0;
    try {
        const ActiveView active = _get_active_view(true);
        range = active.range_text;
        active_rows = active.df.num_rows();
    } catch (const ActiveRangeError&) {
        range = std::string(INVALID_RANGE_TOKEN);
    }

    DataOverviewInput input;
    input.df = &*dataset.df;
    input.meta = dataset.file_meta ? &*dataset.file_meta : nullptr;
    input.current_file = dataset.current_file;
    input.current_header_row = dataset.current_header_row;
    input.offers_review = _supports_header_row_selection();
    input.candidates = &view.timeline_candidates;
    if (controls.x_combo && controls.x_combo->currentIndex() >= 0)
        input.x_choice = controls.x_combo->currentText().toStdString();
    input.selected_y = _get_selected_y_cols();
    input.active_range = range_text(range).toStdString();
    input.active_rows = active_rows;
    input.visible_curves = _visible_curve_count();
    input.imported_from_history = dataset._imported_from_history;
    chart_ui.info_text->setPlainText(qs(build_data_overview(input, language.language_code)));
}

// --- the Y list's context operations ------------------------------------------------------------

void CSVZorvikApp::_show_y_context_menu(const QPoint& position) {
    if (!controls.y_list) return;
    QListWidgetItem* item = controls.y_list->itemAt(0, position.y());
    if (!item) return;
    // The selection stays as it is: the entries add to it, take from it or replace it.
    view._y_context_menu_index = controls.y_list->row(item);
    {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
    if (controls.y_context_menu && !controls.y_context_menu->isEmpty())
        controls.y_context_menu->popup(controls.y_list->viewport()->mapToGlobal(position));
}

std::optional<int> CSVZorvikApp::_get_context_y_index() const {
    const auto& index = view._y_context_menu_index;
    if (!index || !controls.y_list || *index < 0 || *index >= controls.y_list->count()) return std::nullopt;
    return index;
}

void CSVZorvikApp::_activate_context_y_only() {
    const auto index = _get_context_y_index();
    if (!index) return;
    _activate_only_double_clicked_y(*index);
}

void CSVZorvikApp::_add_context_y_to_selection() {
    const auto index = _get_context_y_index();
    if (!index || controls.y_list->item(*index)->isSelected()) return;
    {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->item(*index)->setSelected(true);
    }
    _on_axis_or_selection_change();
}

void CSVZorvikApp::_remove_context_y_from_selection() {
    const auto index = _get_context_y_index();
    if (!index || !controls.y_list->item(*index)->isSelected()) return;
    {
        const QSignalBlocker block(controls.y_list);
        controls.y_list->item(*index)->setSelected(false);
    }
    _on_axis_or_selection_change();
}

// --- hooks of the chart, table and replay parts ------------------------------------------------

void CSVZorvikApp::_reset_applied_time_range_state() {
    active_range._active_range_description = std::string(FULL_RANGE_TOKEN);
    active_range._chart_hidden_gaps.clear();
    active_range._full_plot_xlim.reset();
    active_range._suppress_zoom_callbacks = false;
    active_range._zoom_refresh_pending = false;
    if (chart_ui.active_range_label) _update_active_range_label(active_range._active_range_description);
}


}  // namespace zorvik
