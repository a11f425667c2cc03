/*
 * Opens a copy of the current chart in a separate window and runs its own mouse handling, point
 * values and menu on that copy. The constructor copies the drawing state, builds the widgets,
 * wires the canvas signals and ends with the first redraw, which fills the line, axis and legend
 * maps the other methods look things up in. Canvas events become PlotMouseEvent values and reach
 * the handlers through the tab's run_guarded, so they stop once the tab is gone. A press starts a
 * zoom or pan, moves update it and the release ends it. After a change of X range or visibility,
 * sync_axes has to run before the redraw request.
 */
#include "ui/detached_chart.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "core/view/hidden_ranges.hpp"
#include "core/view/table_view.hpp"
#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"

namespace zorvik {

namespace {

// Focus on enter and the leave of the canvas.
class CanvasEvents : public QObject {
public:
    // An empty callback is allowed; the filter skips it.
    CanvasEvents(QObject* parent, std::function<void()> on_enter, std::function<void()> on_leave)
        : QObject(parent), on_enter_(std::move(on_enter)), on_leave_(std::move(on_leave)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter && on_enter_) on_enter_();
        if (event->type() == QEvent::Leave && on_leave_) on_leave_();
        // The base filter returns false, so enter and leave events are observed here and still
        // reach the canvas.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_enter_, on_leave_;
};

}  // namespace

void ChartTab::open_detached_chart_view() {
    // 1.
    if (plot_.state()._plot_render_specs.empty() || !plot_.state()._active_plot_display_x_series ||
        !plot_.state()._active_plot_df || plot_.state()._active_plot_df->num_rows() == 0) {
        // Without specs, a shared X column or at least one table row, the user gets a notice and
        // no window is created.
        session_.dialogs().information(window(), tr("notice"), tr("detached_chart_no_plot"));
        return;
    }
    // 2.-5.
    auto* detached = new DetachedChartWindow(this);
    // No pointer to the window is kept: it belongs to its parent and deletes itself on close. The
    // plain show comes first, then the maximised one, so the size set in the constructor is what
    // the window returns to when restored.
    detached->show();
    detached->showMaximized();
}

// The tab is held through a QPointer that turns null when the tab is destroyed, which is why later
// methods test it while the constructor uses it directly. The state is copied before the widgets
// are built because the check box starts from separate_ and the closing redraw reads nearly all of
// the copies.
DetachedChartWindow::DetachedChartWindow(ChartTab* source) : QWidget(source->window(), Qt::Window), main_chart_(source) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("detached_chart_window"));
    setWindowTitle(main_chart_->tr("detached_chart_title"));
    // Its size before maximising, never larger than the screen the main window is on.
    QScreen* shown_on = source->window()->screen();
    if (!shown_on) shown_on = QGuiApplication::primaryScreen();
    const QRect area = shown_on ? shown_on->availableGeometry() : QRect();
    // Width and height are limited separately: an available area of 1920 x 800 gives 1400 x 800,
    // and 1280 x 720 gives 1280 x 720. With no screen known the rectangle is empty and the full
    // 1400 x 900 is used.
    resize(area.isEmpty() ? QSize(1400, 900) : QSize(1400, 900).boundedTo(area.size()));

    // State from the main chart.
    const ChartDrawingState& drawn = main_chart_->plot_.state();
    // Kept apart from the specs, which carry a visible flag of their own; redraw lets this map
    // override that flag.
    visibility_ = drawn._plot_visibility;
    shared_x_ = drawn._active_plot_display_x_series;
    specs_ = drawn._plot_render_specs;
    rows_ = drawn._active_plot_df;
    columns_ = drawn._last_plot_columns;
    x_name_ = drawn._last_plot_x_label;
    x_is_datetime_ = drawn._current_x_is_datetime;
    time_factor_ = drawn._current_x_time_factor;
    hidden_gaps_ = main_chart_->ranges_.hidden_gaps();
    if (main_chart_->ui_.chart) title_ = main_chart_->ui_.chart->title();
    if (main_chart_->ui_.canvas) x_label_ = main_chart_->ui_.canvas->xAxis->label();
    separate_ = main_chart_->plot_.separate_y_axes();
    hover_ = main_chart_->gestures_.hover_point_info();
    click_ = main_chart_->gestures_.click_point_info();
    all_series_ = main_chart_->gestures_.all_series_at_cursor();

    // Widgets.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    auto* bar = new QWidget(this);
    auto* bar_grid = new QGridLayout(bar);
    bar_grid->setContentsMargins(0, 0, 0, 6);
    separate_check_ = new QCheckBox(main_chart_->tr("separate_y_axes"), bar);
    separate_check_->setObjectName(QStringLiteral("detached_separate_y_axes_check"));
    separate_check_->setChecked(separate_);
    bar_grid->addWidget(separate_check_, 0, 0, Qt::AlignLeft);
    grid->addWidget(bar, 0, 0);
    canvas_ = new QCustomPlot(this);
    canvas_->setObjectName(QStringLiteral("detached_chart_canvas"));
    canvas_->setMinimumSize(320, 240);
    grid->addWidget(canvas_, 1, 0);
    ChartPolicy policy;
    const QPointer<ChartTab> tab = main_chart_;
    // The callbacks hold their own QPointer to the tab, so a text asked for after the tab is
    // destroyed comes back empty instead of reading a dead object.
    policy.text = [tab](std::string_view key) { return tab ? tab->tr(key) : QString(); };
    policy.series_colors = main_chart_->plot_.series_colors();
    // The policy is moved into the controller, so its fields have to be filled before this line.
    chart_ = new ChartController(canvas_, std::move(policy));
    toolbar_ = new LocalizedNavigationToolbar(canvas_, this, false, [tab](std::string_view key) {
        return tab ? tab->tr(key) : QString();
    });
    grid->addWidget(toolbar_, 2, 0);
    menu_ = new QMenu(this);
    menu_->setTearOffEnabled(false);

    // Wiring.
    connect(separate_check_, &QCheckBox::clicked, this, [this](bool checked) {
        separate_ = checked;
        if (main_chart_) main_chart_->host_.run_guarded([this] { on_separate_changed(); });
    });
    // Qt emits customContextMenuRequested only under this policy.
    canvas_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(canvas_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The signal gives a position relative to the canvas, while the menu's popup expects
        // screen coordinates.
        const QPoint global = canvas_->mapToGlobal(at);
        if (main_chart_) main_chart_->host_.run_guarded([this, global] { show_context_menu(global); });
    });
    connect(canvas_, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* entry, QMouseEvent* e) {
        // A click on another button leaves the series alone; a call without a mouse event is
        // treated like a left click.
        if (e && e->button() != Qt::LeftButton) return;
        if (main_chart_) main_chart_->host_.run_guarded([this, entry] { on_pick_legend(entry); });
    });
    // The handlers below capture this helper by value, since the local variable ends with the
    // constructor. The tab is tested at the time of each call, not when the signal is connected.
    auto guarded_call = [this](std::function<void()> work) {
        if (main_chart_) main_chart_->host_.run_guarded(work);
    };
    connect(canvas_, &QCustomPlot::mousePress, this, [this, guarded_call](QMouseEvent* e) {
        if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton) canvas_->setFocus();
        // The Qt event is turned into a plain value first, so the guarded work does not hold on to
        // the event pointer.
        const PlotMouseEvent event = mouse_event(e->position(), e->button());
        guarded_call([this, event] { on_press(event); });
    });
    connect(canvas_, &QCustomPlot::mouseRelease, this, [this, guarded_call](QMouseEvent* e) {
        const PlotMouseEvent event = mouse_event(e->position(), e->button());
        guarded_call([this, event] { on_release(event); });
    });
    connect(canvas_, &QCustomPlot::mouseMove, this, [this, guarded_call](QMouseEvent* e) {
        const PlotMouseEvent event = mouse_event(e->position());
        guarded_call([this, event] {
            // Qt reports leaving the widget but not leaving the plot area inside it, so the
            // crossing is found by comparing with the previous move. on_leave runs before on_move,
            // and the flag is updated between them.
            const bool inside = in_axes(event);
            if (pointer_in_axes_ && !inside) on_leave();
            pointer_in_axes_ = inside;
            on_move(event);
        });
    });
    connect(canvas_, &QCustomPlot::mouseWheel, this, [this, guarded_call](QWheelEvent* e) {
        // Qt counts 120 units for one notch of a common wheel, so one notch gives a step of 1.0
        // and a fine wheel reporting 30 gives 0.25. The sign keeps the direction.
        const PlotMouseEvent event = mouse_event(e->position(), Qt::NoButton, e->angleDelta().y() / 120.0);
        guarded_call([this, event] { on_scroll(event); });
    });
    // The canvas is the filter's parent, so the filter lives exactly as long as the widget it
    // watches.
    canvas_->installEventFilter(new CanvasEvents(
        canvas_, [this] { canvas_->setFocus(); },
        [this, guarded_call] {
            // If the pointer had already moved from the plot area to the margin, the move handler
            // has called on_leave, and leaving the widget must not call it again.
            if (!pointer_in_axes_) return;
            pointer_in_axes_ = false;
            guarded_call([this] { on_leave(); });
        }));

    // First drawing in the main chart's view.
    std::optional<std::pair<double, double>> keep;
    // Without a chart in the tab this stays empty, and redraw keeps the range that drawing itself
    // produced.
    if (main_chart_->ui_.chart) keep = main_chart_->ui_.chart->x_range();
    redraw(keep);
}

