#pragma once
// The chart tab: the action bar, the chart over the data overview, and everything the chart
// does. Its three parts each own one state group (chart_state.hpp): the drawing (ChartPlot), the
// visible and hidden ranges (ChartRanges) and the mouse gestures with the point values
// (ChartGestures); the tab itself keeps the widgets, the switches, the navigation toolbar, the
// context menu, the exports and the detached view. It reads the dataset through the window's
// session and asks the window, through its commands, for what crosses tabs (a redraw, the table
// refresh, the active view, the status).

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/i18n.hpp"
#include "core/view/chart_model.hpp"
#include "core/view/dataset_view.hpp"
#include "ui/chart_controller.hpp"
#include "ui/chart_gestures.hpp"
#include "ui/chart_navigation.hpp"
#include "ui/chart_plot.hpp"
#include "ui/chart_ranges.hpp"
#include "ui/chart_state.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QCPAbstractLegendItem;
class QCPAxis;
class QPoint;

namespace zorvik {

class DetachedChartWindow;
class LocalizedNavigationToolbar;
class TabHost;
class WindowSession;

class ChartTab : public QWidget {
public:
    // What the chart asks of the window. Each goes through the window's own (replaceable) step.
    struct Commands {
        // The chart redrawn from the selection, silently.
        std::function<void()> replot;
        // The chart emptied under that title.
        std::function<void(const QString&)> clear_plot;
        // The visible X range changed: the views over it follow.
        std::function<void()> visible_range_changed;
        std::function<void()> refresh_table;
        std::function<void()> update_overview;
        // The rows and X values the views show; with the zoom only those in the visible range.
        std::function<ActiveView(bool apply_plot_zoom)> active_view;
        // The status line from a text maker (made again in a new language).
        std::function<void(std::function<QString()>)> set_status;
        // Keeps the status line as it is now; the returned call shows it again.
        std::function<std::function<void()>()> hold_status;
        // Whether the dataset offers linear curves.
        std::function<bool()> curve_interpolation;
        // The notebook on the chart's page.
        std::function<void()> show_page;
    };

    ChartTab(const WindowSession& session, TabHost& host, Commands commands, QWidget* parent = nullptr);

    // --- the page ------------------------------------------------------------------------------
    // The buttons, switches, hints, frame titles and the range label in the current language (the
    // curve choice is set by the window's language pass).
    void retranslate();
    // The divider between the chart and the data overview at 78 % of the pane's height.
    void position_pane();
    // The data overview's text.
    void show_overview(const QString& text);
    // The curve choice: "step" or "linear" of its entry ("step" when it has none), set silently
    // to a mode, and refilled in the current language; only where `offered` is it shown.
    std::string curve_mode() const;
    QString curve_text() const;
    void show_curve_mode(const std::string& mode);
    void refill_curve_choice(bool offered);
    // The navigation toolbar made anew in the chart frame (row 1); its view history starts afresh.
    void rebuild_toolbar();

    const ChartTabWidgets& widgets() const { return ui_; }
    LocalizedNavigationToolbar* navigation_toolbar() const;
    QGroupBox* chart_frame() const;
    QCheckBox* separate_y_axes_check() const;
    QLabel* curve_label() const;
    QComboBox* curve_combo() const;
    QLabel* active_range_label() const;
    QGroupBox* overview_frame() const;
    QPlainTextEdit* overview() const;

    // --- what the chart drew, its ranges and gestures ------------------------------------------
    // The drawing: the plot road, what it drew, the axes and series visibility.
    ChartPlot& plot() { return plot_; }
    const ChartPlot& plot() const { return plot_; }
    // The visible and hidden ranges.
    ChartRanges& ranges() { return ranges_; }
    const ChartRanges& ranges() const { return ranges_; }
    // The mouse gestures and point values.
    ChartGestures& gestures() { return gestures_; }
    const ChartGestures& gestures() const { return gestures_; }

    // --- the dataset life cycle ----------------------------------------------------------------
    // A new dataset: gestures cancelled and what was drawn forgotten (the kept colours stay).
    void on_dataset_changed();

    // --- the switches --------------------------------------------------------------------------
    void on_separate_y_axes_changed();
    void on_curve_mode_changed();

    // --- the context menu ----------------------------------------------------------------------
    void show_plot_context_menu(const QPoint& global_position);

    // --- exports and the detached view ---------------------------------------------------------
    void export_visible_plot_data();
    void export_plot_png();
    void open_detached_chart_view();

private:
    friend class ChartGestures;
    friend class ChartPlot;
    friend class ChartRanges;
    friend class DetachedChartWindow;

    QString tr(std::string_view key, const TrValues& values = {}) const;
    void set_status(std::function<QString()> text);
    std::function<void()> guarded(std::function<void()> work);
    // The separate-axes switch set without a click.
    void show_separate_y_axes(bool on);
    void request_chart_redraw();

    // The navigation toolbar.
    QWidget* make_navigation_toolbar(QWidget* parent);
    void reset_toolbar_history_to_current_view();

    const WindowSession& session_;
    TabHost& host_;
    Commands commands_;

    ChartTabWidgets ui_;
    ChartPlot plot_{*this};
    ChartRanges ranges_{*this};
    ChartGestures gestures_{*this};

    QPointer<QPushButton> reset_range_button_;
    QPointer<QPushButton> export_visible_button_chart_;
    QPointer<QPushButton> open_detached_chart_button_;
    QPointer<QCheckBox> separate_y_axes_check_;
    QPointer<QLabel> curve_label_;
    QPointer<QComboBox> curve_combo_;  // item data: "step", "linear"
    QPointer<QLabel> active_range_hint_label_;
    QPointer<QLabel> active_range_label_;
    QPointer<QSplitter> chart_pane_;
    QPointer<QGroupBox> chart_frame_;
    QPointer<QGroupBox> info_frame_;
    QPointer<QPlainTextEdit> info_text_;
    QPointer<QLabel> info_hint_label_;
};

}  // namespace zorvik
