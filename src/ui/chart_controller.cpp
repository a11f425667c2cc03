/*
 * Turns a list of PlotSpec series into plottables, axes and legend items on a QCustomPlot canvas,
 * and recomputes margins, title and legend position before each replot. draw() starts from
 * clear(), makes one line per series and returns the maps from label to line and to axis, which
 * later calls for visibility, scaling and legend state take as arguments. Pixel geometry is not
 * settled in draw(): the canvas' beforeReplot signal leads to apply_layout(), which reads layout_,
 * separate_, value_axes_ and full_title_. Tick labels come from tickers that run a function of the
 * visible range, and the layout code runs the same tickers to measure the labels before they are
 * drawn.
 */
#include "ui/chart_controller.hpp"
#include "ui/qt_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>

#include <qcustomplot.h>

#include "core/view/chart_ticks.hpp"

namespace zorvik {

namespace {

// These sizes are in points and go through points_to_pixels before use; at 96 dpi 1.2 points
// become 1.6 pixels.
constexpr double LINE_WIDTH_POINTS = 1.2;
constexpr double LEGEND_LINE_WIDTH_POINTS = 2.5;
constexpr double TITLE_PAD_POINTS = 6.0;
constexpr double LEGEND_PAD_POINTS = 5.0;
constexpr double AXIS_EDGE_PAD_POINTS = 2.0;  // between the outermost Y axis and the canvas edge
constexpr double AXIS_GAP_POINTS = 2.0;       // between neighbouring Y axes
// Upper limit handed to nice_tick_step for the main and the extra Y axes; the X axis derives its
// limit from its width instead.
constexpr int Y_MAX_INTERVALS = 8;
// Points per line that the legend placement looks at.
constexpr std::size_t LEGEND_SAMPLE_POINTS = 600;

// A string that Qt cannot parse as a colour gives black, so pens and axes never receive an invalid
// colour.
QColor color_of(const std::string& hex) {
    const QColor color(qs(hex));
    return color.isValid() ? color : QColor(Qt::black);
}

// The result has the form #rrggbb; any alpha of the colour is dropped.
std::string hex_of(const QColor& color) { return color.name(QColor::HexRgb).toStdString(); }

// Scales the alpha the colour already has instead of replacing it: 0.5 faded by 0.5 gives 0.25.
QColor with_alpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

// Ticks and labels made by a function of the visible range; no sub-ticks.
class ChartTicker : public QCPAxisTicker {
public:
    using Generator = std::function<void(double lo, double hi, QVector<double>& ticks, QVector<QString>& labels)>;
    explicit ChartTicker(Generator generator) : generator_(std::move(generator)) {}

    // Replaces the whole generation step of the base class, so locale, number format and precision
    // have no effect on the labels. Both sub_ticks and tick_labels may be null;
    // visible_tick_labels() passes null for the first.
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks, QVector<double>* sub_ticks,
                  QVector<QString>* tick_labels) override {
        // The generators append, so ticks of the previous range must go first.
        ticks.clear();
        QVector<QString> labels;
        generator_(range.lower, range.upper, ticks, labels);
        if (sub_ticks) sub_ticks->clear();
        if (tick_labels) *tick_labels = labels;
    }

private:
    Generator generator_;
};

// Appends one label per tick, which keeps both vectors the same length; visible_tick_labels()
// pairs them by index.
void fill_ticks(const std::vector<double>& values, const std::function<QString(double)>& label, QVector<double>& ticks,
                QVector<QString>& labels) {
    for (double value : values) {
        ticks.push_back(value);
        labels.push_back(label(value));
    }
}

// The limit is a function and not a number because it is asked again at each generation: on the X
// axis it follows the canvas width without a new ticker being set.
QSharedPointer<QCPAxisTicker> round_ticker(const std::function<int()>& max_intervals) {
    return QSharedPointer<QCPAxisTicker>(
        new ChartTicker([max_intervals](double lo, double hi, QVector<double>& ticks, QVector<QString>& labels) {
            // The same step places the ticks and formats their numbers, so the labels fit the
            // spacing.
            const TickStep step = nice_tick_step(lo, hi, max_intervals());
            fill_ticks(ticks_for_step(lo, hi, step.step), [&](double v) { return qs(format_tick_number(v, step)); },
                       ticks, labels);
        }));
}

// The line of a series and the text beside it, faded while the series is hidden.
class SeriesLegendItem : public QCPAbstractLegendItem {
public:
    // The label is copied, and it is also the key by which legend_entries() and
    // sync_legend_alpha() recognise the item. Passing the item to QCPLegend::addItem hands it to
    // the legend.
    SeriesLegendItem(QCPLegend* legend, QCPAbstractPlottable* line, std::string label, double line_width)
        : QCPAbstractLegendItem(legend), line_(line), label_(std::move(label)), line_width_(line_width) {}

    const std::string& label() const { return label_; }
    QCPAbstractPlottable* line() const { return line_; }
    double alpha() const { return alpha_; }
    void set_alpha(double alpha) { alpha_ = alpha; }

protected:
    // The colour is read from the line's pen at paint time, so a later pen change shows in the
    // legend without rebuilding it. Only the stroke width is the legend's own.
    void draw(QCPPainter* painter) override {
        if (!line_) return;
        const QSize icon = mParentLegend->iconSize();
        const QFontMetrics metrics(mFont);
        // A zero-width box with TextDontClip yields the natural size of the text.
        // minimumOuterSizeHint() measures in the same way; change both together, or the text no
        // longer fits the space reserved for it.
        const QRect text_rect = metrics.boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, text());
        const int height = std::max(text_rect.height(), icon.height());
        const int mid_y = mRect.y() + height / 2;
        // The flat cap ends the stroke exactly at the icon's width, so a thick line does not run
        // into the padding before the text.
        painter->setPen(QPen(with_alpha(line_->pen().color(), alpha_), line_width_, Qt::SolidLine, Qt::FlatCap));
        painter->drawLine(QPointF(mRect.x(), mid_y), QPointF(mRect.x() + icon.width(), mid_y));
        painter->setFont(mFont);
        painter->setPen(with_alpha(mTextColor, alpha_));
        painter->drawText(mRect.x() + icon.width() + mParentLegend->iconTextPadding(), mRect.y(), text_rect.width(),
                          height, Qt::AlignVCenter | Qt::TextDontClip, text());
    }