QCPAbstractPlottable* DetachedChartWindow::line(const std::string& label) const {
    const QPointer<QCPAbstractPlottable>* found = lines_.find(label);
    // Null covers two cases: a label that is not in the map, and one whose plottable is missing or
    // has been deleted.
    return found ? found->data() : nullptr;
}

const QCPAbstractItem* DetachedChartWindow::point_annotation() const { return display_.annotation; }
QCustomPlot* DetachedChartWindow::canvas() const { return canvas_; }
QCheckBox* DetachedChartWindow::separate_check() const { return separate_check_; }
QMenu* DetachedChartWindow::menu() const { return menu_; }

// --- drawing ------------------------------------------------------------------------------------------

void DetachedChartWindow::redraw(std::optional<std::pair<double, double>> keep_view) {
    if (!main_chart_ || !chart_ || !canvas_) return;
    // 1.
    clear_point_display(false);
    // show_point can attach the value box to one of the extra axes, so the box is removed before
    // the axes are. The axes go before draw because its result overwrites the list that names
    // them.
    chart_->remove_extra_axes(extra_axes_);
    // 2.
    std::vector<PlotSpec> drawn = specs_;
    // Works on a copy, so specs_ stays as it was at opening. A label without a remembered state
    // keeps the flag from its spec.
    for (PlotSpec& plot_spec : drawn) {
        const auto it = visibility_.find(plot_spec.label);
        if (it != visibility_.end()) plot_spec.visible = it->second;
    }
    // 3.
    PlotRenderResult result = chart_->draw(drawn, title_, x_label_, separate_);
    lines_ = result.line_map;
    line_axes_ = result.line_axis_map;
    extra_axes_ = result.extra_axes;
    full_xlim_ = result.full_xlim;
    legend_map_.clear();
    // Rebuilt from what was really drawn, so labels that produced no line drop out of the map.
    visibility_.clear();
    for (const auto& [label, line] : lines_)
        if (line) visibility_[label] = line->visible();
    // 4. Ticks by the X state of opening, their span from this window's view.
    XTickFormat ticks;
    // The order decides: hidden gaps win over the date format, and dates win over the time factor.
    // With none of them the default tick format remains.
    if (!hidden_gaps_.empty()) {
        ticks.mode = XTickMode::Custom;
        // Reads the members when a tick is formatted rather than now, so the span passed on
        // follows later zooming and panning.
        ticks.custom = [this](double value) -> std::string {
            return _format_chart_x_tick(hidden_gaps_, value, x_is_datetime_, time_factor_, x_range());
        };
    } else if (x_is_datetime_) {
        ticks.mode = XTickMode::DateTime;
    } else if (time_factor_) {
        ticks.mode = XTickMode::TimeFactor;
        ticks.time_factor = *time_factor_;
    }
    chart_->set_x_ticks(ticks);
    chart_->slant_x_labels();
    // 5.
    if (keep_view) chart_->set_x_range(keep_view->first, keep_view->second);
    // 6.
    sync_axes();
    // 7.
    if (result.legend) legend_map_ = chart_->legend_entries(lines_);
    // When the result has no legend, the map is still empty from the clear above.
    chart_->sync_legend_alpha(legend_map_, visibility_);
    // 8.
    chart_->request_redraw();
}

