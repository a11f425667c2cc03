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
    CanvasEvents(QObject* parent, std::function<void()> on_enter, std::function<void()> on_leave)
        : QObject(parent), on_enter_(std::move(on_enter)), on_leave_(std::move(on_leave)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter && on_enter_) on_enter_();
        if (event->type() == QEvent::Leave && on_leave_) on_leave_();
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
        session_.dialogs().information(window(), tr("notice"), tr("detached_chart_no_plot"));
        return;
    }
    // 2.-5.
    auto* detached = new DetachedChartWindow(this);
    detached->show();
    detached->showMaximized();
}

DetachedChartWindow::DetachedChartWindow(ChartTab* source) : QWidget(source->window(), Qt::Window), main_chart(source) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("detached_chart_window"));
    setWindowTitle(main_chart->tr("detached_chart_title"));
    // Its size before maximising, never larger than the screen the main window is on.
    QScreen* shown_on = source->window()->screen();
    if (!shown_on) shown_on = QGuiApplication::primaryScreen();
    const QRect area = shown_on ? shown_on->availableGeometry() : QRect();
    resize(area.isEmpty() ? QSize(1400, 900) : QSize(1400, 900).boundedTo(area.size()));

    // State from the main chart.
    const ChartDrawingState& drawn = main_chart->plot_.state();
    visibility = drawn._plot_visibility;
    shared_x = drawn._active_plot_display_x_series;
    specs = drawn._plot_render_specs;
    rows = drawn._active_plot_df;
    columns = drawn._last_plot_columns;
    x_name = drawn._last_plot_x_label;
    x_is_datetime = drawn._current_x_is_datetime;
    time_factor = drawn._current_x_time_factor;
    hidden_gaps = main_chart->ranges_.hidden_gaps();
    if (main_chart->ui_.chart) title = main_chart->ui_.chart->title();
    if (main_chart->ui_.canvas) x_label = main_chart->ui_.canvas->xAxis->label();
    separate = main_chart->plot_.separate_y_axes();
    hover = main_chart->gestures_.hover_point_info();
    click = main_chart->gestures_.click_point_info();
    all_series = main_chart->gestures_.all_series_at_cursor();

    // Widgets.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    auto* bar = new QWidget(this);
    auto* bar_grid = new QGridLayout(bar);
    bar_grid->setContentsMargins(0, 0, 0, 6);
    separate_check = new QCheckBox(main_chart->tr("separate_y_axes"), bar);
    separate_check->setObjectName(QStringLiteral("detached_separate_y_axes_check"));
    separate_check->setChecked(separate);
    bar_grid->addWidget(separate_check, 0, 0, Qt::AlignLeft);
    grid->addWidget(bar, 0, 0);
    canvas = new QCustomPlot(this);
    canvas->setObjectName(QStringLiteral("detached_chart_canvas"));
    canvas->setMinimumSize(320, 240);
    grid->addWidget(canvas, 1, 0);
    ChartPolicy policy;
    const QPointer<ChartTab> tab = main_chart;
    policy.text = [tab](std::string_view key) { return tab ? tab->tr(key) : QString(); };
    policy.series_colors = main_chart->plot_.series_colors();
    chart = new ChartController(canvas, std::move(policy));
    toolbar = new LocalizedNavigationToolbar(canvas, this, false, [tab](std::string_view key) {
        return tab ? tab->tr(key) : QString();
    });
    grid->addWidget(toolbar, 2, 0);
    menu = new QMenu(this);
    menu->setTearOffEnabled(false);

    // Wiring.
    connect(separate_check, &QCheckBox::clicked, this, [this](bool checked) {
        separate = checked;
        if (main_chart) main_chart->host_.run_guarded([this] { on_separate_changed(); });
    });
    canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(canvas, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QPoint global = canvas->mapToGlobal(at);
        if (main_chart) main_chart->host_.run_guarded([this, global] { show_context_menu(global); });
    });
    connect(canvas, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* entry, QMouseEvent* e) {
        if (e && e->button() != Qt::LeftButton) return;
        if (main_chart) main_chart->host_.run_guarded([this, entry] { on_pick_legend(entry); });
    });
    auto guarded_call = [this](std::function<void()> work) {
        if (main_chart) main_chart->host_.run_guarded(work);
    };
    connect(canvas, &QCustomPlot::mousePress, this, [this, guarded_call](QMouseEvent* e) {
        if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton) canvas->setFocus();
        const PlotMouseEvent event = mouse_event(e->position(), e->button());
        guarded_call([this, event] { on_press(event); });
    });
    connect(canvas, &QCustomPlot::mouseRelease, this, [this, guarded_call](QMouseEvent* e) {
        const PlotMouseEvent event = mouse_event(e->position(), e->button());
        guarded_call([this, event] { on_release(event); });
    });
    connect(canvas, &QCustomPlot::mouseMove, this, [this, guarded_call](QMouseEvent* e) {
        const PlotMouseEvent event = mouse_event(e->position());
        guarded_call([this, event] {
            const bool inside = in_axes(event);
            if (pointer_in_axes && !inside) on_leave();
            pointer_in_axes = inside;
            on_move(event);
        });
    });
    connect(canvas, &QCustomPlot::mouseWheel, this, [this, guarded_call](QWheelEvent* e) {
        const PlotMouseEvent event = mouse_event(e->position(), Qt::NoButton, e->angleDelta().y() / 120.0);
        guarded_call([this, event] { on_scroll(event); });
    });
    canvas->installEventFilter(new CanvasEvents(
        canvas, [this] { canvas->setFocus(); },
        [this, guarded_call] {
            if (!pointer_in_axes) return;
            pointer_in_axes = false;
            guarded_call([this] { on_leave(); });
        }));

    // First drawing in the main chart's view.
    std::optional<std::pair<double, double>> keep;
    if (main_chart->ui_.chart) keep = main_chart->ui_.chart->x_range();
    redraw(keep);
}

