// The main chart's mouse navigation without the toolbar (box zoom, X pan, wheel zoom), the point
// values shown on hover or click, and the chart's context menu. The view arithmetic is in
// core/view/chart_gestures; this file wires it to the canvas.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "core/view/table_view.hpp"
#include "ui/chart_navigation.hpp"
#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

namespace zorvik {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double points_px(const QCustomPlot* canvas, double points) {
    const double dpi = canvas ? canvas->logicalDpiX() : 96.0;
    return points * (dpi > 0 ? dpi : 96.0) / 72.0;
}

// The box of the point values: its text, with an arrow from its corner to the point it names.
class PointAnnotationItem : public QCPItemText {
public:
    explicit PointAnnotationItem(QCustomPlot* plot) : QCPItemText(plot), target(createPosition(QStringLiteral("target"))) {}
    QCPItemPosition* const target;

protected:
    void draw(QCPPainter* painter) override {
        const QPointF tip = target->pixelPosition();
        const QPointF from = position->pixelPosition();
        const QColor ink(QStringLiteral("#666666"));
        const double width = points_px(parentPlot(), 0.9);
        painter->setPen(QPen(ink, width));
        painter->drawLine(from, tip);
        // The arrow head at the point.
        const QPointF direction = from - tip;
        const double length = std::hypot(direction.x(), direction.y());
        if (length > 1.0) {
            const QPointF unit = direction / length;
            const QPointF normal(-unit.y(), unit.x());
            const double head = points_px(parentPlot(), 5.0);
            painter->drawLine(tip, tip + unit * head + normal * head * 0.5);
            painter->drawLine(tip, tip + unit * head - normal * head * 0.5);
        }
        QCPItemText::draw(painter);
    }
};

// The leave of the canvas widget.
class LeaveFilter : public QObject {
public:
    LeaveFilter(QObject* parent, std::function<void()> on_leave) : QObject(parent), on_leave_(std::move(on_leave)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Leave && on_leave_) on_leave_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_leave_;
};

}  // namespace

// --- shared helpers -------------------------------------------------------------------------------

PlotMouseEvent plot_mouse_event(QCustomPlot* canvas, const std::vector<QCPAxis*>& value_axes, QPointF position,
                                Qt::MouseButton button, double step) {
    PlotMouseEvent event;
    event.x = position.x();
    event.y = position.y();
    event.button = button;
    event.step = step;
    if (!canvas || value_axes.empty()) return event;
    const QRect rect = canvas->axisRect()->rect();
    if (!rect.contains(position.toPoint())) return event;
    event.inaxes = value_axes.back();
    event.xdata = canvas->xAxis->pixelToCoord(position.x());
    event.ydata = value_axes.back()->pixelToCoord(position.y());
    return event;
}