// Visibility of the axes is settled first, then their scales, both from the current state of the
// lines. It asks for no redraw; callers do that once at the end.
void DetachedChartWindow::sync_axes() {
    if (!chart_) return;
    chart_->sync_axis_visibility(lines_, line_axes_, separate_);
    chart_->rescale_axes(lines_, line_axes_, separate_);
}

std::pair<double, double> DetachedChartWindow::x_range() const {
    // The range 0 to 1 stands in when the controller no longer exists.
    return chart_ ? chart_->x_range() : std::pair<double, double>{0.0, 1.0};
}

// Reached from the check box and from the context menu, both of which set separate_ first. The box
// is brought in line for the menu case, and the current X view is passed on so the switch does not
// reset the zoom.
void DetachedChartWindow::on_separate_changed() {
    if (separate_check_ && separate_check_->isChecked() != separate_) separate_check_->setChecked(separate_);
    redraw(x_range());
}

// --- series visibility ---------------------------------------------------------------------------------

void DetachedChartWindow::toggle_series(const std::string& label) {
    // The new state comes from context_vars_ if the label has an entry there, and only otherwise
    // from flipping the line. The menu stores the wanted state before calling, so for a stored
    // label a repeated call sets the same state again instead of toggling it.
    QPointer<QCPAbstractPlottable>* line = lines_.find(label);
    if (!line || !*line) return;
    const auto check = context_vars_.find(label);
    const bool visible = check != context_vars_.end() ? check->second : !(*line)->visible();
    (*line)->setVisible(visible);
    visibility_[label] = visible;
    // The values on show may include the series just hidden. No redraw is asked for here because
    // the end of the method does so.
    if (!visible) clear_point_display(false);
    sync_axes();
    if (chart_) chart_->sync_legend_alpha(legend_map_, visibility_);
    if (chart_) chart_->request_redraw();
}