// --- drawing ------------------------------------------------------------------------------------------

void DetachedChartWindow::redraw(std::optional<std::pair<double, double>> keep_view) {
    if (!main_chart || !chart || !canvas) return;
    // 1.
    clear_point_display(false);
    chart->remove_extra_axes(extra_axes);
    // 2.
    std::vector<PlotSpec> drawn = specs;
    for (PlotSpec& plot_spec : drawn) {
        const auto it = visibility.find(plot_spec.label);
        if (it != visibility.end()) plot_spec.visible = it->second;
    }
    // 3.
    PlotRenderResult result = chart->draw(drawn, title, x_label, separate);
    lines = result.line_map;
    line_axes = result.line_axis_map;
    extra_axes = result.extra_axes;
    full_xlim = result.full_xlim;
    legend_map.clear();
    visibility.clear();
    for (const auto& [label, line] : lines)
        if (line) visibility[label] = line->visible();
    // 4. Ticks by the X state of opening, their span from this window's view.
    XTickFormat ticks;
    if (!hidden_gaps.empty()) {
        ticks.mode = XTickMode::Custom;
        ticks.custom = [this](double value) -> std::string {
            return _format_chart_x_tick(hidden_gaps, value, x_is_datetime, time_factor, x_range());
        };
    } else if (x_is_datetime) {
        ticks.mode = XTickMode::DateTime;
    } else if (time_factor) {
        ticks.mode = XTickMode::TimeFactor;
        ticks.time_factor = *time_factor;
    }
    chart->set_x_ticks(ticks);
    chart->slant_x_labels();
    // 5.
    if (keep_view) chart->set_x_range(keep_view->first, keep_view->second);
    // 6.
    sync_axes();
    // 7.
    if (result.legend) legend_map = chart->legend_entries(lines);
    chart->sync_legend_alpha(legend_map, visibility);
    // 8.
    chart->request_redraw();
}