    // Icon, padding and text side by side, as draw() paints them, plus the margins, because the
    // layout expects the outer size. place_legend() depends on this through the legend's own size
    // hint.
    QSize minimumOuterSizeHint() const override {
        const QSize icon = mParentLegend->iconSize();
        const QFontMetrics metrics(mFont);
        const QRect text_rect = metrics.boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, text());
        QSize result(icon.width() + mParentLegend->iconTextPadding() + text_rect.width(),
                     std::max(text_rect.height(), icon.height()));
        result.rwidth() += mMargins.left() + mMargins.right();
        result.rheight() += mMargins.top() + mMargins.bottom();
        return result;
    }

private:
    QString text() const { return qs(label_); }

    // Becomes null when the canvas deletes the line, after which draw() paints nothing.
    QPointer<QCPAbstractPlottable> line_;
    std::string label_;
    double line_width_;
    // 1.0 is fully shown; sync_legend_alpha() lowers it for hidden series.
    double alpha_ = 1.0;
};

// A graph that strokes its line the fast way. QCustomPlot's adaptive sampling leaves about two
// vertices per pixel column of a dense series; one antialiased polyline of those, wider than a
// pixel, costs the raster engine seconds (every column is a vertical zigzag). A series with more
// vertices than pixel columns is a band of samples, drawn with a one-pixel pen; sparser lines keep
// their width and are stroked in short pieces, which look the same as one polyline.
class ChartGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    // The points arrive as pixel positions, already thinned by the adaptive sampling that
    // make_line() switches on.
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override {
        if (painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0 || lines.size() < 2) return;
        applyDefaultAntialiasingHint(painter);
        // The width counts pixel columns because the key axis is the horizontal X axis; 1000
        // stands in if there is no key axis.
        const double span = keyAxis() ? keyAxis()->axisRect()->width() : 1000.0;
        // On a plot 800 pixels wide, 1600 vertices take the thin pen, while 500 vertices keep the
        // full width and go on to the pieces below. A pen of one pixel or less also goes on to the
        // pieces.
        if (lines.size() > span && painter->pen().widthF() > 1.0) {
            QPen thin = painter->pen();
            thin.setWidthF(1.0);
            // A cosmetic pen keeps its one pixel even if the painter is scaled.
            thin.setCosmetic(true);
            painter->setPen(thin);
            drawPolyline(painter, lines);
            return;
        }
        const qsizetype n = lines.size();
        // Each round skips a gap, finds the end of the next finite run and strokes it. A run holds
        // at least one point whenever i is below n, so the loop always moves forward.
        qsizetype i = 0;
        while (i < n) {
            // A run of finite points; NaN points are gaps.
            while (i < n && (qIsNaN(lines[i].x()) || qIsNaN(lines[i].y()))) ++i;
            qsizetype end = i;
            while (end < n && !qIsNaN(lines[end].x()) && !qIsNaN(lines[end].y())) ++end;
            // Neighbouring pieces share a point, so no segment is lost between them: with 10
            // points the first piece takes 0 to 8 and the second 8 and 9. The test start + 1 < end
            // leaves out a piece of a single point, so a lone point between two gaps draws
            // nothing.
            for (qsizetype start = i; start + 1 < end; start += PIECE) {
                const qsizetype stop = std::min(end, start + PIECE + 1);
                painter->drawPolyline(lines.constData() + start, static_cast<int>(stop - start));
            }
            i = end;
        }
    }

private:
    // Segments per piece; a full piece therefore has nine points.
    static constexpr qsizetype PIECE = 8;
};

// Keys in row order; a break (no finite X) keeps the previous key with a NaN value.
QVector<QCPGraphData> graph_points(const PlotSpec& plot_spec, bool* sorted) {
    const auto xs = plot_spec.xs();
    const auto ys = plot_spec.ys();
    // If the columns differ in length, the surplus of the longer one is ignored.
    const std::size_t n = std::min(xs.size(), ys.size());
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(n));
    // Starts from the first finite X so that breaks at the beginning also get a usable key: X
    // values NaN, 2, 3 give the keys 2, 2, 3, the first with a NaN value.
    double last = std::numeric_limits<double>::quiet_NaN();
    for (double x : xs)
        if (std::isfinite(x)) {
            last = x;
            break;
        }
    *sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = xs[i];
        if (std::isfinite(x)) {
            // Equal neighbours still count as sorted; only a step back such as 1, 3, 2 clears the
            // flag. Breaks are not compared.
            if (x < last) *sorted = false;
            last = x;
            points.push_back(QCPGraphData(x, ys[i]));
        } else {
            // The NaN value makes the gap in the line, while the repeated key keeps the sequence
            // in order for a sorted graph.
            points.push_back(QCPGraphData(last, std::numeric_limits<double>::quiet_NaN()));
        }
    }
    return points;
}

// Picks the plottable type by the order of X. The new object registers itself with the canvas,
// which owns it, so the returned pointer must not be deleted by the caller.
QCPAbstractPlottable* make_line(QCustomPlot* canvas, QCPAxis* value_axis, const PlotSpec& plot_spec) {
    bool sorted = true;
    QVector<QCPGraphData> points = graph_points(plot_spec, &sorted);
    if (sorted) {
        auto* graph = new ChartGraph(canvas->xAxis, value_axis);
        // The flag says that the data is already sorted and skips the sort; this holds only
        // because graph_points() has checked the order.
        graph->data()->set(points, true);
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setAdaptiveSampling(true);
        return graph;
    }
    // X going back somewhere: a curve keeps the row order as its parameter.
    auto* curve = new QCPCurve(canvas->xAxis, value_axis);
    // The row index is the curve parameter, rising by construction, so this data too can be marked
    // as sorted even though its X values are not.
    QVector<QCPCurveData> curve_points;
    curve_points.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        curve_points.push_back(QCPCurveData(static_cast<double>(i), points[i].key, points[i].value));
    curve->data()->set(curve_points, true);
    return curve;
}

