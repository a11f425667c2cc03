#pragma once
// One chart on a QCustomPlot canvas: draws a list of PlotSpec on one shared Y axis or on one Y
// axis per series, keeps the figure fractions of the layout, colours and hides the Y axes by
// their visible series, rescales them, lays out the legend where it covers the fewest points and
// puts our own tickers on the axes. The main window's chart and the detached chart window both
// drive their canvas through one of these; what differs between them is the ChartPolicy.
//
// QCustomPlot owns and deletes its graphs, axes, items and legend entries; every pointer handed
// out here is a QPointer, so a cleared chart leaves null pointers, never dangling ones.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/view/chart_model.hpp"

class QCustomPlot;
class QCPAbstractLegendItem;
class QCPAbstractPlottable;
class QCPAxis;
class QCPItemText;
class QCPLegend;

namespace zorvik {

using PlotLineMap = LabelMap<QPointer<QCPAbstractPlottable>>;
using PlotAxisMap = LabelMap<QPointer<QCPAxis>>;
// A legend entry and the series label it toggles.
using LegendToggleMap = std::vector<std::pair<QPointer<QCPAbstractLegendItem>, std::string>>;

// What drawing a list of PlotSpec returns.
struct PlotRenderResult {
    PlotLineMap line_map;                        // label -> line, in drawing order
    PlotAxisMap line_axis_map;                   // label -> the Y axis carrying its line
    std::vector<QPointer<QCPAxis>> extra_axes;   // the Y axes made for this drawing, in order
    QPointer<QCPLegend> legend;
    std::optional<std::pair<double, double>> full_xlim;
};

// How the X axis places and labels its ticks.
enum class XTickMode {
    Numeric,     // round values, plain numbers
    DateTime,    // day numbers: calendar ticks with concise labels and an offset text
    TimeFactor,  // round values labelled as times (seconds or milliseconds per unit)
    Custom,      // round values with at most 8 intervals, labelled by `custom` (hidden ranges)
};

struct XTickFormat {
    XTickMode mode = XTickMode::Numeric;
    double time_factor = 1.0;
    std::function<std::string(double value)> custom;
};

// What the charts that share this code do differently.
struct ChartPolicy {
    // Text of a translation key in the current language.
    std::function<QString(std::string_view key)> text;
    // Colour per column name, shared by every chart of the window and never emptied; each drawn
    // line stores its colour here.
    std::map<std::string, std::string>* series_colors = nullptr;
};

class ChartController : public QObject {
public:
    // Parented to the canvas, so it lives exactly as long as the canvas.
    ChartController(QCustomPlot* canvas, ChartPolicy policy);
    ~ChartController() override;

    QCustomPlot* canvas() const;
    const ChartPolicy& policy() const { return policy_; }

    // Removes every line, extra axis and legend entry; the main axes get the title, the labels, a
    // grid at that opacity and round Y ticks; the X ticks become numeric.
    void clear(const QString& title, const QString& x_label, const QString& y_label, double grid_alpha = 0.25);

    // Clears the chart, then draws the plot_specs: line i on the main Y axis, or with `separate` on a Y
    // axis of its own (sides alternating), the layout for that many axes, the legend, axis
    // colours and visibility, the Y rescale. The X view becomes the automatic one of all data.
    PlotRenderResult draw(const std::vector<PlotSpec>& plot_specs, const QString& title, const QString& x_label,
                          bool separate);

    // Y labels, colours and visibility from the visible lines.
    void sync_axis_visibility(const PlotLineMap& lines, const PlotAxisMap& axes, bool separate);
    // One shared Y axis only: the automatic view of the visible lines' points (a reset).
    void fit_shared_y(const PlotLineMap& lines);
    // Separate Y axes only: each axis with a visible line spans its points inside the X view.
    void rescale_axes(const PlotLineMap& lines, const PlotAxisMap& axes, bool separate);

    // Removes the axes (and nothing else) and empties the list.
    void remove_extra_axes(std::vector<QPointer<QCPAxis>>& axes);

    void set_x_ticks(const XTickFormat& format);
    // X tick labels rotated by 30 degrees, the bottom edge raised for them.
    void slant_x_labels();

    // The legend's entries for the lines, each mapped to its label; entries toggle on a click.
    LegendToggleMap legend_entries(const PlotLineMap& lines) const;
    // Entries of visible labels at full opacity, the others faded (labels not in the map count as
    // visible).
    void sync_legend_alpha(const LegendToggleMap& entries, const std::map<std::string, bool>& visibility);
    double legend_entry_alpha(const QCPAbstractLegendItem* entry) const;

    // The X view (ordered) and setting it.
    std::pair<double, double> x_range() const;
    void set_x_range(double left, double right);

    const PlotLayout& layout() const { return layout_; }
    void set_layout(const PlotLayout& layout);

    // The title and the date ticker's offset text as shown.
    QString title() const;
    // The title as drawn, cut to the canvas, and where its text lies.
    QString shown_title() const;
    QRectF shown_title_rect() const;
    QString x_offset_text() const;

    // A replot when the event loop is idle; several requests give one replot.
    void request_redraw();

    double points_to_pixels(double points) const;

    // Margins, title, offset text and legend place for a canvas of that size; every replot does
    // this for the widget's size, an export to another size calls it first.
    void apply_layout(int width, int height);

    // Opacity of a faded legend entry.
    static constexpr double FADED_ALPHA = 0.25;

private:
    void before_replot();
    void place_legend(double rect_width, double rect_height);
    void style_main_axes(double grid_alpha);
    int x_tick_intervals() const;
    // How far a shown value axis reaches out from its spine: ticks, tick labels and title.
    double value_axis_width(QCPAxis* axis) const;
    // The room below the axes that the X axis' ticks, tick labels and title take.
    double x_axis_height(QCPAxis* axis) const;

protected:
    // The whole title as tooltip over a title cut to the canvas.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configure_multi_y_axis(QCPAxis* axis, const QString& label, const std::string& color, std::size_t index);

    QPointer<QCustomPlot> canvas_;
    ChartPolicy policy_;
    PlotLayout layout_;
    int layout_width_ = 1000;  // the size the layout was last applied for
    int layout_height_ = 700;
    QPointer<QCPItemText> title_item_;  // shows full_title_, cut in the middle to the canvas width
    QString full_title_;
    QPointer<QCPItemText> offset_item_;
    bool separate_ = false;
    std::vector<QPointer<QCPAxis>> value_axes_;  // with separate axes: the main Y axis, then the extra ones
};

}  // namespace zorvik
