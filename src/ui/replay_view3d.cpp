/*
 * Paints a scene of lines, points, a ground picture and texts into a box on the widget, and turns
 * the camera on a left drag. make_mapper joins the projection of the scene's box with a fit into
 * axes_rect; painting and to_widget both go through it, so a data point gets the same pixel from
 * either. paintEvent works from back to front: panes and grid, the clipped scene, labels, corner
 * texts. The mouse handlers change view_ and ask for a repaint, which builds the mapping anew from
 * scene_ and view_; no projection is kept between frames.
 */
#include "ui/replay_view3d.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include "ui/qt_text.hpp"

namespace zorvik {

namespace {

// Sizes in the scene are points of a figure at 100 dots per inch.
constexpr double PX_PER_PT = 100.0 / 72.0;
// Degrees the camera turns per pixel of drag.
constexpr double DRAG_DEGREES_PER_PX = 0.4;

QColor qcolor(const Rgba& c) {
    QColor q;
    q.setRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)), static_cast<float>(std::clamp(c.g, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.b, 0.0, 1.0)), static_cast<float>(std::clamp(c.a, 0.0, 1.0)));
    return q;
}

bool finite_point(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

struct Mapper {
    Projection3D projection;
    ScreenFit fit;
    QPointF operator()(const Vec3& v) const {
        const auto [x, y] = fit.to_pixels(projection.project(v));
        return {x, y};
    }
};

Mapper make_mapper(const Scene3D& scene, const ViewAngles& view, const QRectF& axes) {
    Projection3D projection(scene.box, view);
    const ScreenFit fit = fit_box_to_rect(projection, axes.left(), axes.top(), axes.width(), axes.height());
    return {projection, fit};
}

void draw_ground(QPainter& p, const SceneGroundImage& g, const Mapper& map) {
    // A picture below 2 by 2 cells or with too few bytes is left out. A 4 by 5 picture needs 4 * 5
    // * 3 = 60 bytes, and the row copies below would read past the end of a shorter buffer.
    if (g.rows < 2 || g.columns < 2 || g.rgb.size() < static_cast<std::size_t>(g.rows * g.columns * 3)) return;
    QImage image(static_cast<int>(g.columns), static_cast<int>(g.rows), QImage::Format_RGB888);
    // Copied row by row because QImage pads scan lines to 4 bytes: 5 columns are 15 bytes of data
    // but a 16-byte line.
    for (int r = 0; r < image.height(); ++r)
        std::copy_n(g.rgb.data() + static_cast<std::size_t>(r) * g.columns * 3, g.columns * 3, image.scanLine(r));
    // A flat plane seen by an orthographic camera is an affine image of the picture.
    const QPointF p0 = map({g.x_left, g.y_top, g.level});
    const QPointF p1 = map({g.x_right, g.y_top, g.level});
    const QPointF p2 = map({g.x_left, g.y_bottom, g.level});
    if (!finite_point(p0) || !finite_point(p1) || !finite_point(p2)) return;
    const double w = image.width(), h = image.height();
    // Sends picture pixel (c, r) to p0 + c/w * (p1 - p0) + r/h * (p2 - p0). With w = 100, p0.x =
    // 50 and p1.x = 250 the x factor is 2, so the right border at c = 100 lands on 250. Row 0 lies
    // along y_top.
    const QTransform t((p1.x() - p0.x()) / w, (p1.y() - p0.y()) / w, (p2.x() - p0.x()) / h, (p2.y() - p0.y()) / h,
                       p0.x(), p0.y());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);  // cells stay flat, as a surface of faces
    p.setOpacity(std::clamp(g.opacity, 0.0, 1.0));
    p.setTransform(t, true);
    p.drawImage(QPointF(0, 0), image);
    p.restore();
}

