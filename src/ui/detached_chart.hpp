#pragma once
// The chart in a window of its own: the main window's plot series drawn on a second canvas with
// the same mouse navigation, point values, legend clicks and context menu, and its own separate-
// axes switch and toolbar. It never changes the main chart: no status text, no active range,
// no refresh of the other views. It keeps its own copy of what the main chart drew when it was
// opened (series, rows, columns, X state, title), so a new plot in the main window never leaks
// into it.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/table.hpp"
#include "core/view/hidden_ranges.hpp"
#include "ui/chart_controller.hpp"
#include "ui/chart_navigation.hpp"

class QCheckBox;
class QCPAbstractItem;
class QCPAbstractLegendItem;
class QCPAbstractPlottable;
class QCPAxis;
class QCustomPlot;
class QMenu;

namespace zorvik {

class ChartTab;
class LocalizedNavigationToolbar;

class DetachedChartWindow : public QWidget {
public:
    // A top-level window owned by the chart's main window (it closes with it); deletes itself on close.
    explicit DetachedChartWindow(ChartTab* source);

    // Draws the main window's current series with this window's visibility; keeps that X view.
    void redraw(std::optional<std::pair<double, double>> keep_view);
    void sync_axes();

    // The mouse, as on the main chart.
    PlotMouseEvent mouse_event(QPointF position, Qt::MouseButton button = Qt::NoButton, double step = 0.0) const;
    void on_press(const PlotMouseEvent& event);
    void on_release(const PlotMouseEvent& event);
    void on_move(const PlotMouseEvent& event);
    void on_scroll(const PlotMouseEvent& event);
    void on_leave();
    void show_context_menu(const QPoint& global_position);

    void toggle_series(const std::string& label);
    void set_all_visibility(bool visible);
    void on_pick_legend(QCPAbstractLegendItem* entry);
    void on_separate_changed();

    std::optional<PointInfo> find_point(const PlotMouseEvent& event) const;
    void show_point(const PointInfo& info);
    void clear_point_display(bool redraw = true);

    bool in_axes(const PlotMouseEvent& event) const;
    bool toolbar_mode_active() const;
    std::pair<double, double> x_range() const;

    // What it drew: its lines (null when a series has none) and twin axes, the point values' box.
    std::size_t line_count() const { return lines_.size(); }
    QCPAbstractPlottable* line(const std::string& label) const;
    const std::vector<QPointer<QCPAxis>>& extra_axes() const { return extra_axes_; }
    const QCPAbstractItem* point_annotation() const;

    // Its widgets.
    QCustomPlot* canvas() const;
    ChartController* chart() const { return chart_; }
    QCheckBox* separate_check() const;
    QMenu* menu() const;

private:
    bool apply_zoom(double x0, double y0, double x1, double y1);
    bool apply_pan(double pixels);
    std::vector<QCPAxis*> event_axes() const;
    std::optional<std::pair<double, double>> data_coords(const PlotMouseEvent& event) const;

    QPointer<ChartTab> main_chart_;
    std::map<std::string, bool> visibility_;
    PlotLineMap lines_;
    PlotAxisMap line_axes_;
    std::vector<QPointer<QCPAxis>> extra_axes_;
    LegendToggleMap legend_map_;
    std::map<std::string, bool> context_vars_;
    PointDisplayItems display_;
    std::optional<std::string> display_label_;
    std::optional<std::pair<double, double>> full_xlim_;
    bool drag_zoom_active_ = false;
    std::optional<std::pair<std::pair<double, double>, std::pair<double, double>>> drag_zoom_start_;  // pixels, data
    bool drag_pan_active_ = false;
    std::optional<double> drag_pan_start_;
    std::optional<std::pair<double, double>> drag_pan_xlim_;
    double drag_pan_total_dx_ = 0.0;
    double drag_pan_axis_width_px_ = 0.0;
    std::optional<Column> shared_x_;
    std::shared_ptr<const LazyPointSearch> shared_x_search_ = std::make_shared<const LazyPointSearch>();
    QString title_;
    QString x_label_;
    // The main chart as it was at opening.
    std::vector<PlotSpec> specs_;
    std::optional<Table> rows_;
    std::vector<std::string> columns_;
    std::string x_name_;  // the X column's name, for the point values
    bool x_is_datetime_ = false;
    std::optional<double> time_factor_;
    std::vector<HiddenGap> hidden_gaps_;
    bool separate_ = false;
    bool hover_ = true;
    bool click_ = false;
    bool all_series_ = true;
    bool pointer_in_axes_ = false;

    QPointer<QCustomPlot> canvas_;
    QPointer<ChartController> chart_;
    QPointer<LocalizedNavigationToolbar> toolbar_;
    QPointer<QCheckBox> separate_check_;
    QPointer<QMenu> menu_;
};

}  // namespace zorvik
