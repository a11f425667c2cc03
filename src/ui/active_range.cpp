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
#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

namespace zorvik {

namespace {

// The visible X range in display X, or none while nothing is drawn or the whole data is visible.
std::optional<XInterval> zoom_bounds_of(const ChartTabWidgets& ui, const ActiveRangeState& range,
                                        const ChartDrawingState& chart) {
    if (!ui.chart || chart._plot_line_map.empty() || !range._full_plot_xlim) return std::nullopt;
    return visible_range_of(ui.chart->x_range(), *range._full_plot_xlim);
}

}  // namespace

bool ChartTab::chart_gap_compression_active() const { return !range_._chart_hidden_gaps.empty(); }

std::vector<double> ChartTab::compress_plot_x_values(const std::vector<double>& x_numbers) {
    return zorvik::_compress_plot_x_values(range_._chart_hidden_gaps, x_numbers);
}

std::pair<std::vector<double>, std::vector<double>> ChartTab::build_plot_xy_arrays(
    const std::vector<double>& data_x, const std::vector<double>& display_x, const std::vector<double>& values) const {
    return zorvik::_build_plot_xy_arrays(range_._chart_hidden_gaps, data_x, display_x, values);
}

std::string ChartTab::format_chart_x_tick(double value) const {
    std::optional<XInterval> visible;
    if (ui_.chart) visible = ui_.chart->x_range();
    return zorvik::_format_chart_x_tick(range_._chart_hidden_gaps, value, chart_._current_x_is_datetime,
                                        chart_._current_x_time_factor, visible);
}

void ChartTab::draw_chart_hidden_gap_markers() {
    QCustomPlot* canvas = ui_.canvas;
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
    for (const HiddenGap& gap : range_._chart_hidden_gaps) {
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
        const std::string duration = _format_hidden_gap_duration(gap.right - gap.left, chart_._current_x_is_datetime,
                                                                 chart_._current_x_time_factor);
        text_at(centre, 0.06, tr("gap_hidden_label", {{"duration", duration}}), 8);
    }
}

void ChartTab::on_plot_xlim_changed() {
    if (range_._suppress_zoom_callbacks || !session_.dataset().df || chart_._plot_line_map.empty() ||
        range_._zoom_refresh_pending)
        return;
    range_._zoom_refresh_pending = true;
    QTimer::singleShot(0, this, [this] { host_.run_guarded([this] { commands_.visible_range_changed(); }); });
}

ZoomMask ChartTab::zoom_mask_for_series(const Column& series, std::string_view mode, std::string_view x_label) const {
    if (x_label != chart_._last_plot_x_label || !chart_._active_plot_x_series)
        return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    const auto bounds = zoom_bounds_of(ui_, range_, chart_);
    if (!bounds) return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    try {
        return zoom_mask_for_numbers(_series_to_plot_numbers(series, mode), bounds, range_._chart_hidden_gaps, mode,
                                     chart_._current_x_time_factor, session_.language_code());
    } catch (const DayNumberRangeError& error) {
        throw ActiveRangeError(error.what());
    }
}

std::optional<XInterval> ChartTab::plot_zoom_bounds() const { return zoom_bounds_of(ui_, range_, chart_); }

void ChartTab::hide_current_visible_time_range() {
    const auto refuse = [this](std::string_view key) {
        session_.dialogs().information(window(), tr("notice"), tr(key));
    };
    if (chart_._plot_line_map.empty() || !chart_._active_plot_x_series) return refuse(tr_key("msg_gap_no_plot"));
    if (chart_._current_x_mode == "index") return refuse(tr_key("msg_gap_not_supported"));
    const std::optional<XInterval> bounds = plot_zoom_bounds();
    if (!bounds) return refuse(tr_key("msg_gap_zoom_first"));
    double left = _display_to_original_x(range_._chart_hidden_gaps, bounds->first);
    double right = _display_to_original_x(range_._chart_hidden_gaps, bounds->second);
    if (!std::isfinite(left) || !std::isfinite(right)) return refuse(tr_key("msg_gap_not_supported"));
    if (right < left) std::swap(left, right);

    const std::vector<double> x_numbers =
        _series_to_plot_numbers(*chart_._active_plot_x_series, chart_._current_x_is_datetime ? "datetime" : "numeric");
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
        hidden_range_end_texts(left, right, chart_._current_x_is_datetime, chart_._current_x_time_factor, full_span);

    HiddenGap gap;
    gap.left = left;
    gap.right = right;
    range_._chart_hidden_gaps.push_back(gap);
    _recompute_chart_hidden_gap_layout(range_._chart_hidden_gaps, std::span<const double>(x_numbers));
    commands_.replot();
    reset_time_range();
    set_status([this, start = start, end = end] {
        return tr("status_gap_hidden", {{"range", tr("range_between", {{"start", start}, {"end", end}}).toStdString()}});
    });
}

void ChartTab::reset_hidden_time_ranges() {
    if (range_._chart_hidden_gaps.empty()) return;
    range_._chart_hidden_gaps.clear();
    commands_.replot();
    reset_time_range();
    host_.set_status_key("status_gap_reset");
}

void ChartTab::shift_time_range_left() { shift_time_range(-1); }
void ChartTab::shift_time_range_right() { shift_time_range(+1); }

void ChartTab::shift_time_range(int direction) {
    if (chart_._plot_line_map.empty() || !range_._full_plot_xlim || !ui_.chart) {
        host_.set_status_key("status_range_shift_zoom_required");
        return;
    }
    const RangeShift shift = shift_range(ui_.chart->x_range(), *range_._full_plot_xlim, direction);
    if (shift.outcome == RangeShiftOutcome::ZoomRequired) {
        host_.set_status_key("status_range_shift_zoom_required");
        return;
    }
    if (shift.outcome == RangeShiftOutcome::AtEdge) {
        host_.set_status_key("status_range_shift_edge");
        return;
    }
    range_._suppress_zoom_callbacks = true;
    try {
        ui_.chart->set_x_range(shift.view.first, shift.view.second);
        request_chart_redraw();
    } catch (...) {
        range_._suppress_zoom_callbacks = false;
        throw;
    }
    range_._suppress_zoom_callbacks = false;
    commands_.visible_range_changed();
    set_status([this, range = range_._active_range_description] {
        return tr("status_range_shifted", {{"range", session_.range_text(range).toStdString()}});
    });
}

}  // namespace zorvik