void draw_corner_text(QPainter& p, const SceneCornerText& text, const QRectF& axes) {
    if (text.text.empty()) return;
    QFont font = p.font();
    font.setPointSizeF(std::max(text.font_size, 1.0));
    p.setFont(font);
    const QFontMetricsF metrics(font, p.device());
    const QStringList lines = qs(text.text).split(QLatin1Char('\n'));
    double width = 0.0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const double line_height = metrics.height();
    // Padding counts in line heights: with 16 px lines a padding of 0.5 is 8 px, and three lines
    // make a box 3 * 16 + 2 * 8 = 64 px high.
    const double pad = text.padding * metrics.height();
    const double box_w = width + 2 * pad, box_h = line_height * lines.size() + 2 * pad;
    // fx and fy are fractions of the axes from the lower left, and the box stands on that point:
    // fy = 0.02 in axes 600 px high puts its bottom edge 12 px above theirs.
    const QPointF anchor(axes.left() + text.fx * axes.width(), axes.bottom() - text.fy * axes.height());
    const QRectF box(anchor.x(), anchor.y() - box_h, box_w, box_h);
    p.setPen(QPen(qcolor(text.box_edge), 1.0));
    p.setBrush(qcolor(text.box_face));
    p.drawRoundedRect(box, pad, pad);
    p.setPen(qcolor(text.colour));
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(box.left() + pad, box.top() + pad + metrics.ascent() + i * line_height), lines[i]);
}

}  // namespace

ReplayView3DWidget::ReplayView3DWidget(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget before a paint, so paintEvent has to cover the whole of it;
    // its white fill comes before the early return for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void ReplayView3DWidget::set_view(const ViewAngles& view) {
    view_ = view;
    update();
}

// At 1000 by 700 px this gives a box of 892 by 626 at (54, 34). In a small widget the size can go
// below zero, which paintEvent catches before it draws into the axes.
QRectF ReplayView3DWidget::axes_rect() const {
    const QRectF all(rect());
    // Room for the title above and for tick and axis labels around the box.
    return all.adjusted(54.0, 34.0, -54.0, -40.0);
}

QPointF ReplayView3DWidget::to_widget(const Vec3& data) const { return make_mapper(scene_, view_, axes_rect())(data); }

