#pragma once
// The window classes with a 3D flight view in the replay tab (none of them is launched by an
// edition):
// - CSVZorvikBaseReplayApp: the main window whose replay tab is the 3D view with a status panel,
//   the Unity package and mapping buttons (registered as the main window class);
// - CSVZorvikCombinedReplayApp: the map window whose replay tab holds the 3D view and the 2D map
//   as inner tabs (registered as the map window class);
// - CSVZorvikMap3DApp: the map background as a ground plane under the 3D view;
// - CSVZorvikReplayCamera3DApp: camera presets, a 3D zoom and the axis note.
// Window classes carry no Q_OBJECT (see main_window.hpp).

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

// Widgets of the 3D view, its status panel and the controls only these tabs have.
struct Replay3DTabWidgets {
    QPointer<QWidget> controls_row;  // the play button's parent, laid out by a FlowLayout
    QPointer<QGroupBox> replay_frame;
    QPointer<ReplayView3DWidget> replay_canvas;  // the 3D axes
    QPointer<QGroupBox> replay_status_frame;
    QPointer<QLabel> replay_status_label;
    QPointer<QLabel> replay_model_scale_label;
    QPointer<QSlider> replay_model_scale_scale;  // tenths: 5 .. 30
    QPointer<QPushButton> replay_unity_export_button;
    QPointer<QTabWidget> replay_view_notebook;  // combined tab: 3D view, map
};

// The base replay view over any window class: the tab, frame, placeholder, status panel, model,
// refresh, slider and the header's flight-view action.
template <class Base>
class ReplayView3DMixin : public Base {
public:
    using Base::Base;

    void _build_replay_tab() override;
    void _apply_replay_tab_language() override;
    // The window's pass, then the replay rebuilt with the row kept.
    void _apply_language() override;
    void _render_replay_frame() override;
    virtual void _render_replay_placeholder(const QString& title, const QString& detail);
    // The aircraft at one row into the 3D axes.
    virtual void _draw_replay_model(std::size_t row);
    virtual void _update_replay_status();
    void _refresh_replay_tab(bool preserve_index = false) override;
    virtual void _on_replay_slider_changed(int value);
    void _sync_replay_slider() override;
    void _stop_replay(bool update_status = true) override;
    void open_replay_view() override;

    // 0.5 .. 3.0; 1.0 without the slider.
    double replay_model_scale_var() const;
    bool replay_trail_var() const;
    // The status panel's text.
    const QString& replay_status_var() const { return replay_status_text_; }

    Replay3DTabWidgets replay3d_ui;

protected:
    // The controls row with play, reset, speed and model size; the tabs add their own controls.
    FlowLayout* _build_replay_transport_row(QWidget* tab, QGridLayout* grid);
    // The progress row with the position slider.
    void _build_replay_progress_row(QWidget* tab, QGridLayout* grid);
    // The 3D frame and the status frame.
    QGroupBox* _build_replay_3d_frame(QWidget* parent);
    QGroupBox* _build_replay_status_frame(QWidget* parent);
    void _set_replay_status_text(const QString& text);
    // The text of a failure record's key, else of the fallback key.
    QString _replay_meta_text(const char* key, const char* fallback_key) const;
    // The play time at an index (0.0 when it cannot be read).
    double _replay_time_at(int index) const;

    QString replay_status_text_;
};

extern template class ReplayView3DMixin<CSVZorvikApp>;
extern template class ReplayView3DMixin<CSVZorvikMapApp>;

// The main window with the base replay tab.
class CSVZorvikBaseReplayApp : public ReplayView3DMixin<CSVZorvikApp> {
public:
    using ReplayView3DMixin<CSVZorvikApp>::ReplayView3DMixin;
};

// The combined tab: the 3D view and the 2D map as inner tabs, map zoom controls in place of the
// Unity and mapping buttons.
class CSVZorvikCombinedReplayApp : public ReplayView3DMixin<CSVZorvikMapApp> {
public:
    using ReplayView3DMixin<CSVZorvikMapApp>::ReplayView3DMixin;

    void _build_replay_tab() override;
    void _apply_language() override;
    void _render_replay_frame() override;
    void _render_replay_placeholder(const QString& title, const QString& detail) override;
    void _refresh_replay_tab(bool preserve_index = false) override;
    virtual void _on_replay_map_zoom_changed(bool force = false);

protected:
    // The map frame for the map's current state: the replay handed in, else the placeholder.
    void _hand_replay_to_map();
};

// The map background as a ground plane under the 3D view, a floor grid, a drop line and a shadow.
class CSVZorvikMap3DApp : public CSVZorvikCombinedReplayApp {
public:
    using CSVZorvikCombinedReplayApp::CSVZorvikCombinedReplayApp;

    void _build_replay_tab() override;
    void _apply_language() override;
    void _on_replay_map_zoom_changed(bool force = false) override;
    void _render_replay_frame() override;
    void _refresh_replay_tab(bool preserve_index = false) override;

    std::optional<LatLon> _get_replay_latlon_origin() const;
    std::pair<double, double> _lonlat_to_local_xy_single(double lat, double lon, const LatLon& origin) const;
    std::optional<LocalExtent> _get_replay_map_local_extent() const;
    virtual void _style_replay_3d_axes();
    void _draw_replay_floor_grid(double x_left, double x_right, double y_bottom, double y_top, double ground);
    // Draws the ground map at that level; whether it drew it.
    bool _draw_replay_3d_ground_map(double ground);

    bool replay_3d_ground_map_var() const;
    QPointer<QCheckBox> replay_3d_ground_map_check;

protected:
    // The pieces of the frame the camera variant shares: the ground, the style, track and trail,
    // drop line and shadow, the model. Returns whether the ground map was drawn.
    bool _draw_replay_3d_scene(std::size_t idx, double ground, double track_alpha, double trail_width);
    // Axis labels, title, view, redraw, status panel and the 2D map's marker.
    void _finish_replay_3d_frame(const ViewAngles& angles);
};

// Camera presets, a zoom for the 3D view and a note on the axis directions.
class CSVZorvikReplayCamera3DApp : public CSVZorvikMap3DApp {
public:
    using CSVZorvikMap3DApp::CSVZorvikMap3DApp;

    // (key, label) in the order of the choice.
    std::vector<std::pair<std::string, QString>> _replay_camera_choices() const;
    std::string _current_replay_camera_mode() const;
    void _set_replay_camera_mode(const std::string& key);
    ViewAngles _get_replay_camera_view(const std::string& key) const;
    void _update_replay_zoom_label();
    void _on_replay_zoom_changed();
    void _on_replay_camera_changed();

    void _build_replay_tab() override;
    void _apply_language() override;
    void _style_replay_3d_axes() override;
    void _render_replay_frame() override;

    // 0.6 .. 3.0; 1.0 without the slider.
    double replay_zoom_var() const;

    QPointer<QLabel> replay_camera_label;
    QPointer<QComboBox> replay_camera_combo;  // item data: the preset key
    QPointer<QLabel> replay_zoom_label;
    QPointer<QSlider> replay_zoom_scale;  // tenths: 6 .. 30
    QPointer<QLabel> replay_zoom_value_label;

private:
    // The preset noted before a language pass; frames during the pass use it.
    std::optional<std::string> camera_mode_during_language_;
};

}  // namespace zorvik