PointDisplayItems show_point_display(QCustomPlot* canvas, const PointDisplaySpec& display) {
    PointDisplayItems items;
    if (!canvas) return items;
    QCPAxis* box_axis = display.box_axis ? display.box_axis.data() : canvas->yAxis;

    // The dotted line under everything else of the display.
    auto* vline = new QCPItemStraightLine(canvas);
    vline->setSelectable(false);
    vline->point1->setAxes(canvas->xAxis, canvas->yAxis);
    vline->point2->setAxes(canvas->xAxis, canvas->yAxis);
    vline->point1->setCoords(display.vline_x, 0.0);
    vline->point2->setCoords(display.vline_x, 1.0);
    QColor line_color(QStringLiteral("#777777"));
    line_color.setAlphaF(0.8);
    vline->setPen(QPen(line_color, points_px(canvas, 0.8), Qt::DotLine));
    items.vline = vline;

    for (const PointMarkerSpec& marker : display.markers) {
        auto* tracer = new QCPItemTracer(canvas);
        tracer->setSelectable(false);
        tracer->setStyle(QCPItemTracer::tsCircle);
        tracer->setSize(points_px(canvas, marker.size_points));
        tracer->setPen(QPen(marker.color));
        tracer->setBrush(marker.color);
        tracer->position->setAxes(canvas->xAxis, marker.axis ? marker.axis.data() : canvas->yAxis);
        tracer->position->setCoords(marker.x, marker.y);
        items.markers.emplace_back(tracer);
    }
    if (!items.markers.empty()) items.first_marker = items.markers.front();

    auto* box = new PointAnnotationItem(canvas);
    box->setSelectable(false);
    box->setClipToAxisRect(false);
    if (canvas->layer(QStringLiteral("legend"))) box->setLayer(QStringLiteral("legend"));
    box->target->setAxes(canvas->xAxis, box_axis);
    box->target->setCoords(display.anchor_x, display.anchor_y);
    box->position->setParentAnchor(box->target);
    box->setTextAlignment(Qt::AlignLeft);
    box->setText(display.text);
    box->setColor(Qt::black);
    box->setBrush(QColor(QStringLiteral("#fff8dc")));
    box->setPen(QPen(QColor(QStringLiteral("#666666"))));
    const QFontMetrics metrics(box->font());
    const int pad = static_cast<int>(std::lround(0.35 * metrics.height()));
    box->setPadding(QMargins(pad, pad, pad, pad));
    const QRect area = canvas->axisRect()->rect();
    // Taller than the axes: the first lines and a line that counts the others.
    const QStringList lines = display.text.split(QLatin1Char('\n'));
    for (qsizetype kept = lines.size() - 1; kept >= 1 && point_box_size(box).height() > area.height(); --kept) {
        const int left_out = static_cast<int>(lines.size() - kept);
        box->setText(QStringList(lines.mid(0, kept)).join(QLatin1Char('\n')) + QLatin1Char('\n') +
                     display.more_lines(left_out));
    }
    // Right of and above the point, flipped on either axis where the box would leave the axes,
    // then moved into them.
    const double offset = points_px(canvas, 14.0);
    const QSizeF size = point_box_size(box);
    const QPointF tip = box->target->pixelPosition();
    const BoxPlacement placed = place_value_box(tip.x(), tip.y(), size.width(), size.height(), area.left(), area.top(),
                                                area.right() + 1, area.bottom() + 1, offset);
    box->position->setCoords(placed.left - tip.x(), placed.top - tip.y());
    box->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    items.annotation = box;
    return items;
}

QSizeF point_box_size(const QCPItemText* box) {
    if (!box) return {};
    // As QCPItemText lays out its text: the text's bounding rectangle plus the padding.
    const QRect text = QFontMetrics(box->font()).boundingRect(0, 0, 0, 0, Qt::TextDontClip | box->textAlignment(),
                                                              box->text());
    const QMargins pad = box->padding();
    return QSizeF(text.width() + pad.left() + pad.right(), text.height() + pad.top() + pad.bottom());
}

QRectF point_box_rect(const QCPAbstractItem* annotation) {
    const auto* box = dynamic_cast<const QCPItemText*>(annotation);
    if (!box) return {};
    const QSizeF size = point_box_size(box);
    const QPointF at = box->position->pixelPosition();
    const Qt::Alignment align = box->positionAlignment();
    const double left = align & Qt::AlignRight ? at.x() - size.width() : at.x();
    const double top = align & Qt::AlignBottom ? at.y() - size.height() : at.y();
    return QRectF(left, top, size.width(), size.height());
}

bool remove_point_display(QCustomPlot* canvas, PointDisplayItems& items) {
    bool removed = false;
    auto drop = [&](QPointer<QCPAbstractItem>& item) {
        if (item && canvas && canvas->hasItem(item)) {
            canvas->removeItem(item);
            removed = true;
        }
        item = nullptr;
    };
    drop(items.annotation);
    for (auto& marker : items.markers) drop(marker);
    items.markers.clear();
    items.first_marker = nullptr;
    drop(items.vline);
    return removed;
}

QString point_display_text(const QCPAbstractItem* annotation) {
    const auto* text = dynamic_cast<const QCPItemText*>(annotation);
    return text ? text->text() : QString();
}

// --- wiring ------------------------------------------------------------------------------------------

