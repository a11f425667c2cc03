#pragma once
// The chart tab's drawing: the plot road that every redraw of the main chart goes through, the
// Y axes and the series visibility (context menu, all at once, legend clicks). The drawing itself
// is the ChartController's; the plot_specs, layout and tick logic live in core/view. A part of the
// chart tab (chart_tab.hpp): it owns what the chart drew and asks through the tab.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "core/table.hpp"
#include "core/view/chart_model.hpp"
#include "ui/chart_controller.hpp"
#include "ui/chart_state.hpp"

class QCPAbstractLegendItem;
class QCPAbstractPlottable;
class QCPAxis;

namespace zorvik {

class ChartTab;

class ChartPlot {
public:
    explicit ChartPlot(ChartTab& tab) : tab_(tab) {}
    ChartPlot(const ChartPlot&) = delete;
    ChartPlot& operator=(const ChartPlot&) = delete;

    // What the chart drew last: the columns, X, lines, axes, legend and the series' states.
    const std::vector<std::string>& drawn_columns() const { return state_._last_plot_columns; }
    const std::string& x_label() const { return state_._last_plot_x_label; }
    // "datetime", "numeric" or "index".
    const std::string& x_mode() const { return state_._current_x_mode; }
    bool x_is_datetime() const { return state_._current_x_is_datetime; }
    const std::optional<double>& x_time_factor() const { return state_._current_x_time_factor; }
    const std::optional<Column>& display_x() const { return state_._active_plot_display_x_series; }
    std::size_t line_count() const { return state_._plot_line_map.size(); }
    // The drawn line and its Y axis of a series; null when it has none.
    QCPAbstractPlottable* line(const std::string& label) const;
    QCPAxis* line_axis(const std::string& label) const;
    const std::vector<QPointer<QCPAxis>>& extra_axes() const { return state_._plot_extra_axes; }
    const LegendToggleMap& legend_entries() const { return state_._legend_toggle_map; }
    const std::vector<PlotSpec>& render_specs() const { return state_._plot_render_specs; }
    const std::shared_ptr<const LazyPointSearch>& shared_x_search() const { return state_._plot_shared_x_search; }
    // A series' kept colour, its remembered visibility and its context-menu check; none if unknown.
    std::optional<std::string> series_color(const std::string& label) const;
    std::optional<bool> series_visible(const std::string& label) const;
    std::optional<bool> series_menu_checked(const std::string& label) const;

    // The colours kept across draws and datasets; the controllers write them.
    std::map<std::string, std::string>* series_colors() { return &state_._plot_series_colors; }
    std::size_t visible_curve_count() const;
    // Visible and drawn series.
    std::pair<std::size_t, std::size_t> visible_and_total_curves() const;

    // A new dataset: what was drawn is forgotten (the kept colours and the last X state stay).
    void on_dataset_changed();
    // The selection was cleared: no columns are drawn any more.
    void forget_plot_columns() { state_._last_plot_columns.clear(); }

    // Redraws the chart from the selection.
    void plot_selected(bool silent, bool switch_tab);
    void clear_plot(const QString& title);
    // The plot series of the selected columns over the plotted rows (see _build_plot_specs in
    // core/view/chart_model.hpp); colours from the drawn lines and the kept colours.
    PlotSpecResult build_plot_specs(const Table& rows, std::span<const double> x_numbers,
                                    std::span<const double> display_x, const std::vector<std::string>& y_columns,
                                    const Table* raw_rows, bool linear,
                                    const std::map<std::string, bool>& previous_visibility);

    // Y labels and visibility, and the Y rescale (separate axes only), of the main chart.
    void sync_plot_axis_visibility();
    void rescale_plot_axes();
    bool separate_y_axes() const { return state_._separate_y_axes_var; }
    void set_separate_y_axes(bool on) { state_._separate_y_axes_var = on; }

    // Series visibility: a context-menu entry (the menu's choice of it first), all at once, a
    // legend click.
    void forget_menu_choices() { state_._plot_context_vars.clear(); }
    void remember_menu_choice(const std::string& label, bool visible) { state_._plot_context_vars[label] = visible; }
    void toggle_plot_series(const std::string& label);
    void set_all_plot_series_visibility(bool visible);
    void on_pick_legend(QCPAbstractLegendItem* entry);

private:
    // The chart room reads the whole drawing.
    friend class ChartTab;
    friend class ChartRanges;
    friend class ChartGestures;
    friend class DetachedChartWindow;
    const ChartDrawingState& state() const { return state_; }

    PlotRenderResult draw_plot_specs_on_axes(const std::vector<PlotSpec>& plot_specs, const QString& title,
                                             const QString& x_label, bool separate);
    void sync_legend_alpha();
    // Axes, legend, redraw and the status line after series were shown or hidden.
    void after_visibility_change(bool shown_now);

    ChartTab& tab_;
    ChartDrawingState state_;
};

}  // namespace zorvik