// Writes the state to the line, to visibility_ and to context_vars_ together, so a later
// toggle_series does not bring back an older one. Labels without a live line are skipped in all
// three.
void DetachedChartWindow::set_all_visibility(bool visible) {
    for (auto& [label, line] : lines_) {
        if (!line) continue;
        line->setVisible(visible);
        visibility_[label] = visible;
        context_vars_[label] = visible;
    }
    if (!visible) clear_point_display(false);
    sync_axes();
    if (chart_) chart_->sync_legend_alpha(legend_map_, visibility_);
    if (chart_) chart_->request_redraw();
}

void DetachedChartWindow::on_pick_legend(QCPAbstractLegendItem* entry) {
    if (!entry) return;
    // The map is searched by the entry's pointer; an entry that stands for no known series is
    // ignored.
    const auto it = std::find_if(legend_map_.begin(), legend_map_.end(), [entry](const auto& p) { return p.first == entry; });
    if (it == legend_map_.end()) return;
    const std::string label = it->second;
    QPointer<QCPAbstractPlottable>* line = lines_.find(label);
    if (!line || !*line) return;
    // Unlike toggle_series this ignores context_vars_ and flips what is on screen, then stores the
    // result there so both agree afterwards.
    const bool visible = !(*line)->visible();
    (*line)->setVisible(visible);
    visibility_[label] = visible;
    context_vars_[label] = visible;
    if (!visible) clear_point_display(false);
    sync_axes();
    if (chart_) chart_->sync_legend_alpha(legend_map_, visibility_);
    if (chart_) chart_->request_redraw();
}

// --- mouse ----------------------------------------------------------------------------------------------

std::vector<QCPAxis*> DetachedChartWindow::event_axes() const {
    std::vector<QCPAxis*> axes;
    if (!canvas_) return axes;
    // The main Y axis comes first, then the extra axes that still exist; a deleted one reads as
    // null and is left out.
    axes.push_back(canvas_->yAxis);
    for (const auto& axis : extra_axes_)
        if (axis) axes.push_back(axis);
    return axes;
}