void ChartTab::wire_plot_mouse_handlers() {
    QCustomPlot* canvas = ui_.canvas;
    if (!canvas) return;
    connect(canvas, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        const PlotMouseEvent e = plot_mouse_event(event->position(), event->button());
        host_.run_guarded([this, e] { on_plot_mouse_click(e); });
    });
    connect(canvas, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        const PlotMouseEvent e = plot_mouse_event(event->position(), event->button());
        host_.run_guarded([this, e] { on_plot_mouse_release(e); });
    });
    connect(canvas, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        const PlotMouseEvent e = plot_mouse_event(event->position());
        host_.run_guarded([this, e] {
            // Leaving the axes while the pointer stays on the canvas.
            const bool inside = is_plot_event_in_axes(e);
            if (gestures_._pointer_in_axes && !inside) on_plot_mouse_leave();
            gestures_._pointer_in_axes = inside;
            on_plot_mouse_move(e);
        });
    });
    connect(canvas, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* event) {
        const double step = event->angleDelta().y() / 120.0;
        const PlotMouseEvent e = plot_mouse_event(event->position(), Qt::NoButton, step);
        host_.run_guarded([this, e] { on_plot_mouse_scroll(e); });
    });
    canvas->installEventFilter(new LeaveFilter(canvas, [this] {
        if (!gestures_._pointer_in_axes) return;
        gestures_._pointer_in_axes = false;
        host_.run_guarded([this] { on_plot_mouse_leave(); });
    }));
}

LocalizedNavigationToolbar* ChartTab::navigation_toolbar() const {
    return dynamic_cast<LocalizedNavigationToolbar*>(ui_.toolbar.data());
}

QWidget* ChartTab::make_navigation_toolbar(QWidget* parent) {
    if (!ui_.canvas) return nullptr;
    auto* toolbar =
        new LocalizedNavigationToolbar(ui_.canvas, parent, false, [this](std::string_view key) { return tr(key); });
    toolbar->save_dialog = [this] {
        const QStringList filters{tr("ft_png") + QStringLiteral(" (*.png)")};
        return session_.dialogs().save_file_name(window(), tr("toolbar_save"), filters, QStringLiteral("diagramm.png"),
                                                 QStringLiteral("png"));
    };
    toolbar->error_handler = [this](const QString& message) {
        session_.dialogs().error(window(), tr("error"), tr("msg_export_failed", {{"error", message.toStdString()}}));
    };
    return toolbar;
}

bool ChartTab::toolbar_mode_active() const {
    const LocalizedNavigationToolbar* toolbar = navigation_toolbar();
    return toolbar && !toolbar->mode().trimmed().isEmpty();
}

std::vector<QCPAxis*> ChartTab::plot_event_axes() const {
    std::vector<QCPAxis*> axes;
    if (!ui_.canvas) return axes;
    axes.push_back(ui_.canvas->yAxis);
    for (const QPointer<QCPAxis>& axis : chart_._plot_extra_axes)
        if (axis) axes.push_back(axis);
    return axes;
}

PlotMouseEvent ChartTab::plot_mouse_event(QPointF position, Qt::MouseButton button, double step) const {
    return zorvik::plot_mouse_event(ui_.canvas, plot_event_axes(), position, button, step);
}

bool ChartTab::is_plot_event_in_axes(const PlotMouseEvent& event) const {
    if (!event.inaxes) return false;
    const std::vector<QCPAxis*> axes = plot_event_axes();
    return std::find(axes.begin(), axes.end(), event.inaxes.data()) != axes.end();
}

std::optional<std::pair<double, double>> event_data_coords(const QCustomPlot* canvas, const PlotMouseEvent& event,
                                                           bool in_axes) {
    if (!canvas) return std::nullopt;
    const QCPAxis* axis = in_axes ? event.inaxes.data() : canvas->yAxis;
    const double x = canvas->xAxis->pixelToCoord(event.x);
    const double y = axis->pixelToCoord(event.y);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::make_pair(x, y);
}

std::optional<std::pair<double, double>> ChartTab::event_to_data_coords(const PlotMouseEvent& event) const {
    return event_data_coords(ui_.canvas, event, is_plot_event_in_axes(event));
}

// --- press, move, release, wheel, leave -----------------------------------------------------------------

void ChartTab::on_plot_mouse_click(const PlotMouseEvent& event) {
    if (toolbar_mode_active() || !is_plot_event_in_axes(event)) return;
    if (event.button == Qt::LeftButton) {
        clear_point_annotation(false);
        const auto data = event_to_data_coords(event);
        if (!data) return;
        gestures_._drag_zoom_active = true;
        gestures_._drag_zoom_start = DragZoomStart{event.x, event.y, data->first, data->second};
        remove_zoom_rubberband();
    } else if (event.button == Qt::MiddleButton) {
        clear_point_annotation(false);
        if (!ui_.chart || !ui_.canvas) return;
        const auto xlim = ui_.chart->x_range();
        const double width = ui_.canvas->axisRect()->width();
        gestures_._drag_pan_active = true;
        gestures_._drag_pan_start = std::make_pair(event.x, event.y);
        gestures_._drag_pan_xlim = xlim;
        gestures_._drag_pan_total_dx = 0.0;
        gestures_._drag_pan_axis_width_px = width > 0 ? width : 0.0;
    }
}

