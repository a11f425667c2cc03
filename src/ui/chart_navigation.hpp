#pragma once
// What the chart's mouse handlers see of a QCustomPlot event, and the point-value display (box,
// markers, vertical line) as QCustomPlot items. Shared by the main chart and the detached window.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "core/view/chart_gestures.hpp"
#include "ui/chart_controller.hpp"

class QCustomPlot;
class QCPAbstractItem;
class QCPAxis;
class QCPItemText;
class QMouseEvent;
class QWheelEvent;

namespace zorvik {

// One mouse event of the chart: pixel position in the canvas, the data position in the units of
// the value axis under the pointer (the topmost, i.e. the last Y axis made), that axis (null
// outside the axes), the button and the wheel's notches.
struct PlotMouseEvent {
    double x = 0.0;
    double y = 0.0;
    std::optional<double> xdata;
    std::optional<double> ydata;
    QPointer<QCPAxis> inaxes;
    Qt::MouseButton button = Qt::NoButton;
    double step = 0.0;
};

// The event at a pixel position of the canvas. `value_axes`: the main Y axis followed by the twin
// axes; the last one is the axes under the pointer.
PlotMouseEvent plot_mouse_event(QCustomPlot* canvas, const std::vector<QCPAxis*>& value_axes, QPointF position,
                                Qt::MouseButton button = Qt::NoButton, double step = 0.0);

// A marker of the display: a filled circle of `size_points` diameter at (x, y) of that axis.
struct PointMarkerSpec {
    double x = 0.0;
    double y = 0.0;
    QPointer<QCPAxis> axis;
    QColor color = Qt::black;
    double size_points = 6.0;
};

struct PointDisplaySpec {
    QString text;
    // The last line of a box cut to the axes' height, for the lines left out.
    std::function<QString(int count)> more_lines = [](int count) { return QStringLiteral("+%1").arg(count); };
    double anchor_x = 0.0;  // display X
    double anchor_y = 0.0;  // in units of box_axis
    QPointer<QCPAxis> box_axis;
    std::vector<PointMarkerSpec> markers;
    double vline_x = 0.0;
};

struct PointDisplayItems {
    QPointer<QCPAbstractItem> annotation;
    QPointer<QCPAbstractItem> first_marker;
    std::vector<QPointer<QCPAbstractItem>> markers;
    QPointer<QCPAbstractItem> vline;
};

// Makes the box (pointing at its anchor, 14 points right and up of it, flipped and shifted to lie
// wholly inside the axes, cut with a "+N more" line when taller than them; above everything), the
// markers and the dotted vertical line.
PointDisplayItems show_point_display(QCustomPlot* canvas, const PointDisplaySpec& display);

// The visible line point nearest to the event, distances measured in spans of the visible X range
// and of each line's Y axis.
std::optional<PointInfo> nearest_visible_point(const QCustomPlot* canvas, std::pair<double, double> x_range,
                                               const PlotLineMap& lines, const PlotAxisMap& line_axes,
                                               const std::vector<PlotSpec>& plot_specs, const PlotMouseEvent& event);

// The values of the drawn, visible columns at one row of the shared X (the first one names the
// box); none when none of them has a value there. `row` must lie inside `rows`.
std::optional<PointInfo> point_values_at_row(const Table& rows, std::size_t row, double x,
                                             const std::vector<std::string>& columns, const PlotLineMap& lines);

// The event's data coordinates on the canvas's X axis and, for an event in one of the chart's
// axes, that Y axis (else the main one); none off the numbers.
std::optional<std::pair<double, double>> event_data_coords(const QCustomPlot* canvas, const PlotMouseEvent& event,
                                                           bool in_axes);
// Removes whatever of them still exists; true when something was removed.
bool remove_point_display(QCustomPlot* canvas, PointDisplayItems& items);

// The annotation box's text (for tests and the detached window).
QString point_display_text(const QCPAbstractItem* annotation);
// The box's size in pixels, and where it lies on the canvas.
QSizeF point_box_size(const QCPItemText* box);
QRectF point_box_rect(const QCPAbstractItem* annotation);

}  // namespace zorvik
