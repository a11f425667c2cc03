#pragma once
// The chart tab's page: the action bar, the chart over the data overview. It builds and relabels
// its own widgets and tells the window of every click through its commands; what a click does to
// the chart (the drawing, the ranges, the gestures) is still the window's.

#include <functional>

#include <QWidget>

#include "ui/chart_controller.hpp"
#include "ui/chart_state.hpp"

class QCPAbstractLegendItem;
class QPoint;

namespace zorvik {

class WindowSession;

class ChartTab : public QWidget {
public:
    struct Commands {
        std::function<void()> reset_range;
        std::function<void()> export_visible;
        std::function<void()> open_detached;
        // The separate-axes switch clicked: its new state.
        std::function<void(bool)> separate_y_axes_changed;
        std::function<void()> curve_mode_changed;
        // A right click on the canvas, at that screen position.
        std::function<void(const QPoint&)> context_menu;
        std::function<void(QCPAbstractLegendItem*)> legend_pick;
        // Any change of the chart's visible X range.
        std::function<void()> xlim_changed;
    };

    // `policy` drives the chart's controller; `separate_y_axes` is the switch's first state.
    ChartTab(const WindowSession& session, Commands commands, ChartPolicy policy, bool separate_y_axes,
             QWidget* parent = nullptr);

    // The buttons, switches, hints and frame titles in the current language (the range label and
    // the curve choice follow the window's state and are the window's).
    void retranslate();
    // The divider between the chart and the data overview at 78 % of the pane's height.
    void position_pane();

    // The tab's widgets; the toolbar is the window's, made in the chart frame after construction.
    const ChartTabWidgets& widgets() const { return ui_; }

private:
    QString tr(std::string_view key) const;

    const WindowSession& session_;
    Commands commands_;
    ChartTabWidgets ui_;
};

}  // namespace zorvik