void ChartTab::on_plot_mouse_move(const PlotMouseEvent& event) {
    // 1.
    if (toolbar_mode_active()) {
        if (gestures_._point_annotation) clear_point_annotation(true);
        return;
    }
    // 2.
    if (gestures_._drag_zoom_active) {
        draw_mouse_zoom_rubberband(event);
        return;
    }
    // 3.
    if (gestures_._drag_pan_active) {
        if (!gestures_._drag_pan_start) return;
        gestures_._drag_pan_total_dx = event.x - gestures_._drag_pan_start->first;
        if (apply_mouse_x_pan(gestures_._drag_pan_total_dx)) request_chart_redraw();
        return;
    }
    // 4.-5.
    if (!is_plot_event_in_axes(event) || !gestures_._hover_point_info_enabled_var) return;
    const std::optional<PointInfo> info = find_point_info_for_event(event);
    if (!info)
        clear_point_annotation(true);
    else
        show_point_annotation(*info);
}

void ChartTab::on_plot_mouse_release(const PlotMouseEvent& event) {
    if (gestures_._drag_zoom_active) {
        const std::optional<DragZoomStart> start = gestures_._drag_zoom_start;
        gestures_._drag_zoom_active = false;
        gestures_._drag_zoom_start.reset();
        remove_zoom_rubberband();
        if (!start) {
            request_chart_redraw();
            return;
        }
        const double moved_x = std::fabs(event.x - start->x);
        const double moved_y = std::fabs(event.y - start->y);
        if (moved_x < 5 || moved_y < 5) {
            // A click.
            if (is_plot_event_in_axes(event) && event.button == Qt::LeftButton && gestures_._point_info_enabled_var &&
                !toolbar_mode_active()) {
                const std::optional<PointInfo> info = find_point_info_for_event(event);
                if (!info)
                    clear_point_annotation(true);
                else
                    show_point_annotation(*info);
            } else {
                request_chart_redraw();
            }
            return;
        }
        const auto end = event_to_data_coords(event);
        if (!end) {
            request_chart_redraw();
            return;
        }
        if (apply_mouse_zoom(start->xdata, start->ydata, end->first, end->second)) {
            if (LocalizedNavigationToolbar* toolbar = navigation_toolbar()) toolbar->push_current();
            request_chart_redraw();
            commands_.visible_range_changed();
            set_status([this, range = ranges_.description()] {
                return tr("status_mouse_zoom_applied", {{"range", session_.range_text(range).toStdString()}});
            });
        } else {
            request_chart_redraw();
        }
        return;
    }
    if (gestures_._drag_pan_active) {
        const double moved = std::fabs(gestures_._drag_pan_total_dx);
        gestures_._drag_pan_active = false;
        gestures_._drag_pan_start.reset();
        gestures_._drag_pan_xlim.reset();
        gestures_._drag_pan_total_dx = 0.0;
        gestures_._drag_pan_axis_width_px = 0.0;
        if (moved > 0) {
            if (LocalizedNavigationToolbar* toolbar = navigation_toolbar()) toolbar->push_current();
            request_chart_redraw();
            commands_.visible_range_changed();
            set_status([this, range = ranges_.description()] {
                return tr("status_mouse_pan_applied", {{"range", session_.range_text(range).toStdString()}});
            });
        } else {
            request_chart_redraw();
        }
    }
}

void ChartTab::on_plot_mouse_scroll(const PlotMouseEvent& event) {
    // 1.
    if (toolbar_mode_active() || gestures_._drag_zoom_active || gestures_._drag_pan_active ||
        !is_plot_event_in_axes(event) || chart_._plot_line_map.empty())
        return;
    // 2.
    std::optional<double> anchor = event.xdata;
    if (!anchor) {
        if (const auto data = event_to_data_coords(event)) anchor = data->first;
    }
    if (!anchor) return;
    // 3. The step of the event; the wheel's direction gives ±1 only when it has none.
    const double step = event.step;
    if (step == 0 || !std::isfinite(step)) return;
    // 4.
    clear_point_annotation(false);
    // 5.-6.
    if (!apply_mouse_wheel_zoom(*anchor, step)) return;
    if (LocalizedNavigationToolbar* toolbar = navigation_toolbar()) toolbar->push_current();
    request_chart_redraw();
    commands_.visible_range_changed();
    set_status([this, range = ranges_.description()] {
        return tr("status_mouse_wheel_zoom", {{"range", session_.range_text(range).toStdString()}});
    });
}

