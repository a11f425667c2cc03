#pragma once
// The chart tab's visible X range and the hidden time ranges on it: the range text and label, one
// idle refresh per burst of X-view changes, the row mask of the visible range, the hidden ranges
// applied to the drawn X numbers, tick texts and markers, and the reset and shift of the view.
// A part of the chart tab (chart_tab.hpp): it reads what the tab drew and asks through the tab.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table.hpp"
#include "core/view/chart_model.hpp"
#include "core/view/hidden_ranges.hpp"
#include "ui/chart_state.hpp"

namespace zorvik {

class ChartTab;

class ChartRanges {
public:
    explicit ChartRanges(ChartTab& tab) : tab_(tab) {}
    ChartRanges(const ChartRanges&) = delete;
    ChartRanges& operator=(const ChartRanges&) = delete;

    // The range token or text of the visible range.
    const std::string& description() const { return state_._active_range_description; }
    void set_description(std::string description) { state_._active_range_description = std::move(description); }
    const std::vector<HiddenGap>& hidden_gaps() const { return state_._chart_hidden_gaps; }
    // The drawn data's X limits (display X), none while nothing is drawn.
    const std::optional<std::pair<double, double>>& full_xlim() const { return state_._full_plot_xlim; }
    void set_full_xlim(std::optional<std::pair<double, double>> limits) { state_._full_plot_xlim = limits; }
    // While set, a change of the X view is the program's own and arms no refresh.
    bool suppressed() const { return state_._suppress_zoom_callbacks; }
    void set_suppressed(bool on) { state_._suppress_zoom_callbacks = on; }
    bool refresh_pending() const { return state_._zoom_refresh_pending; }

    // The whole range again, no hidden ranges.
    void reset_applied_range();
    // The chart emptied: the whole range, nothing hidden, no limits.
    void clear();
    // A new dataset: its hidden ranges are forgotten.
    void forget_hidden_ranges() { state_._chart_hidden_gaps.clear(); }
    // The X control about to change to `label`: hidden ranges of another X are forgotten.
    void on_x_changing(const std::string& label);

    // The range label in the current language.
    void update_label();
    // Any change of the chart's X view: one refresh when the event loop is idle.
    void on_xlim_changed();
    // A changed visible range: axes, range text and label. False without a dataset.
    bool take_visible_range();
    // The status line's account of the visible range.
    void report_visible_range();
    void reset_time_range();
    // Moves the visible range by a quarter of its width (no control calls them).
    void shift_time_range_left() { shift_time_range(-1); }
    void shift_time_range_right() { shift_time_range(+1); }

    // The rows inside the chart's visible X range and its range text; all rows and the
    // full-range token while the chart is not zoomed.
    ZoomMask zoom_mask_for_series(const Column& series, std::string_view mode, std::string_view x_label) const;
    // The visible X range in display X, or none while the whole data is visible.
    std::optional<XInterval> plot_zoom_bounds() const;

    // The hidden ranges on the drawn X.
    bool compression_active() const { return !state_._chart_hidden_gaps.empty(); }
    std::vector<double> compress_plot_x_values(const std::vector<double>& x_numbers);
    std::pair<std::vector<double>, std::vector<double>> build_plot_xy_arrays(const std::vector<double>& data_x,
                                                                             const std::vector<double>& display_x,
                                                                             const std::vector<double>& values) const;
    std::string format_chart_x_tick(double value) const;
    void draw_hidden_gap_markers();
    // The context-menu entries: the visible range hidden, and every hidden range shown again.
    void hide_current_visible_time_range();
    void reset_hidden_time_ranges();

private:
    // What the tab drew, and its widgets.
    const ChartDrawingState& drawn() const;
    const ChartTabWidgets& ui() const;
    void shift_time_range(int direction);
    // Moves the chart's view with the view-change callbacks held back, then reports one change.
    void move_view(const std::function<void()>& move);

    ChartTab& tab_;
    ActiveRangeState state_;
};

}  // namespace zorvik
