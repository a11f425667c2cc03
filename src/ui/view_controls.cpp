// The dataset view state: X candidates, the window's side of the control panel, the active view
// and the data overview. The logic is in core/view.

#include <QPlainTextEdit>

#include "core/datetime.hpp"
#include "core/view/data_overview.hpp"
#include "core/view/date_text.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"

namespace zorvik {

TimelineLabels CSVZorvikApp::_timeline_labels() const { return timeline_labels(language.language_code); }

std::int64_t CSVZorvikApp::_today() const { return day_of(services.clock ? services.clock() : local_now()); }

// The candidates are emptied before the dataset check, so without a dataset the list ends up empty
// instead of keeping the labels of the previous one.
void CSVZorvikApp::_prepare_timeline_candidates() {
    view.timeline_candidates = {};
    if (!dataset.df) return;
    view.timeline_candidates = prepare_timeline_candidates(*dataset.df, _timeline_labels(), _today());
}

void CSVZorvikApp::_populate_controls(const std::optional<std::string>& preferred_x,
                                      const std::optional<std::vector<std::string>>& selected_y, bool clear_plot) {
    // Without a dataset nothing below runs, so the chart and the table stay as they are.
    if (!dataset.df) return;
    if (control_panel_) control_panel_->populate(preferred_x, selected_y);
    if (clear_plot) _clear_plot(tr("plot_reason_no_y"));
    _refresh_active_table();
}

void CSVZorvikApp::_on_x_changing() {
    // No X choice is passed on as an empty label, so the ranges hear of the change in that case
    // too.
    const std::string label = control_panel_ ? control_panel_->x_label().value_or("") : "";
    if (chart_tab_) chart_tab_->ranges().on_x_changing(label);
}

void CSVZorvikApp::_on_y_selection_cleared() {
    // The remembered plot columns go first, then the chart is cleared and the table refreshed, and
    // the status text comes last.
    if (chart_tab_) chart_tab_->plot().forget_plot_columns();
    _clear_plot(tr("plot_reason_selection_cleared"));
    _refresh_active_table();
    set_status_key("status_selection_cleared");
}

std::vector<std::string> CSVZorvikApp::_get_selected_y_cols() const {
    return control_panel_ ? control_panel_->selected_y_columns() : std::vector<std::string>{};
}

ControlPanel* CSVZorvikApp::control_panel() const { return control_panel_; }

ActiveView CSVZorvikApp::_get_active_view(bool apply_plot_zoom) {
    // Without a chart tab there is no zoom to ask for, so the callback answers with no mask and
    // the full-range token.
    const ZoomMaskFn zoom = [this](const Column& series, std::string_view mode, std::string_view x_label) {
        if (!chart_tab_) return ZoomMask{std::nullopt, std::string(FULL_RANGE_TOKEN)};
        return chart_tab_->ranges().zoom_mask_for_series(series, mode, x_label);
    };
    const TimelineCandidate* x = control_panel_ ? control_panel_->current_x_candidate() : nullptr;
    // The callback is a local passed by address, so it is valid only during this call. With
    // apply_plot_zoom false a null pointer goes in its place and the chart's zoom is never asked.
    // A missing dataset or X candidate is likewise passed on as null.
    return get_active_view(dataset.df ? &*dataset.df : nullptr, x, _timeline_labels(), _today(),
                           apply_plot_zoom ? &zoom : nullptr);
}

void CSVZorvikApp::_update_info_panel() {
    if (!dataset.df || !chart_tab()) return;
    std::string range;
    std::size_t active_rows = 0;
    // An unreadable range must not stop the overview: the token for an invalid range is shown
    // then, and active_rows stays 0 because the exception leaves before it is set.
    try {
        const ActiveView active = _get_active_view(true);
        range = active.range_text;
        active_rows = active.df.num_rows();
    } catch (const ActiveRangeError&) {
        range = std::string(INVALID_RANGE_TOKEN);
    }

    DataOverviewInput input;
    // The input points into the window's own state, so it has to be used up before the dataset or
    // the candidates change.
    input.df = &*dataset.df;
    input.meta = dataset.file_meta ? &*dataset.file_meta : nullptr;
    input.current_file = dataset.current_file;
    input.current_header_row = dataset.current_header_row;
    input.offers_review = _supports_header_row_selection();
    input.candidates = &view.timeline_candidates;
    if (control_panel_) input.x_choice = control_panel_->x_label();
    input.selected_y = _get_selected_y_cols();
    input.active_range = range_text(range).toStdString();
    input.active_rows = active_rows;
    input.visible_curves = chart_tab_->plot().visible_curve_count();
    input.imported_from_history = dataset._imported_from_history;
    chart_tab()->show_overview(qs(build_data_overview(input, language.language_code)));
}

}  // namespace zorvik