void ReplayView3DWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), Qt::white);
    const QRectF axes = axes_rect();
    if (axes.width() < 4 || axes.height() < 4) return;
    const Axes3DStyle& style = scene_.style;
    p.fillRect(axes, qcolor(style.face));

    const Mapper map = make_mapper(scene_, view_, axes);
    const Axes3DFrame frame = build_axes_frame(map.projection);

    // Title.
    if (!scene_.title.empty()) {
        QFont font = p.font();
        font.setPointSizeF(11.0);
        p.setFont(font);
        p.setPen(QColor(0x0f, 0x17, 0x2a));
        p.drawText(QRectF(0, 4, width(), 26), Qt::AlignHCenter | Qt::AlignVCenter, qs(scene_.title));
    }

    // Back panes and their grid.
    for (const auto& pane : frame.panes) {
        QPolygonF poly;
        for (const Vec3& corner : pane) poly << map(corner);
        p.setPen(QPen(qcolor(style.pane_edge), 0.8 * PX_PER_PT));
        p.setBrush(style.pane_filled ? QBrush(qcolor(style.pane_face)) : QBrush(Qt::NoBrush));
        p.drawPolygon(poly);
    }
    p.setPen(QPen(qcolor(style.grid), style.grid_width * PX_PER_PT));
    for (const auto& [from, to] : frame.grid_lines) p.drawLine(map(from), map(to));

    // The scene: the ground image, then lines and points by layer, far to near; what a zoom
    // pushes beyond the axes is cut off there.
    p.save();
    p.setClipRect(axes.adjusted(-12, -12, 12, 12));
    if (scene_.ground) draw_ground(p, *scene_.ground, map);
    for (const PaintItem& item : painter_order(scene_, map.projection)) {
        if (item.kind == PaintItem::Kind::line) {
            const SceneLine& line = scene_.lines[item.index];
            const QPointF a = map(line.from), b = map(line.to);
            if (!finite_point(a) || !finite_point(b)) continue;
            QPen pen(qcolor(line.colour), std::max(line.width * PX_PER_PT, 0.5));
            pen.setCapStyle(Qt::RoundCap);
            if (line.dotted) pen.setStyle(Qt::DotLine);
            p.setPen(pen);
            p.drawLine(a, b);
        } else {
            const ScenePoint& point = scene_.points[item.index];
            const QPointF c = map(point.at);
            if (!finite_point(c)) continue;
            // size is a square of points, so its root is the diameter: 36 gives 6 pt, or 8.33 px,
            // and a radius of 4.17 px. A negative size counts as 0.
            const double radius = std::sqrt(std::max(point.size, 0.0)) * PX_PER_PT / 2.0;
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(point.colour));
            p.drawEllipse(c, radius, radius);
        }
    }
    p.restore();

    // Tick labels and axis labels outside the box.
    const auto [centre_x, centre_y] = map.fit.to_pixels(map.projection.project_normalized({0, 0, 0}));
    const QPointF centre(centre_x, centre_y);
    QFont tick_font = p.font();
    tick_font.setPointSizeF(style.tick_label_size);
    const QFontMetricsF tick_metrics(tick_font, this);
    for (const AxisTicks& ticks : frame.ticks) {
        const QPointF a = map(ticks.edge_from), b = map(ticks.edge_to);
        // Becomes the unit vector from the middle of the box to the middle of this edge, along
        // which labels are pushed outward. A midpoint 150 px straight below the centre gives (0,
        // 1); one that falls on the centre has no direction and takes straight down, which also
        // avoids dividing by zero.
        QPointF out = (a + b) / 2.0 - centre;
        const double length = std::hypot(out.x(), out.y());
        out = length > 1e-9 ? out / length : QPointF(0, 1);
        p.setFont(tick_font);
        p.setPen(QColor(0x33, 0x41, 0x55));
        const double pad = style.tick_pad[static_cast<std::size_t>(ticks.axis)] * PX_PER_PT + 8.0;
        double farthest = 0.0;
        for (std::size_t i = 0; i < ticks.values.size(); ++i) {
            Vec3 at = ticks.edge_from;
            (ticks.axis == 0 ? at.x : ticks.axis == 1 ? at.y : at.z) = ticks.values[i];
            const QString label = qs(ticks.labels[i]);
            const QPointF spot = map(at) + out * pad;
            const QSizeF size(tick_metrics.horizontalAdvance(label), tick_metrics.height());
            farthest = std::max(farthest, std::max(size.width(), size.height()));
            p.drawText(QRectF(spot.x() - size.width() / 2, spot.y() - size.height() / 2, size.width(), size.height()),
                       Qt::AlignCenter, label);
        }
        const std::string& name = scene_.axis_labels[static_cast<std::size_t>(ticks.axis)];
        if (!name.empty()) {
            QFont label_font = tick_font;
            label_font.setPointSizeF(style.tick_label_size + 1.0);
            p.setFont(label_font);
            p.setPen(QColor(0x0f, 0x17, 0x2a));
            // Text is centred on its spot, so a little over half of the largest tick label is
            // added to clear it: pad 10, farthest 30 and no label pad give 10 + 18 + 6 = 34 px
            // from the edge.
            const QPointF spot = (a + b) / 2.0 +
                                 out * (pad + farthest * 0.6 + style.label_pad[static_cast<std::size_t>(ticks.axis)] *
                                                                    PX_PER_PT + 6.0);
            p.drawText(QRectF(spot.x() - 60, spot.y() - 10, 120, 20), Qt::AlignCenter, qs(name));
        }
    }

    for (const SceneCornerText& text : scene_.texts) draw_corner_text(p, text, axes);
}

void ReplayView3DWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        drag_last_ = event->position();
    }
    QWidget::mousePressEvent(event);
}

void ReplayView3DWidget::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF delta = event->position() - drag_last_;
        drag_last_ = event->position();
        // At 0.4 degrees per pixel, 100 px to the right take 40 degrees off the azimuth, which is
        // not wrapped. Since drag_last_ moves on with each event, a drag that ran past an
        // elevation of 90 turns back at once when the mouse reverses.
        view_.azimuth -= delta.x() * DRAG_DEGREES_PER_PX;
        view_.elevation = std::clamp(view_.elevation + delta.y() * DRAG_DEGREES_PER_PX, -90.0, 90.0);
        update();
        emit viewRotated();
    }
    QWidget::mouseMoveEvent(event);
}

void ReplayView3DWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace zorvik