void DetachedChartWindow::sync_axes() {
    if (!chart) return;
    chart->sync_axis_visibility(lines, line_axes, separate);
    chart->rescale_axes(lines, line_axes, separate);
}

std::pair<double, double> DetachedChartWindow::x_range() const {
    return chart ? chart->x_range() : std::pair<double, double>{0.0, 1.0};
}

void DetachedChartWindow::on_separate_changed() {
    if (separate_check && separate_check->isChecked() != separate) separate_check->setChecked(separate);
    redraw(x_range());
}

// --- series visibility ---------------------------------------------------------------------------------

void DetachedChartWindow::toggle_series(const std::string& label) {
    QPointer<QCPAbstractPlottable>* line = lines.find(label);
    if (!line || !*line) return;
    const auto check = context_vars.find(label);
    const bool visible = check != context_vars.end() ? check->second : !(*line)->visible();
    (*line)->setVisible(visible);
    visibility[label] = visible;
    if (!visible) clear_point_display(false);
    sync_axes();
    if (chart) chart->sync_legend_alpha(legend_map, visibility);
    if (chart) chart->request_redraw();
}

void DetachedChartWindow::set_all_visibility(bool visible) {
    for (auto& [label, line] : lines) {
        if (!line) continue;
        line->setVisible(visible);
        visibility[label] = visible;
        context_vars[label] = visible;
    }
    if (!visible) clear_point_display(false);
    sync_axes();
    if (chart) chart->sync_legend_alpha(legend_map, visibility);
    if (chart) chart->request_redraw();
}

void DetachedChartWindow::on_pick_legend(QCPAbstractLegendItem* entry) {
    if (!entry) return;
    const auto it = std::find_if(legend_map.begin(), legend_map.end(), [entry](const auto& p) { return p.first == entry; });
    if (it == legend_map.end()) return;
    const std::string label = it->second;
    QPointer<QCPAbstractPlottable>* line = lines.find(label);
    if (!line || !*line) return;
    const bool visible = !(*line)->visible();
    (*line)->setVisible(visible);
    visibility[label] = visible;
    context_vars[label] = visible;
    if (!visible) clear_point_display(false);
    sync_axes();
    if (chart) chart->sync_legend_alpha(legend_map, visibility);
    if (chart) chart->request_redraw();
}

// --- mouse ----------------------------------------------------------------------------------------------

std::vector<QCPAxis*> DetachedChartWindow::event_axes() const {
    std::vector<QCPAxis*> axes;
    if (!canvas) return axes;
    axes.push_back(canvas->yAxis);
    for (const auto& axis : extra_axes)
        if (axis) axes.push_back(axis);
    return axes;
}

PlotMouseEvent DetachedChartWindow::mouse_event(QPointF position, Qt::MouseButton button, double step) const {
    return plot_mouse_event(canvas, event_axes(), position, button, step);
}

bool DetachedChartWindow::in_axes(const PlotMouseEvent& event) const {
    if (!event.inaxes) return false;
    const auto axes = event_axes();
    return std::find(axes.begin(), axes.end(), event.inaxes.data()) != axes.end();
}

bool DetachedChartWindow::toolbar_mode_active() const { return toolbar && !toolbar->mode().trimmed().isEmpty(); }

std::optional<std::pair<double, double>> DetachedChartWindow::data_coords(const PlotMouseEvent& event) const {
    return event_data_coords(canvas, event, in_axes(event));
}

