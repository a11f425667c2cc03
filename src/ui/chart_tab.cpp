// The chart tab: its widgets, the plot road that every redraw of the main chart goes through,
// series visibility and the switches. The drawing itself is the ChartController's; the plot_specs,
// layout and tick logic live in core/view.

#include "ui/chart_tab.hpp"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include "core/pynum.hpp"
#include "core/view/localized_choices.hpp"
#include "core/time_utils.hpp"
#include "core/view/time_axis.hpp"
#include "ui/flow_layout.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// The last component of a path, with either separator.
std::string last_path_component(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- the tab page ------------------------------------------------------------------------------

ChartTab::ChartTab(const WindowSession& session, Commands commands, ChartPolicy policy, bool separate_y_axes,
                   QWidget* parent)
    : QWidget(parent), session_(session), commands_(std::move(commands)) {
    setObjectName(QStringLiteral("chart_tab"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // 0. The action bar. It wraps onto a second line where the tab is narrow, so no button or
    // label is ever cut; the range label keeps to the right edge.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chart_action_bar"));
    auto* row = new FlowLayout(bar, 8, 6);
    row->setContentsMargins(0, 0, 0, 8);
    reset_range_button_ = styled_button(bar, "reset_range_button", "Secondary");
    connect(reset_range_button_, &QPushButton::clicked, this, [this] { commands_.reset_range(); });
    row->add(reset_range_button_);
    export_visible_button_chart_ = styled_button(bar, "export_visible_button_chart", "Secondary");
    connect(export_visible_button_chart_, &QPushButton::clicked, this, [this] { commands_.export_visible(); });
    row->add(export_visible_button_chart_, 8);
    open_detached_chart_button_ = styled_button(bar, "open_detached_chart_button", "Secondary");
    connect(open_detached_chart_button_, &QPushButton::clicked, this, [this] { commands_.open_detached(); });
    row->add(open_detached_chart_button_, 8);
    separate_y_axes_check_ = new QCheckBox(bar);
    separate_y_axes_check_->setObjectName(QStringLiteral("separate_y_axes_check"));
    separate_y_axes_check_->setChecked(separate_y_axes);
    connect(separate_y_axes_check_, &QCheckBox::clicked, this,
            [this](bool checked) { commands_.separate_y_axes_changed(checked); });
    row->add(separate_y_axes_check_, 12);
    curve_label_ = plain_label(bar, "curve_label");
    row->add(curve_label_, 16);
    curve_combo_ = new QComboBox(bar);
    curve_combo_->setObjectName(QStringLiteral("curve_combo"));
    curve_combo_->setEditable(false);
    curve_combo_->setMinimumContentsLength(22);
    curve_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    curve_combo_->addItem(tr("curve_mode_step"), QStringLiteral("step"));
    curve_combo_->addItem(tr("curve_mode_linear"), QStringLiteral("linear"));
    curve_combo_->setCurrentIndex(0);
    connect(curve_combo_, &QComboBox::activated, this, [this] { commands_.curve_mode_changed(); });
    row->add(curve_combo_, 6, FlowLayout::glue);
    // Shown for PowerBox data only.
    curve_label_->hide();
    curve_combo_->hide();
    active_range_hint_label_ = plain_label(bar, "active_range_hint_label", "SectionHint");
    row->add(active_range_hint_label_, 16);
    active_range_label_ = plain_label(bar, "active_range_label");
    active_range_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->add(active_range_label_, 16, FlowLayout::push_right);
    grid->addWidget(bar, 0, 0);

    // 1. The chart above the data overview.
    auto* pane = new QSplitter(Qt::Vertical, this);
    pane->setObjectName(QStringLiteral("chart_pane"));
    pane->setChildrenCollapsible(false);
    chart_pane_ = pane;

    auto* frame = new QGroupBox(pane);
    frame->setObjectName(QStringLiteral("chart_frame"));
    auto* frame_grid = new QGridLayout(frame);
    frame_grid->setContentsMargins(10, 16, 10, 10);
    frame_grid->setRowStretch(0, 1);
    frame_grid->setColumnStretch(0, 1);
    auto* canvas = new QCustomPlot(frame);
    canvas->setObjectName(QStringLiteral("chart_canvas"));
    canvas->setMinimumSize(320, 240);
    frame_grid->addWidget(canvas, 0, 0);
    chart_frame_ = frame;
    ui_.canvas = canvas;

    ui_.chart = new ChartController(canvas, std::move(policy));
    ui_.chart->clear(tr("chart_no_data_title"), tr("chart_timeline"), tr("chart_value"), 0.0);

    auto* info = new QGroupBox(pane);
    info->setObjectName(QStringLiteral("info_frame"));
    auto* box = new QVBoxLayout(info);
    box->setContentsMargins(10, 16, 10, 10);
    auto* text = new QPlainTextEdit(info);
    text->setObjectName(QStringLiteral("info_text"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->document()->setDocumentMargin(6);
    // Values after the TAB line up in one column in every language.
    text->setTabStopDistance(40 * QFontMetrics(text->font()).horizontalAdvance(QLatin1Char('0')));
    text->setMinimumHeight(8 * QFontMetrics(QApplication::font()).lineSpacing() + 2 * 6 + 4);
    box->addWidget(text, 1);
    auto* hint = plain_label(info, "info_hint_label", "SectionHint");
    hint->setWordWrap(true);
    box->addWidget(hint);
    info_frame_ = info;
    info_text_ = text;
    info_hint_label_ = hint;

    pane->addWidget(frame);
    pane->addWidget(info);
    pane->setStretchFactor(0, 5);
    pane->setStretchFactor(1, 1);
    grid->addWidget(pane, 1, 0);

    // 4. Wiring. Legend entries toggle their series; every change of the X view is reported.
    canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(canvas, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (!ui_.canvas) return;
        commands_.context_menu(ui_.canvas->mapToGlobal(position));
    });
    connect(canvas, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* entry, QMouseEvent* event) {
                if (event && event->button() != Qt::LeftButton) return;
                commands_.legend_pick(entry);
            });
    connect(canvas->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange&) { commands_.xlim_changed(); });
    ui_.plot_context_menu = new QMenu(this);
    ui_.plot_context_menu->setObjectName(QStringLiteral("plot_context_menu"));
    ui_.plot_context_menu->setTearOffEnabled(false);
    retranslate();
}

void ChartTab::retranslate() {
    set_text_if(reset_range_button_, tr("reset_range"));
    set_text_if(export_visible_button_chart_, tr("export_visible_plot"));
    set_text_if(open_detached_chart_button_, tr("open_detached_chart"));
    set_text_if(separate_y_axes_check_, tr("separate_y_axes"));
    set_text_if(curve_label_, tr("curve_label"));
    set_text_if(active_range_hint_label_, tr("active_range_follows"));
    if (chart_frame_) chart_frame_->setTitle(tr("chart_display"));
    if (info_frame_) info_frame_->setTitle(tr("data_overview"));
    set_text_if(info_hint_label_, tr("info_hint"));
}

void ChartTab::position_pane() {
    QSplitter* pane = chart_pane_;
    if (!pane) return;
    const int height = pane->height();
    if (height <= 200) return;
    const int top = static_cast<int>(height * 0.78);
    pane->setSizes({top, height - top});
}

void ChartTab::show_active_range(const QString& text) { set_text_if(active_range_label_, text); }

void ChartTab::show_overview(const QString& text) {
    if (info_text_) info_text_->setPlainText(text);
}

void ChartTab::set_separate_y_axes(bool on) {
    if (!separate_y_axes_check_ || separate_y_axes_check_->isChecked() == on) return;
    const QSignalBlocker block(separate_y_axes_check_);
    separate_y_axes_check_->setChecked(on);
}

std::string ChartTab::curve_mode() const {
    // Its value when it carries one, else its text.
    if (!curve_combo_) return canonical_curve_mode("");
    const QString value = curve_combo_->currentData().toString();
    if (value == qs(CURVE_MODE_LINEAR) || value == qs(CURVE_MODE_STEP)) return value.toStdString();
    return canonical_curve_mode(curve_combo_->currentText().toStdString());
}

QString ChartTab::curve_text() const { return curve_combo_ ? curve_combo_->currentText() : QString(); }

void ChartTab::show_curve_mode(const std::string& mode) {
    if (!curve_combo_) return;
    const QSignalBlocker block(curve_combo_);
    const QString value = qs(mode == CURVE_MODE_LINEAR ? CURVE_MODE_LINEAR : CURVE_MODE_STEP);
    int index = curve_combo_->findData(value);
    if (index < 0) index = curve_combo_->findText(qs(curve_mode_text(mode, session_.language_code())));
    if (index >= 0) curve_combo_->setCurrentIndex(index);
}

void ChartTab::refill_curve_choice(bool offered) {
    QComboBox* combo = curve_combo_;
    if (!combo) return;
    const std::string mode = curve_mode();
    {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const auto& choice : curve_mode_choices(session_.language_code()))
            combo->addItem(qs(choice.text), qs(choice.value));
    }
    // Elsewhere than where it is offered the choice leaves the action row and comes back to its
    // place when shown again.
    combo->setEnabled(offered);
    set_text_if(curve_label_, tr("curve_label"));
    show_curve_mode(mode);
    combo->setVisible(offered);
    if (curve_label_) curve_label_->setVisible(offered);
}

QGroupBox* ChartTab::chart_frame() const { return chart_frame_; }
QCheckBox* ChartTab::separate_y_axes_check() const { return separate_y_axes_check_; }
QLabel* ChartTab::curve_label() const { return curve_label_; }
QComboBox* ChartTab::curve_combo() const { return curve_combo_; }
QLabel* ChartTab::active_range_label() const { return active_range_label_; }
QGroupBox* ChartTab::overview_frame() const { return info_frame_; }
QPlainTextEdit* ChartTab::overview() const { return info_text_; }

QString ChartTab::tr(std::string_view key) const { return session_.text(key); }

// --- the window's side --------------------------------------------------------------------------

void CSVZorvikApp::_build_chart_tab() {
    ChartTab::Commands commands{
        guarded([this] { reset_time_range(); }),
        guarded([this] { export_visible_plot_data(); }),
        guarded([this] { open_detached_chart_view(); }),
        [this](bool checked) {
            chart._separate_y_axes_var = checked;
            run_guarded([this] { _on_separate_y_axes_changed(); });
        },
        guarded([this] { _on_curve_mode_changed(); }),
        [this](const QPoint& global) { run_guarded([this, global] { _show_plot_context_menu(global); }); },
        [this](QCPAbstractLegendItem* entry) { run_guarded([this, entry] { _on_pick_legend(entry); }); },
        [this] { run_guarded([this] { _on_plot_xlim_changed(); }); },
    };
    ChartPolicy policy;
    policy.text = [this](std::string_view key) { return tr(key); };
    policy.series_colors = &chart._plot_series_colors;
    chart_tab_ =
        new ChartTab(session_, std::move(commands), std::move(policy), chart._separate_y_axes_var, tabs.notebook);
    tabs.notebook->addTab(chart_tab_, tr(tr_key("tab_chart")));
    chart_ui = chart_tab_->widgets();

    _wire_plot_mouse_handlers();
    _rebuild_toolbar(chart_tab_->chart_frame());
    _apply_chart_tab_texts();

    QTimer::singleShot(250, this, [this] { _position_chart_pane(); });
}

ChartTab* CSVZorvikApp::chart_tab() const { return chart_tab_; }

void CSVZorvikApp::_apply_chart_tab_texts() {
    if (chart_tab_) chart_tab_->retranslate();
    _update_active_range_label(active_range._active_range_description);
}

void CSVZorvikApp::_position_chart_pane() {
    if (chart_tab_) chart_tab_->position_pane();
}

void CSVZorvikApp::_request_chart_redraw() {
    if (chart_ui.chart) chart_ui.chart->request_redraw();
}

// --- the plot road ----------------------------------------------------------------------------

void CSVZorvikApp::plot_selected(bool silent, bool switch_tab) {
    // 1.
    _cancel_mouse_drag(false);

    // 2.
    if (!dataset.df) {
        if (!silent) dialogs().information(this, tr("notice"), tr("msg_load_supported_first"));
        return;
    }

    // 3. The view of all rows.
    ActiveView view;
    try {
        view = _get_active_view(false);
    } catch (const std::exception& error) {
        chart._last_plot_columns.clear();
        _clear_plot(tr("status_view_failed"));
        _refresh_active_table();
        if (!silent)
            dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
        else
            set_status_key("status_view_failed");
        return;
    }

    // 4.
    const std::string x_label = view.x_label;
    const std::vector<std::string> y_columns = _get_selected_y_cols();
    if (x_label.empty()) {
        if (!silent) dialogs().information(this, tr("notice"), tr("msg_select_x"));
        return;
    }

    // 5.
    if (y_columns.empty()) {
        chart._last_plot_columns.clear();
        chart._last_plot_x_label = x_label;
        _clear_plot(tr("plot_reason_no_y"));
        _refresh_active_table();
        return;
    }

    // 6. The unfilled rows, only when they match the view row for row.
    std::optional<Table> raw_rows;
    if (dataset.raw_df && !view.row_numbers.empty()) {
        try {
            const std::size_t raw_count = dataset.raw_df->num_rows();
            std::vector<std::size_t> indices;
            indices.reserve(view.row_numbers.size());
            for (std::int64_t number : view.row_numbers) {
                const std::int64_t index = number - 1;
                if (index >= 0 && static_cast<std::size_t>(index) < raw_count)
                    indices.push_back(static_cast<std::size_t>(index));
            }
            if (indices.size() == view.df.num_rows()) raw_rows = dataset.raw_df->take(indices);
        } catch (const std::exception&) {
            raw_rows.reset();
        }
    }

    // 7.
    const Column x_series = view.mode == "datetime" ? view.timeline : coerce_numeric_like(view.timeline);

    // 8.
    if (view.df.num_rows() == 0) {
        chart._last_plot_columns.clear();
        chart._last_plot_x_label = x_label;
        _clear_plot(tr("plot_reason_no_visible_data"));
        _refresh_active_table();
        _update_info_panel();
        set_status([this, range = view.range_text] {
            return tr("status_no_data_visible", {{"range", range_text(range).toStdString()}});
        });
        return;
    }

    // 9.-10.
    chart._current_x_is_datetime = view.mode == "datetime";
    chart._current_x_time_factor = _get_numeric_time_axis_factor(x_label, view.mode);
    chart._current_x_uses_auto_time_display = chart._current_x_time_factor.has_value();
    chart._current_x_mode = view.mode;
    const bool linear = _supports_curve_interpolation() && _canonical_curve_mode() == "linear";
    const bool separate = _separate_y_axes_enabled();

    // 11.-12.
    std::optional<std::pair<double, double>> kept_view;
    if (!chart._plot_line_map.empty() && chart._last_plot_x_label == x_label && chart_ui.chart)
        kept_view = chart_ui.chart->x_range();
    const std::map<std::string, bool> previous_visibility = chart._plot_visibility;

    // 13.
    const std::vector<double> x_numbers = _series_to_plot_numbers(x_series, view.mode);
    const std::vector<double> display_x =
        (view.mode == "numeric" || view.mode == "datetime") ? _compress_plot_x_values(x_numbers) : x_numbers;

    // 14.
    PlotSpecResult built = _build_plot_specs(view.df, x_numbers, display_x, y_columns,
                                             raw_rows ? &*raw_rows : nullptr, linear, previous_visibility);
    if (built.plot_specs.empty()) {
        chart._last_plot_columns.clear();
        chart._last_plot_x_label = x_label;
        _clear_plot(tr("plot_reason_no_plottable"));
        _refresh_active_table();
        if (!silent) dialogs().warning(this, tr("msg_no_data_title"), tr("msg_columns_not_plot"));
        return;
    }

    // 15.
    const QString title = dataset.current_file ? qs(last_path_component(*dataset.current_file)) : tr("generic_file_name");
    QString axis_x_label;
    if (chart._current_x_time_factor)
        axis_x_label = tr("chart_time_auto_label");
    else if (x_label == "Time_s")
        axis_x_label = tr("chart_time_seconds_label");
    else if (x_label == "Time_ms")
        axis_x_label = tr("chart_time_milliseconds_label");
    else
        axis_x_label = qs(x_label);

    // 16.
    active_range._suppress_zoom_callbacks = true;
    _clear_point_annotation(false);
    if (chart_ui.chart) chart_ui.chart->remove_extra_axes(chart._plot_extra_axes);
    PlotRenderResult result = _draw_plot_specs_on_axes(built.plot_specs, title, axis_x_label, separate);

    // 17.
    chart._plot_line_map = result.line_map;
    chart._plot_line_axis_map = result.line_axis_map;
    chart._plot_extra_axes = result.extra_axes;
    chart._plot_render_specs = built.plot_specs;
    chart._plot_shared_x = Column::floats(display_x);
    chart._plot_shared_x_search = std::make_shared<const LazyPointSearch>();
    chart._plot_visibility.clear();
    for (const auto& [label, line] : chart._plot_line_map)
        if (line) chart._plot_visibility[label] = line->visible();
    const std::size_t drawn_rows = view.df.num_rows();
    chart._active_plot_df = view.df;
    chart._active_plot_x_series = x_series;
    chart._active_plot_display_x_series = Column::floats(display_x);
    chart._active_plot_row_numbers = view.row_numbers;
    active_range._active_range_description = view.range_text;

    // 18. Legend picking.
    chart._legend_toggle_map.clear();
    if (result.legend && chart_ui.chart) chart._legend_toggle_map = chart_ui.chart->legend_entries(result.line_map);
    _sync_legend_alpha();

    // 19. X ticks, then slanted labels.
    if (chart_ui.chart) {
        XTickFormat ticks;
        if (_chart_gap_compression_active()) {
            ticks.mode = XTickMode::Custom;
            ticks.custom = [this](double value) { return _format_chart_x_tick(value); };
        } else if (chart._current_x_is_datetime) {
            ticks.mode = XTickMode::DateTime;
        } else if (chart._current_x_time_factor) {
            ticks.mode = XTickMode::TimeFactor;
            ticks.time_factor = *chart._current_x_time_factor;
        }
        chart_ui.chart->set_x_ticks(ticks);
        if (_chart_gap_compression_active()) _draw_chart_hidden_gap_markers();
        chart_ui.chart->slant_x_labels();
    }

    // 20.
    if (kept_view && !_chart_gap_compression_active() && chart_ui.chart)
        chart_ui.chart->set_x_range(kept_view->first, kept_view->second);
    active_range._full_plot_xlim = result.full_xlim;
    _rescale_plot_axes();

    // 21.
    active_range._suppress_zoom_callbacks = false;
    _reset_toolbar_history_to_current_view();
    _request_chart_redraw();

    // 22.
    chart._last_plot_columns = built.columns;
    chart._last_plot_x_label = x_label;
    if (switch_tab && tabs.notebook) tabs.notebook->setCurrentIndex(TAB_CHART);

    // 23.
    _refresh_after_zoom_change();

    // 24.
    set_status([this, count = chart._plot_line_map.size(), visible = _visible_curve_count(),
                range = active_range._active_range_description,
                rows = format_thousands(static_cast<std::int64_t>(drawn_rows))] {
        return tr("status_plot_updated",
                  {{"count", count}, {"visible", visible}, {"range", range_text(range).toStdString()}, {"rows", rows}});
    });
}

PlotSpecResult CSVZorvikApp::_build_plot_specs(const Table& rows, std::span<const double> x_numbers,
                                               std::span<const double> display_x,
                                               const std::vector<std::string>& y_columns, const Table* raw_rows,
                                               bool linear, const std::map<std::string, bool>& previous_visibility) {
    PlotSpecInput input;
    input.rows = &rows;
    input.x_numbers = x_numbers;
    input.display_x = display_x;
    input.y_columns = y_columns;
    input.raw_rows = raw_rows;
    input.linear = linear;
    input.previous_visibility = &previous_visibility;
    input.drawn_color = [this](const std::string& label) -> std::optional<std::string> {
        const QPointer<QCPAbstractPlottable>* line = chart._plot_line_map.find(label);
        if (!line || !*line) return std::nullopt;
        return (*line)->pen().color().name(QColor::HexRgb).toStdString();
    };
    input.stored_colors = &chart._plot_series_colors;
    input.build_xy = [this](const std::vector<double>& data_x, const std::vector<double>& shown_x,
                            const std::vector<double>& values) { return _build_plot_xy_arrays(data_x, shown_x, values); };
    return zorvik::_build_plot_specs(input);
}

PlotRenderResult CSVZorvikApp::_draw_plot_specs_on_axes(const std::vector<PlotSpec>& plot_specs, const QString& title,
                                                        const QString& x_label, bool separate) {
    if (!chart_ui.chart) return {};
    return chart_ui.chart->draw(plot_specs, title, x_label, separate);
}

void CSVZorvikApp::_clear_plot(const QString& title) {
    _cancel_mouse_drag(false);
    _clear_point_annotation(false);
    active_range._suppress_zoom_callbacks = true;
    if (chart_ui.chart) {
        chart_ui.chart->remove_extra_axes(chart._plot_extra_axes);
        chart_ui.chart->clear(title, tr("chart_timeline"), tr("chart_value"), 0.25);
    }
    active_range._suppress_zoom_callbacks = false;
    chart._legend_toggle_map.clear();
    chart._plot_line_map.clear();
    chart._plot_line_axis_map.clear();
    chart._plot_visibility.clear();
    chart._plot_extra_axes.clear();
    chart._plot_shared_x.reset();
    chart._plot_render_specs.clear();
    chart._current_x_time_factor.reset();
    chart._current_x_uses_auto_time_display = false;
    chart._active_plot_df.reset();
    chart._active_plot_x_series.reset();
    chart._active_plot_display_x_series.reset();
    chart._active_plot_row_numbers.reset();
    active_range._chart_hidden_gaps.clear();
    active_range._active_range_description = std::string(FULL_RANGE_TOKEN);
    active_range._full_plot_xlim.reset();
    _update_active_range_label(active_range._active_range_description);
    _reset_toolbar_history_to_current_view();
    _request_chart_redraw();
}

// --- axes -------------------------------------------------------------------------------------

void CSVZorvikApp::_sync_plot_axis_visibility() {
    if (chart_ui.chart)
        chart_ui.chart->sync_axis_visibility(chart._plot_line_map, chart._plot_line_axis_map, _separate_y_axes_enabled());
}

void CSVZorvikApp::_rescale_plot_axes() {
    if (chart_ui.chart)
        chart_ui.chart->rescale_axes(chart._plot_line_map, chart._plot_line_axis_map, _separate_y_axes_enabled());
}

bool CSVZorvikApp::_separate_y_axes_enabled() const { return chart._separate_y_axes_var; }

void CSVZorvikApp::_on_separate_y_axes_changed() {
    if (chart_tab_) chart_tab_->set_separate_y_axes(chart._separate_y_axes_var);
    if (dataset.df && !chart._last_plot_x_label.empty()) plot_selected(true, false);
    set_status([this, on = chart._separate_y_axes_var] {
        return tr("status_separate_y_axes", {{"mode", tr(on ? "yes" : "no").toStdString()}});
    });
}

void CSVZorvikApp::_on_curve_mode_changed() {
    if (!dataset.df || !_supports_curve_interpolation()) return;
    plot_selected(true, false);
    set_status([this] {
        const QString shown = chart_tab_ ? chart_tab_->curve_text() : QString();
        return tr("status_curve_mode", {{"mode", shown.toStdString()}});
    });
}

// --- series visibility ------------------------------------------------------------------------

namespace {

std::pair<std::size_t, std::size_t> visible_and_total(const PlotLineMap& lines) {
    std::size_t visible = 0;
    std::size_t total = 0;
    for (const auto& [label, line] : lines) {
        if (!line) continue;
        ++total;
        if (line->visible()) ++visible;
    }
    return {visible, total};
}

}  // namespace

std::size_t CSVZorvikApp::_visible_curve_count() const { return visible_and_total(chart._plot_line_map).first; }

void CSVZorvikApp::_toggle_plot_series(const std::string& label) {
    QPointer<QCPAbstractPlottable>* line = chart._plot_line_map.find(label);
    if (!line || !*line) return;
    const auto check = chart._plot_context_vars.find(label);
    const bool visible = check != chart._plot_context_vars.end() ? check->second : !(*line)->visible();
    (*line)->setVisible(visible);
    chart._plot_visibility[label] = visible;
    // The display may show the series' value and marker (all series at a row), not only its own box.
    if (!visible) _clear_point_annotation(false);
    _sync_plot_axis_visibility();
    _rescale_plot_axes();
    _sync_legend_alpha();
    _request_chart_redraw();
    const auto [shown, total] = visible_and_total(chart._plot_line_map);
    set_status_key("status_visible_curves", {{"visible", shown}, {"total", total}});
}

void CSVZorvikApp::_set_all_plot_series_visibility(bool visible) {
    for (auto& [label, line] : chart._plot_line_map) {
        if (!line) continue;
        line->setVisible(visible);
        chart._plot_visibility[label] = visible;
        chart._plot_context_vars[label] = visible;
    }
    if (!visible) _clear_point_annotation(false);
    _sync_plot_axis_visibility();
    _rescale_plot_axes();
    _sync_legend_alpha();
    _request_chart_redraw();
    const auto [shown, total] = visible_and_total(chart._plot_line_map);
    set_status_key("status_visible_curves", {{"visible", shown}, {"total", total}});
}

void CSVZorvikApp::_on_pick_legend(QCPAbstractLegendItem* entry) {
    if (!entry) return;
    const auto it = std::find_if(chart._legend_toggle_map.begin(), chart._legend_toggle_map.end(),
                                 [entry](const auto& pair) { return pair.first == entry; });
    if (it == chart._legend_toggle_map.end()) return;
    const std::string label = it->second;
    QPointer<QCPAbstractPlottable>* line = chart._plot_line_map.find(label);
    if (!line || !*line) return;
    const bool visible = !(*line)->visible();
    (*line)->setVisible(visible);
    chart._plot_visibility[label] = visible;
    chart._plot_context_vars[label] = visible;
    // The display may show the series' value and marker (all series at a row), not only its own box.
    if (!visible) _clear_point_annotation(false);
    _sync_plot_axis_visibility();
    _rescale_plot_axes();
    _sync_legend_alpha();
    _request_chart_redraw();
}

void CSVZorvikApp::_sync_legend_alpha() {
    if (chart_ui.chart) chart_ui.chart->sync_legend_alpha(chart._legend_toggle_map, chart._plot_visibility);
}

// --- hooks with their whole-range defaults -----------------------------------------------------

// The hidden-range hooks, their markers and the X-view handler live in active_range.cpp.

void CSVZorvikApp::_refresh_after_zoom_change() {
    active_range._zoom_refresh_pending = false;
    if (!dataset.df) return;
    _rescale_plot_axes();
    try {
        active_range._active_range_description = _get_active_view(true).range_text;
    } catch (const std::exception&) {
        active_range._active_range_description = std::string(FULL_RANGE_TOKEN);
    }
    _update_active_range_label(active_range._active_range_description);
    _refresh_active_table();
    _update_info_panel();
    if (!chart._plot_line_map.empty()) {
        const auto [shown, total] = visible_and_total(chart._plot_line_map);
        set_status([this, range = active_range._active_range_description, shown = shown, total = total] {
            return tr("status_active_range_visible_curves",
                      {{"range", range_text(range).toStdString()}, {"visible", shown}, {"total", total}});
        });
    }
}

void CSVZorvikApp::_update_active_range_label(std::optional<std::string_view> range) {
    if (chart_tab_) chart_tab_->show_active_range(tr("active_range_prefix", {{"range", range_text(range).toStdString()}}));
}

void CSVZorvikApp::reset_time_range() {
    if (chart._plot_line_map.empty() || !active_range._full_plot_xlim || !chart_ui.chart) {
        active_range._active_range_description = std::string(FULL_RANGE_TOKEN);
        _update_active_range_label(active_range._active_range_description);
        _refresh_active_table();
        _update_info_panel();
        set_status_key("status_range_reset");
        return;
    }
    active_range._suppress_zoom_callbacks = true;
    try {
        chart_ui.chart->set_x_range(active_range._full_plot_xlim->first, active_range._full_plot_xlim->second);
        // A box zoom on one shared Y axis also narrowed Y; the full range shows all of it again.
        chart_ui.chart->fit_shared_y(chart._plot_line_map);
        _request_chart_redraw();
    } catch (...) {
        active_range._suppress_zoom_callbacks = false;
        throw;
    }
    active_range._suppress_zoom_callbacks = false;
    _refresh_after_zoom_change();
}

}  // namespace zorvik
