// The chart tab's mouse (chart_gestures.hpp): box zoom, X pan and wheel zoom without the toolbar,
// and the point values shown on hover or click. The view arithmetic is in core/view/chart_gestures;
// this file wires it to the canvas.

#include "ui/chart_gestures.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "core/view/table_view.hpp"
#include "ui/chart_tab.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

namespace zorvik {

namespace {

// The leave of the canvas widget.
class LeaveFilter : public QObject {
public:
    // Parented like any QObject, so the filter is deleted together with its parent and needs no
    // owner of its own.
    LeaveFilter(QObject* parent, std::function<void()> on_leave) : QObject(parent), on_leave_(std::move(on_leave)) {}

protected:
    // Watches without consuming: the event goes on to the base class, so the canvas still gets its
    // own leave handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Leave && on_leave_) on_leave_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_leave_;
};

std::string_view mode_key(bool all_series) {
    return all_series ? tr_key("mode_all_series") : tr_key("mode_nearest_series");
}

}  // namespace

const ChartDrawingState& ChartGestures::drawn() const { return tab_.plot_.state(); }
const ChartTabWidgets& ChartGestures::ui() const { return tab_.ui_; }

const QCPAbstractItem* ChartGestures::annotation() const { return state_._point_annotation; }
bool ChartGestures::shows_vline() const { return !state_._point_vline.isNull(); }

// Turns the canvas' mouse signals into PlotMouseEvent values and runs each handler through the
// host's guard. The tab is the context object, so the connections end with it. Call it once per
// canvas; a second call would make each gesture run twice.
void ChartGestures::wire() {
    QCustomPlot* canvas = ui().canvas;
    if (!canvas) return;
    QObject::connect(canvas, &QCustomPlot::mousePress, &tab_, [this](QMouseEvent* event) {
        const PlotMouseEvent e = plot_mouse_event(event->position(), event->button());
        tab_.host_.run_guarded([this, e] { on_plot_mouse_click(e); });
    });
    QObject::connect(canvas, &QCustomPlot::mouseRelease, &tab_, [this](QMouseEvent* event) {
        const PlotMouseEvent e = plot_mouse_event(event->position(), event->button());
        tab_.host_.run_guarded([this, e] { on_plot_mouse_release(e); });
    });
    QObject::connect(canvas, &QCustomPlot::mouseMove, &tab_, [this](QMouseEvent* event) {
        const PlotMouseEvent e = plot_mouse_event(event->position());
        tab_.host_.run_guarded([this, e] {
            // Leaving the axes while the pointer stays on the canvas.
            const bool inside = is_plot_event_in_axes(e);
            // Compares with the flag from the previous move, so it has to come before the flag is
            // overwritten. The leave handler thus runs once per exit, ahead of the move itself.
            if (state_._pointer_in_axes && !inside) on_plot_mouse_leave();
            state_._pointer_in_axes = inside;
            on_plot_mouse_move(e);
        });
    });
    QObject::connect(canvas, &QCustomPlot::mouseWheel, &tab_, [this](QWheelEvent* event) {
        // One usual wheel notch is 120 units: 120 gives 1, -240 gives -2, and a fine touchpad
        // movement of 30 gives 0.25. A purely horizontal scroll gives 0, which
        // on_plot_mouse_scroll ignores.
        const double step = event->angleDelta().y() / 120.0;
        const PlotMouseEvent e = plot_mouse_event(event->position(), Qt::NoButton, step);
        tab_.host_.run_guarded([this, e] { on_plot_mouse_scroll(e); });
    });
    // Move signals stop at the widget's edge, so a fast exit may skip the check in the move
    // handler. This filter covers that case, and the flag keeps one exit from being handled twice.
    // The canvas is its parent and deletes it.
    canvas->installEventFilter(new LeaveFilter(canvas, [this] {
        if (!state_._pointer_in_axes) return;
        state_._pointer_in_axes = false;
        tab_.host_.run_guarded([this] { on_plot_mouse_leave(); });
    }));
}

// A mode text of blanks counts as no mode. While a toolbar mode is on, clicks, wheel steps and
// hover here stand back for it.
bool ChartGestures::toolbar_mode_active() const {
    const LocalizedNavigationToolbar* toolbar = tab_.navigation_toolbar();
    return toolbar && !toolbar->mode().trimmed().isEmpty();
}

// The main Y axis comes first, then the extra ones that still exist; deleted axes have become null
// and are skipped. Without a canvas the list is empty, so is_plot_event_in_axes finds no match.
std::vector<QCPAxis*> ChartGestures::plot_event_axes() const {
    std::vector<QCPAxis*> axes;
    if (!ui().canvas) return axes;
    axes.push_back(ui().canvas->yAxis);
    for (const QPointer<QCPAxis>& axis : drawn()._plot_extra_axes)
        if (axis) axes.push_back(axis);
    return axes;
}

PlotMouseEvent ChartGestures::plot_mouse_event(QPointF position, Qt::MouseButton button, double step) const {
    return zorvik::plot_mouse_event(ui().canvas, plot_event_axes(), position, button, step);
}

// Checks against the axes of the current drawing, so an event on some other axis of the canvas
// counts as outside.
bool ChartGestures::is_plot_event_in_axes(const PlotMouseEvent& event) const {
    if (!event.inaxes) return false;
    const std::vector<QCPAxis*> axes = plot_event_axes();
    return std::find(axes.begin(), axes.end(), event.inaxes.data()) != axes.end();
}

std::optional<std::pair<double, double>> ChartGestures::event_to_data_coords(const PlotMouseEvent& event) const {
    return event_data_coords(ui().canvas, event, is_plot_event_in_axes(event));
}

// Starts a gesture but changes no view: the left button begins a box zoom, the middle one an X
// pan. Moves and the release then go by the flags set here.
void ChartGestures::on_plot_mouse_click(const PlotMouseEvent& event) {
    if (toolbar_mode_active() || !is_plot_event_in_axes(event)) return;
    if (event.button == Qt::LeftButton) {
        clear_point_annotation(false);
        // Read before the drag is marked active, so a press without data coordinates leaves no
        // half-started zoom behind.
        const auto data = event_to_data_coords(event);
        if (!data) return;
        state_._drag_zoom_active = true;
        // Keeps both systems: pixels draw the box and tell a click from a drag, data values become
        // the limits of the zoom.
        state_._drag_zoom_start = DragZoomStart{event.x, event.y, data->first, data->second};
        remove_zoom_rubberband();
    } else if (event.button == Qt::MiddleButton) {
        clear_point_annotation(false);
        if (!ui().chart || !ui().canvas) return;
        // The view at the press is kept for the whole drag. Each move is computed from it, so
        // rounding does not add up from event to event.
        const auto xlim = ui().chart->x_range();
        const double width = ui().canvas->axisRect()->width();
        state_._drag_pan_active = true;
        state_._drag_pan_start = std::make_pair(event.x, event.y);
        state_._drag_pan_xlim = xlim;
        state_._drag_pan_total_dx = 0.0;
        state_._drag_pan_axis_width_px = width > 0 ? width : 0.0;
    }
}

// The order sets the priority: toolbar mode, then a running zoom, then a running pan, and hover
// last. A drag therefore searches for no points on its way.
void ChartGestures::on_plot_mouse_move(const PlotMouseEvent& event) {
    // 1.
    if (toolbar_mode_active()) {
        // Asks for the annotation first, so moving about in a toolbar mode does not go through the
        // removal each time.
        if (state_._point_annotation) clear_point_annotation(true);
        return;
    }
    // 2.
    if (state_._drag_zoom_active) {
        draw_mouse_zoom_rubberband(event);
        return;
    }
    // 3.
    if (state_._drag_pan_active) {
        if (!state_._drag_pan_start) return;
        // The distance from the press, not from the last event: pressed at 200 and moved to 230,
        // then 250, it is 30, then 50, each applied to the view noted at the press.
        state_._drag_pan_total_dx = event.x - state_._drag_pan_start->first;
        // A move that leaves the view where it was, for instance by zero pixels, asks for no
        // redraw.
        if (apply_mouse_x_pan(state_._drag_pan_total_dx)) tab_.request_chart_redraw();
        return;
    }
    // 4.-5.
    if (!is_plot_event_in_axes(event) || !state_._hover_point_info_enabled_var) return;
    // Looked up again on each move; when no point is found, the display of the previous one goes
    // away.
    const std::optional<PointInfo> info = find_point_info_for_event(event);
    if (!info)
        clear_point_annotation(true);
    else
        show_point_annotation(*info);
}

// Ends the running drag. A zoom drag that hardly moved is handled as a click, which is how point
// info by click gets its trigger; a real drag sets the view, adds it to the toolbar's history and
// reports the new range.
void ChartGestures::on_plot_mouse_release(const PlotMouseEvent& event) {
    if (state_._drag_zoom_active) {
        // Copied out before the state is reset. Resetting first means that each early return below
        // leaves no drag active.
        const std::optional<DragZoomStart> start = state_._drag_zoom_start;
        state_._drag_zoom_active = false;
        state_._drag_zoom_start.reset();
        remove_zoom_rubberband();
        if (!start) {
            tab_.request_chart_redraw();
            return;
        }
        const double moved_x = std::fabs(event.x - start->x);
        const double moved_y = std::fabs(event.y - start->y);
        // One short side is enough: a box 200 pixels wide and 3 high is a click, while 5 by 5
        // already zooms. This keeps a nearly flat box from squeezing an axis to a sliver.
        if (moved_x < 5 || moved_y < 5) {
            // A click.
            if (is_plot_event_in_axes(event) && event.button == Qt::LeftButton && state_._point_info_enabled_var &&
                !toolbar_mode_active()) {
                // Reached in click mode alone; with that mode off, the click just redraws the
                // chart.
                const std::optional<PointInfo> info = find_point_info_for_event(event);
                if (!info)
                    clear_point_annotation(true);
                else
                    show_point_annotation(*info);
            } else {
                tab_.request_chart_redraw();
            }
            return;
        }
        // A release without data coordinates gives up the zoom and leaves the view as it is.
        const auto end = event_to_data_coords(event);
        if (!end) {
            tab_.request_chart_redraw();
            return;
        }
        // The view is set inside the condition, so the history entry and the range report that
        // follow refer to the new one. A rejected interval adds neither.
        if (apply_mouse_zoom(start->xdata, start->ydata, end->first, end->second)) {
            if (LocalizedNavigationToolbar* toolbar = tab_.navigation_toolbar()) toolbar->push_current();
            tab_.request_chart_redraw();
            tab_.commands_.visible_range_changed();
            // The range is described now and captured, so the text keeps naming this zoom even if
            // the view has changed by the time it is called; just the wording follows the
            // language.
            tab_.set_status([this, range = tab_.ranges_.description()] {
                return tab_.tr("status_mouse_zoom_applied", {{"range", tab_.session_.range_text(range).toStdString()}});
            });
        } else {
            tab_.request_chart_redraw();
        }
        return;
    }
    if (state_._drag_pan_active) {
        // Has to be read before the resets below set the distance to zero.
        const double moved = std::fabs(state_._drag_pan_total_dx);
        state_._drag_pan_active = false;
        state_._drag_pan_start.reset();
        state_._drag_pan_xlim.reset();
        state_._drag_pan_total_dx = 0.0;
        state_._drag_pan_axis_width_px = 0.0;
        // The last distance from the press counts, not the path: a drag out and back to the
        // starting pixel gives 0 and adds no history entry.
        if (moved > 0) {
            if (LocalizedNavigationToolbar* toolbar = tab_.navigation_toolbar()) toolbar->push_current();
            tab_.request_chart_redraw();
            tab_.commands_.visible_range_changed();
            tab_.set_status([this, range = tab_.ranges_.description()] {
                return tab_.tr("status_mouse_pan_applied", {{"range", tab_.session_.range_text(range).toStdString()}});
            });
        } else {
            tab_.request_chart_redraw();
        }
    }
}

// Zooms X around the pointer, and only between drags, because a wheel step during a pan would be
// overwritten by the view the pan computes from its start.
void ChartGestures::on_plot_mouse_scroll(const PlotMouseEvent& event) {
    // 1.
    if (toolbar_mode_active() || state_._drag_zoom_active || state_._drag_pan_active || !is_plot_event_in_axes(event) ||
        drawn()._plot_line_map.empty())
        return;
    // 2.
    std::optional<double> anchor = event.xdata;
    // The event's own X value is preferred; the conversion is a fallback, and without either there
    // is no point to zoom around.
    if (!anchor) {
        if (const auto data = event_to_data_coords(event)) anchor = data->first;
    }
    if (!anchor) return;
    // 3. The step of the event; the wheel's direction gives ±1 only when it has none.
    const double step = event.step;
    // Zero gives no direction, and NaN or infinity would spoil the limits of the new view.
    if (step == 0 || !std::isfinite(step)) return;
    // 4.
    clear_point_annotation(false);
    // 5.-6.
    if (!apply_mouse_wheel_zoom(*anchor, step)) return;
    // Follows the same order as a finished drag: view first, then history, redraw, range report
    // and status.
    if (LocalizedNavigationToolbar* toolbar = tab_.navigation_toolbar()) toolbar->push_current();
    tab_.request_chart_redraw();
    tab_.commands_.visible_range_changed();
    tab_.set_status([this, range = tab_.ranges_.description()] {
        return tab_.tr("status_mouse_wheel_zoom", {{"range", tab_.session_.range_text(range).toStdString()}});
    });
}

// A drag may run past the edge of the axes, so it is left alone here. With hover off, a point
// shown by a click also stays when the pointer leaves.
void ChartGestures::on_plot_mouse_leave() {
    if (state_._drag_zoom_active || state_._drag_pan_active) return;
    if (state_._hover_point_info_enabled_var) clear_point_annotation(true);
}

// Sets the view from two opposite corners in data coordinates and returns whether it did. It asks
// for no redraw and makes no history entry; the release handler does both.
bool ChartGestures::apply_mouse_zoom(double start_x, double start_y, double end_x, double end_y) {
    if (!ui().chart || !ui().canvas) return false;
    // X decides on the whole zoom: when its interval is rejected, nothing has been changed yet and
    // Y is not tried.
    const auto x = clamp_zoom_interval(start_x, end_x, ui().chart->x_range());
    if (!x) return false;
    // The former value is put back later instead of plain false, so a caller that had already set
    // the flag keeps it. The release handler reports the new range itself, once, after this
    // method.
    const bool previous = tab_.ranges_.suppressed();
    tab_.ranges_.set_suppressed(true);
    ui().chart->set_x_range(x->first, x->second);
    // With separate Y axes the height of the box means a different span on each of them, so just X
    // is zoomed.
    if (!tab_.plot_.separate_y_axes()) {
        QCPAxis* y_axis = ui().canvas->yAxis;
        const QCPRange range = y_axis->range();
        // A rejected Y interval leaves the Y range as it was, and the zoom still counts because X
        // has been set.
        if (const auto y = clamp_zoom_interval(start_y, end_y, {range.lower, range.upper}))
            y_axis->setRange(y->first, y->second);
    }
    tab_.ranges_.set_suppressed(previous);
    return true;
}

// Moves the view by the total distance since the press. Without the view noted at the press there
// is nothing to start from, and the result is false.
bool ChartGestures::apply_mouse_x_pan(double pixels) {
    if (!ui().chart || !state_._drag_pan_xlim) return false;
    const auto view =
        pan_view(*state_._drag_pan_xlim, pixels, state_._drag_pan_axis_width_px, tab_.ranges_.full_xlim());
    if (!view) return false;
    // Read before setting, because the result tells whether the view really changed, not just
    // whether a view could be computed.
    const auto before = ui().chart->x_range();
    const bool previous = tab_.ranges_.suppressed();
    tab_.ranges_.set_suppressed(true);
    ui().chart->set_x_range(view->first, view->second);
    tab_.ranges_.set_suppressed(previous);
    return ui().chart->x_range() != before;
}

// Unlike the pan, true here means that a view was computed and set; it is not compared with the
// one before.
bool ChartGestures::apply_mouse_wheel_zoom(double anchor_x, double step) {
    if (!ui().chart) return false;
    const auto view = wheel_zoom_view(ui().chart->x_range(), anchor_x, step, tab_.ranges_.full_xlim());
    if (!view) return false;
    const bool previous = tab_.ranges_.suppressed();
    tab_.ranges_.set_suppressed(true);
    ui().chart->set_x_range(view->first, view->second);
    tab_.ranges_.set_suppressed(previous);
    return true;
}

// Drops either drag without history entry, range report or status text. A pan is not undone: the
// view stays where the last move put it.
void ChartGestures::cancel_mouse_drag(bool redraw) {
    state_._drag_zoom_active = false;
    state_._drag_zoom_start.reset();
    state_._drag_pan_active = false;
    state_._drag_pan_start.reset();
    state_._drag_pan_xlim.reset();
    state_._drag_pan_total_dx = 0.0;
    state_._drag_pan_axis_width_px = 0.0;
    remove_zoom_rubberband();
    if (redraw) tab_.request_chart_redraw();
}

void ChartGestures::remove_zoom_rubberband() {
    if (LocalizedNavigationToolbar* toolbar = tab_.navigation_toolbar()) toolbar->remove_rubberband();
}

void ChartGestures::draw_mouse_zoom_rubberband(const PlotMouseEvent& event) {
    LocalizedNavigationToolbar* toolbar = tab_.navigation_toolbar();
    if (!toolbar || !state_._drag_zoom_start) return;
    // The conversion cuts off the fraction, so 10.9 becomes pixel 10. That concerns just the drawn
    // box; the zoom uses the data values.
    toolbar->draw_rubberband(static_cast<int>(state_._drag_zoom_start->x), static_cast<int>(state_._drag_zoom_start->y),
                             static_cast<int>(event.x), static_cast<int>(event.y));
}

// Both searches return the same type, so hover and click share this switch and the display code
// after it.
std::optional<PointInfo> ChartGestures::find_point_info_for_event(const PlotMouseEvent& event) const {
    return state_._show_all_series_at_cursor_var ? find_point_values_at_shared_x(event)
                                                 : find_nearest_plot_point(event);
}

std::optional<PointInfo> ChartGestures::find_nearest_plot_point(const PlotMouseEvent& event) const {
    if (drawn()._plot_line_map.empty() || !ui().canvas || !ui().chart) return std::nullopt;
    // The X view and the axis of each line go along, since nearness on screen depends on the scale
    // a line is drawn at.
    return nearest_visible_point(ui().canvas, ui().chart->x_range(), drawn()._plot_line_map,
                                 drawn()._plot_line_axis_map, drawn()._plot_render_specs, event);
}

// Works when the drawing has one X column shared by its series: a single row then gives the values
// of them all. Without such a column or without an X value under the pointer there is no info.
std::optional<PointInfo> ChartGestures::find_point_values_at_shared_x(const PlotMouseEvent& event) const {
    if (drawn()._plot_line_map.empty() || !drawn()._plot_shared_x || !event.xdata) return std::nullopt;
    const auto row =
        nearest_shared_row(drawn()._plot_shared_x->f64(), *event.xdata, drawn()._plot_shared_x_search.get());
    if (!row) return std::nullopt;
    // The table that was drawn comes first, because the row was found in the X values of the
    // drawing. The loaded table steps in when the drawing has none of its own.
    const Table* rows = drawn()._active_plot_df ? &*drawn()._active_plot_df
                                                : (tab_.session_.dataset().df ? &*tab_.session_.dataset().df : nullptr);
    // The row comes from the X column, which may be longer than the table: row 100 of a table with
    // 100 rows is already past its end.
    if (!rows || *row >= rows->num_rows()) return std::nullopt;
    return point_values_at_row(*rows, *row, drawn()._plot_shared_x->f64()[*row], drawn()._last_plot_columns,
                               drawn()._plot_line_map);
}

std::string ChartGestures::format_point_x_value(double display_x) const {
    std::optional<double> width;
    if (ui().chart) {
        // The view is ordered, so the width is not negative: 10 to 35 gives 25. Without a chart it
        // stays empty, which is different from a width of 0.
        const auto [left, right] = ui().chart->x_range();
        width = right - left;
    }
    return zorvik::format_point_x_value(display_x, tab_.ranges_.hidden_gaps(), drawn()._current_x_is_datetime,
                                        drawn()._current_x_time_factor, width);
}

// Builds the text, picks the axis for the box, draws box, markers and vertical line through
// show_point_display and stores the items for the next clear. The X view is the same afterwards as
// before.
void ChartGestures::show_point_annotation(const PointInfo& info) {
    QCustomPlot* canvas = ui().canvas;
    if (!canvas) return;
    // 1.-2.
    clear_point_annotation(false);
    const std::string x_text = format_point_x_value(info.x);
    const PointValueText y_value = point_value_text(info.y);
    // A missing value has no height, so the box is anchored at 0. Its text is still shown, but no
    // marker is drawn.
    const double anchor_y = std::isnan(y_value.number) ? 0.0 : y_value.number;

    // 3.
    QString text;
    const QString x_label = qs(drawn()._last_plot_x_label);
    // Several series share one X line at the top, followed by a line each, as in "Timeline: 12",
    // "A: 3", "B: 4". A single point starts with the name of its series instead.
    if (info.mode == "multi") {
        text = x_label + QStringLiteral(": ") + qs(x_text);
        for (const auto& [label, value] : info.values)
            text += QLatin1Char('\n') + qs(label) + QStringLiteral(": ") + qs(point_value_text(value).text);
    } else {
        text = qs(info.label) + QLatin1Char('\n') + x_label + QStringLiteral(": ") + qs(x_text) + QLatin1Char('\n') +
               tab_.tr("point_value_label") + QStringLiteral(": ") + qs(y_value.text);
    }

    // 4. The box on the series' axes, or with several Y axes on the topmost one at the same
    // screen position.
    auto axis_of = [&](const std::string& label) -> QCPAxis* {
        // A label without a living axis falls back to the main Y axis, so the coordinate
        // conversions below have an axis to work with.
        const QPointer<QCPAxis>* axis = drawn()._plot_line_axis_map.find(label);
        return axis && *axis ? axis->data() : canvas->yAxis;
    };
    auto color_of = [&](const std::string& label) -> QColor {
        // The marker takes the pen colour of its line, or black when the line is gone.
        const QPointer<QCPAbstractPlottable>* line = drawn()._plot_line_map.find(label);
        return line && *line ? (*line)->pen().color() : QColor(Qt::black);
    };
    QCPAxis* series_axis = axis_of(info.label);
    PointDisplaySpec plot_spec;
    plot_spec.text = text;
    plot_spec.more_lines = [this](int count) { return tab_.tr("point_more_lines", {{"count", std::int64_t{count}}}); };
    plot_spec.anchor_x = info.x;
    plot_spec.anchor_y = anchor_y;
    plot_spec.box_axis = series_axis;
    plot_spec.vline_x = info.x;
    // The last extra axis was made last and serves as the topmost one. Without extra axes, the box
    // stays on the axis of its series.
    if (tab_.plot_.separate_y_axes() && !drawn()._plot_extra_axes.empty() && drawn()._plot_extra_axes.back()) {
        QCPAxis* top = drawn()._plot_extra_axes.back();
        // Goes through the pixel to keep the height on screen: 50 on an axis from 0 to 100 lies
        // halfway up, which on a linear top axis from 0 to 10 is 5. Using 50 there would put the
        // box far outside.
        const double pixel = series_axis->coordToPixel(anchor_y);
        const double converted = top->pixelToCoord(pixel);
        // A conversion that gives no finite number keeps the series' own axis together with its
        // own value; the two have to change as a pair.
        if (std::isfinite(converted)) {
            plot_spec.box_axis = top;
            plot_spec.anchor_y = converted;
        }
    }

    // 5.-7.
    std::optional<std::pair<double, double>> noted;
    // Noted before the items are added, so the same view can be set again afterwards.
    if (ui().chart) noted = ui().chart->x_range();
    if (info.mode == "multi") {
        // Each marker sits on the axis of its own series, because its value is in that scale. A
        // missing value gets no marker, though its line in the text remains.
        for (const auto& marker : info.markers) {
            const double value = point_value_text(marker.value).number;
            if (std::isnan(value)) continue;
            plot_spec.markers.push_back({marker.x, value, axis_of(marker.label), color_of(marker.label), 5.5});
        }
    } else if (!std::isnan(y_value.number)) {
        plot_spec.markers.push_back({info.x, y_value.number, series_axis, color_of(info.label), 6.0});
    }
    PointDisplayItems items = show_point_display(canvas, plot_spec);
    // Kept so that clear_point_annotation can hand exactly these items back for removal.
    state_._point_annotation = items.annotation;
    state_._point_marker = items.first_marker;
    state_._point_markers = items.markers;
    state_._point_vline = items.vline;

    // 9.
    state_._point_annotation_label = info.label;
    // Undoes any shift of the X view that came with the new items. The flag is set around it
    // because the view is not meant to count as a new one.
    if (noted && ui().chart) {
        const bool previous = tab_.ranges_.suppressed();
        tab_.ranges_.set_suppressed(true);
        ui().chart->set_x_range(noted->first, noted->second);
        tab_.ranges_.set_suppressed(previous);
    }
    tab_.request_chart_redraw();
}

// Removes box, markers and line together and forgets them, so calling it with nothing shown does
// no harm. Callers that redraw anyway pass false.
void ChartGestures::clear_point_annotation(bool redraw) {
    PointDisplayItems items{state_._point_annotation, state_._point_marker, state_._point_markers, state_._point_vline};
    // Tells whether something was really taken away. Hovering over an empty area calls this on
    // each move, and without the check each of those would ask for a redraw.
    const bool removed = remove_point_display(ui().canvas, items);
    state_._point_annotation = nullptr;
    state_._point_marker = nullptr;
    state_._point_markers.clear();
    state_._point_vline = nullptr;
    state_._point_annotation_label.reset();
    if (redraw && removed) tab_.request_chart_redraw();
}

// Click and hover exclude each other: switching one on switches the other off. Switching click on
// leaves a shown point in place, switching it off removes it.
void ChartGestures::on_point_info_mode_changed() {
    if (state_._point_info_enabled_var) {
        state_._hover_point_info_enabled_var = false;
        // The choice between nearest and all series is captured as it is now, so the text keeps
        // naming the mode that was switched on.
        tab_.set_status([this, all = state_._show_all_series_at_cursor_var] {
            return tab_.tr("status_point_click_on", {{"mode", tab_.tr(mode_key(all)).toStdString()}});
        });
        return;
    }
    clear_point_annotation(true);
    // The "off" text appears when hover is off too; otherwise point info is still available and
    // the status would be wrong.
    if (!state_._hover_point_info_enabled_var) tab_.host_.set_status_key("status_point_info_off");
}

// The counterpart of on_point_info_mode_changed with the two flags swapped; a change to one of
// them usually belongs in both.
void ChartGestures::on_hover_point_mode_changed() {
    if (state_._hover_point_info_enabled_var) {
        state_._point_info_enabled_var = false;
        tab_.set_status([this, all = state_._show_all_series_at_cursor_var] {
            return tab_.tr("status_point_hover_on", {{"mode", tab_.tr(mode_key(all)).toStdString()}});
        });
        return;
    }
    clear_point_annotation(true);
    if (!state_._point_info_enabled_var) tab_.host_.set_status_key("status_point_info_off");
}

void ChartGestures::on_show_all_series_mode_changed() {
    // The text shown was made for the former choice, so it is removed instead of being left beside
    // the new mode.
    clear_point_annotation(true);
    // Hover is asked first, then click. With both off the key is null and the status line stays as
    // it is, since the choice has no visible effect yet.
    const char* key = state_._hover_point_info_enabled_var ? "status_point_hover_on"
                      : state_._point_info_enabled_var     ? "status_point_click_on"
                                                           : nullptr;
    // The key points to a string literal, so the captured pointer remains valid when the function
    // is called later.
    if (key)
        tab_.set_status([this, key, all = state_._show_all_series_at_cursor_var] {
            return tab_.tr(key, {{"mode", tab_.tr(mode_key(all)).toStdString()}});
        });
}

}  // namespace zorvik