void DetachedChartWindow::on_press(const PlotMouseEvent& event) {
    if (toolbar_mode_active() || !in_axes(event)) return;
    if (event.button == Qt::LeftButton) {
        clear_point_display(false);
        const auto data = data_coords(event);
        if (!data) return;
        drag_zoom_active = true;
        drag_zoom_start = std::make_pair(std::make_pair(event.x, event.y), *data);
        if (toolbar) toolbar->remove_rubberband();
    } else if (event.button == Qt::MiddleButton) {
        clear_point_display(false);
        if (!chart || !canvas) return;
        // Limits and width together; a failure starts no pan.
        const auto xlim = chart->x_range();
        const double width = canvas->axisRect()->width();
        if (!(width > 0) || !std::isfinite(xlim.first) || !std::isfinite(xlim.second)) return;
        drag_pan_active = true;
        drag_pan_start = event.x;
        drag_pan_xlim = xlim;
        drag_pan_total_dx = 0.0;
        drag_pan_axis_width_px = width;
    }
}

void DetachedChartWindow::on_move(const PlotMouseEvent& event) {
    if (toolbar_mode_active()) {
        if (display.annotation) clear_point_display(true);
        return;
    }
    if (drag_zoom_active) {
        if (toolbar && drag_zoom_start)
            toolbar->draw_rubberband(static_cast<int>(std::lround(drag_zoom_start->first.first)),
                                     static_cast<int>(std::lround(drag_zoom_start->first.second)),
                                     static_cast<int>(std::lround(event.x)), static_cast<int>(std::lround(event.y)));
        return;
    }
    if (drag_pan_active) {
        if (!drag_pan_start) return;
        drag_pan_total_dx = event.x - *drag_pan_start;
        if (apply_pan(drag_pan_total_dx)) {
            sync_axes();
            if (chart) chart->request_redraw();
        }
        return;
    }
    if (!in_axes(event) || !hover) return;
    const auto info = find_point(event);
    if (!info)
        clear_point_display(true);
    else
        show_point(*info);
}

void DetachedChartWindow::on_release(const PlotMouseEvent& event) {
    if (drag_zoom_active) {
        const auto start = drag_zoom_start;
        drag_zoom_active = false;
        drag_zoom_start.reset();
        if (toolbar) toolbar->remove_rubberband();
        if (!start) return;
        const double moved_x = std::fabs(event.x - start->first.first);
        const double moved_y = std::fabs(event.y - start->first.second);
        if (moved_x < 5 || moved_y < 5) {
            if (in_axes(event) && event.button == Qt::LeftButton && click && !toolbar_mode_active()) {
                const auto info = find_point(event);
                if (!info)
                    clear_point_display(true);
                else
                    show_point(*info);
            } else if (chart) {
                chart->request_redraw();
            }
            return;
        }
        const auto end = data_coords(event);
        if (end && apply_zoom(start->second.first, start->second.second, end->first, end->second)) {
            if (toolbar) toolbar->push_current();
            sync_axes();
        }
        if (chart) chart->request_redraw();
        return;
    }
    if (drag_pan_active) {
        const double moved = std::fabs(drag_pan_total_dx);
        drag_pan_active = false;
        drag_pan_start.reset();
        drag_pan_xlim.reset();
        drag_pan_total_dx = 0.0;
        drag_pan_axis_width_px = 0.0;
        if (moved > 0) {
            if (toolbar) toolbar->push_current();
            sync_axes();
        }
        if (chart) chart->request_redraw();
    }
}

void DetachedChartWindow::on_scroll(const PlotMouseEvent& event) {
    if (toolbar_mode_active() || drag_zoom_active || drag_pan_active || !in_axes(event) || !chart) return;
    std::optional<double> anchor = event.xdata;
    if (!anchor) {
        if (const auto data = data_coords(event)) anchor = data->first;
    }
    if (!anchor || event.step == 0 || !std::isfinite(event.step)) return;
    const auto view = wheel_zoom_view(chart->x_range(), *anchor, event.step, full_xlim);
    if (!view) return;
    chart->set_x_range(view->first, view->second);
    if (toolbar) toolbar->push_current();
    sync_axes();
    chart->request_redraw();
}

void DetachedChartWindow::on_leave() {
    if (drag_zoom_active || drag_pan_active) return;
    if (hover) clear_point_display(true);
}