PlotMouseEvent DetachedChartWindow::mouse_event(QPointF position, Qt::MouseButton button, double step) const {
    return plot_mouse_event(canvas_, event_axes(), position, button, step);
}

bool DetachedChartWindow::in_axes(const PlotMouseEvent& event) const {
    if (!event.inaxes) return false;
    // An event counts as inside only if its axis is one of this window's current value axes, so an
    // axis dropped by a redraw no longer matches.
    const auto axes = event_axes();
    return std::find(axes.begin(), axes.end(), event.inaxes.data()) != axes.end();
}

// A mode name made only of spaces counts as no mode. While a mode is active, the window's own
// press, hover and wheel handling stands back.
bool DetachedChartWindow::toolbar_mode_active() const { return toolbar_ && !toolbar_->mode().trimmed().isEmpty(); }

std::optional<std::pair<double, double>> DetachedChartWindow::data_coords(const PlotMouseEvent& event) const {
    return event_data_coords(canvas_, event, in_axes(event));
}

void DetachedChartWindow::on_press(const PlotMouseEvent& event) {
    // Left starts a zoom rectangle, or a click if the mouse hardly moves; middle starts a pan.
    if (toolbar_mode_active() || !in_axes(event)) return;
    if (event.button == Qt::LeftButton) {
        clear_point_display(false);
        const auto data = data_coords(event);
        // Without data coordinates no drag starts, so on_release finds nothing to finish.
        if (!data) return;
        drag_zoom_active_ = true;
        // Both forms of the start are kept: the pixels serve the rubber band and the click test,
        // the data values serve the zoom.
        drag_zoom_start_ = std::make_pair(std::make_pair(event.x, event.y), *data);
        if (toolbar_) toolbar_->remove_rubberband();
    } else if (event.button == Qt::MiddleButton) {
        clear_point_display(false);
        if (!chart_ || !canvas_) return;
        // Limits and width together; a failure starts no pan.
        const auto xlim = chart_->x_range();
        const double width = canvas_->axisRect()->width();
        // Written as a negated comparison so that a width that is not a number is refused too. All
        // pan fields are set only after this test.
        if (!(width > 0) || !std::isfinite(xlim.first) || !std::isfinite(xlim.second)) return;
        drag_pan_active_ = true;
        drag_pan_start_ = event.x;
        drag_pan_xlim_ = xlim;
        drag_pan_total_dx_ = 0.0;
        drag_pan_axis_width_px_ = width;
    }
}

void DetachedChartWindow::on_move(const PlotMouseEvent& event) {
    // The order of the tests is the priority: toolbar mode, then zoom, then pan, and hover values
    // only when no drag is running.
    if (toolbar_mode_active()) {
        if (display_.annotation) clear_point_display(true);
        return;
    }
    if (drag_zoom_active_) {
        if (toolbar_ && drag_zoom_start_)
            toolbar_->draw_rubberband(static_cast<int>(std::lround(drag_zoom_start_->first.first)),
                                     static_cast<int>(std::lround(drag_zoom_start_->first.second)),
                                     static_cast<int>(std::lround(event.x)), static_cast<int>(std::lround(event.y)));
        return;
    }
    if (drag_pan_active_) {
        if (!drag_pan_start_) return;
        // The distance is measured from the press, not from the last move, and apply_pan starts
        // from the limits of the press as well. Pressing at 300 and moving to 310 and then 325
        // gives 10 and then 25, so rounding does not add up.
        drag_pan_total_dx_ = event.x - *drag_pan_start_;
        if (apply_pan(drag_pan_total_dx_)) {
            sync_axes();
            if (chart_) chart_->request_redraw();
        }
        return;
    }
    if (!in_axes(event) || !hover_) return;
    const auto info = find_point(event);
    if (!info)
        clear_point_display(true);
    else
        show_point(*info);
}

