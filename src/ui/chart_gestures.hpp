#pragma once
// The chart tab's mouse: box zoom with the left button, X pan with the middle one, wheel zoom
// around the pointer, and the point values (box, markers, vertical line) on hover or click. A
// part of the chart tab (chart_tab.hpp): it reads what the tab drew, moves the view through the
// tab's ranges and asks through the tab.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointF>

#include "ui/chart_navigation.hpp"
#include "ui/chart_state.hpp"

class QCPAbstractItem;
class QCPAxis;

namespace zorvik {

class ChartTab;

class ChartGestures {
public:
    explicit ChartGestures(ChartTab& tab) : tab_(tab) {}
    ChartGestures(const ChartGestures&) = delete;
    ChartGestures& operator=(const ChartGestures&) = delete;

    // Press, release, move, wheel and leave of the canvas to the handlers below.
    void wire();

    PlotMouseEvent plot_mouse_event(QPointF position, Qt::MouseButton button = Qt::NoButton, double step = 0.0) const;
    void on_plot_mouse_click(const PlotMouseEvent& event);
    void on_plot_mouse_release(const PlotMouseEvent& event);
    void on_plot_mouse_move(const PlotMouseEvent& event);
    void on_plot_mouse_scroll(const PlotMouseEvent& event);
    void on_plot_mouse_leave();
    void cancel_mouse_drag(bool redraw = true);
    bool drag_zoom_active() const { return state_._drag_zoom_active; }
    // Whether a tool of the navigation toolbar (pan, zoom) has the mouse.
    bool toolbar_mode_active() const;

    // The point values: the lookups, the display and what it shows.
    std::optional<PointInfo> find_point_values_at_shared_x(const PlotMouseEvent& event) const;
    void show_point_annotation(const PointInfo& info);
    void clear_point_annotation(bool redraw = true);
    std::string format_point_x_value(double display_x) const;
    const QCPAbstractItem* annotation() const;
    const std::optional<std::string>& annotation_label() const { return state_._point_annotation_label; }
    std::size_t marker_count() const { return state_._point_markers.size(); }
    bool shows_vline() const;

    // The point-value modes of the context menu, and what a change of each does.
    bool hover_point_info() const { return state_._hover_point_info_enabled_var; }
    void set_hover_point_info(bool on) { state_._hover_point_info_enabled_var = on; }
    bool click_point_info() const { return state_._point_info_enabled_var; }
    void set_click_point_info(bool on) { state_._point_info_enabled_var = on; }
    bool all_series_at_cursor() const { return state_._show_all_series_at_cursor_var; }
    void set_all_series_at_cursor(bool on) { state_._show_all_series_at_cursor_var = on; }
    void on_point_info_mode_changed();
    void on_hover_point_mode_changed();
    void on_show_all_series_mode_changed();

private:
    const ChartDrawingState& drawn() const;
    const ChartTabWidgets& ui() const;
    // The main Y axis followed by the twin axes.
    std::vector<QCPAxis*> plot_event_axes() const;
    bool is_plot_event_in_axes(const PlotMouseEvent& event) const;
    std::optional<std::pair<double, double>> event_to_data_coords(const PlotMouseEvent& event) const;
    bool apply_mouse_zoom(double start_x, double start_y, double end_x, double end_y);
    bool apply_mouse_x_pan(double pixels);
    bool apply_mouse_wheel_zoom(double anchor_x, double step);
    void remove_zoom_rubberband();
    void draw_mouse_zoom_rubberband(const PlotMouseEvent& event);
    std::optional<PointInfo> find_point_info_for_event(const PlotMouseEvent& event) const;
    std::optional<PointInfo> find_nearest_plot_point(const PlotMouseEvent& event) const;

    ChartTab& tab_;
    GestureState state_;
};

}  // namespace zorvik