void ChartTab::on_plot_mouse_leave() {
    if (gestures_._drag_zoom_active || gestures_._drag_pan_active) return;
    if (gestures_._hover_point_info_enabled_var) clear_point_annotation(true);
}

// --- the three gestures -----------------------------------------------------------------------------------

bool ChartTab::apply_mouse_zoom(double start_x, double start_y, double end_x, double end_y) {
    if (!ui_.chart || !ui_.canvas) return false;
    const auto x = clamp_zoom_interval(start_x, end_x, ui_.chart->x_range());
    if (!x) return false;
    const bool previous = ranges_.suppressed();
    ranges_.set_suppressed(true);
    ui_.chart->set_x_range(x->first, x->second);
    if (!separate_y_axes()) {
        QCPAxis* y_axis = ui_.canvas->yAxis;
        const QCPRange range = y_axis->range();
        if (const auto y = clamp_zoom_interval(start_y, end_y, {range.lower, range.upper}))
            y_axis->setRange(y->first, y->second);
    }
    ranges_.set_suppressed(previous);
    return true;
}

bool ChartTab::apply_mouse_x_pan(double pixels) {
    if (!ui_.chart || !gestures_._drag_pan_xlim) return false;
    const auto view =
        pan_view(*gestures_._drag_pan_xlim, pixels, gestures_._drag_pan_axis_width_px, ranges_.full_xlim());
    if (!view) return false;
    const auto before = ui_.chart->x_range();
    const bool previous = ranges_.suppressed();
    ranges_.set_suppressed(true);
    ui_.chart->set_x_range(view->first, view->second);
    ranges_.set_suppressed(previous);
    return ui_.chart->x_range() != before;
}

bool ChartTab::apply_mouse_wheel_zoom(double anchor_x, double step) {
    if (!ui_.chart) return false;
    const auto view = wheel_zoom_view(ui_.chart->x_range(), anchor_x, step, ranges_.full_xlim());
    if (!view) return false;
    const bool previous = ranges_.suppressed();
    ranges_.set_suppressed(true);
    ui_.chart->set_x_range(view->first, view->second);
    ranges_.set_suppressed(previous);
    return true;
}

void ChartTab::cancel_mouse_drag(bool redraw) {
    gestures_._drag_zoom_active = false;
    gestures_._drag_zoom_start.reset();
    gestures_._drag_pan_active = false;
    gestures_._drag_pan_start.reset();
    gestures_._drag_pan_xlim.reset();
    gestures_._drag_pan_total_dx = 0.0;
    gestures_._drag_pan_axis_width_px = 0.0;
    remove_zoom_rubberband();
    if (redraw) request_chart_redraw();
}

void ChartTab::remove_zoom_rubberband() {
    if (LocalizedNavigationToolbar* toolbar = navigation_toolbar()) toolbar->remove_rubberband();
}

void ChartTab::draw_mouse_zoom_rubberband(const PlotMouseEvent& event) {
    LocalizedNavigationToolbar* toolbar = navigation_toolbar();
    if (!toolbar || !gestures_._drag_zoom_start) return;
    toolbar->draw_rubberband(static_cast<int>(gestures_._drag_zoom_start->x),
                             static_cast<int>(gestures_._drag_zoom_start->y), static_cast<int>(event.x),
                             static_cast<int>(event.y));
}

void ChartTab::reset_toolbar_history_to_current_view() {
    LocalizedNavigationToolbar* toolbar = navigation_toolbar();
    if (!toolbar) return;
    try {
        toolbar->history_clear();
        toolbar->push_current();
        toolbar->set_history_buttons();
    } catch (const std::exception&) {
        // The history stays as it was.
    }
}

// --- point lookups --------------------------------------------------------------------------------------------

std::optional<PointInfo> ChartTab::find_point_info_for_event(const PlotMouseEvent& event) const {
    return gestures_._show_all_series_at_cursor_var ? find_point_values_at_shared_x(event)
                                                    : find_nearest_plot_point(event);
}