void DetachedChartWindow::on_release(const PlotMouseEvent& event) {
    if (drag_zoom_active_) {
        // Copied before the drag fields are cleared. Clearing them first means that every return
        // below leaves no drag active.
        const auto start = drag_zoom_start_;
        drag_zoom_active_ = false;
        drag_zoom_start_.reset();
        if (toolbar_) toolbar_->remove_rubberband();
        if (!start) return;
        const double moved_x = std::fabs(event.x - start->first.first);
        const double moved_y = std::fabs(event.y - start->first.second);
        // Less than 5 pixels in either direction is no zoom: a drag of 200 x 3 is handled as a
        // click, one of 40 x 12 as a zoom. The click shows values only with the click switch on.
        if (moved_x < 5 || moved_y < 5) {
            if (in_axes(event) && event.button == Qt::LeftButton && click_ && !toolbar_mode_active()) {
                const auto info = find_point(event);
                if (!info)
                    clear_point_display(true);
                else
                    show_point(*info);
            } else if (chart_) {
                chart_->request_redraw();
            }
            return;
        }
        const auto end = data_coords(event);
        // If the end has no data coordinates or apply_zoom refuses the interval, the view stays
        // and only a redraw is requested.
        if (end && apply_zoom(start->second.first, start->second.second, end->first, end->second)) {
            if (toolbar_) toolbar_->push_current();
            sync_axes();
        }
        if (chart_) chart_->request_redraw();
        return;
    }
    if (drag_pan_active_) {
        // Read before the total is reset. It is the last distance from the press, so a pan that
        // ends where it began counts as not moved and pushes no view to the toolbar.
        const double moved = std::fabs(drag_pan_total_dx_);
        drag_pan_active_ = false;
        drag_pan_start_.reset();
        drag_pan_xlim_.reset();
        drag_pan_total_dx_ = 0.0;
        drag_pan_axis_width_px_ = 0.0;
        if (moved > 0) {
            if (toolbar_) toolbar_->push_current();
            sync_axes();
        }
        if (chart_) chart_->request_redraw();
    }
}

void DetachedChartWindow::on_scroll(const PlotMouseEvent& event) {
    if (toolbar_mode_active() || drag_zoom_active_ || drag_pan_active_ || !in_axes(event) || !chart_) return;
    // The X value under the pointer is the fixed point handed to the zoom; if the event carries
    // none, it is worked out from the position.
    std::optional<double> anchor = event.xdata;
    if (!anchor) {
        if (const auto data = data_coords(event)) anchor = data->first;
    }
    // A purely sideways wheel movement has a vertical step of 0 and changes nothing.
    if (!anchor || event.step == 0 || !std::isfinite(event.step)) return;
    const auto view = wheel_zoom_view(chart_->x_range(), *anchor, event.step, full_xlim_);
    if (!view) return;
    chart_->set_x_range(view->first, view->second);
    if (toolbar_) toolbar_->push_current();
    sync_axes();
    chart_->request_redraw();
}

void DetachedChartWindow::on_leave() {
    // A drag goes on when the pointer leaves the plot area.
    if (drag_zoom_active_ || drag_pan_active_) return;
    // With hover off, a box placed by a click stays when the pointer leaves.
    if (hover_) clear_point_display(true);
}

// Returns false without changing anything if the X interval is refused. With separate axes the Y
// values are ignored; with a shared axis a refused Y interval leaves Y alone, and the zoom still
// counts because X has changed.
bool DetachedChartWindow::apply_zoom(double x0, double y0, double x1, double y1) {
    if (!chart_ || !canvas_) return false;
    const auto x = clamp_zoom_interval(x0, x1, chart_->x_range());
    if (!x) return false;
    chart_->set_x_range(x->first, x->second);
    if (!separate_) {
        const QCPRange range = canvas_->yAxis->range();
        if (const auto y = clamp_zoom_interval(y0, y1, {range.lower, range.upper})) canvas_->yAxis->setRange(y->first, y->second);
    }
    return true;
}

bool DetachedChartWindow::apply_pan(double pixels) {
    if (!chart_ || !drag_pan_xlim_) return false;
    // The full limits only count with a width above 0.
    std::optional<std::pair<double, double>> full = full_xlim_;
    if (full && !(std::fabs(full->second - full->first) > 0)) full.reset();
    const auto view = pan_view(*drag_pan_xlim_, pixels, drag_pan_axis_width_px_, full);
    if (!view) return false;
    const auto before = chart_->x_range();
    chart_->set_x_range(view->first, view->second);
    // Compares what the chart reports before and after, so a pan that leaves the range as it was
    // returns false and on_move skips the axis sync and redraw.
    return chart_->x_range() != before;
}