// Calls f(key, value) for the points of a line, restricted to [lo, hi] where the line is sorted.
template <class F>
void for_each_point(const QCPAbstractPlottable* line, double lo, double hi, bool whole, F&& f) {
    // With whole set, lo and hi are not used. Otherwise the binary search also takes one neighbour
    // beyond each limit, so f must expect points slightly outside the range.
    if (const auto* graph = dynamic_cast<const QCPGraph*>(line)) {
        const auto data = graph->data();
        auto begin = whole ? data->constBegin() : data->findBegin(lo, true);
        auto end = whole ? data->constEnd() : data->findEnd(hi, true);
        for (auto it = begin; it != end; ++it) f(it->key, it->value);
    } else if (const auto* curve = dynamic_cast<const QCPCurve*>(line)) {
        // A curve is ordered by row and not by X, so it cannot be searched and f gets all its
        // points, whatever the limits are.
        const auto data = curve->data();
        for (auto it = data->constBegin(); it != data->constEnd(); ++it) f(it->key, it->value);
    }
}

// Calls f(key, value) for at most about `count` points of a line spread evenly over [lo, hi].
template <class F>
void sample_points(const QCPAbstractPlottable* line, double lo, double hi, std::size_t count, F&& f) {
    // The stride is rounded down, so the count is a target and not a hard limit: 1500 points with
    // a count of 600 give stride 2 and 750 calls, while 1199 points give stride 1 and 1199 calls.
    // The inner maximum keeps a count of 0 from dividing by zero.
    auto walk = [&](auto begin, auto end) {
        const auto n = static_cast<std::size_t>(end - begin);
        const std::size_t stride = std::max<std::size_t>(1, n / std::max<std::size_t>(count, 1));
        for (std::size_t i = 0; i < n; i += stride) f((begin + static_cast<qsizetype>(i))->key, (begin + static_cast<qsizetype>(i))->value);
    };
    if (const auto* graph = dynamic_cast<const QCPGraph*>(line)) {
        const auto data = graph->data();
        walk(data->findBegin(lo, true), data->findEnd(hi, true));
    } else if (const auto* curve = dynamic_cast<const QCPCurve*>(line)) {
        // The limits do not apply to a curve: the samples are spread over all its rows, and the
        // caller has to drop those outside the view.
        const auto data = curve->data();
        walk(data->constBegin(), data->constEnd());
    }
}

// Without the spine the ticks and labels stay, but the axis line itself is not drawn.
void color_axis(QCPAxis* axis, const QColor& color, bool spine) {
    axis->setLabelColor(color);
    axis->setTickLabelColor(color);
    axis->setTickPen(QPen(color, 1));
    axis->setBasePen(spine ? QPen(color, 1) : QPen(Qt::NoPen));
}

// The tick labels the axis will draw for its current range, as its ticker makes them.
QStringList visible_tick_labels(const QCPAxis* axis) {
    // Runs the ticker directly because the layout needs the label sizes before the axis is drawn.
    // With the date ticker of set_x_ticks() this also updates the offset text as a side effect.
    QVector<double> ticks;
    QVector<QString> labels;
    const QString format = axis->numberFormat();
    axis->ticker()->generate(axis->range(), axis->parentPlot() ? axis->parentPlot()->locale() : QLocale::c(),
                             format.isEmpty() ? QLatin1Char('g') : format.at(0), axis->numberPrecision(), ticks, nullptr,
                             &labels);
    QStringList shown;
    // A ticker may return ticks beyond the range; their labels are not drawn and must not widen
    // the margins.
    for (qsizetype i = 0; i < ticks.size() && i < labels.size(); ++i)
        if (axis->range().contains(ticks[i])) shown << labels[i];
    return shown;
}

}  // namespace

// The canvas becomes the QObject parent and so deletes this controller. canvas_ is still tested
// for null in most methods.
ChartController::ChartController(QCustomPlot* canvas, ChartPolicy policy)
    : QObject(canvas), canvas_(canvas), policy_(std::move(policy)) {
    // draw() adds its own legend items; automatic ones would show each series twice.
    canvas->setAutoAddPlottableToLegend(false);
    canvas->setBackground(Qt::white);
    // apply_layout() sets the margins itself, and automatic margins would overwrite them.
    canvas->axisRect()->setAutoMargins(QCP::msNone);
    canvas->legend->setVisible(false);
    canvas->legend->setBrush(QColor(255, 255, 255, 204));
    canvas->legend->setBorderPen(QPen(QColor(204, 204, 204)));
    canvas->legend->setIconSize(static_cast<int>(std::lround(points_to_pixels(20.0))), canvas->legend->iconSize().height());
    // Free placement makes the legend, the first inset, follow the rectangle that place_legend()
    // sets as fractions of the plot area.
    canvas->axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipFree);

    title_item_ = new QCPItemText(canvas);
    title_item_->setClipToAxisRect(false);
    // Absolute positions are canvas pixels, as computed by apply_layout(), so the title does not
    // move with the data ranges.
    title_item_->position->setType(QCPItemPosition::ptAbsolute);
    // The position is the middle of the text's bottom edge; shown_title_rect() relies on this.
    title_item_->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont title_font = canvas->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.2);
    title_item_->setFont(title_font);
    title_item_->setSelectable(false);

    offset_item_ = new QCPItemText(canvas);
    offset_item_->setClipToAxisRect(false);
    offset_item_->position->setType(QCPItemPosition::ptAbsolute);
    offset_item_->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
    offset_item_->setSelectable(false);

    // The signal comes at the start of a replot, so margins, title and legend set here already
    // apply to the frame about to be drawn.
    connect(canvas, &QCustomPlot::beforeReplot, this, [this] { before_replot(); });
    // Sends the canvas' events through eventFilter(), which needs them for the tooltip of a
    // shortened title.
    canvas->installEventFilter(this);
    style_main_axes(0.25);
}

ChartController::~ChartController() = default;

QCustomPlot* ChartController::canvas() const { return canvas_; }

// A point is 1/72 inch: at 96 dpi 6 points are 8 pixels. 96 dpi is also assumed when the canvas is
// gone or reports no resolution.
double ChartController::points_to_pixels(double points) const {
    const double dpi = canvas_ ? canvas_->logicalDpiX() : 96.0;
    return points * (dpi > 0 ? dpi : 96.0) / 72.0;
}