std::optional<PointInfo> nearest_visible_point(const QCustomPlot* canvas, std::pair<double, double> x_range,
                                               const PlotLineMap& lines, const PlotAxisMap& line_axes,
                                               const std::vector<PlotSpec>& plot_specs, const PlotMouseEvent& event) {
    if (!canvas) return std::nullopt;
    const auto span_of = [](double a, double b) {
        const double span = std::fabs(b - a);
        return span == 0 || !std::isfinite(span) ? 1.0 : span;
    };
    const double x_span = span_of(x_range.first, x_range.second);
    const double px = canvas->xAxis->pixelToCoord(event.x);
    std::optional<PointInfo> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const auto& [label, line] : lines) {
        if (!line || !line->visible()) continue;
        const auto plot_spec = std::find_if(plot_specs.begin(), plot_specs.end(),
                                            [&](const PlotSpec& candidate) { return candidate.label == label; });
        if (plot_spec == plot_specs.end()) continue;
        const QPointer<QCPAxis>* axis_ref = line_axes.find(label);
        const QCPAxis* axis = axis_ref && *axis_ref ? axis_ref->data() : canvas->yAxis;
        const double y_span = span_of(axis->range().lower, axis->range().upper);
        const auto nearest =
            nearest_line_point(plot_spec->xs(), plot_spec->ys(), px, axis->pixelToCoord(event.y), x_span, y_span,
                               plot_spec->search.get());
        if (!nearest || !(nearest->distance < best_distance)) continue;
        best_distance = nearest->distance;
        PointInfo info;
        info.mode = "single";
        info.label = label;
        info.x = plot_spec->xs()[nearest->index];
        info.y = plot_spec->ys()[nearest->index];
        best = info;
    }
    return best;
}

std::optional<PointInfo> ChartTab::find_nearest_plot_point(const PlotMouseEvent& event) const {
    if (chart_._plot_line_map.empty() || !ui_.canvas || !ui_.chart) return std::nullopt;
    return nearest_visible_point(ui_.canvas, ui_.chart->x_range(), chart_._plot_line_map, chart_._plot_line_axis_map,
                                 chart_._plot_render_specs, event);
}

std::optional<PointInfo> ChartTab::find_point_values_at_shared_x(const PlotMouseEvent& event) const {
    if (chart_._plot_line_map.empty() || !chart_._plot_shared_x || !event.xdata) return std::nullopt;
    const auto row = nearest_shared_row(chart_._plot_shared_x->f64(), *event.xdata, chart_._plot_shared_x_search.get());
    if (!row) return std::nullopt;
    const Table* rows =
        chart_._active_plot_df ? &*chart_._active_plot_df : (session_.dataset().df ? &*session_.dataset().df : nullptr);
    if (!rows || *row >= rows->num_rows()) return std::nullopt;
    PointInfo info;
    info.mode = "multi";
    info.x = chart_._plot_shared_x->f64()[*row];
    for (const std::string& name : chart_._last_plot_columns) {
        const QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(name);
        if (!line || !*line || !(*line)->visible() || !rows->has_column(name)) continue;
        const Column& column = rows->column(name);
        if (column.is_missing(*row)) continue;
        const Cell cell = cell_of(column, *row);
        if (std::holds_alternative<std::monostate>(cell)) continue;
        if (info.values.empty()) {
            info.label = name;
            info.y = cell;
        }
        info.values.emplace_back(name, cell);
        info.markers.push_back({name, info.x, cell});
    }
    if (info.values.empty()) return std::nullopt;
    return info;
}

std::string ChartTab::format_point_x_value(double display_x) const {
    std::optional<double> width;
    if (ui_.chart) {
        const auto [left, right] = ui_.chart->x_range();
        width = right - left;
    }
    return zorvik::format_point_x_value(display_x, ranges_.hidden_gaps(), chart_._current_x_is_datetime,
                                        chart_._current_x_time_factor, width);
}

// --- the display -----------------------------------------------------------------------------------------------