// --- point values -----------------------------------------------------------------------------------------

std::optional<PointInfo> DetachedChartWindow::find_point(const PlotMouseEvent& event) const {
    if (!main_chart_ || !canvas_ || !chart_) return std::nullopt;
    // Two ways to find a point: one table row for all series by the nearest shared X, or the
    // nearest point of a single visible series.
    if (all_series_) {
        if (lines_.empty() || !shared_x_) return std::nullopt;
        std::optional<double> x = event.xdata;
        if (!x) {
            if (const auto data = data_coords(event)) x = data->first;
        }
        if (!x) return std::nullopt;
        // The search object is kept with the window and passed in for each lookup, beside an X
        // column that is set only at opening.
        const auto row = nearest_shared_row(shared_x_->f64(), *x, shared_x_search_.get());
        // The row comes from the X column but is used on the table, so it is checked against the
        // table's row count first.
        if (!row || !rows_ || *row >= rows_->num_rows()) return std::nullopt;
        return point_values_at_row(*rows_, *row, shared_x_->f64()[*row], columns_, lines_);
    }
    return nearest_visible_point(canvas_, chart_->x_range(), lines_, line_axes_, specs_, event);
}

void DetachedChartWindow::show_point(const PointInfo& info) {
    if (!main_chart_ || !canvas_ || !chart_) return;
    clear_point_display(false);
    // The limits serve twice: their difference is the span for formatting X, and the same limits
    // are set again after the box is drawn so that the view stays put.
    const auto [left, right] = chart_->x_range();
    const std::string x_text = format_point_x_value(info.x, hidden_gaps_, x_is_datetime_, time_factor_, right - left);
    const PointValueText y_value = point_value_text(info.y);
    const QString x_column = qs(x_name_);
    QString text;
    // Several series give the X line first and then one line for each series, such as t: 5, a: 1,
    // b: 2. A single point starts with its series name instead.
    if (info.mode == "multi") {
        text = x_column + QStringLiteral(": ") + qs(x_text);
        for (const auto& [label, value] : info.values)
            text += QLatin1Char('\n') + qs(label) + QStringLiteral(": ") + qs(point_value_text(value).text);
    } else {
        text = qs(info.label) + QLatin1Char('\n') + x_column + QStringLiteral(": ") + qs(x_text) + QLatin1Char('\n') +
               main_chart_->tr("point_value_label") + QStringLiteral(": ") + qs(y_value.text);
    }
    // A label without a live axis falls back to the main Y axis, so the result is never null while
    // the canvas exists.
    auto axis_of = [&](const std::string& label) -> QCPAxis* {
        const QPointer<QCPAxis>* axis = line_axes_.find(label);
        return axis && *axis ? axis->data() : canvas_->yAxis;
    };
    auto color_of = [&](const std::string& label) -> QColor {
        const QPointer<QCPAbstractPlottable>* line = lines_.find(label);
        return line && *line ? (*line)->pen().color() : QColor(Qt::black);
    };
    QCPAxis* series_axis = axis_of(info.label);
    PointDisplaySpec point_display;
    point_display.text = text;
    point_display.more_lines = [tab = main_chart_](int count) {
        return tab ? tab->tr("point_more_lines", {{"count", std::int64_t{count}}}) : QStringLiteral("+%1").arg(count);
    };
    point_display.anchor_x = info.x;
    // A value that is not a number still gets a box, anchored at 0, but no marker below.
    point_display.anchor_y = std::isnan(y_value.number) ? 0.0 : y_value.number;
    point_display.box_axis = series_axis;
    point_display.vline_x = info.x;
    if (separate_ && !extra_axes_.empty() && extra_axes_.back()) {
        // Moves the anchor to the last extra axis at the same height on screen, by way of pixels.
        // With linear axes of 0 to 10 and 0 to 200, the value 5 lies halfway up and becomes 100. A
        // result that is not finite leaves box and anchor on the series' axis.
        const double converted = extra_axes_.back()->pixelToCoord(series_axis->coordToPixel(point_display.anchor_y));
        if (std::isfinite(converted)) {
            point_display.box_axis = extra_axes_.back();
            point_display.anchor_y = converted;
        }
    }
    if (info.mode == "multi") {
        for (const auto& marker : info.markers) {
            // The markers stay on the axes of their own series, even when the box has moved to
            // another one.
            const double value = point_value_text(marker.value).number;
            if (!std::isnan(value)) point_display.markers.push_back({marker.x, value, axis_of(marker.label), color_of(marker.label), 5.5});
        }
    } else if (!std::isnan(y_value.number)) {
        point_display.markers.push_back({info.x, y_value.number, series_axis, color_of(info.label), 6.0});
    }
    display_ = show_point_display(canvas_, point_display);
    display_label_ = info.label;
    chart_->set_x_range(left, right);
    chart_->request_redraw();
}