int ChartController::x_tick_intervals() const {
    // About one tick per three label heights along the axis, as many as nine intervals.
    if (!canvas_) return 9;
    // Uses the layout fractions and not the final margins, because those margins depend on the
    // tick labels, which in turn depend on this count.
    const double width = layout_width_ * (layout_.right - layout_.left);
    const double font = QFontMetrics(canvas_->xAxis->tickLabelFont()).height();
    // With labels 16 pixels high, a 300-pixel axis gets 300 / 48 = 6 intervals, and a 640-pixel
    // axis would get 13 but is held at 9. The lower bound of 1 covers very narrow canvases.
    return std::clamp(static_cast<int>(width / std::max(3.0 * font, 1.0)), 1, 9);
}

// Space needed below the plot: ticks, the tallest label as rotated, and the axis title. An
// invisible axis needs none.
double ChartController::x_axis_height(QCPAxis* axis) const {
    if (!axis || !axis->visible()) return 0.0;
    double tallest = 0.0;
    if (axis->tickLabels() && axis->ticker()) {
        const QFontMetrics metrics(axis->tickLabelFont());
        const double angle = std::fabs(axis->tickLabelRotation()) * M_PI / 180.0;
        for (const QString& label : visible_tick_labels(axis)) {
            const QRect box = metrics.boundingRect(QRect(), Qt::TextDontClip, label);
            // Height of the box around a rotated label: one of 60 by 16 pixels slanted by 30
            // degrees needs 60 * 0.5 + 16 * 0.87, about 44 pixels. Without rotation it is just the
            // text height.
            tallest = std::max(tallest, box.width() * std::sin(angle) + box.height() * std::cos(angle));
        }
        tallest += axis->tickLabelPadding();
    }
    double title = 0.0;
    if (!axis->label().isEmpty()) title = axis->labelPadding() + QFontMetrics(axis->labelFont()).height();
    return axis->tickLengthOut() + tallest + title;
}

// Offers the full title as a tooltip, but only while apply_layout() has shortened the shown one;
// other events go on as usual.
bool ChartController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_ && event->type() == QEvent::ToolTip && title_item_ && title_item_->text() != full_title_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (shown_title_rect().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), full_title_, canvas_);
            // The event is consumed here so that the canvas does not handle the same tooltip
            // request again.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Space needed beside the plot for one Y axis, including the gap to its neighbour. An invisible
// axis gives 0.
double ChartController::value_axis_width(QCPAxis* axis) const {
    if (!axis || !axis->visible()) return 0.0;
    double widest = 0.0;
    if (axis->tickLabels() && axis->ticker()) {
        const QFontMetrics metrics(axis->tickLabelFont());
        for (const QString& label : visible_tick_labels(axis))
            widest = std::max<double>(widest, metrics.horizontalAdvance(label));
        widest += axis->tickLabelPadding();
    }
    double title = 0.0;
    // The title of a vertical axis runs along it, so it is the font height, not the text length,
    // that adds to the width.
    if (!axis->label().isEmpty()) title = axis->labelPadding() + QFontMetrics(axis->labelFont()).height();
    return axis->tickLengthOut() + widest + title + points_to_pixels(AXIS_GAP_POINTS);
}

