// The chart's active range: the row mask of its visible X range, one idle refresh per burst of
// X-view changes, and the hidden time ranges applied to the drawn X numbers and tick texts.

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
#include "ui/main_window.hpp"

namespace zorvik {

namespace {

// The visible X range in display X, or none while nothing is drawn or the whole data is visible.
std::optional<XInterval> plot_zoom_bounds(const ChartTabWidgets& ui, const ActiveRangeState& range,
                                          const ChartDrawingState& chart) {
    if (!ui.chart || chart._plot_line_map.empty() || !range._full_plot_xlim) return std::nullopt;
    return visible_range_of(ui.chart->x_range(), *range._full_plot_xlim);
}

}  // namespace

bool CSVZorvikApp::_chart_gap_compression_active() const { return !active_range._chart_hidden_gaps.empty(); }

std::vector<double> CSVZorvikApp::_compress_plot_x_values(const std::vector<double>& x_numbers) {
    return zorvik::_compress_plot_x_values(active_range._chart_hidden_gaps, x_numbers);
}

std::pair<std::vector<double>, std::vector<double>> CSVZorvikApp::_build_plot_xy_arrays(
    const std::vector<double>& data_x, const std::vector<double>& display_x, const std::vector<double>& values) {
    return zorvik::_build_plot_xy_arrays(active_range._chart_hidden_gaps, data_x, display_x, values);
}

std::string CSVZorvikApp::_format_chart_x_tick(double value) {
    std::optional<XInterval> visible;
    if (chart_ui.chart) visible = chart_ui.chart->x_range();
    return zorvik::_format_chart_x_tick(active_range._chart_hidden_gaps, value, chart._current_x_is_datetime,
                                        chart._current_x_time_factor, visible);
}

void CSVZorvikApp::_draw_chart_hidden_gap_markers() {
    QCustomPlot* canvas = chart_ui.canvas;
    if (!canvas) return;
    // The chart removes every item of ours on its next draw, so the markers need no bookkeeping.
    const QColor ink(QStringLiteral("#666666"));
    QColor fill(QStringLiteral("#f1f3f5"));
    fill.setAlphaF(0.65);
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
    for (const HiddenGap& gap : active_range._chart_hidden_gaps) {
        auto* band = new QCPItemRect(canvas);
        for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
            corner->setTypeX(QCPItemPosition::ptPlotCoords);
            corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        band->topLeft->setCoords(gap.display_left, 0.0);
        band->bottomRight->setCoords(gap.display_right, 1.0);
        band->setPen(Qt::NoPen);
        band->setBrush(fill);
        band->setLayer(QStringLiteral("grid"));  // behind the lines
        const double centre = (gap.display_left + gap.display_right) / 2.0;
        text_at(centre, 0.015, QStringLiteral("//"), 12);
        const std::string duration = _format_hidden_gap_duration(gap.right - gap.left, chart._current_x_is_datetime,
                                                                 chart._current_x_time_factor);
        text_at(centre, 0.06, tr("gap_hidden_label", {{"duration", duration}}), 8);
    }
}

void CSVZorvikApp::_on_plot_xlim_changed() {
    if (active_range._suppress_zoom_callbacks || !dataset.df || chart._plot_line_map.empty() ||
        active_range._zoom_refresh_pending)
        return;
    active_range._zoom_refresh_pending = true;
    QTimer::singleShot(0, this, [this] { run_guarded([this] { _refresh_after_zoom_change(); }); });
}

ZoomMask CSVZorvikApp::_get_zoom_mask_for_series(const Column& series, std::string_view mode,
                                                 std::string_view x_label) {
    if (x_label != chart._last_plot_x_label || !chart._active_plot_x_series)
        return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    const auto bounds = plot_zoom_bounds(chart_ui, active_range, chart);
    if (!bounds) return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    try {
        return zoom_mask_for_numbers(_series_to_plot_numbers(series, mode), bounds, active_range._chart_hidden_gaps,
                                     mode, chart._current_x_time_factor, language.language_code);
    } catch (const DayNumberRangeError& error) {
        throw ActiveRangeError(error.what());
    }
}

std::optional<XInterval> CSVZorvikApp::_get_plot_zoom_bounds() const {
    return plot_zoom_bounds(chart_ui, active_range, chart);
}

void CSVZorvikApp::_hide_current_visible_time_range() {
    const auto refuse = [this](std::string_view key) { dialogs().information(this, tr("notice"), tr(key)); };
    if (chart._plot_line_map.empty() || !chart._active_plot_x_series) return refuse(tr_key("msg_gap_no_plot"));
    if (chart._current_x_mode == "index") return refuse(tr_key("msg_gap_not_supported"));
    const std::optional<XInterval> bounds = _get_plot_zoom_bounds();
    if (!bounds) return refuse(tr_key("msg_gap_zoom_first"));
    double left = _display_to_original_x(active_range._chart_hidden_gaps, bounds->first);
    double right = _display_to_original_x(active_range._chart_hidden_gaps, bounds->second);
    if (!std::isfinite(left) || !std::isfinite(right)) return refuse(tr_key("msg_gap_not_supported"));
    if (right < left) std::swap(left, right);

    const std::vector<double> x_numbers =
        _series_to_plot_numbers(*chart._active_plot_x_series, chart._current_x_is_datetime ? "datetime" : "numeric");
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
    const double full_span = std::max(high - low, 1e-12);
    if (right - left <= std::max(full_span * 1e-05, 1e-09)) return refuse(tr_key("msg_gap_zoom_first"));
    // The status text first: a range end that cannot be written fails before anything changes.
    const auto [start, end] =
        hidden_range_end_texts(left, right, chart._current_x_is_datetime, chart._current_x_time_factor, full_span);

    HiddenGap gap;
    gap.left = left;
    gap.right = right;
    active_range._chart_hidden_gaps.push_back(gap);
    _recompute_chart_hidden_gap_layout(active_range._chart_hidden_gaps, std::span<const double>(x_numbers));
    plot_selected(true, false);
    reset_time_range();
    set_status([this, start = start, end = end] {
        return tr("status_gap_hidden", {{"range", tr("range_between", {{"start", start}, {"end", end}}).toStdString()}});
    });
}

void CSVZorvikApp::_reset_hidden_time_ranges() {
    if (active_range._chart_hidden_gaps.empty()) return;
    active_range._chart_hidden_gaps.clear();
    plot_selected(true, false);
    reset_time_range();
    set_status_key("status_gap_reset");
}

void CSVZorvikApp::shift_time_range_left() { _shift_time_range(-1); }
void CSVZorvikApp::shift_time_range_right() { _shift_time_range(+1); }

void CSVZorvikApp::_shift_time_range(int direction) {
    if (chart._plot_line_map.empty() || !active_range._full_plot_xlim || !chart_ui.chart) {
        set_status_key("status_range_shift_zoom_required");
        return;
    }
    const RangeShift shift = shift_range(chart_ui.chart->x_range(), *active_range._full_plot_xlim, direction);
    if (shift.outcome == RangeShiftOutcome::ZoomRequired) {
        set_status_key("status_range_shift_zoom_required");
        return;
    }
    if (shift.outcome == RangeShiftOutcome::AtEdge) {
        set_status_key("status_range_shift_edge");
        return;
    }
    active_range._suppress_zoom_callbacks = true;
    try {
        chart_ui.chart->set_x_range(shift.view.first, shift.view.second);
        _request_chart_redraw();
    } catch (...) {
        active_range._suppress_zoom_callbacks = false;
        throw;
    }
    active_range._suppress_zoom_callbacks = false;
    _refresh_after_zoom_change();
    set_status([this, range = active_range._active_range_description] {
        return tr("status_range_shifted", {{"range", range_text(range).toStdString()}});
    });
}

}  // namespace zorvik