void DetachedChartWindow::clear_point_display(bool redraw) {
    // A redraw follows only if something was removed and the caller wants it; callers that request
    // one themselves pass false.
    const bool removed = remove_point_display(canvas_, display_);
    display_label_.reset();
    if (redraw && removed && chart_) chart_->request_redraw();
}

// --- context menu -------------------------------------------------------------------------------------------

void DetachedChartWindow::show_context_menu(const QPoint& global_position) {
    if (!menu_ || !main_chart_) return;
    // The menu is filled anew each time it opens, so its texts, checks and series match the
    // current state. Clearing also deletes the old actions and with them their connections.
    menu_->clear();
    context_vars_.clear();
    // The checks of the three modes only toggle their switch.
    auto add_check = [&](std::string_view key, bool* variable, std::function<void()> handler) {
        QAction* action = menu_->addAction(main_chart_->tr(key));
        action->setCheckable(true);
        action->setChecked(*variable);
        // The pointer refers to a member of this window, so it stays valid after this method
        // returns. The switch is written before the handler runs, because on_separate_changed
        // reads it.
        connect(action, &QAction::triggered, this, [this, variable, handler](bool checked) {
            *variable = checked;
            if (handler && main_chart_) main_chart_->host_.run_guarded(handler);
        });
    };
    // These three have no handler: the new value takes effect with the next mouse event, and a box
    // already on show stays.
    add_check(tr_key("ctx_plot_hover"), &hover_, nullptr);
    add_check(tr_key("ctx_plot_click"), &click_, nullptr);
    add_check(tr_key("ctx_plot_all_series"), &all_series_, nullptr);
    connect(menu_->addAction(main_chart_->tr("ctx_plot_clear_marker")), &QAction::triggered, this, [this] { clear_point_display(true); });
    add_check(tr_key("separate_y_axes"), &separate_, [this] { on_separate_changed(); });
    menu_->addSeparator();
    connect(menu_->addAction(main_chart_->tr("ctx_plot_show_all")), &QAction::triggered, this, [this] { set_all_visibility(true); });
    connect(menu_->addAction(main_chart_->tr("ctx_plot_hide_all")), &QAction::triggered, this, [this] { set_all_visibility(false); });
    menu_->addSeparator();
    for (const std::string& name : columns_) {
        const QPointer<QCPAbstractPlottable>* line = lines_.find(name);
        // Columns that were not drawn, or whose line is gone, get no entry.
        if (!line || !*line) continue;
        const auto remembered = visibility_.find(name);
        const bool visible = remembered != visibility_.end() ? remembered->second : (*line)->visible();
        context_vars_[name] = visible;
        QAction* action = menu_->addAction(qs(name));
        action->setCheckable(true);
        action->setChecked(visible);
        connect(action, &QAction::triggered, this, [this, name](bool checked) {
            // Stored before the call, since toggle_series takes its target state from here.
            context_vars_[name] = checked;
            if (main_chart_) main_chart_->host_.run_guarded([this, name] { toggle_series(name); });
        });
    }
    // popup returns at once and the actions fire later, so the handlers capture names by value and
    // use members rather than locals of this method.
    menu_->popup(global_position);
}

}  // namespace zorvik