bool DetachedChartWindow::apply_zoom(double x0, double y0, double x1, double y1) {
    if (!chart || !canvas) return false;
    const auto x = clamp_zoom_interval(x0, x1, chart->x_range());
    if (!x) return false;
    chart->set_x_range(x->first, x->second);
    if (!separate) {
        const QCPRange range = canvas->yAxis->range();
        if (const auto y = clamp_zoom_interval(y0, y1, {range.lower, range.upper})) canvas->yAxis->setRange(y->first, y->second);
    }
    return true;
}

bool DetachedChartWindow::apply_pan(double pixels) {
    if (!chart || !drag_pan_xlim) return false;
    // The full limits only count with a width above 0.
    std::optional<std::pair<double, double>> full = full_xlim;
    if (full && !(std::fabs(full->second - full->first) > 0)) full.reset();
    const auto view = pan_view(*drag_pan_xlim, pixels, drag_pan_axis_width_px, full);
    if (!view) return false;
    const auto before = chart->x_range();
    chart->set_x_range(view->first, view->second);
    return chart->x_range() != before;
}

// --- point values -----------------------------------------------------------------------------------------

std::optional<PointInfo> DetachedChartWindow::find_point(const PlotMouseEvent& event) const {
    if (!main_chart || !canvas || !chart) return std::nullopt;
    if (all_series) {
        if (lines.empty() || !shared_x) return std::nullopt;
        std::optional<double> x = event.xdata;
        if (!x) {
            if (const auto data = data_coords(event)) x = data->first;
        }
        if (!x) return std::nullopt;
        const auto row = nearest_shared_row(shared_x->f64(), *x, shared_x_search.get());
        if (!row || !rows || *row >= rows->num_rows()) return std::nullopt;
        PointInfo info;
        info.mode = "multi";
        info.x = shared_x->f64()[*row];
        for (const std::string& name : columns) {
            const QPointer<QCPAbstractPlottable>* line = lines.find(name);
            if (!line || !*line || !(*line)->visible() || !rows->has_column(name)) continue;
            const Column& column = rows->column(name);
            if (column.is_missing(*row)) continue;
            const Cell cell = cell_of(column, *row);
            if (info.values.empty()) {
                info.label = name;
                info.y = cell;
            }
            info.values.emplace_back(name, cell);
            info.markers.push_back({name, info.x, cell});
        }
        if (info.values.empty()) return std::nullopt;
        return info;
    }
    return nearest_visible_point(canvas, chart->x_range(), lines, line_axes, specs, event);
}

