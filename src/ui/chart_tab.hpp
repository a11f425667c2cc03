#pragma once
// The chart tab's page: the action bar, the chart over the data overview. It builds and relabels
// its own widgets and tells the window of every click through its commands; what a click does to
// the chart (the drawing, the ranges, the gestures) is still the window's.

#include <functional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/chart_controller.hpp"
#include "ui/chart_state.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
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

    // The range label's text.
    void show_active_range(const QString& text);
    // The data overview's text.
    void show_overview(const QString& text);
    // The separate-axes switch set without a click.
    void set_separate_y_axes(bool on);

    // The curve choice: "step" or "linear" of its entry ("step" when it has none), set silently
    // to a mode, and refilled in the current language; only where `offered` is it shown.
    std::string curve_mode() const;
    QString curve_text() const;
    void show_curve_mode(const std::string& mode);
    void refill_curve_choice(bool offered);

    // The canvas, its controller and its context menu; the toolbar is the window's, made in the
    // chart frame after construction.
    const ChartTabWidgets& widgets() const { return ui_; }
    QGroupBox* chart_frame() const;
    QCheckBox* separate_y_axes_check() const;
    QLabel* curve_label() const;
    QComboBox* curve_combo() const;
    QLabel* active_range_label() const;
    QGroupBox* overview_frame() const;
    QPlainTextEdit* overview() const;

private:
    QString tr(std::string_view key) const;

    const WindowSession& session_;
    Commands commands_;
    ChartTabWidgets ui_;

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
