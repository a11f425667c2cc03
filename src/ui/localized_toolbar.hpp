#pragma once
// The navigation toolbar below a chart: Home, Back and Forward through a view history, the pan
// and rubber-band zoom tools, the subplot-configuration window and saving the figure, with tool
// tips in the language current when it is made. QCustomPlot has no toolbar of its own, so the
// history, the tools and the rubber band live here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QWidget>

#include "core/view/chart_model.hpp"

class QAction;
class QCloseEvent;
class QCPAxis;
class QCustomPlot;
class QLabel;
class QPushButton;
class QRubberBand;
class QSlider;

namespace zorvik {

class ChartController;

// A key in, its text out.
using TextLookup = std::function<QString(std::string_view key)>;

// One entry of the tool list; an empty name is a separator.
struct ToolItem {
    std::string name;
    std::string tooltip_key;
    QString tooltip;
};

// The subplot-configuration window: six sliders acting at once on the chart's margins and a
// reset button. wspace and hspace are kept but change nothing: the chart has one axes.
class SubplotTool : public QWidget {
public:
    SubplotTool(QCustomPlot* canvas, ChartController* chart);

    // Slider names: "left", "bottom", "right", "top", "wspace", "hspace".
    QSlider* slider(std::string_view name) const;
    QLabel* slider_label(std::string_view name) const;
    QLabel* heading() const { return heading_; }
    QPushButton* reset_button() const { return reset_button_; }
    // Sets the margin of that slider (a fraction of the figure) as a user would.
    void set_value(std::string_view name, double fraction);
    double value(std::string_view name) const;
    void reset();

    std::function<void()> on_closed;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void apply(std::string_view name);

    QPointer<QCustomPlot> canvas_;
    QPointer<ChartController> chart_;
    PlotLayout initial_;
    QLabel* heading_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    struct Row {
        std::string name;
        QLabel* label = nullptr;
        QSlider* slider = nullptr;
    };
    std::vector<Row> rows_;
    double wspace_ = 0.2;
    double hspace_ = 0.2;
    bool updating_ = false;
};

class LocalizedNavigationToolbar : public QToolBar {
public:
    // Builds the translated tool list, then the toolbar for the canvas in `window`; with
    // pack_toolbar the toolbar adds itself to the window's layout, else the caller places it.
    LocalizedNavigationToolbar(QCustomPlot* canvas, QWidget* window = nullptr, bool pack_toolbar = true,
                               TextLookup tr_callback = {});
    ~LocalizedNavigationToolbar() override;

    // The default tools with each tip looked up by its key.
    std::vector<ToolItem> _localized_toolitems() const;
    // The Subplots tool: the open window shown again in the current language, or a new one.
    SubplotTool* configure_subplots();
    void _localize_subplot_tool();

    // "pan/zoom", "zoom rect", or empty while neither tool is on.
    QString mode() const { return mode_; }
    void pan();   // toggles the pan tool
    void zoom();  // toggles the zoom tool
    // The view history: X of the chart and every Y axis.
    void history_clear();
    void push_current();
    void set_history_buttons();
    void home();
    void back();
    void forward();
    std::size_t history_size() const { return views_.size(); }
    int history_position() const { return position_; }

    // The rubber band of a box zoom, between two pixel corners of the canvas.
    void draw_rubberband(int x0, int y0, int x1, int y1);
    void remove_rubberband();
    bool rubberband_visible() const;

    // The Save tool: asks for a path (save_dialog, else Qt's dialog) and writes the figure as
    // PNG (or JPEG for ".jpg"/".jpeg") atomically; failures go to error_handler.
    void save_figure();
    std::function<QString()> save_dialog;
    std::function<void(const QString& message)> error_handler;

    QAction* tool_action(std::string_view name) const;
    QCustomPlot* canvas() const { return canvas_; }

    TextLookup _tr_callback;
    std::vector<ToolItem> toolitems;
    QPointer<SubplotTool> subplot_tool;

private:
    struct View {
        double x_lower = 0.0, x_upper = 1.0;
        std::vector<std::pair<QPointer<QCPAxis>, std::pair<double, double>>> y;
    };
    View current_view() const;
    void apply_view(const View& view);
    void set_mode(const QString& mode);
    void after_tool_gesture();

    QPointer<QCustomPlot> canvas_;
    std::vector<std::pair<std::string, QAction*>> actions_;
    std::vector<View> views_;
    int position_ = -1;
    QString mode_;
    QPointer<QRubberBand> rubberband_;
};

// The chart controller that drives a canvas, or null.
ChartController* chart_controller_of(QCustomPlot* canvas);

// Renders the canvas as shown at `scale` (1.5 for 150 dpi over the chart's 100) into an image,
// optionally cropped to its drawn content with a small border, and writes it to a temporary file
// beside `path` that is renamed on success. Throws std::runtime_error on failure.
void save_canvas_image(QCustomPlot* canvas, const QString& path, double scale, int dots_per_inch, bool crop,
                       const char* format = "PNG");

}  // namespace zorvik
