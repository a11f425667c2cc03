#pragma once
// The 3D flight view: paints a Scene3D (lines, points, a ground image, corner texts) inside a box
// frame with back panes, grid and tick labels, seen by an orthographic camera of elevation and
// azimuth, items drawn far to near (painter's order). A left drag turns the camera. No OpenGL:
// it paints with QPainter, so it also renders offscreen.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "replay/view3d_geometry.hpp"

namespace zorvik {

class ReplayView3DWidget : public QWidget {
    Q_OBJECT

public:
    explicit ReplayView3DWidget(QWidget* parent = nullptr);

    // The scene drawn next; a frame clears it, fills it and asks for a redraw.
    Scene3D& scene() { return scene_; }
    const Scene3D& scene() const { return scene_; }
    // Empties the scene; the camera stays.
    void clear() { scene_ = Scene3D{}; }
    // A repaint when the event loop is idle.
    void request_redraw() { update(); }

    ViewAngles view() const { return view_; }
    void set_view(const ViewAngles& view);

    // Where the axes lie in the widget, and where a data point lands there.
    QRectF axes_rect() const;
    QPointF to_widget(const Vec3& data) const;

    QSize sizeHint() const override { return {1000, 700}; }
    QSize minimumSizeHint() const override { return {240, 180}; }

signals:
    // The user turned the camera with the mouse.
    void viewRotated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Scene3D scene_;
    ViewAngles view_;
    bool dragging_ = false;
    QPointF drag_last_;
};

}  // namespace zorvik