// Puts the four standard axes back to the state of a shared Y axis. This has to undo what draw()
// and configure_multi_y_axis() change for separate axes: visibility, spines, paddings, offset and
// colours.
void ChartController::style_main_axes(double grid_alpha) {
    QCustomPlot* canvas = canvas_;
    // The alpha fraction becomes a byte: 0.25 gives 64.
    const QPen grid_pen(QColor(176, 176, 176, static_cast<int>(std::lround(grid_alpha * 255))), 0.8);
    const int tick_out = static_cast<int>(std::lround(points_to_pixels(3.5)));
    auto x_intervals = [this] { return x_tick_intervals(); };
    for (QCPAxis* axis : {canvas->xAxis, canvas->yAxis}) {
        axis->setVisible(true);
        axis->setTicks(true);
        axis->setTickLabels(true);
        axis->setSubTicks(false);
        axis->setTickLength(0, tick_out);
        axis->setOffset(0);
        // xAxis2 serves as the reference because its paddings are not altered here, whereas those
        // of yAxis may have been narrowed by configure_multi_y_axis().
        axis->setTickLabelPadding(canvas->xAxis2->tickLabelPadding());  // QCustomPlot's own paddings
        axis->setLabelPadding(canvas->xAxis2->labelPadding());
        color_axis(axis, Qt::black, true);
        axis->grid()->setVisible(grid_alpha > 0.0);
        axis->grid()->setSubGridVisible(false);
        axis->grid()->setPen(grid_pen);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    canvas->xAxis->setTicker(round_ticker(x_intervals));
    canvas->yAxis->setTicker(round_ticker([] { return Y_MAX_INTERVALS; }));
    canvas->xAxis->setTickLabelRotation(0);
    // The top and right spines close the box.
    for (QCPAxis* axis : {canvas->xAxis2, canvas->yAxis2}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
        axis->setLabel(QString());
        axis->grid()->setVisible(false);
        color_axis(axis, Qt::black, true);
    }
    // The numeric tickers set above do not write this text, so one left by a date axis would
    // otherwise stay.
    if (offset_item_) offset_item_->setText(QString());
}

// Leaves an empty plot with the given texts, and is the first step of draw(). Lines, extra axes
// and legend items are deleted, so QPointers held in earlier results turn null.
void ChartController::clear(const QString& title, const QString& x_label, const QString& y_label, double grid_alpha) {
    QCustomPlot* canvas = canvas_;
    if (!canvas) return;
    canvas->legend->clearItems();
    canvas->legend->setVisible(false);
    canvas->clearPlottables();
    // Every item but our own texts (markers and annotations of earlier draws).
    for (int i = canvas->itemCount() - 1; i >= 0; --i) {
        QCPAbstractItem* item = canvas->item(i);
        if (item != title_item_ && item != offset_item_) canvas->removeItem(item);
    }
    QCPAxisRect* rect = canvas->axisRect();
    // axes() returns a list by value, so removing axes inside the loop does not disturb it.
    for (QCPAxis* axis : rect->axes())
        if (axis != canvas->xAxis && axis != canvas->yAxis && axis != canvas->xAxis2 && axis != canvas->yAxis2)
            rect->removeAxis(axis);
    // Together with the empty value_axes_ this makes apply_layout() use the margins for a single Y
    // axis until draw() sets both again.
    separate_ = false;
    value_axes_.clear();
    style_main_axes(grid_alpha);
    // The whole title is kept apart from the item's text, which apply_layout() may shorten on each
    // replot.
    full_title_ = title;
    if (title_item_) title_item_->setText(title);
    canvas->xAxis->setLabel(x_label);
    canvas->yAxis->setLabel(y_label);
    // Default view that stays in place when there is no data to compute a range from.
    canvas->xAxis->setRange(0.0, 1.0);
    canvas->yAxis->setRange(0.0, 1.0);
}

void ChartController::remove_extra_axes(std::vector<QPointer<QCPAxis>>& axes) {
    if (canvas_) {
        QCPAxisRect* rect = canvas_->axisRect();
        // An axis may already be gone, for instance through clear(): the QPointer is then null,
        // and the contains() test skips an axis that no longer belongs to this plot area.
        for (const QPointer<QCPAxis>& axis : axes)
            if (axis && rect->axes().contains(axis.data())) rect->removeAxis(axis);
    }
    axes.clear();
}

// The index is that of the series, 0 being the main Y axis. Only the offset of the placement is
// used here; the side was fixed when draw() created the axis.
void ChartController::configure_multi_y_axis(QCPAxis* axis, const QString& label, const std::string& color,
                                             std::size_t index) {
    const AxisPlacement placement = _multi_y_axis_side_and_offset(index);
    axis->setVisible(true);
    axis->setTicks(true);
    axis->setTickLabels(true);
    axis->setSubTicks(false);
    axis->setTickLength(0, static_cast<int>(std::lround(points_to_pixels(3.5))));
    // Close paddings: many axes share the canvas.
    axis->setTickLabelPadding(static_cast<int>(std::lround(points_to_pixels(2.5))));
    axis->setLabelPadding(static_cast<int>(std::lround(points_to_pixels(2.5))));
    // A first value: with more than one Y axis, apply_layout() replaces the offsets of all but the
    // first by measured ones on each replot.
    axis->setOffset(static_cast<int>(std::lround(points_to_pixels(placement.offset_points))));
    axis->setTicker(round_ticker([] { return Y_MAX_INTERVALS; }));
    axis->grid()->setVisible(false);
    axis->setLabel(label);
    color_axis(axis, color_of(color), true);
}

// Rebuilds the whole chart, so what was applied afterwards, such as set_x_ticks(),
// slant_x_labels() or set_layout(), has to be applied again after each call. With no canvas the
// result is empty.
PlotRenderResult ChartController::draw(const std::vector<PlotSpec>& plot_specs, const QString& title, const QString& x_label,
                                       bool separate) {
    PlotRenderResult result;
    QCustomPlot* canvas = canvas_;
    if (!canvas) return result;
    QCPAxisRect* rect = canvas->axisRect();

    // 1. The cleared main axes.
    clear(title, x_label, policy_.text ? policy_.text("chart_value") : QString(), 0.3);
    // Must follow clear(), which resets the flag.
    separate_ = separate;

    // 2. Layout.
    layout_ = _apply_plot_layout(separate, plot_specs.empty() ? 0 : plot_specs.size() - 1);

    // 3. One line per plot_spec; with separate axes each but the first on an axis of its own.
    const double line_width = points_to_pixels(LINE_WIDTH_POINTS);
    for (std::size_t i = 0; i < plot_specs.size(); ++i) {
        const PlotSpec& plot_spec = plot_specs[i];
        QCPAxis* value_axis = canvas->yAxis;
        if (separate && i > 0) {
            const AxisPlacement placement = _multi_y_axis_side_and_offset(i);
            value_axis = rect->addAxis(placement.side == AxisSide::Left ? QCPAxis::atLeft : QCPAxis::atRight);
            result.extra_axes.emplace_back(value_axis);
        }
        QCPAbstractPlottable* line = make_line(canvas, value_axis, plot_spec);
        // The series' own colour comes first, then the default for its position, then black.
        const std::string color = plot_spec.color.value_or(_default_plot_series_color(i).value_or("#000000"));
        line->setPen(QPen(color_of(color), line_width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        line->setName(qs(plot_spec.label));
        // Hidden series get a line too, so they can be shown later without a redraw from the data.
        line->setVisible(plot_spec.visible);
        line->setSelectable(QCP::stNone);
        // Stores the colour really used, so an unreadable one is recorded as black.
        if (policy_.series_colors) (*policy_.series_colors)[plot_spec.label] = hex_of(color_of(color));
        if (separate) configure_multi_y_axis(value_axis, qs(plot_spec.label), color, i);
        result.line_map.assign(plot_spec.label, QPointer<QCPAbstractPlottable>(line));
        result.line_axis_map.assign(plot_spec.label, QPointer<QCPAxis>(value_axis));
    }
    if (separate && !plot_specs.empty()) {
        // The main axis goes first, then the extra ones in series order; apply_layout() matches
        // the measured offsets to this order by index.
        value_axes_.emplace_back(canvas->yAxis);
        for (const QPointer<QCPAxis>& axis : result.extra_axes) value_axes_.push_back(axis);
        // Only the spine of each Y axis' side; the X axis keeps its ticks without a line.
        canvas->xAxis->grid()->setVisible(false);
        canvas->yAxis->grid()->setVisible(false);
        canvas->xAxis->setBasePen(Qt::NoPen);
        canvas->xAxis2->setVisible(false);
        canvas->yAxis2->setVisible(false);
    }

    // 4. Legend with every line, hidden ones included.
    canvas->legend->clearItems();
    const double legend_width = points_to_pixels(LEGEND_LINE_WIDTH_POINTS);
    for (const auto& [label, line] : result.line_map)
        canvas->legend->addItem(new SeriesLegendItem(canvas->legend, line, label, legend_width));
    canvas->legend->setVisible(!result.line_map.empty());
    result.legend = canvas->legend;

    // Automatic views: X over all data, each Y axis over its lines.
    result.full_xlim = _compute_full_plot_xlim(plot_specs);
    // Without a full X range the axis keeps the 0 to 1 set by clear(). The X range has to be set
    // before rescale_axes() below, which reads it.
    if (result.full_xlim) {
        const auto [lo, hi] = auto_view_limits(result.full_xlim->first, result.full_xlim->second, 1.0);
        canvas->xAxis->setRange(lo, hi);
    }
    // Several labels can share one axis, so each axis is listed once and its range computed once.
    std::vector<QCPAxis*> value_axes;
    for (const auto& [label, axis] : result.line_axis_map)
        if (axis && std::find(value_axes.begin(), value_axes.end(), axis.data()) == value_axes.end())
            value_axes.push_back(axis);
    for (QCPAxis* axis : value_axes) {
        // Infinite limits put every finite X in view, so the range covers the whole lines,
        // including hidden ones.
        YExtent extent(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
        for (const auto& [label, line] : result.line_map) {
            const QPointer<QCPAxis>* owner = result.line_axis_map.find(label);
            if (!line || !owner || owner->data() != axis) continue;
            for_each_point(line, 0, 0, true, [&](double x, double y) { extent.add_point(x, y); });
        }
        if (const auto range = extent.range()) {
            // The last argument is 5 % of the lower end's magnitude but at least 1: a lower end of
            // 200 gives 10, one of 3 gives 1.
            const auto [lo, hi] = auto_view_limits(range->first, range->second, std::max(std::fabs(range->first) * 0.05, 1.0));
            axis->setRange(lo, hi);
        }
    }

    // 5.
    sync_axis_visibility(result.line_map, result.line_axis_map, separate);
    // With separate axes this replaces the ranges just set for axes that have a visible line; with
    // a shared axis it returns at once and they stay.
    rescale_axes(result.line_map, result.line_axis_map, separate);
    return result;
}

// Each axis takes the name and colour of its first visible line. To be called after the visibility
// of lines changes; it changes neither ranges nor the lines themselves.
void ChartController::sync_axis_visibility(const PlotLineMap& lines, const PlotAxisMap& axes, bool separate) {
    QCustomPlot* canvas = canvas_;
    if (!canvas) return;
    const QString value_label = policy_.text ? policy_.text("chart_value") : QString();
    // A shared axis belongs to no single series, so it stays black with the general value label.
    if (!separate) {
        canvas->yAxis->setLabel(value_label);
        color_axis(canvas->yAxis, Qt::black, true);
        return;
    }
    // The axes in order of their first series, the main axis first.
    std::vector<QCPAxis*> order{canvas->yAxis};
    for (const auto& [label, axis] : axes)
        if (axis && std::find(order.begin(), order.end(), axis.data()) == order.end()) order.push_back(axis);
    for (QCPAxis* axis : order) {
        const QCPAbstractPlottable* first_visible = nullptr;
        std::string first_label;
        for (const auto& [label, line] : lines) {
            const QPointer<QCPAxis>* owner = axes.find(label);
            if (line && owner && owner->data() == axis && line->visible()) {
                first_visible = line;
                first_label = label;
                break;
            }
        }
        // The main axis is never hidden: with no visible line it falls back to the general label
        // in black.
        if (axis == canvas->yAxis) {
            axis->setLabel(first_visible ? qs(first_label) : value_label);
            color_axis(axis, first_visible ? first_visible->pen().color() : QColor(Qt::black), true);
            continue;
        }
        // A hidden axis measures 0 in value_axis_width(), so the next layout reserves no room for
        // its labels.
        axis->setVisible(first_visible != nullptr);
        if (first_visible) {
            axis->setLabel(qs(first_label));
            color_axis(axis, first_visible->pen().color(), true);
        } else {
            axis->setLabel(QString());
        }
    }
}

// Fits the shared Y axis to the visible lines over their whole length, whatever X range is shown.
// With separate axes it does nothing, and with no usable points the range stays as it is.
void ChartController::fit_shared_y(const PlotLineMap& lines) {
    if (separate_ || !canvas_) return;
    YExtent extent(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    for (const auto& [label, line] : lines)
        if (line && line->visible() && line->valueAxis() == canvas_->yAxis)
            for_each_point(line, 0, 0, true, [&](double x, double y) { extent.add_point(x, y); });
    if (const auto range = extent.range()) {
        const auto [lo, hi] = auto_view_limits(range->first, range->second, std::max(std::fabs(range->first) * 0.05, 1.0));
        canvas_->yAxis->setRange(lo, hi);
    }
}

// Fits each separate Y axis to its visible lines within the current X range, so it has to run
// after a change of that range or of visibility.
void ChartController::rescale_axes(const PlotLineMap& lines, const PlotAxisMap& axes, bool separate) {
    if (!separate || lines.empty() || !canvas_) return;
    const auto [lo, hi] = x_range();
    std::vector<QCPAxis*> order;
    for (const auto& [label, axis] : axes)
        if (axis && std::find(order.begin(), order.end(), axis.data()) == order.end()) order.push_back(axis);
    for (QCPAxis* axis : order) {
        std::vector<const QCPAbstractPlottable*> visible;
        for (const auto& [label, line] : lines) {
            const QPointer<QCPAxis>* owner = axes.find(label);
            if (line && owner && owner->data() == axis && line->visible()) visible.push_back(line);
        }
        // An axis whose lines are all hidden keeps its last range.
        if (visible.empty()) continue;
        YExtent extent(lo, hi);
        for (const auto* line : visible)
            for_each_point(line, lo, hi, false, [&](double x, double y) { extent.add_point(x, y); });
        // The first pass gave sorted lines only the view and a neighbour on each side. If no point
        // fell inside the view, the whole lines are added so that the axis can still get a range
        // from the data.
        if (!extent.has_points_in_view())
            for (const auto* line : visible)
                for_each_point(line, lo, hi, true, [&](double x, double y) { extent.add_point(x, y); });
        if (const auto range = extent.range()) {
            const auto [low, high] = _padded_y_limits(range->first, range->second);
            axis->setRange(low, high);
        }
    }
}

// Replaces only the ticker of the X axis; the new labels appear with the next replot.
void ChartController::set_x_ticks(const XTickFormat& format) {
    QCustomPlot* canvas = canvas_;
    if (!canvas) return;
    // Only the date ticker writes the offset text, so it is emptied for the other modes.
    if (offset_item_) offset_item_->setText(QString());
    auto x_intervals = [this] { return x_tick_intervals(); };
    switch (format.mode) {
        case XTickMode::Numeric: canvas->xAxis->setTicker(round_ticker(x_intervals)); break;
        case XTickMode::TimeFactor: {
            const double factor = format.time_factor;
            canvas->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ChartTicker(
                [x_intervals, factor](double lo, double hi, QVector<double>& ticks, QVector<QString>& labels) {
                    fill_ticks(ticks_for_step(lo, hi, time_tick_step(lo, hi, factor, x_intervals())),
                               [&](double v) { return qs(format_time_tick(v, factor, hi - lo)); }, ticks, labels);
                })));
            break;
        }
        case XTickMode::Custom: {
            // Copied, because the ticker lives on after the format object passed in may be gone.
            auto custom = format.custom;
            canvas->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(
                new ChartTicker([custom](double lo, double hi, QVector<double>& ticks, QVector<QString>& labels) {
                    // The limit is fixed at 8 here and does not follow the width of the axis.
                    const TickStep step = nice_tick_step(lo, hi, 8);
                    fill_ticks(ticks_for_step(lo, hi, step.step),
                               [&](double v) { return custom ? qs(custom(v)) : qs(format_tick_number(v, step)); },
                               ticks, labels);
                })));
            break;
        }
        case XTickMode::DateTime: {
            // The text item belongs to the canvas; the weak pointer keeps the ticker from writing
            // to it once it is deleted.
            QPointer<QCPItemText> offset = offset_item_;
            canvas->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(
                new ChartTicker([offset](double lo, double hi, QVector<double>& ticks, QVector<QString>& labels) {
                    // The function must return a label for each tick, as both lists are read with
                    // one index.
                    const DateTicks dates = concise_date_ticks(lo, hi);
                    for (std::size_t i = 0; i < dates.ticks.size(); ++i) {
                        ticks.push_back(dates.ticks[i]);
                        labels.push_back(qs(dates.labels[i]));
                    }
                    if (offset) offset->setText(qs(dates.offset));
                })));
            break;
        }
    }
}

void ChartController::slant_x_labels() {
    if (!canvas_) return;
    // clear() sets the rotation back to 0 and draw() replaces the layout, so this has to be called
    // after draw().
    canvas_->xAxis->setTickLabelRotation(-30.0);
    // Gives the slanted labels more room as a fraction of the height; apply_layout() still
    // enlarges the margin if they need more.
    layout_.bottom = SLANTED_LABELS_BOTTOM;
}

// Pairs the legend items with their labels in legend order. Items whose label is not in the given
// lines are left out.
LegendToggleMap ChartController::legend_entries(const PlotLineMap& lines) const {
    LegendToggleMap entries;
    if (!canvas_) return entries;
    QCPLegend* legend = canvas_->legend;
    for (int i = 0; i < legend->itemCount(); ++i) {
        auto* item = dynamic_cast<SeriesLegendItem*>(legend->item(i));
        if (!item || !lines.contains(item->label())) continue;
        item->setSelectable(false);
        entries.emplace_back(QPointer<QCPAbstractLegendItem>(item), item->label());
    }
    return entries;
}

// A label that is missing from the visibility map counts as visible. Entries whose item has been
// deleted are skipped, and the change shows only at the next replot.
void ChartController::sync_legend_alpha(const LegendToggleMap& entries, const std::map<std::string, bool>& visibility) {
    for (const auto& [entry, label] : entries) {
        auto* item = dynamic_cast<SeriesLegendItem*>(entry.data());
        if (!item) continue;
        const auto it = visibility.find(label);
        item->set_alpha(it == visibility.end() || it->second ? 1.0 : FADED_ALPHA);
    }
}

// Null or an item of another type counts as fully shown.
double ChartController::legend_entry_alpha(const QCPAbstractLegendItem* entry) const {
    const auto* item = dynamic_cast<const SeriesLegendItem*>(entry);
    return item ? item->alpha() : 1.0;
}

// Returns the smaller bound first even if the axis range is reversed, and 0 to 1 when the canvas
// is gone.
std::pair<double, double> ChartController::x_range() const {
    if (!canvas_) return {0.0, 1.0};
    const QCPRange range = canvas_->xAxis->range();
    return {std::min(range.lower, range.upper), std::max(range.lower, range.upper)};
}

// The bounds may come in either order. The canvas is not redrawn here; that is up to
// request_redraw().
void ChartController::set_x_range(double left, double right) {
    if (canvas_) canvas_->xAxis->setRange(std::min(left, right), std::max(left, right));
}

// Takes effect at the next replot and lasts until draw() or slant_x_labels() changes the layout.
void ChartController::set_layout(const PlotLayout& layout) { layout_ = layout; }

QString ChartController::title() const { return full_title_; }

QString ChartController::shown_title() const { return title_item_ ? title_item_->text() : QString(); }

// Works back from the bottom centre: a position of (200, 30) with a text of 100 by 16 pixels gives
// a rectangle from (150, 14). It is only meaningful once a replot has placed the title.
QRectF ChartController::shown_title_rect() const {
    if (!title_item_) return {};
    const QFontMetrics metrics(title_item_->font());
    const QPointF at = title_item_->position->pixelPosition();
    const double width = metrics.horizontalAdvance(title_item_->text());
    return {at.x() - width / 2.0, at.y() - metrics.height(), width, static_cast<double>(metrics.height())};
}

QString ChartController::x_offset_text() const { return offset_item_ ? offset_item_->text() : QString(); }

void ChartController::request_redraw() {
    // Queued replots are merged, so several requests within one pass of the event loop cost a
    // single redraw.
    if (canvas_) canvas_->replot(QCustomPlot::rpQueuedReplot);
}

void ChartController::before_replot() {
    if (canvas_) apply_layout(canvas_->viewport().width(), canvas_->viewport().height());
}

// Works in order: margins from the fractions, enlarged to fit the texts, then title, offset text
// and legend inside the result. A canvas without size is left untouched.
void ChartController::apply_layout(int width_px, int height_px) {
    QCustomPlot* canvas = canvas_;
    if (!canvas || width_px <= 0 || height_px <= 0) return;
    // Stored before anything is measured, since the X ticker run by x_axis_height() takes its tick
    // count from this width.
    layout_width_ = width_px;
    layout_height_ = height_px;
    // Margins from the figure fractions.
    const double width = width_px;
    const double height = height_px;
    int left = static_cast<int>(std::lround(layout_.left * width));
    // right and top are positions measured from the left and the bottom, so the margin is what
    // remains: 0.95 of 800 pixels leaves 40.
    int right = static_cast<int>(std::lround((1.0 - layout_.right) * width));
    if (separate_ && value_axes_.size() > 1) {
        // Each axis as wide as its labels and title need, so that all show; the plot keeps at
        // least half the width.
        std::vector<double> widths;
        for (const QPointer<QCPAxis>& axis : value_axes_) widths.push_back(axis ? value_axis_width(axis) : 0.0);
        const double edge = points_to_pixels(AXIS_EDGE_PAD_POINTS);
        const MeasuredAxisLayout measured = measured_multi_y_axis_layout(widths, std::max(0.0, width / 2.0 - 2.0 * edge));
        // Starts at 1 because the main axis sits directly at the plot and keeps its offset of 0.
        for (std::size_t i = 1; i < value_axes_.size() && i < measured.axes.size(); ++i)
            if (value_axes_[i]) value_axes_[i]->setOffset(static_cast<int>(std::lround(measured.axes[i].offset_points)));
        left = static_cast<int>(std::ceil(measured.left_margin + edge));
        // With no axis on the right the fraction of the layout stays in force.
        if (measured.right_margin > 0.0) right = static_cast<int>(std::ceil(measured.right_margin + edge));
    }
    int top = static_cast<int>(std::lround((1.0 - layout_.top) * height));
    int bottom = static_cast<int>(std::lround(layout_.bottom * height));
    // Never less than the texts need: the title above, the X ticks and X label below and, with
    // one Y axis, its ticks and label at the left.
    const double edge = points_to_pixels(AXIS_EDGE_PAD_POINTS);
    if (title_item_ && !full_title_.isEmpty())
        top = std::max(top, static_cast<int>(std::ceil(QFontMetrics(title_item_->font()).height() +
                                                       points_to_pixels(TITLE_PAD_POINTS) + edge)));
    bottom = std::max(bottom, static_cast<int>(std::ceil(x_axis_height(canvas->xAxis) + edge)));
    if (!(separate_ && value_axes_.size() > 1))
        left = std::max(left, static_cast<int>(std::ceil(value_axis_width(canvas->yAxis) + edge)));
    canvas->axisRect()->setMargins(QMargins(left, top, right, bottom));
    // At least one pixel, because place_legend() divides by both sizes.
    const double rect_width = std::max(1.0, width - left - right);
    const double rect_height = std::max(1.0, height - top - bottom);
    if (title_item_) {
        // Centred over the axes where it fits there, else over the canvas, cut in the middle.
        const QFontMetrics metrics(title_item_->font());
        const double full_width = metrics.horizontalAdvance(full_title_);
        // Width left for the title between the two edge pads.
        const double room = std::max(1.0, width - 2.0 * edge);
        double centre = left + rect_width / 2.0;
        // Keeps half the title's width free on both sides: a 300-pixel title on an 800-pixel
        // canvas with a 3-pixel edge may be centred between 153 and 647. A title that needs all
        // the room lands in the middle of the canvas.
        centre = std::clamp(centre, edge + std::min(full_width, room) / 2.0, width - edge - std::min(full_width, room) / 2.0);
        // Shortening starts from full_title_ each time, so the title grows back when the window
        // widens.
        title_item_->setText(full_width <= room ? full_title_
                                                : metrics.elidedText(full_title_, Qt::ElideMiddle, static_cast<int>(room)));
        title_item_->position->setCoords(centre, top - points_to_pixels(TITLE_PAD_POINTS));
    }
    // Right-aligned with the plot's edge, its bottom 4 pixels above that of the canvas.
    if (offset_item_) offset_item_->position->setCoords(width - right, height - 4.0);
    if (canvas->legend->visible()) place_legend(rect_width, rect_height);
}

void ChartController::place_legend(double rect_width, double rect_height) {
    QCustomPlot* canvas = canvas_;
    QCPLegend* legend = canvas->legend;
    const QSize size = legend->minimumOuterSizeHint();
    // A legend larger than the plot area is cut to its size, which keeps the fractions below at 1
    // or less.
    const double legend_width = std::min<double>(size.width(), rect_width);
    const double legend_height = std::min<double>(size.height(), rect_height);
    const double pad = points_to_pixels(LEGEND_PAD_POINTS);

    // Points of the visible lines where they would be drawn, a few hundred per line.
    const auto [x_lo, x_hi] = x_range();
    std::vector<PixelPoint> points;
    for (int i = 0; i < canvas->plottableCount(); ++i) {
        const QCPAbstractPlottable* line = canvas->plottable(i);
        if (!line->visible() || !line->valueAxis()) continue;
        const QCPRange y_range = line->valueAxis()->range();
        const double y_span = y_range.upper - y_range.lower;
        const double x_span = x_hi - x_lo;
        // An empty span would divide by zero in the mapping below; such a line does not influence
        // the placement.
        if (!(x_span > 0) || !(y_span != 0)) continue;
        sample_points(line, x_lo, x_hi, LEGEND_SAMPLE_POINTS, [&](double x, double y) {
            if (!std::isfinite(x) || !std::isfinite(y)) return;
            // Pixels are relative to the plot's top left corner and Y runs downwards: 7.5 on an
            // axis from 0 to 10 lies at (1 - 0.75) * 400 = 100 in a plot 400 pixels high. Each
            // line is mapped with the range of its own Y axis.
            const double px = (x - x_lo) / x_span * rect_width;
            const double py = (1.0 - (y - y_range.lower) / y_span) * rect_height;
            // Drops what lies outside the plot, such as the neighbours beyond the X limits and the
            // unfiltered points of a curve.
            if (px >= 0 && px <= rect_width && py >= 0 && py <= rect_height) points.push_back({px, py});
        });
    }
    const LegendLocation location =
        best_legend_location(points, rect_width, rect_height, legend_width, legend_height, pad);
    const PixelPoint origin = legend_origin(location, rect_width, rect_height, legend_width, legend_height, pad);
    // The inset layout expects fractions of the plot area: an origin at 560 in a plot 700 pixels
    // wide becomes 0.8.
    canvas->axisRect()->insetLayout()->setInsetRect(
        0, QRectF(origin.x / rect_width, origin.y / rect_height, legend_width / rect_width, legend_height / rect_height));
}

}  // namespace zorvik