void ChartTab::show_point_annotation(const PointInfo& info) {
    QCustomPlot* canvas = ui_.canvas;
    if (!canvas) return;
    // 1.-2.
    clear_point_annotation(false);
    const std::string x_text = format_point_x_value(info.x);
    const PointValueText y_value = point_value_text(info.y);
    const double anchor_y = std::isnan(y_value.number) ? 0.0 : y_value.number;

    // 3.
    QString text;
    const QString x_label = qs(chart_._last_plot_x_label);
    if (info.mode == "multi") {
        text = x_label + QStringLiteral(": ") + qs(x_text);
        for (const auto& [label, value] : info.values)
            text += QLatin1Char('\n') + qs(label) + QStringLiteral(": ") + qs(point_value_text(value).text);
    } else {
        text = qs(info.label) + QLatin1Char('\n') + x_label + QStringLiteral(": ") + qs(x_text) + QLatin1Char('\n') +
               tr("point_value_label") + QStringLiteral(": ") + qs(y_value.text);
    }

    // 4. The box on the series' axes, or with several Y axes on the topmost one at the same
    // screen position.
    auto axis_of = [&](const std::string& label) -> QCPAxis* {
        const QPointer<QCPAxis>* axis = chart_._plot_line_axis_map.find(label);
        return axis && *axis ? axis->data() : canvas->yAxis;
    };
    auto color_of = [&](const std::string& label) -> QColor {
        const QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(label);
        return line && *line ? (*line)->pen().color() : QColor(Qt::black);
    };
    QCPAxis* series_axis = axis_of(info.label);
    PointDisplaySpec plot_spec;
    plot_spec.text = text;
    plot_spec.more_lines = [this](int count) { return tr("point_more_lines", {{"count", std::int64_t{count}}}); };
    plot_spec.anchor_x = info.x;
    plot_spec.anchor_y = anchor_y;
    plot_spec.box_axis = series_axis;
    plot_spec.vline_x = info.x;
    if (separate_y_axes() && !chart_._plot_extra_axes.empty() && chart_._plot_extra_axes.back()) {
        QCPAxis* top = chart_._plot_extra_axes.back();
        const double pixel = series_axis->coordToPixel(anchor_y);
        const double converted = top->pixelToCoord(pixel);
        if (std::isfinite(converted)) {
            plot_spec.box_axis = top;
            plot_spec.anchor_y = converted;
        }
    }

    // 5.-7.
    std::optional<std::pair<double, double>> noted;
    if (ui_.chart) noted = ui_.chart->x_range();
    if (info.mode == "multi") {
        for (const auto& marker : info.markers) {
            const double value = point_value_text(marker.value).number;
            if (std::isnan(value)) continue;
            plot_spec.markers.push_back({marker.x, value, axis_of(marker.label), color_of(marker.label), 5.5});
        }
    } else if (!std::isnan(y_value.number)) {
        plot_spec.markers.push_back({info.x, y_value.number, series_axis, color_of(info.label), 6.0});
    }
    PointDisplayItems items = show_point_display(canvas, plot_spec);
    gestures_._point_annotation = items.annotation;
    gestures_._point_marker = items.first_marker;
    gestures_._point_markers = items.markers;
    gestures_._point_vline = items.vline;

    // 9.
    gestures_._point_annotation_label = info.label;
    if (noted && ui_.chart) {
        const bool previous = ranges_.suppressed();
        ranges_.set_suppressed(true);
        ui_.chart->set_x_range(noted->first, noted->second);
        ranges_.set_suppressed(previous);
    }
    request_chart_redraw();
}

void ChartTab::clear_point_annotation(bool redraw) {
    PointDisplayItems items{gestures_._point_annotation, gestures_._point_marker, gestures_._point_markers,
                            gestures_._point_vline};
    const bool removed = remove_point_display(ui_.canvas, items);
    gestures_._point_annotation = nullptr;
    gestures_._point_marker = nullptr;
    gestures_._point_markers.clear();
    gestures_._point_vline = nullptr;
    gestures_._point_annotation_label.reset();
    if (redraw && removed) request_chart_redraw();
}

// --- point-value modes ----------------------------------------------------------------------------------------

namespace {

std::string_view mode_key(bool all_series) { return all_series ? tr_key("mode_all_series") : tr_key("mode_nearest_series"); }

}  // namespace

void ChartTab::on_point_info_mode_changed() {
    if (gestures_._point_info_enabled_var) {
        gestures_._hover_point_info_enabled_var = false;
        set_status([this, all = gestures_._show_all_series_at_cursor_var] {
            return tr("status_point_click_on", {{"mode", tr(mode_key(all)).toStdString()}});
        });
        return;
    }
    clear_point_annotation(true);
    if (!gestures_._hover_point_info_enabled_var) host_.set_status_key("status_point_info_off");
}

