#pragma once
// The chart tab's state groups: what it drew, its widgets, the visible and hidden ranges, and the
// mouse gestures with the point values.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

#include "core/constants.hpp"
#include "core/table.hpp"
#include "core/view/chart_model.hpp"
#include "core/view/hidden_ranges.hpp"
#include "ui/chart_controller.hpp"

class QMenu;
class QWidget;
class QCustomPlot;
class QCPAbstractItem;
class QCPAxis;

namespace zorvik {

// What the chart drew last.
// Lines, axes and legend entries are QCustomPlot's: held as QPointer, null once it deletes them.
struct ChartDrawingState {
    PlotLineMap _plot_line_map;
    PlotAxisMap _plot_line_axis_map;
    std::vector<QPointer<QCPAxis>> _plot_extra_axes;
    std::vector<PlotSpec> _plot_render_specs;
    std::map<std::string, bool> _plot_visibility;
    LegendToggleMap _legend_toggle_map;
    std::optional<Column> _plot_shared_x;
    std::shared_ptr<const LazyPointSearch> _plot_shared_x_search;  // made anew with _plot_shared_x
    std::map<std::string, bool> _plot_context_vars;
    std::map<std::string, std::string> _plot_series_colors;
    std::vector<std::string> _last_plot_columns;
    std::string _last_plot_x_label;
    std::optional<Table> _active_plot_df;
    std::optional<Column> _active_plot_x_series;
    std::optional<Column> _active_plot_display_x_series;
    std::optional<std::vector<std::int64_t>> _active_plot_row_numbers;
    bool _current_x_is_datetime = false;
    std::optional<double> _current_x_time_factor;
    bool _current_x_uses_auto_time_display = false;
    std::string _current_x_mode;  // "datetime", "numeric" or "index" of the last draw
    bool _separate_y_axes_var = false;
};

// The chart tab's canvas with its controller, context menu and navigation toolbar.
struct ChartTabWidgets {
    QPointer<QCustomPlot> canvas;
    QPointer<ChartController> chart;  // drives the canvas
    QPointer<QMenu> plot_context_menu;
    QPointer<QWidget> toolbar;
};

// The chart's visible X range and the hidden time ranges.
struct ActiveRangeState {
    std::string _active_range_description{FULL_RANGE_TOKEN};
    std::vector<HiddenGap> _chart_hidden_gaps;
    std::optional<std::pair<double, double>> _full_plot_xlim;
    bool _suppress_zoom_callbacks = false;
    bool _zoom_refresh_pending = false;
};

// Mouse gestures on the chart and point values.
struct DragZoomStart {
    double x = 0.0;  // pixels
    double y = 0.0;
    double xdata = 0.0;  // data units of the axes under the pointer
    double ydata = 0.0;
};

struct GestureState {
    bool _drag_zoom_active = false;
    std::optional<DragZoomStart> _drag_zoom_start;
    bool _drag_pan_active = false;
    std::optional<std::pair<double, double>> _drag_pan_start;  // press pixel x, y
    std::optional<std::pair<double, double>> _drag_pan_xlim;
    double _drag_pan_total_dx = 0.0;
    double _drag_pan_axis_width_px = 0.0;
    bool _point_info_enabled_var = false;
    bool _hover_point_info_enabled_var = true;
    bool _show_all_series_at_cursor_var = true;
    QPointer<QCPAbstractItem> _point_annotation;
    QPointer<QCPAbstractItem> _point_marker;
    std::vector<QPointer<QCPAbstractItem>> _point_markers;
    QPointer<QCPAbstractItem> _point_vline;
    std::optional<std::string> _point_annotation_label;
    bool _pointer_in_axes = false;  // for the leave of the axes
};


}  // namespace zorvik
