// What the main chart's gestures and the detached window share: the mouse event of a canvas, the
// point-value display (box, markers, vertical line) and the nearest visible point.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <variant>

#include <QMouseEvent>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "core/view/table_view.hpp"
#include "ui/chart_navigation.hpp"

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
    // The item creates and owns the extra position, and the plot owns the item. createPosition
    // starts in plot coordinates, so the arrow's tip follows its data point when the axes move.
    explicit PointAnnotationItem(QCustomPlot* plot) : QCPItemText(plot), target(createPosition(QStringLiteral("target"))) {}
    QCPItemPosition* const target;

protected:
    // The line starts at the box's position, its top left corner after show_point_display, and may
    // run underneath the box.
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
        // At one pixel or less there is no usable direction, and a zero length would divide by
        // zero, so the head is left out.
        if (length > 1.0) {
            const QPointF unit = direction / length;
            const QPointF normal(-unit.y(), unit.x());
            const double head = points_px(parentPlot(), 5.0);
            // unit runs from the tip back towards the box. At 96 dpi each barb reaches 6.7 pixels
            // back along the line and 3.3 pixels to its side.
            painter->drawLine(tip, tip + unit * head + normal * head * 0.5);
            painter->drawLine(tip, tip + unit * head - normal * head * 0.5);
        }
        // The text item paints last so that its filled background covers the part of the arrow
        // behind it.
        QCPItemText::draw(painter);
    }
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
    // Outside the axis rectangle the event still carries pixels, button and step, while inaxes
    // stays null and xdata and ydata stay empty. Handlers can therefore go on following a pointer
    // that has left the axes.
    if (!rect.contains(position.toPoint())) return event;
    event.inaxes = value_axes.back();
    event.xdata = canvas->xAxis->pixelToCoord(position.x());
    event.ydata = value_axes.back()->pixelToCoord(position.y());
    return event;
}

// The items register themselves with the canvas, which owns them; the result holds QPointers that
// turn null when an item is deleted. Items of one layer paint in the order they were made, so the
// markers cover the line.
PointDisplayItems show_point_display(QCustomPlot* canvas, const PointDisplaySpec& display) {
    PointDisplayItems items;
    if (!canvas) return items;
    QCPAxis* box_axis = display.box_axis ? display.box_axis.data() : canvas->yAxis;

    // The dotted line under everything else of the display.
    auto* vline = new QCPItemStraightLine(canvas);
    vline->setSelectable(false);
    vline->point1->setAxes(canvas->xAxis, canvas->yAxis);
    vline->point2->setAxes(canvas->xAxis, canvas->yAxis);
    // A straight line item extends endlessly through its two points. They share one X, so the Y
    // values 0 and 1 merely have to differ to make it vertical, whatever range the Y axis shows.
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
    // In QCustomPlot's default order the legend layer lies above the curves and the axes. The
    // layer is looked up first because a canvas may lack it, and then the box stays on its current
    // layer.
    if (canvas->layer(QStringLiteral("legend"))) box->setLayer(QStringLiteral("legend"));
    box->target->setAxes(canvas->xAxis, box_axis);
    box->target->setCoords(display.anchor_x, display.anchor_y);
    // With a parent anchor, the position switches from plot coordinates to a pixel offset from the
    // target. The box thus keeps its distance from the point, and the coordinates set further down
    // must be differences from the tip.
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
    // Each test measures the text set by the previous pass. With 10 lines and room for 6, the
    // passes go down to kept = 5, which gives five lines plus a counter for the other 5. The first
    // line and the counter remain even when they are still too tall, and a single line is not cut.
    for (qsizetype kept = lines.size() - 1; kept >= 1 && point_box_size(box).height() > area.height(); --kept) {
        const int left_out = static_cast<int>(lines.size() - kept);
        box->setText(QStringList(lines.mid(0, kept)).join(QLatin1Char('\n')) + QLatin1Char('\n') +
                     display.more_lines(left_out));
    }
    // Right of and above the point, flipped on either axis where the box would leave the axes,
    // then moved into them.
    const double offset = points_px(canvas, 14.0);
    // Measured after the shortening and the padding, since both change the size that the placement
    // works with.
    const QSizeF size = point_box_size(box);
    const QPointF tip = box->target->pixelPosition();
    // QRect's right() and bottom() name the last pixel inside: a rectangle at 50 with width 400
    // has right() 449, while its edge is 450. Hence the added 1.
    const BoxPlacement placed = place_value_box(tip.x(), tip.y(), size.width(), size.height(), area.left(), area.top(),
                                                area.right() + 1, area.bottom() + 1, offset);
    box->position->setCoords(placed.left - tip.x(), placed.top - tip.y());
    box->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    items.annotation = box;
    return items;
}

// Both the shortening and the placement depend on this matching what is painted, so a change of
// font, padding or alignment must be made before measuring. Null gives an invalid size of -1 by
// -1, not an empty one.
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

// Can be called repeatedly: pointers to items that are already gone are just reset, and the second
// call returns false. first_marker refers to the front of markers, so it is cleared and not
// removed a second time.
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

// Works from the pixels, not from xdata and ydata, so a position outside the axes has coordinates
// too. Pass in_axes as true only when event.inaxes is set, because that axis is dereferenced.
std::optional<std::pair<double, double>> event_data_coords(const QCustomPlot* canvas, const PlotMouseEvent& event,
                                                           bool in_axes) {
    if (!canvas) return std::nullopt;
    const QCPAxis* axis = in_axes ? event.inaxes.data() : canvas->yAxis;
    const double x = canvas->xAxis->pixelToCoord(event.x);
    const double y = axis->pixelToCoord(event.y);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::make_pair(x, y);
}

std::optional<PointInfo> point_values_at_row(const Table& rows, std::size_t row, double x,
                                             const std::vector<std::string>& columns, const PlotLineMap& lines) {
    PointInfo info;
    info.mode = "multi";
    info.x = x;
    for (const std::string& name : columns) {
        const QPointer<QCPAbstractPlottable>* line = lines.find(name);
        if (!line || !*line || !(*line)->visible() || !rows.has_column(name)) continue;
        const Column& column = rows.column(name);
        // A column without a value here is passed over and not shown as empty. If A is missing, B
        // is 3 and C is 5, the label is B, y is 3, and both values and markers hold B and C.
        if (column.is_missing(row)) continue;
        const Cell cell = cell_of(column, row);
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

std::optional<PointInfo> nearest_visible_point(const QCustomPlot* canvas, std::pair<double, double> x_range,
                                               const PlotLineMap& lines, const PlotAxisMap& line_axes,
                                               const std::vector<PlotSpec>& plot_specs, const PlotMouseEvent& event) {
    if (!canvas) return std::nullopt;
    // A range without width, such as 5 to 5, or one that is not finite counts as 1, so that
    // distances can still be divided by it.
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
        // The pointer's pixel height is converted on the line's own axis, so curves on twin axes
        // with very different units compare by what is seen on screen.
        const QCPAxis* axis = axis_ref && *axis_ref ? axis_ref->data() : canvas->yAxis;
        const double y_span = span_of(axis->range().lower, axis->range().upper);
        const auto nearest =
            nearest_line_point(plot_spec->xs(), plot_spec->ys(), px, axis->pixelToCoord(event.y), x_span, y_span,
                               plot_spec->search.get());
        // Written as a negated comparison so that a NaN distance is rejected as well. On a tie the
        // line that came first in the map stays.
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

}  // namespace zorvik