void ChartTab::on_hover_point_mode_changed() {
    if (gestures_._hover_point_info_enabled_var) {
        gestures_._point_info_enabled_var = false;
        set_status([this, all = gestures_._show_all_series_at_cursor_var] {
            return tr("status_point_hover_on", {{"mode", tr(mode_key(all)).toStdString()}});
        });
        return;
    }
    clear_point_annotation(true);
    if (!gestures_._point_info_enabled_var) host_.set_status_key("status_point_info_off");
}

void ChartTab::on_show_all_series_mode_changed() {
    clear_point_annotation(true);
    const char* key = gestures_._hover_point_info_enabled_var ? "status_point_hover_on"
                      : gestures_._point_info_enabled_var     ? "status_point_click_on"
                                                              : nullptr;
    if (key)
        set_status([this, key, all = gestures_._show_all_series_at_cursor_var] {
            return tr(key, {{"mode", tr(mode_key(all)).toStdString()}});
        });
}

// --- the context menu -------------------------------------------------------------------------------------------

void ChartTab::show_plot_context_menu(const QPoint& global_position) {
    if (chart_._plot_line_map.empty()) return;
    if (!ui_.plot_context_menu) {
        ui_.plot_context_menu = new QMenu(this);
        ui_.plot_context_menu->setObjectName(QStringLiteral("plot_context_menu"));
    }
    QMenu* menu = ui_.plot_context_menu;
    menu->clear();
    chart_._plot_context_vars.clear();

    // Each check shows its variable, also after another entry's handler changed it.
    auto checks = std::make_shared<std::vector<std::pair<QPointer<QAction>, bool*>>>();
    auto add_check = [&](std::string_view key, bool* variable, std::function<void()> handler) {
        QAction* action = menu->addAction(tr(key));
        action->setCheckable(true);
        action->setChecked(*variable);
        checks->emplace_back(action, variable);
        connect(action, &QAction::triggered, this, [this, variable, handler, checks] {
            *variable = !*variable;
            host_.run_guarded(handler);
            for (const auto& [check, value] : *checks)
                if (check) check->setChecked(*value);
        });
    };
    auto add_command = [&](const QString& text, std::function<void()> handler) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, guarded(std::move(handler)));
    };

    add_check(tr_key("ctx_plot_hover"), &gestures_._hover_point_info_enabled_var,
              [this] { on_hover_point_mode_changed(); });
    add_check(tr_key("ctx_plot_click"), &gestures_._point_info_enabled_var, [this] { on_point_info_mode_changed(); });
    add_check(tr_key("ctx_plot_all_series"), &gestures_._show_all_series_at_cursor_var,
              [this] { on_show_all_series_mode_changed(); });
    add_command(tr("ctx_plot_clear_marker"), [this] { clear_point_annotation(true); });
    add_check(tr_key("separate_y_axes"), &chart_._separate_y_axes_var, [this] { on_separate_y_axes_changed(); });
    add_command(tr("export_visible_plot"), [this] { export_visible_plot_data(); });
    add_command(tr("ctx_plot_hide_gap"), [this] { ranges_.hide_current_visible_time_range(); });
    add_command(tr("ctx_plot_reset_gaps"), [this] { ranges_.reset_hidden_time_ranges(); });
    menu->addSeparator();
    add_command(tr("ctx_plot_show_all"), [this] { set_all_plot_series_visibility(true); });
    add_command(tr("ctx_plot_hide_all"), [this] { set_all_plot_series_visibility(false); });
    menu->addSeparator();
    for (const std::string& name : chart_._last_plot_columns) {
        const QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(name);
        if (!line || !*line) continue;
        const auto remembered = chart_._plot_visibility.find(name);
        const bool visible = remembered != chart_._plot_visibility.end() ? remembered->second : (*line)->visible();
        chart_._plot_context_vars[name] = visible;
        QAction* action = menu->addAction(qs(name));
        action->setCheckable(true);
        action->setChecked(visible);
        connect(action, &QAction::triggered, this, [this, name](bool checked) {
            chart_._plot_context_vars[name] = checked;
            host_.run_guarded([this, name] { toggle_plot_series(name); });
        });
    }
    menu->popup(global_position);
}

}  // namespace zorvik
