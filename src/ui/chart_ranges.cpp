// The chart's visible and hidden ranges (chart_ranges.hpp): the row mask of its visible X range, one
// idle refresh per burst of X-view changes, and the hidden time ranges on the drawn X numbers and ticks.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QColor>
#include <QFont>
#include <QTimer>

#include <qcustomplot.h>

#include "core/view/chart_model.hpp"
#include "core/view/hidden_ranges.hpp"
#include "ui/chart_ranges.hpp"
#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

namespace zorvik {

namespace {

// The visible X range in display X, or none while nothing is drawn or the whole data is visible.
std::optional<XInterval> zoom_bounds_of(const ChartTabWidgets& ui, const ActiveRangeState& range,
                                        const ChartDrawingState& chart) {
    // Three things must exist before a zoom can be measured: the chart widget, at least one drawn
    // line and the full X range recorded for the drawing. Callers read an empty result as the full
    // range and do not test these conditions again.
    if (!ui.chart || chart._plot_line_map.empty() || !range._full_plot_xlim) return std::nullopt;
    return visible_range_of(ui.chart->x_range(), *range._full_plot_xlim);
}

}  // namespace

// Returns a reference to the plot's own state, not a snapshot, so a read after a replot already
// sees the new drawing. ChartPlot::state() is private; ChartRanges reaches it as a friend.
const ChartDrawingState& ChartRanges::drawn() const { return tab_.plot_.state(); }
const ChartTabWidgets& ChartRanges::ui() const { return tab_.ui_; }

std::vector<double> ChartRanges::compress_plot_x_values(const std::vector<double>& x_numbers) {
    return zorvik::_compress_plot_x_values(state_._chart_hidden_gaps, x_numbers);
}

std::pair<std::vector<double>, std::vector<double>> ChartRanges::build_plot_xy_arrays(
    const std::vector<double>& data_x, const std::vector<double>& display_x, const std::vector<double>& values) const {
    return zorvik::_build_plot_xy_arrays(state_._chart_hidden_gaps, data_x, display_x, values);
}

// The visible range stays empty until the chart widget exists. The time factor and datetime flag
// are those of the last drawing, so ticks are written in the units that were plotted.
std::string ChartRanges::format_chart_x_tick(double value) const {
    std::optional<XInterval> visible;
    if (ui().chart) visible = ui().chart->x_range();
    return zorvik::_format_chart_x_tick(state_._chart_hidden_gaps, value, drawn()._current_x_is_datetime,
                                        drawn()._current_x_time_factor, visible);
}

// Reads the display edges of each gap, so the gap layout must be computed before this runs. Items
// created with the canvas as parent belong to it and are not deleted here.
void ChartRanges::draw_hidden_gap_markers() {
    QCustomPlot* canvas = ui().canvas;
    if (!canvas) return;
    // The chart removes every item of ours on its next draw, so the markers need no bookkeeping.
    const QColor ink(QStringLiteral("#666666"));
    QColor fill(QStringLiteral("#f1f3f5"));
    fill.setAlphaF(0.65);
    // X is in plot coordinates, so the text follows panning and zooming, while Y is a share of the
    // axis rect and keeps its height whatever the Y scale. A height_fraction of 0.06 becomes the
    // ratio 0.94, just above the bottom edge.
    auto text_at = [&](double x, double height_fraction, const QString& text, int point_size) {
        auto* item = new QCPItemText(canvas);
        item->position->setTypeX(QCPItemPosition::ptPlotCoords);
        item->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        item->position->setCoords(x, 1.0 - height_fraction);  // the ratio counts from the top
        item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        QFont font = item->font();
        font.setPointSize(point_size);
        item->setFont(font);
        item->setColor(ink);
        item->setText(text);
        item->setClipToAxisRect(false);
    };
    for (const HiddenGap& gap : state_._chart_hidden_gaps) {
        auto* band = new QCPItemRect(canvas);
        for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
            corner->setTypeX(QCPItemPosition::ptPlotCoords);
            corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        // Ratios 0 and 1 stretch the band over the full height of the axis rect, so it needs no Y
        // range and works the same with shared or separate Y axes.
        band->topLeft->setCoords(gap.display_left, 0.0);
        band->bottomRight->setCoords(gap.display_right, 1.0);
        band->setPen(Qt::NoPen);
        band->setBrush(fill);
        band->setLayer(QStringLiteral("grid"));  // behind the lines
        const double centre = (gap.display_left + gap.display_right) / 2.0;
        text_at(centre, 0.015, QStringLiteral("//"), 12);
        // The duration comes from the original edges. The display edges describe the squeezed band
        // and would give the wrong length.
        const std::string duration = _format_hidden_gap_duration(gap.right - gap.left, drawn()._current_x_is_datetime,
                                                                 drawn()._current_x_time_factor);
        text_at(centre, 0.06, tab_.tr("gap_hidden_label", {{"duration", duration}}), 8);
    }
}

void ChartRanges::on_xlim_changed() {
    // While a refresh is pending, further signals return here, so a burst queues one timer.
    // take_visible_range lowers the pending flag again; if it stayed up, no later zoom would be
    // noticed. move_view raises the suppress flag for its own changes.
    if (state_._suppress_zoom_callbacks || !tab_.session_.dataset().df || drawn()._plot_line_map.empty() ||
        state_._zoom_refresh_pending)
        return;
    state_._zoom_refresh_pending = true;
    // A zero timeout runs once control is back in the event loop, after the current burst of
    // signals. With the tab as context object, Qt drops the call if the tab is destroyed first.
    QTimer::singleShot(0, &tab_,
                       [this] { tab_.host_.run_guarded([this] { tab_.commands_.visible_range_changed(); }); });
}

ZoomMask ChartRanges::zoom_mask_for_series(const Column& series, std::string_view mode,
                                           std::string_view x_label) const {
    // The visible range only has meaning for the X column that is drawn. For another column, or
    // before a drawing exists, the answer is no mask together with the full range token.
    if (x_label != drawn()._last_plot_x_label || !drawn()._active_plot_x_series)
        return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    const auto bounds = zoom_bounds_of(ui(), state_, drawn());
    if (!bounds) return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    try {
        // The bounds are in display X but the column's numbers are original X, so the hidden gaps
        // are passed along to relate the two.
        return zoom_mask_for_numbers(_series_to_plot_numbers(series, mode), bounds, state_._chart_hidden_gaps, mode,
                                     drawn()._current_x_time_factor, tab_.session_.language_code());
    } catch (const DayNumberRangeError& error) {
        // Callers get a range error of the one kind they handle for ranges; other exceptions pass
        // through unchanged.
        throw ActiveRangeError(error.what());
    }
}

std::optional<XInterval> ChartRanges::plot_zoom_bounds() const { return zoom_bounds_of(ui(), state_, drawn()); }

// Turns the current zoom into a hidden gap. All refusals and the status texts come before the gap
// list is touched, so a refused call leaves the drawing and the existing gaps as they were.
void ChartRanges::hide_current_visible_time_range() {
    const auto refuse = [this](std::string_view key) {
        tab_.session_.dialogs().information(tab_.window(), tab_.tr("notice"), tab_.tr(key));
    };
    if (drawn()._plot_line_map.empty() || !drawn()._active_plot_x_series) return refuse(tr_key("msg_gap_no_plot"));
    if (drawn()._current_x_mode == "index") return refuse(tr_key("msg_gap_not_supported"));
    const std::optional<XInterval> bounds = plot_zoom_bounds();
    if (!bounds) return refuse(tr_key("msg_gap_zoom_first"));
    // Earlier gaps shift the display positions, so both ends are converted back to original X.
    // Gaps are stored in those units and stay valid when the layout is computed again.
    double left = _display_to_original_x(state_._chart_hidden_gaps, bounds->first);
    double right = _display_to_original_x(state_._chart_hidden_gaps, bounds->second);
    // This has to come before the width test: a comparison with NaN is false, so a NaN end would
    // pass as wide enough and be stored as a gap.
    if (!std::isfinite(left) || !std::isfinite(right)) return refuse(tr_key("msg_gap_not_supported"));
    if (right < left) std::swap(left, right);

    const std::vector<double> x_numbers = _series_to_plot_numbers(
        *drawn()._active_plot_x_series, drawn()._current_x_is_datetime ? "datetime" : "numeric");
    // Starting from the two infinities lets the first finite value set both ends. NaN and infinite
    // entries are skipped, as they would spoil the span.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    std::size_t finite = 0;
    for (const double x : x_numbers) {
        if (!std::isfinite(x)) continue;
        ++finite;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    if (finite < 2) return refuse(tr_key("msg_gap_not_supported"));
    // If all X values are equal the span is zero; the floor keeps it positive for the calculations
    // below.
    const double full_span = std::max(high - low, 1e-12);
    // The zoom must be wider than a hundred-thousandth of the data span, and never narrower than
    // 1e-09. A span of 86400 gives a limit of 0.864; below a span of 0.0001 the fixed limit takes
    // over.
    if (right - left <= std::max(full_span * 1e-05, 1e-09)) return refuse(tr_key("msg_gap_zoom_first"));
    // The status text first: a range end that cannot be written fails before anything changes.
    const auto [start, end] =
        hidden_range_end_texts(left, right, drawn()._current_x_is_datetime, drawn()._current_x_time_factor, full_span);

    // Only the original edges are set here. The layout is then computed for the whole list, old
    // gaps included, and must be done before the replot that draws with it.
    HiddenGap gap;
    gap.left = left;
    gap.right = right;
    state_._chart_hidden_gaps.push_back(gap);
    _recompute_chart_hidden_gap_layout(state_._chart_hidden_gaps, std::span<const double>(x_numbers));
    tab_.commands_.replot();
    // The view was zoomed onto exactly the stretch that is now hidden, so it goes back to the full
    // range. This follows the replot, and the status is set last so that it replaces any message
    // from the reset.
    reset_time_range();
    tab_.set_status([this, start = start, end = end] {
        return tab_.tr("status_gap_hidden",
                       {{"range", tab_.tr("range_between", {{"start", start}, {"end", end}}).toStdString()}});
    });
}

void ChartRanges::reset_hidden_time_ranges() {
    // Without gaps there is nothing to redraw, and the current zoom and status are left alone.
    if (state_._chart_hidden_gaps.empty()) return;
    state_._chart_hidden_gaps.clear();
    tab_.commands_.replot();
    reset_time_range();
    tab_.host_.set_status_key("status_gap_reset");
}

// Runs one programmatic view change and reports it directly, without the idle timer. The suppress
// flag is a plain bool that is lowered at the end, so calls must not be nested.
void ChartRanges::move_view(const std::function<void()>& move) {
    // The move's own view-change signals are held back: it reports one change when done.
    state_._suppress_zoom_callbacks = true;
    try {
        move();
        tab_.request_chart_redraw();
    } catch (...) {
        // A failed move must lower the flag too, or on_xlim_changed would go on ignoring the
        // user's zooming.
        state_._suppress_zoom_callbacks = false;
        throw;
    }
    state_._suppress_zoom_callbacks = false;
    tab_.commands_.visible_range_changed();
}

void ChartRanges::shift_time_range(int direction) {
    if (drawn()._plot_line_map.empty() || !state_._full_plot_xlim || !ui().chart) {
        tab_.host_.set_status_key("status_range_shift_zoom_required");
        return;
    }
    // Both ranges are in display X. Only a shift with neither of the two refused outcomes below
    // moves the view.
    const RangeShift shift = shift_range(ui().chart->x_range(), *state_._full_plot_xlim, direction);
    if (shift.outcome == RangeShiftOutcome::ZoomRequired) {
        tab_.host_.set_status_key("status_range_shift_zoom_required");
        return;
    }
    if (shift.outcome == RangeShiftOutcome::AtEdge) {
        tab_.host_.set_status_key("status_range_shift_edge");
        return;
    }
    move_view([&] { ui().chart->set_x_range(shift.view.first, shift.view.second); });
    // The description is copied after move_view has reported the change, not before the move.
    tab_.set_status([this, range = state_._active_range_description] {
        return tab_.tr("status_range_shifted", {{"range", tab_.session_.range_text(range).toStdString()}});
    });
}

// --- the visible range ---------------------------------------------------------------------------------

void ChartRanges::reset_applied_range() {
    // Unlike clear(), this also lowers both callback flags. A timer that is already queued is not
    // cancelled by that and still fires.
    state_._active_range_description = std::string(FULL_RANGE_TOKEN);
    state_._chart_hidden_gaps.clear();
    state_._full_plot_xlim.reset();
    state_._suppress_zoom_callbacks = false;
    state_._zoom_refresh_pending = false;
    update_label();
}

void ChartRanges::clear() {
    state_._chart_hidden_gaps.clear();
    state_._active_range_description = std::string(FULL_RANGE_TOKEN);
    state_._full_plot_xlim.reset();
    update_label();
}

void ChartRanges::on_x_changing(const std::string& label) {
    // Gap edges are numbers of one X column and mean nothing on another. The test compares with
    // the last drawn label, so it must run before a draw replaces that label. Choosing the same
    // column again keeps the gaps.
    if (!drawn()._last_plot_x_label.empty() && label != drawn()._last_plot_x_label) state_._chart_hidden_gaps.clear();
}

bool ChartRanges::take_visible_range() {
    // Lowered before the early return, so that a refresh arriving without a dataset does not block
    // later ones.
    state_._zoom_refresh_pending = false;
    if (!tab_.session_.dataset().df) return false;
    tab_.plot_.rescale_plot_axes();
    try {
        // If the view cannot be computed, the description falls back to the full range and the
        // method still returns true; false means only that no dataset is loaded.
        state_._active_range_description = tab_.commands_.active_view(true).range_text;
    } catch (const std::exception&) {
        state_._active_range_description = std::string(FULL_RANGE_TOKEN);
    }
    update_label();
    return true;
}

void ChartRanges::report_visible_range() {
    if (drawn()._plot_line_map.empty()) return;
    const auto [shown, total] = tab_.plot_.visible_and_total_curves();
    // The counts and the range are copied now, while the range is put into words when the callable
    // runs.
    tab_.set_status([this, range = state_._active_range_description, shown = shown, total = total] {
        return tab_.tr(
            "status_active_range_visible_curves",
            {{"range", tab_.session_.range_text(range).toStdString()}, {"visible", shown}, {"total", total}});
    });
}

void ChartRanges::update_label() {
    // The label shows the stored description, so this has to be called after each change to it.
    set_text_if(tab_.active_range_label_,
                tab_.tr("active_range_prefix", {{"range", tab_.session_.range_text(description()).toStdString()}}));
}

void ChartRanges::reset_time_range() {
    // With no drawing there is no view to move and move_view is not reached, so the description,
    // label, table and overview are brought up to date here directly.
    if (drawn()._plot_line_map.empty() || !state_._full_plot_xlim || !ui().chart) {
        state_._active_range_description = std::string(FULL_RANGE_TOKEN);
        update_label();
        tab_.commands_.refresh_table();
        tab_.commands_.update_overview();
        tab_.host_.set_status_key("status_range_reset");
        return;
    }
    // Both axes change inside one move, so they share a single redraw and a single range report.
    move_view([&] {
        ui().chart->set_x_range(state_._full_plot_xlim->first, state_._full_plot_xlim->second);
        // A box zoom on one shared Y axis also narrowed Y; the full range shows all of it again.
        ui().chart->fit_shared_y(drawn()._plot_line_map);
    });
}

}  // namespace zorvik