void DetachedChartWindow::show_point(const PointInfo& info) {
    if (!main_chart || !canvas || !chart) return;
    clear_point_display(false);
    const auto [left, right] = chart->x_range();
    const std::string x_text = format_point_x_value(info.x, hidden_gaps, x_is_datetime, time_factor, right - left);
    const PointValueText y_value = point_value_text(info.y);
    const QString x_column = qs(x_name);
    QString text;
    if (info.mode == "multi") {
        text = x_column + QStringLiteral(": ") + qs(x_text);
        for (const auto& [label, value] : info.values)
            text += QLatin1Char('\n') + qs(label) + QStringLiteral(": ") + qs(point_value_text(value).text);
    } else {
        text = qs(info.label) + QLatin1Char('\n') + x_column + QStringLiteral(": ") + qs(x_text) + QLatin1Char('\n') +
               main_chart->tr("point_value_label") + QStringLiteral(": ") + qs(y_value.text);
    }
    auto axis_of = [&](const std::string& label) -> QCPAxis* {
        const QPointer<QCPAxis>* axis = line_axes.find(label);
        return axis && *axis ? axis->data() : canvas->yAxis;
    };
    auto color_of = [&](const std::string& label) -> QColor {
        const QPointer<QCPAbstractPlottable>* line = lines.find(label);
        return line && *line ? (*line)->pen().color() : QColor(Qt::black);
    };
    QCPAxis* series_axis = axis_of(info.label);
    PointDisplaySpec point_display;
    point_display.text = text;
    point_display.more_lines = [main_chart = main_chart](int count) {
        return main_chart ? main_chart->tr("point_more_lines", {{"count", std::int64_t{count}}}) : QStringLiteral("+%1").arg(count);
    };
    point_display.anchor_x = info.x;
    point_display.anchor_y = std::isnan(y_value.number) ? 0.0 : y_value.number;
    point_display.box_axis = series_axis;
    point_display.vline_x = info.x;
    if (separate && !extra_axes.empty() && extra_axes.back()) {
        const double converted = extra_axes.back()->pixelToCoord(series_axis->coordToPixel(point_display.anchor_y));
        if (std::isfinite(converted)) {
            point_display.box_axis = extra_axes.back();
            point_display.anchor_y = converted;
        }
    }
    if (info.mode == "multi") {
        for (const auto& marker : info.markers) {
            const double value = point_value_text(marker.value).number;
            if (!std::isnan(value)) point_display.markers.push_back({marker.x, value, axis_of(marker.label), color_of(marker.label), 5.5});
        }
    } else if (!std::isnan(y_value.number)) {
        point_display.markers.push_back({info.x, y_value.number, series_axis, color_of(info.label), 6.0});
    }
    display = show_point_display(canvas, point_display);
    display_label = info.label;
    chart->set_x_range(left, right);
    chart->request_redraw();
}

void DetachedChartWindow::clear_point_display(bool redraw) {
    const bool removed = remove_point_display(canvas, display);
    display_label.reset();
    if (redraw && removed && chart) chart->request_redraw();
}

// --- context menu -------------------------------------------------------------------------------------------

void DetachedChartWindow::show_context_menu(const QPoint& global_position) {
    if (!menu || !main_chart) return;
    menu->clear();
    context_vars.clear();
    // The checks of the three modes only toggle their switch.
    auto add_check = [&](std::string_view key, bool* variable, std::function<void()> handler) {
        QAction* action = menu->addAction(main_chart->tr(key));
        action->setCheckable(true);
        action->setChecked(*variable);
        connect(action, &QAction::triggered, this, [this, variable, handler](bool checked) {
            *variable = checked;
            if (handler && main_chart) main_chart->host_.run_guarded(handler);
        });
    };
    add_check(tr_key("ctx_plot_hover"), &hover, nullptr);
    add_check(tr_key("ctx_plot_click"), &click, nullptr);
    add_check(tr_key("ctx_plot_all_series"), &all_series, nullptr);
    connect(menu->addAction(main_chart->tr("ctx_plot_clear_marker")), &QAction::triggered, this, [this] { clear_point_display(true); });
    add_check(tr_key("separate_y_axes"), &separate, [this] { on_separate_changed(); });
    menu->addSeparator();
    connect(menu->addAction(main_chart->tr("ctx_plot_show_all")), &QAction::triggered, this, [this] { set_all_visibility(true); });
    connect(menu->addAction(main_chart->tr("ctx_plot_hide_all")), &QAction::triggered, this, [this] { set_all_visibility(false); });
    menu->addSeparator();
    for (const std::string& name : columns) {
        const QPointer<QCPAbstractPlottable>* line = lines.find(name);
        if (!line || !*line) continue;
        const auto remembered = visibility.find(name);
        const bool visible = remembered != visibility.end() ? remembered->second : (*line)->visible();
        context_vars[name] = visible;
        QAction* action = menu->addAction(qs(name));
        action->setCheckable(true);
        action->setChecked(visible);
        connect(action, &QAction::triggered, this, [this, name](bool checked) {
            context_vars[name] = checked;
            if (main_chart) main_chart->host_.run_guarded([this, name] { toggle_series(name); });
        });
    }
    menu->popup(global_position);
}

}  // namespace zorvik
