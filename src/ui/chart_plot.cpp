// The chart tab's drawing (chart_plot.hpp): the plot road, the Y axes and series visibility.

#include "ui/chart_plot.hpp"

#include <algorithm>
#include <exception>

#include <qcustomplot.h>

#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "core/view/time_axis.hpp"
#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

namespace zorvik {

namespace {

// The last component of a path, with either separator.
std::string last_path_component(const std::string& path) {
    // For C:\data/run.csv the last separator is the slash, which leaves run.csv. A path without a
    // separator is returned whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Null means either an unknown label or a plottable that has since been deleted, because the map
// holds QPointers. Callers need one check for both.
QCPAbstractPlottable* ChartPlot::line(const std::string& label) const {
    const QPointer<QCPAbstractPlottable>* found = state_._plot_line_map.find(label);
    return found ? found->data() : nullptr;
}

QCPAxis* ChartPlot::line_axis(const std::string& label) const {
    const QPointer<QCPAxis>* found = state_._plot_line_axis_map.find(label);
    return found ? found->data() : nullptr;
}

namespace {

// Returns a copy and keeps an absent label apart from a stored false, which matters for the two
// visibility lookups.
template <typename Value>
std::optional<Value> entry_of(const std::map<std::string, Value>& map, const std::string& label) {
    const auto found = map.find(label);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::string> ChartPlot::series_color(const std::string& label) const {
    return entry_of(state_._plot_series_colors, label);
}

std::optional<bool> ChartPlot::series_visible(const std::string& label) const {
    return entry_of(state_._plot_visibility, label);
}

std::optional<bool> ChartPlot::series_menu_checked(const std::string& label) const {
    return entry_of(state_._plot_context_vars, label);
}

// With the line map and the X label emptied, the next plot_selected restores neither the earlier
// zoom nor the earlier visibility. _plot_series_colors is left alone, so build_plot_specs still
// receives the stored colours for labels that return.
void ChartPlot::on_dataset_changed() {
    state_._last_plot_columns.clear();
    state_._last_plot_x_label.clear();
    state_._legend_toggle_map.clear();
    state_._plot_line_map.clear();
    state_._plot_line_axis_map.clear();
    state_._plot_extra_axes.clear();
    state_._plot_render_specs.clear();
    state_._plot_visibility.clear();
    state_._plot_context_vars.clear();
    state_._plot_shared_x.reset();
    state_._active_plot_df.reset();
    state_._active_plot_x_series.reset();
    state_._active_plot_display_x_series.reset();
    state_._active_plot_row_numbers.reset();
}

// --- the plot road ----------------------------------------------------------------------------

void ChartPlot::plot_selected(bool silent, bool switch_tab) {
    // The way out without a dataset or an X column leaves the drawn chart standing; the later
    // early exits clear it and refresh the table. All of them lie before step 16, so none can
    // leave the ranges suppressed. With silent set, no dialog opens.
    const DatasetState& dataset = tab_.session_.dataset();
    // 1.
    tab_.gestures_.cancel_mouse_drag(false);

    // 2.
    if (!dataset.df) {
        if (!silent)
            tab_.session_.dialogs().information(tab_.window(), tab_.tr("notice"), tab_.tr("msg_load_supported_first"));
        return;
    }

    // 3. The view of all rows.
    ActiveView view;
    try {
        view = tab_.commands_.active_view(false);
    } catch (const std::exception& error) {
        // A failed view must not leave curves of the earlier one on screen, so the chart is
        // emptied before the error is reported. A silent call reports through the status text
        // instead of a dialog.
        state_._last_plot_columns.clear();
        tab_.commands_.clear_plot(tab_.tr("status_view_failed"));
        tab_.commands_.refresh_table();
        if (!silent)
            tab_.session_.dialogs().error(tab_.window(), tab_.tr("error"), QString::fromUtf8(error.what()));
        else
            tab_.host_.set_status_key("status_view_failed");
        return;
    }

    // 4.
    const std::string x_label = view.x_label;
    const std::vector<std::string> y_columns = tab_.session_.selected_y_columns();
    if (x_label.empty()) {
        if (!silent) tab_.session_.dialogs().information(tab_.window(), tab_.tr("notice"), tab_.tr("msg_select_x"));
        return;
    }

    // 5.
    if (y_columns.empty()) {
        state_._last_plot_columns.clear();
        // The X label is remembered even though nothing is drawn. That cannot bring back an old
        // zoom, since clear_plot empties the line map and step 11 requires a drawn line.
        state_._last_plot_x_label = x_label;
        tab_.commands_.clear_plot(tab_.tr("plot_reason_no_y"));
        tab_.commands_.refresh_table();
        return;
    }

    // 6. The unfilled rows, only when they match the view row for row.
    std::optional<Table> raw_rows;
    if (dataset.raw_df && !view.row_numbers.empty()) {
        try {
            const std::size_t raw_count = dataset.raw_df->num_rows();
            std::vector<std::size_t> indices;
            indices.reserve(view.row_numbers.size());
            for (std::int64_t number : view.row_numbers) {
                // Row numbers count from 1. Numbers outside the raw table are dropped here, which
                // makes the size test below fail: with 5 raw rows and view rows 2, 4 and 7, the
                // indices are 1 and 3, two against three rows, so no raw rows are used.
                const std::int64_t index = number - 1;
                if (index >= 0 && static_cast<std::size_t>(index) < raw_count)
                    indices.push_back(static_cast<std::size_t>(index));
            }
            if (indices.size() == view.df.num_rows()) raw_rows = dataset.raw_df->take(indices);
        } catch (const std::exception&) {
            // The raw rows are optional, so a failure here costs only them and the plot goes on
            // without them.
            raw_rows.reset();
        }
    }

    // 7.
    const Column x_series = view.mode == "datetime" ? view.timeline : coerce_numeric_like(view.timeline);

    // 8.
    if (view.df.num_rows() == 0) {
        state_._last_plot_columns.clear();
        state_._last_plot_x_label = x_label;
        tab_.commands_.clear_plot(tab_.tr("plot_reason_no_visible_data"));
        tab_.commands_.refresh_table();
        tab_.commands_.update_overview();
        // The callable copies the range text because view is local to this method and is gone if
        // the text is built after the return.
        tab_.set_status([this, range = view.range_text] {
            return tab_.tr("status_no_data_visible", {{"range", tab_.session_.range_text(range).toStdString()}});
        });
        return;
    }

    // 9.-10.
    state_._current_x_is_datetime = view.mode == "datetime";
    state_._current_x_time_factor = _get_numeric_time_axis_factor(x_label, view.mode);
    // The flag must mirror the factor: clear_plot resets the two together. Steps 15 and 19 read
    // the factor back from the state for the axis label and the ticks.
    state_._current_x_uses_auto_time_display = state_._current_x_time_factor.has_value();
    state_._current_x_mode = view.mode;
    const bool linear = tab_.commands_.curve_interpolation() && tab_.curve_mode() == "linear";
    const bool separate = separate_y_axes();

    // 11.-12.
    std::optional<std::pair<double, double>> kept_view;
    // Read before drawing replaces the view. If the user has zoomed to 10 to 20 and then adds a
    // curve over the same X, step 20 puts 10 to 20 back; a different X column starts with the
    // range of the new drawing.
    if (!state_._plot_line_map.empty() && state_._last_plot_x_label == x_label && tab_.ui_.chart)
        kept_view = tab_.ui_.chart->x_range();
    // A copy, because step 17 empties and refills the map that this comes from.
    const std::map<std::string, bool> previous_visibility = state_._plot_visibility;

    // 13.
    const std::vector<double> x_numbers = _series_to_plot_numbers(x_series, view.mode);
    // From here two X arrays run side by side: x_numbers holds the data values and display_x the
    // positions on the axis. They differ only if the ranges compress the values, and in other
    // modes they are equal.
    const std::vector<double> display_x = (view.mode == "numeric" || view.mode == "datetime")
                                              ? tab_.ranges_.compress_plot_x_values(x_numbers)
                                              : x_numbers;

    // 14.
    PlotSpecResult built = build_plot_specs(view.df, x_numbers, display_x, y_columns, raw_rows ? &*raw_rows : nullptr,
                                            linear, previous_visibility);
    if (built.plot_specs.empty()) {
        state_._last_plot_columns.clear();
        state_._last_plot_x_label = x_label;
        tab_.commands_.clear_plot(tab_.tr("plot_reason_no_plottable"));
        tab_.commands_.refresh_table();
        if (!silent)
            tab_.session_.dialogs().warning(tab_.window(), tab_.tr("msg_no_data_title"),
                                            tab_.tr("msg_columns_not_plot"));
        return;
    }

    // 15.
    const QString title =
        dataset.current_file ? qs(last_path_component(*dataset.current_file)) : tab_.tr("generic_file_name");
    QString axis_x_label;
    // A time factor decides the label before the column's name does, so a Time_s column that has
    // one gets the automatic time label.
    if (state_._current_x_time_factor)
        axis_x_label = tab_.tr("chart_time_auto_label");
    else if (x_label == "Time_s")
        axis_x_label = tab_.tr("chart_time_seconds_label");
    else if (x_label == "Time_ms")
        axis_x_label = tab_.tr("chart_time_milliseconds_label");
    else
        axis_x_label = qs(x_label);

    // 16.
    tab_.ranges_.set_suppressed(true);
    // The box and markers may be attached to twin axes, so they go before those axes are removed.
    // No redraw is asked for, as the one at step 21 covers it.
    tab_.gestures_.clear_point_annotation(false);
    if (tab_.ui_.chart) tab_.ui_.chart->remove_extra_axes(state_._plot_extra_axes);
    PlotRenderResult result = draw_plot_specs_on_axes(built.plot_specs, title, axis_x_label, separate);

    // 17.
    state_._plot_line_map = result.line_map;
    state_._plot_line_axis_map = result.line_axis_map;
    state_._plot_extra_axes = result.extra_axes;
    state_._plot_render_specs = built.plot_specs;
    state_._plot_shared_x = Column::floats(display_x);
    // Replaced together with the shared X, so that a search prepared for the earlier values is not
    // used on the new ones.
    state_._plot_shared_x_search = std::make_shared<const LazyPointSearch>();
    // Rebuilt from what was drawn, so a label outside this plot loses its entry. A curve that was
    // hidden, then deselected and plotted without, has no remembered visibility when it is
    // selected again.
    state_._plot_visibility.clear();
    for (const auto& [label, line] : state_._plot_line_map)
        if (line) state_._plot_visibility[label] = line->visible();
    const std::size_t drawn_rows = view.df.num_rows();
    // The rows, both X columns and the row numbers come from the same view and belong together by
    // index. Replace or reset them as a group, as clear_plot and on_dataset_changed do.
    state_._active_plot_df = view.df;
    state_._active_plot_x_series = x_series;
    state_._active_plot_display_x_series = Column::floats(display_x);
    state_._active_plot_row_numbers = view.row_numbers;
    tab_.ranges_.set_description(view.range_text);

    // 18. Legend picking.
    state_._legend_toggle_map.clear();
    // Without a legend the map stays empty and on_pick_legend finds nothing to toggle.
    if (result.legend && tab_.ui_.chart) state_._legend_toggle_map = tab_.ui_.chart->legend_entries(result.line_map);
    sync_legend_alpha();

    // 19. X ticks, then slanted labels.
    if (tab_.ui_.chart) {
        // The order of the cases matters. Under compression an axis position is no longer a plain
        // data value, so the ranges must format it even when X is a datetime or has a time factor.
        // If no case applies, the default format stays.
        XTickFormat ticks;
        if (tab_.ranges_.compression_active()) {
            ticks.mode = XTickMode::Custom;
            ticks.custom = [this](double value) { return tab_.ranges_.format_chart_x_tick(value); };
        } else if (state_._current_x_is_datetime) {
            ticks.mode = XTickMode::DateTime;
        } else if (state_._current_x_time_factor) {
            ticks.mode = XTickMode::TimeFactor;
            ticks.time_factor = *state_._current_x_time_factor;
        }
        tab_.ui_.chart->set_x_ticks(ticks);
        if (tab_.ranges_.compression_active()) tab_.ranges_.draw_hidden_gap_markers();
        tab_.ui_.chart->slant_x_labels();
    }

    // 20.
    if (kept_view && !tab_.ranges_.compression_active() && tab_.ui_.chart)
        tab_.ui_.chart->set_x_range(kept_view->first, kept_view->second);
    // The full range is the one the drawing returned, not the zoom restored just above. The Y axes
    // are rescaled last, once the X range has its final value.
    tab_.ranges_.set_full_xlim(result.full_xlim);
    rescale_plot_axes();

    // 21.
    tab_.ranges_.set_suppressed(false);
    // Runs after the suppression is lifted and the ranges are final, so the toolbar's history
    // starts from this view and not from one of the earlier plot.
    tab_.reset_toolbar_history_to_current_view();
    tab_.request_chart_redraw();

    // 22.
    state_._last_plot_columns = built.columns;
    state_._last_plot_x_label = x_label;
    if (switch_tab) tab_.commands_.show_page();

    // 23.
    tab_.commands_.visible_range_changed();

    // 24.
    tab_.set_status([this, count = state_._plot_line_map.size(), visible = visible_curve_count(),
                     range = tab_.ranges_.description(),
                     rows = format_thousands(static_cast<std::int64_t>(drawn_rows))] {
        // The counts, the range and the formatted row count are fixed when the callable is made,
        // while the translation and the range wording are looked up when it runs.
        return tab_.tr("status_plot_updated", {{"count", count},
                                               {"visible", visible},
                                               {"range", tab_.session_.range_text(range).toStdString()},
                                               {"rows", rows}});
    });
}

PlotSpecResult ChartPlot::build_plot_specs(const Table& rows, std::span<const double> x_numbers,
                                           std::span<const double> display_x, const std::vector<std::string>& y_columns,
                                           const Table* raw_rows, bool linear,
                                           const std::map<std::string, bool>& previous_visibility) {
    // The input holds pointers and spans into the caller's data and into the state, so all of it
    // must stay alive and unchanged until _build_plot_specs returns.
    PlotSpecInput input;
    input.rows = &rows;
    input.x_numbers = x_numbers;
    input.display_x = display_x;
    input.y_columns = y_columns;
    input.raw_rows = raw_rows;
    input.linear = linear;
    input.previous_visibility = &previous_visibility;
    // Reads the pen of the line now on the chart, which is why the specs must be built before the
    // drawing replaces the lines. An unknown or deleted line gives no colour.
    input.drawn_color = [this](const std::string& label) -> std::optional<std::string> {
        const QPointer<QCPAbstractPlottable>* line = state_._plot_line_map.find(label);
        if (!line || !*line) return std::nullopt;
        return (*line)->pen().color().name(QColor::HexRgb).toStdString();
    };
    input.stored_colors = &state_._plot_series_colors;
    input.build_xy = [this](const std::vector<double>& data_x, const std::vector<double>& shown_x,
                            const std::vector<double>& values) {
        return tab_.ranges_.build_plot_xy_arrays(data_x, shown_x, values);
    };
    return zorvik::_build_plot_specs(input);
}

PlotRenderResult ChartPlot::draw_plot_specs_on_axes(const std::vector<PlotSpec>& plot_specs, const QString& title,
                                                    const QString& x_label, bool separate) {
    // Without a chart the result is empty, and plot_selected then stores empty maps instead of
    // failing.
    if (!tab_.ui_.chart) return {};
    return tab_.ui_.chart->draw(plot_specs, title, x_label, separate);
}

void ChartPlot::clear_plot(const QString& title) {
    // The drag and the point values end first, while the axes they refer to still exist. The extra
    // axes likewise leave the chart before their list is emptied, because remove_extra_axes works
    // from that list. _last_plot_columns and _last_plot_x_label are not touched, so callers set
    // them.
    tab_.gestures_.cancel_mouse_drag(false);
    tab_.gestures_.clear_point_annotation(false);
    tab_.ranges_.set_suppressed(true);
    if (tab_.ui_.chart) {
        tab_.ui_.chart->remove_extra_axes(state_._plot_extra_axes);
        tab_.ui_.chart->clear(title, tab_.tr("chart_timeline"), tab_.tr("chart_value"), 0.25);
    }
    tab_.ranges_.set_suppressed(false);
    state_._legend_toggle_map.clear();
    state_._plot_line_map.clear();
    state_._plot_line_axis_map.clear();
    state_._plot_visibility.clear();
    state_._plot_extra_axes.clear();
    state_._plot_shared_x.reset();
    state_._plot_render_specs.clear();
    state_._current_x_time_factor.reset();
    state_._current_x_uses_auto_time_display = false;
    state_._active_plot_df.reset();
    state_._active_plot_x_series.reset();
    state_._active_plot_display_x_series.reset();
    state_._active_plot_row_numbers.reset();
    tab_.ranges_.clear();
    tab_.reset_toolbar_history_to_current_view();
    tab_.request_chart_redraw();
}

// --- axes -------------------------------------------------------------------------------------

void ChartPlot::sync_plot_axis_visibility() {
    if (tab_.ui_.chart)
        tab_.ui_.chart->sync_axis_visibility(state_._plot_line_map, state_._plot_line_axis_map, separate_y_axes());
}

void ChartPlot::rescale_plot_axes() {
    if (tab_.ui_.chart)
        tab_.ui_.chart->rescale_axes(state_._plot_line_map, state_._plot_line_axis_map, separate_y_axes());
}

// --- series visibility ------------------------------------------------------------------------

namespace {

// An entry whose line has been deleted counts in neither number: of three entries with one deleted
// and one hidden, the result is 1 visible of 2.
std::pair<std::size_t, std::size_t> visible_and_total(const PlotLineMap& lines) {
    std::size_t visible = 0;
    std::size_t total = 0;
    for (const auto& [label, line] : lines) {
        if (!line) continue;
        ++total;
        if (line->visible()) ++visible;
    }
    return {visible, total};
}

}  // namespace

std::size_t ChartPlot::visible_curve_count() const { return visible_and_total(state_._plot_line_map).first; }

std::pair<std::size_t, std::size_t> ChartPlot::visible_and_total_curves() const {
    return visible_and_total(state_._plot_line_map);
}

void ChartPlot::after_visibility_change(bool shown_now) {
    // The display may show the series' value and marker (all series at a row), not only its own box.
    if (!shown_now) tab_.gestures_.clear_point_annotation(false);
    // The callers have already changed the lines and _plot_visibility, which these steps read.
    // Axis visibility is settled before the rescaling, and the redraw is requested once for all
    // changes.
    sync_plot_axis_visibility();
    rescale_plot_axes();
    sync_legend_alpha();
    tab_.request_chart_redraw();
    const auto [shown, total] = visible_and_total(state_._plot_line_map);
    tab_.host_.set_status_key("status_visible_curves", {{"visible", shown}, {"total", total}});
}

void ChartPlot::toggle_plot_series(const std::string& label) {
    QPointer<QCPAbstractPlottable>* line = state_._plot_line_map.find(label);
    if (!line || !*line) return;
    const auto check = state_._plot_context_vars.find(label);
    // An entry in _plot_context_vars is the wanted state, not the old one: true on a hidden line
    // shows it, and a second call with the same entry changes nothing. Without an entry the line
    // is flipped.
    const bool visible = check != state_._plot_context_vars.end() ? check->second : !(*line)->visible();
    (*line)->setVisible(visible);
    // Recorded because the next plot_selected hands this map to build_plot_specs as the previous
    // visibility.
    state_._plot_visibility[label] = visible;
    after_visibility_change(visible);
}

void ChartPlot::set_all_plot_series_visibility(bool visible) {
    for (auto& [label, line] : state_._plot_line_map) {
        if (!line) continue;
        line->setVisible(visible);
        state_._plot_visibility[label] = visible;
        // Kept in step because toggle_plot_series obeys this entry; a stale one would make it
        // apply the state from before this call.
        state_._plot_context_vars[label] = visible;
    }
    after_visibility_change(visible);
}

void ChartPlot::on_pick_legend(QCPAbstractLegendItem* entry) {
    if (!entry) return;
    // The entry is only compared by address and not dereferenced, so one that is not in the map is
    // simply ignored.
    const auto it = std::find_if(state_._legend_toggle_map.begin(), state_._legend_toggle_map.end(),
                                 [entry](const auto& pair) { return pair.first == entry; });
    if (it == state_._legend_toggle_map.end()) return;
    const std::string label = it->second;
    QPointer<QCPAbstractPlottable>* line = state_._plot_line_map.find(label);
    if (!line || !*line) return;
    // A pick flips what is currently shown and does not consult _plot_context_vars. It then writes
    // that map as well, so the menu's state agrees with the line.
    const bool visible = !(*line)->visible();
    (*line)->setVisible(visible);
    state_._plot_visibility[label] = visible;
    state_._plot_context_vars[label] = visible;
    // The display may show the series' value and marker (all series at a row), not only its own box.
    if (!visible) tab_.gestures_.clear_point_annotation(false);
    sync_plot_axis_visibility();
    rescale_plot_axes();
    sync_legend_alpha();
    tab_.request_chart_redraw();
}

void ChartPlot::sync_legend_alpha() {
    if (tab_.ui_.chart) tab_.ui_.chart->sync_legend_alpha(state_._legend_toggle_map, state_._plot_visibility);
}

}  // namespace zorvik
