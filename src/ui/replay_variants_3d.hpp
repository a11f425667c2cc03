#pragma once
// The replay views with a 3D flight view (no edition shows them by default):
// - Flight3DReplayView: the 3D view with a status panel, the Unity package and mapping buttons;
// - CombinedReplayView: the 3D view and the 2D map as inner tabs;
// - MapGround3DReplayView: the map background as a ground plane under the 3D view;
// - Camera3DReplayView: camera presets, a 3D zoom and the axis note.
// And the window classes that name them. Window classes carry no Q_OBJECT (see main_window.hpp).

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>

#include "replay/view3d_geometry.hpp"
#include "ui/replay_variants.hpp"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;

namespace zorvik {

class ReplayView3DWidget;
class FlowLayout;

// The 3D view with its status panel; the base of the other 3D views.
class Flight3DReplayView : public MapReplayView {
public:
    using MapReplayView::MapReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::base3d; }

    void build() override;
    void retranslate() override;
    // The replay rebuilt with the row kept.
    void finish_language_pass() override;
    void refresh(bool preserve_index) override;
    void render_frame() override;
    void sync_slider() override;
    void after_stop(bool update_status) override;
    void open_view() override;

    virtual void render_placeholder(const QString& title, const QString& detail);
    virtual void on_slider_changed(int value);
    // 0.5 .. 3.0; 1.0 without the slider.
    double model_scale() const;
    bool trail_shown() const;
    // The status panel's text.
    const QString& status_text() const { return status_text_; }

protected:
    // The aircraft at one row into the 3D axes.
    void draw_model(std::size_t row);
    void update_status();
    // The controls row with play, reset, speed and model size; the views add their own controls.
    FlowLayout* build_transport_row(QWidget* tab, QGridLayout* grid);
    // The progress row with the position slider.
    void build_progress_row(QWidget* tab, QGridLayout* grid);
    // The 3D frame and the status frame.
    QGroupBox* build_3d_frame(QWidget* parent);
    QGroupBox* build_status_frame(QWidget* parent);
    void set_status_text(const QString& text);
    // The play time at an index (0.0 when it cannot be read).
    double time_at(int index) const;
    // The controls row's flow layout; none before the row exists.
    FlowLayout* controls_flow() const;

    QPointer<QWidget> controls_row_;  // the play button's parent, laid out by a FlowLayout
    QPointer<QGroupBox> frame_;
    QPointer<ReplayView3DWidget> canvas_;  // the 3D axes
    QPointer<QGroupBox> status_frame_;
    QPointer<QLabel> status_label_;
    QPointer<QLabel> model_scale_label_;
    QPointer<QSlider> model_scale_slider_;  // tenths: 5 .. 30
    QPointer<QPushButton> unity_export_button_;
    QPointer<QTabWidget> view_notebook_;  // combined view: 3D view, map
    QString status_text_;
};

// The 3D view and the 2D map as inner tabs, map zoom controls in place of the Unity and mapping
// buttons.
class CombinedReplayView : public Flight3DReplayView {
public:
    using Flight3DReplayView::Flight3DReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::combined3d; }

    void build() override;
    void finish_language_pass() override;
    void render_frame() override;
    void render_placeholder(const QString& title, const QString& detail) override;
    void refresh(bool preserve_index) override;
    virtual void on_map_zoom_changed(bool force = false);

protected:
    // The map frame for the map's current state: the replay handed in, else the placeholder.
    void hand_replay_to_map();
};

// The map background as a ground plane under the 3D view, a floor grid, a drop line and a shadow.
class MapGround3DReplayView : public CombinedReplayView {
public:
    using CombinedReplayView::CombinedReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::map_ground3d; }

    void build() override;
    void finish_language_pass() override;
    void on_map_zoom_changed(bool force = false) override;
    void render_frame() override;
    void refresh(bool preserve_index) override;

    std::optional<LatLon> latlon_origin() const;
    std::optional<LocalExtent> map_local_extent() const;
    bool ground_map_shown() const;

protected:
    virtual void style_axes();
    void draw_floor_grid(double x_left, double x_right, double y_bottom, double y_top, double ground);
    // Draws the ground map at that level; whether it drew it.
    bool draw_ground_map(double ground);
    // The pieces of the frame the camera view shares: the ground, the style, track and trail,
    // drop line and shadow, the model. Returns whether the ground map was drawn.
    bool draw_scene(std::size_t idx, double ground, double track_alpha, double trail_width);
    // Axis labels, title, view, redraw, status panel and the 2D map's marker.
    void finish_frame(const ViewAngles& angles);

    QPointer<QCheckBox> ground_map_check_;
};

// Camera presets, a zoom for the 3D view and a note on the axis directions.
class Camera3DReplayView : public MapGround3DReplayView {
public:
    using MapGround3DReplayView::MapGround3DReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::camera3d; }

    void build() override;
    void finish_language_pass() override;
    void render_frame() override;

    // (key, label) in the order of the choice.
    std::vector<std::pair<std::string, QString>> camera_choices() const;
    std::string current_camera_mode() const;
    void set_camera_mode(const std::string& key);
    // 0.6 .. 3.0; 1.0 without the slider.
    double zoom() const;

protected:
    void style_axes() override;
    void update_zoom_label();
    void on_zoom_changed();

    QPointer<QLabel> camera_label_;
    QPointer<QComboBox> camera_combo_;  // item data: the preset key
    QPointer<QLabel> zoom_label_;
    QPointer<QSlider> zoom_slider_;  // tenths: 6 .. 30
    QPointer<QLabel> zoom_value_label_;

private:
    // The preset noted before a language pass; frames during the pass use it.
    std::optional<std::string> camera_mode_during_language_;
};

// The main window with the 3D replay view.
class CSVZorvikBaseReplayApp : public CSVZorvikApp {
public:
    using CSVZorvikApp::CSVZorvikApp;
    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::base3d; }
};

class CSVZorvikCombinedReplayApp : public CSVZorvikMapApp {
public:
    using CSVZorvikMapApp::CSVZorvikMapApp;
    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::combined3d; }
};

class CSVZorvikMap3DApp : public CSVZorvikCombinedReplayApp {
public:
    using CSVZorvikCombinedReplayApp::CSVZorvikCombinedReplayApp;
    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::map_ground3d; }
};

class CSVZorvikReplayCamera3DApp : public CSVZorvikMap3DApp {
public:
    using CSVZorvikMap3DApp::CSVZorvikMap3DApp;
    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::camera3d; }
};

}  // namespace zorvik
