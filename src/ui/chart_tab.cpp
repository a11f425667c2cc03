// The chart tab: its widgets, the plot road that every redraw of the main chart goes through,
// series visibility and the switches. The drawing itself is the ChartController's; the plot_specs,
// layout and tick logic live in core/view.

#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"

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
#include "core/time_utils.hpp"
#include "core/view/localized_choices.hpp"
#include "core/view/time_axis.hpp"
#include "ui/flow_layout.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"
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

ChartTab::ChartTab(const WindowSession& session, TabHost& host, Commands commands, QWidget* parent)
    : QWidget(parent), session_(session), host_(host), commands_(std::move(commands)) {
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
    connect(reset_range_button_, &QPushButton::clicked, this, guarded([this] { ranges_.reset_time_range(); }));
    row->add(reset_range_button_);
    export_visible_button_chart_ = styled_button(bar, "export_visible_button_chart", "Secondary");
    connect(export_visible_button_chart_, &QPushButton::clicked, this, guarded([this] { export_visible_plot_data(); }));
    row->add(export_visible_button_chart_, 8);
    open_detached_chart_button_ = styled_button(bar, "open_detached_chart_button", "Secondary");
    connect(open_detached_chart_button_, &QPushButton::clicked, this, guarded([this] { open_detached_chart_view(); }));
    row->add(open_detached_chart_button_, 8);
    separate_y_axes_check_ = new QCheckBox(bar);
    separate_y_axes_check_->setObjectName(QStringLiteral("separate_y_axes_check"));
    separate_y_axes_check_->setChecked(chart_._separate_y_axes_var);
    connect(separate_y_axes_check_, &QCheckBox::clicked, this, [this](bool checked) {
        chart_._separate_y_axes_var = checked;
        host_.run_guarded([this] { on_separate_y_axes_changed(); });
    });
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
    connect(curve_combo_, &QComboBox::activated, this, guarded([this] { on_curve_mode_changed(); }));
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

    ChartPolicy policy;
    policy.text = [this](std::string_view key) { return tr(key); };
    policy.series_colors = &chart_._plot_series_colors;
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
        const QPoint global = ui_.canvas->mapToGlobal(position);
        host_.run_guarded([this, global] { show_plot_context_menu(global); });
    });
    connect(canvas, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* entry, QMouseEvent* event) {
                if (event && event->button() != Qt::LeftButton) return;
                host_.run_guarded([this, entry] { on_pick_legend(entry); });
            });
    connect(canvas->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange&) { host_.run_guarded([this] { ranges_.on_xlim_changed(); }); });
    ui_.plot_context_menu = new QMenu(this);
    ui_.plot_context_menu->setObjectName(QStringLiteral("plot_context_menu"));
    ui_.plot_context_menu->setTearOffEnabled(false);

    gestures_.wire();
    rebuild_toolbar();
    retranslate();
    QTimer::singleShot(250, this, [this] { position_pane(); });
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
    ranges_.update_label();
}

void ChartTab::position_pane() {
    QSplitter* pane = chart_pane_;
    if (!pane) return;
    const int height = pane->height();
    if (height <= 200) return;
    const int top = static_cast<int>(height * 0.78);
    pane->setSizes({top, height - top});
}

void ChartTab::show_overview(const QString& text) {
    if (info_text_) info_text_->setPlainText(text);
}

void ChartTab::show_separate_y_axes(bool on) {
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

QString ChartTab::tr(std::string_view key, const TrValues& values) const { return session_.text(key, values); }

void ChartTab::set_status(std::function<QString()> text) { commands_.set_status(std::move(text)); }

std::function<void()> ChartTab::guarded(std::function<void()> work) {
    return [this, work = std::move(work)] { host_.run_guarded(work); };
}

void ChartTab::request_chart_redraw() {
    if (ui_.chart) ui_.chart->request_redraw();
}

void ChartTab::rebuild_toolbar() {
    if (ui_.toolbar) {
        QWidget* old = ui_.toolbar;
        ui_.toolbar = nullptr;
        old->hide();
        old->deleteLater();
    }
    QWidget* parent = chart_frame_;
    if (!parent) return;
    QWidget* toolbar = make_navigation_toolbar(parent);
    if (!toolbar) return;
    if (auto* grid = qobject_cast<QGridLayout*>(parent->layout()))
        grid->addWidget(toolbar, 1, 0);
    else if (parent->layout())
        parent->layout()->addWidget(toolbar);
    toolbar->setSizePolicy(QSizePolicy::Expanding, toolbar->sizePolicy().verticalPolicy());
    toolbar->show();
    ui_.toolbar = toolbar;
}

// --- the navigation toolbar ---------------------------------------------------------------------

LocalizedNavigationToolbar* ChartTab::navigation_toolbar() const {
    return dynamic_cast<LocalizedNavigationToolbar*>(ui_.toolbar.data());
}

QWidget* ChartTab::make_navigation_toolbar(QWidget* parent) {
    if (!ui_.canvas) return nullptr;
    auto* toolbar =
        new LocalizedNavigationToolbar(ui_.canvas, parent, false, [this](std::string_view key) { return tr(key); });
    toolbar->save_dialog = [this] {
        const QStringList filters{tr("ft_png") + QStringLiteral(" (*.png)")};
        return session_.dialogs().save_file_name(window(), tr("toolbar_save"), filters, QStringLiteral("diagramm.png"),
                                                 QStringLiteral("png"));
    };
    toolbar->error_handler = [this](const QString& message) {
        session_.dialogs().error(window(), tr("error"), tr("msg_export_failed", {{"error", message.toStdString()}}));
    };
    return toolbar;
}

void ChartTab::reset_toolbar_history_to_current_view() {
    LocalizedNavigationToolbar* toolbar = navigation_toolbar();
    if (!toolbar) return;
    try {
        toolbar->history_clear();
        toolbar->push_current();
        toolbar->set_history_buttons();
    } catch (const std::exception&) {
        // The history stays as it was.
    }
}

// --- the dataset life cycle ---------------------------------------------------------------------

void ChartTab::on_dataset_changed() {
    gestures_.cancel_mouse_drag(false);
    gestures_.clear_point_annotation(false);
    // The kept colours and the X state of the last draw stay.
    chart_._last_plot_columns.clear();
    chart_._last_plot_x_label.clear();
    chart_._legend_toggle_map.clear();
    chart_._plot_line_map.clear();
    chart_._plot_line_axis_map.clear();
    chart_._plot_extra_axes.clear();
    chart_._plot_render_specs.clear();
    chart_._plot_visibility.clear();
    chart_._plot_context_vars.clear();
    ranges_.forget_hidden_ranges();
    chart_._plot_shared_x.reset();
    chart_._active_plot_df.reset();
    chart_._active_plot_x_series.reset();
    chart_._active_plot_display_x_series.reset();
    chart_._active_plot_row_numbers.reset();
}

void ChartTab::forget_plot_columns() { chart_._last_plot_columns.clear(); }

// --- the plot road ----------------------------------------------------------------------------

void ChartTab::plot_selected(bool silent, bool switch_tab) {
    const DatasetState& dataset = session_.dataset();
    // 1.
    gestures_.cancel_mouse_drag(false);

    // 2.
    if (!dataset.df) {
        if (!silent) session_.dialogs().information(window(), tr("notice"), tr("msg_load_supported_first"));
        return;
    }

    // 3. The view of all rows.
    ActiveView view;
    try {
        view = commands_.active_view(false);
    } catch (const std::exception& error) {
        chart_._last_plot_columns.clear();
        commands_.clear_plot(tr("status_view_failed"));
        commands_.refresh_table();
        if (!silent)
            session_.dialogs().error(window(), tr("error"), QString::fromUtf8(error.what()));
        else
            host_.set_status_key("status_view_failed");
        return;
    }

    // 4.
    const std::string x_label = view.x_label;
    const std::vector<std::string> y_columns = session_.selected_y_columns();
    if (x_label.empty()) {
        if (!silent) session_.dialogs().information(window(), tr("notice"), tr("msg_select_x"));
        return;
    }

    // 5.
    if (y_columns.empty()) {
        chart_._last_plot_columns.clear();
        chart_._last_plot_x_label = x_label;
        commands_.clear_plot(tr("plot_reason_no_y"));
        commands_.refresh_table();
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
        chart_._last_plot_columns.clear();
        chart_._last_plot_x_label = x_label;
        commands_.clear_plot(tr("plot_reason_no_visible_data"));
        commands_.refresh_table();
        commands_.update_overview();
        set_status([this, range = view.range_text] {
            return tr("status_no_data_visible", {{"range", session_.range_text(range).toStdString()}});
        });
        return;
    }

    // 9.-10.
    chart_._current_x_is_datetime = view.mode == "datetime";
    chart_._current_x_time_factor = _get_numeric_time_axis_factor(x_label, view.mode);
    chart_._current_x_uses_auto_time_display = chart_._current_x_time_factor.has_value();
    chart_._current_x_mode = view.mode;
    const bool linear = commands_.curve_interpolation() && curve_mode() == "linear";
    const bool separate = separate_y_axes();

    // 11.-12.
    std::optional<std::pair<double, double>> kept_view;
    if (!chart_._plot_line_map.empty() && chart_._last_plot_x_label == x_label && ui_.chart)
        kept_view = ui_.chart->x_range();
    const std::map<std::string, bool> previous_visibility = chart_._plot_visibility;

    // 13.
    const std::vector<double> x_numbers = _series_to_plot_numbers(x_series, view.mode);
    const std::vector<double> display_x =
        (view.mode == "numeric" || view.mode == "datetime") ? ranges_.compress_plot_x_values(x_numbers) : x_numbers;

    // 14.
    PlotSpecResult built = build_plot_specs(view.df, x_numbers, display_x, y_columns, raw_rows ? &*raw_rows : nullptr,
                                            linear, previous_visibility);
    if (built.plot_specs.empty()) {
        chart_._last_plot_columns.clear();
        chart_._last_plot_x_label = x_label;
        commands_.clear_plot(tr("plot_reason_no_plottable"));
        commands_.refresh_table();
        if (!silent) session_.dialogs().warning(window(), tr("msg_no_data_title"), tr("msg_columns_not_plot"));
        return;
    }

    // 15.
    const QString title = dataset.current_file ? qs(last_path_component(*dataset.current_file)) : tr("generic_file_name");
    QString axis_x_label;
    if (chart_._current_x_time_factor)
        axis_x_label = tr("chart_time_auto_label");
    else if (x_label == "Time_s")
        axis_x_label = tr("chart_time_seconds_label");
    else if (x_label == "Time_ms")
        axis_x_label = tr("chart_time_milliseconds_label");
    else
        axis_x_label = qs(x_label);

    // 16.
    ranges_.set_suppressed(true);
    gestures_.clear_point_annotation(false);
    if (ui_.chart) ui_.chart->remove_extra_axes(chart_._plot_extra_axes);
    PlotRenderResult result = draw_plot_specs_on_axes(built.plot_specs, title, axis_x_label, separate);

    // 17.
    chart_._plot_line_map = result.line_map;
    chart_._plot_line_axis_map = result.line_axis_map;
    chart_._plot_extra_axes = result.extra_axes;
    chart_._plot_render_specs = built.plot_specs;
    chart_._plot_shared_x = Column::floats(display_x);
    chart_._plot_shared_x_search = std::make_shared<const LazyPointSearch>();
    chart_._plot_visibility.clear();
    for (const auto& [label, line] : chart_._plot_line_map)
        if (line) chart_._plot_visibility[label] = line->visible();
    const std::size_t drawn_rows = view.df.num_rows();
    chart_._active_plot_df = view.df;
    chart_._active_plot_x_series = x_series;
    chart_._active_plot_display_x_series = Column::floats(display_x);
    chart_._active_plot_row_numbers = view.row_numbers;
    ranges_.set_description(view.range_text);

    // 18. Legend picking.
    chart_._legend_toggle_map.clear();
    if (result.legend && ui_.chart) chart_._legend_toggle_map = ui_.chart->legend_entries(result.line_map);
    sync_legend_alpha();

    // 19. X ticks, then slanted labels.
    if (ui_.chart) {
        XTickFormat ticks;
        if (ranges_.compression_active()) {
            ticks.mode = XTickMode::Custom;
            ticks.custom = [this](double value) { return ranges_.format_chart_x_tick(value); };
        } else if (chart_._current_x_is_datetime) {
            ticks.mode = XTickMode::DateTime;
        } else if (chart_._current_x_time_factor) {
            ticks.mode = XTickMode::TimeFactor;
            ticks.time_factor = *chart_._current_x_time_factor;
        }
        ui_.chart->set_x_ticks(ticks);
        if (ranges_.compression_active()) ranges_.draw_hidden_gap_markers();
        ui_.chart->slant_x_labels();
    }

    // 20.
    if (kept_view && !ranges_.compression_active() && ui_.chart)
        ui_.chart->set_x_range(kept_view->first, kept_view->second);
    ranges_.set_full_xlim(result.full_xlim);
    rescale_plot_axes();

    // 21.
    ranges_.set_suppressed(false);
    reset_toolbar_history_to_current_view();
    request_chart_redraw();

    // 22.
    chart_._last_plot_columns = built.columns;
    chart_._last_plot_x_label = x_label;
    if (switch_tab) commands_.show_page();

    // 23.
    commands_.visible_range_changed();

    // 24.
    set_status([this, count = chart_._plot_line_map.size(), visible = visible_curve_count(),
                range = ranges_.description(), rows = format_thousands(static_cast<std::int64_t>(drawn_rows))] {
        return tr("status_plot_updated", {{"count", count},
                                          {"visible", visible},
                                          {"range", session_.range_text(range).toStdString()},
                                          {"rows", rows}});
    });
}

PlotSpecResult ChartTab::build_plot_specs(const Table& rows, std::span<const double> x_numbers,
                                          std::span<const double> display_x, const std::vector<std::string>& y_columns,
                                          const Table* raw_rows, bool linear,
                                          const std::map<std::string, bool>& previous_visibility) {
    PlotSpecInput input;
    input.rows = &rows;
    input.x_numbers = x_numbers;
    input.display_x = display_x;
    input.y_columns = y_columns;
    input.raw_rows = raw_rows;
    input.linear = linear;
    input.previous_visibility = &previous_visibility;
    input.drawn_color = [this](const std::string& label) -> std::optional<std::string> {
        const QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(label);
        if (!line || !*line) return std::nullopt;
        return (*line)->pen().color().name(QColor::HexRgb).toStdString();
    };
    input.stored_colors = &chart_._plot_series_colors;
    input.build_xy = [this](const std::vector<double>& data_x, const std::vector<double>& shown_x,
                            const std::vector<double>& values) {
        return ranges_.build_plot_xy_arrays(data_x, shown_x, values);
    };
    return zorvik::_build_plot_specs(input);
}

PlotRenderResult ChartTab::draw_plot_specs_on_axes(const std::vector<PlotSpec>& plot_specs, const QString& title,
                                                   const QString& x_label, bool separate) {
    if (!ui_.chart) return {};
    return ui_.chart->draw(plot_specs, title, x_label, separate);
}

void ChartTab::clear_plot(const QString& title) {
    gestures_.cancel_mouse_drag(false);
    gestures_.clear_point_annotation(false);
    ranges_.set_suppressed(true);
    if (ui_.chart) {
        ui_.chart->remove_extra_axes(chart_._plot_extra_axes);
        ui_.chart->clear(title, tr("chart_timeline"), tr("chart_value"), 0.25);
    }
    ranges_.set_suppressed(false);
    chart_._legend_toggle_map.clear();
    chart_._plot_line_map.clear();
    chart_._plot_line_axis_map.clear();
    chart_._plot_visibility.clear();
    chart_._plot_extra_axes.clear();
    chart_._plot_shared_x.reset();
    chart_._plot_render_specs.clear();
    chart_._current_x_time_factor.reset();
    chart_._current_x_uses_auto_time_display = false;
    chart_._active_plot_df.reset();
    chart_._active_plot_x_series.reset();
    chart_._active_plot_display_x_series.reset();
    chart_._active_plot_row_numbers.reset();
    ranges_.clear();
    reset_toolbar_history_to_current_view();
    request_chart_redraw();
}

// --- axes -------------------------------------------------------------------------------------

void ChartTab::sync_plot_axis_visibility() {
    if (ui_.chart)
        ui_.chart->sync_axis_visibility(chart_._plot_line_map, chart_._plot_line_axis_map, separate_y_axes());
}

void ChartTab::rescale_plot_axes() {
    if (ui_.chart) ui_.chart->rescale_axes(chart_._plot_line_map, chart_._plot_line_axis_map, separate_y_axes());
}

void ChartTab::on_separate_y_axes_changed() {
    show_separate_y_axes(chart_._separate_y_axes_var);
    if (session_.dataset().df && !chart_._last_plot_x_label.empty()) commands_.replot();
    set_status([this, on = chart_._separate_y_axes_var] {
        return tr("status_separate_y_axes", {{"mode", tr(on ? "yes" : "no").toStdString()}});
    });
}

void ChartTab::on_curve_mode_changed() {
    if (!session_.dataset().df || !commands_.curve_interpolation()) return;
    commands_.replot();
    set_status([this] {
        const QString shown = curve_text();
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

std::size_t ChartTab::visible_curve_count() const { return visible_and_total(chart_._plot_line_map).first; }

std::pair<std::size_t, std::size_t> ChartTab::visible_and_total_curves() const {
    return visible_and_total(chart_._plot_line_map);
}

void ChartTab::toggle_plot_series(const std::string& label) {
    QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(label);
    if (!line || !*line) return;
    const auto check = chart_._plot_context_vars.find(label);
    const bool visible = check != chart_._plot_context_vars.end() ? check->second : !(*line)->visible();
    (*line)->setVisible(visible);
    chart_._plot_visibility[label] = visible;
    // The display may show the series' value and marker (all series at a row), not only its own box.
    if (!visible) gestures_.clear_point_annotation(false);
    sync_plot_axis_visibility();
    rescale_plot_axes();
    sync_legend_alpha();
    request_chart_redraw();
    const auto [shown, total] = visible_and_total(chart_._plot_line_map);
    host_.set_status_key("status_visible_curves", {{"visible", shown}, {"total", total}});
}

void ChartTab::set_all_plot_series_visibility(bool visible) {
    for (auto& [label, line] : chart_._plot_line_map) {
        if (!line) continue;
        line->setVisible(visible);
        chart_._plot_visibility[label] = visible;
        chart_._plot_context_vars[label] = visible;
    }
    if (!visible) gestures_.clear_point_annotation(false);
    sync_plot_axis_visibility();
    rescale_plot_axes();
    sync_legend_alpha();
    request_chart_redraw();
    const auto [shown, total] = visible_and_total(chart_._plot_line_map);
    host_.set_status_key("status_visible_curves", {{"visible", shown}, {"total", total}});
}

void ChartTab::on_pick_legend(QCPAbstractLegendItem* entry) {
    if (!entry) return;
    const auto it = std::find_if(chart_._legend_toggle_map.begin(), chart_._legend_toggle_map.end(),
                                 [entry](const auto& pair) { return pair.first == entry; });
    if (it == chart_._legend_toggle_map.end()) return;
    const std::string label = it->second;
    QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(label);
    if (!line || !*line) return;
    const bool visible = !(*line)->visible();
    (*line)->setVisible(visible);
    chart_._plot_visibility[label] = visible;
    chart_._plot_context_vars[label] = visible;
    // The display may show the series' value and marker (all series at a row), not only its own box.
    if (!visible) gestures_.clear_point_annotation(false);
    sync_plot_axis_visibility();
    rescale_plot_axes();
    sync_legend_alpha();
    request_chart_redraw();
}

void ChartTab::sync_legend_alpha() {
    if (ui_.chart) ui_.chart->sync_legend_alpha(chart_._legend_toggle_map, chart_._plot_visibility);
}

// --- the visible range ----------------------------------------------------------------------------

// The hidden ranges, their markers and the X-view handler live in active_range.cpp.

// --- the context menu ---------------------------------------------------------------------------

void ChartTab::show_plot_context_menu(const QPoint& global_position) {
    if (chart_._plot_line_map.empty()) return;
    if (!ui_.plot_context_menu) {
        ui_.plot_context_menu = new QMenu(this);
        ui_.plot_context_menu->setObjectName(QStringLiteral("plot_context_menu"));
    }
    QMenu* menu = ui_.plot_context_menu;
    menu->clear();
    chart_._plot_context_vars.clear();

    // A switch reads and sets its state through the pair. Each check shows its state again after
    // any entry's handler, which may change another's.
    struct Switch {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    auto checks = std::make_shared<std::vector<std::pair<QPointer<QAction>, std::function<bool()>>>>();
    auto add_check = [&](std::string_view key, Switch state, std::function<void()> handler) {
        QAction* action = menu->addAction(tr(key));
        action->setCheckable(true);
        action->setChecked(state.get());
        checks->emplace_back(action, state.get);
        connect(action, &QAction::triggered, this, [this, state, handler, checks] {
            state.set(!state.get());
            host_.run_guarded(handler);
            for (const auto& [check, shown] : *checks)
                if (check) check->setChecked(shown());
        });
    };
    auto add_command = [&](const QString& text, std::function<void()> handler) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, guarded(std::move(handler)));
    };

    add_check(
        tr_key("ctx_plot_hover"),
        {[this] { return gestures_.hover_point_info(); }, [this](bool on) { gestures_.set_hover_point_info(on); }},
        [this] { gestures_.on_hover_point_mode_changed(); });
    add_check(
        tr_key("ctx_plot_click"),
        {[this] { return gestures_.click_point_info(); }, [this](bool on) { gestures_.set_click_point_info(on); }},
        [this] { gestures_.on_point_info_mode_changed(); });
    add_check(tr_key("ctx_plot_all_series"),
              {[this] { return gestures_.all_series_at_cursor(); },
               [this](bool on) { gestures_.set_all_series_at_cursor(on); }},
              [this] { gestures_.on_show_all_series_mode_changed(); });
    add_command(tr("ctx_plot_clear_marker"), [this] { gestures_.clear_point_annotation(true); });
    add_check(tr_key("separate_y_axes"),
              {[this] { return separate_y_axes(); }, [this](bool on) { set_separate_y_axes(on); }},
              [this] { on_separate_y_axes_changed(); });
    add_command(tr("export_visible_plot"), [this] { export_visible_plot_data(); });
    add_command(tr("ctx_plot_hide_gap"), [this] { ranges_.hide_current_visible_time_range(); });
    add_command(tr("ctx_plot_reset_gaps"), [this] { ranges_.reset_hidden_time_ranges(); });
    menu->addSeparator();
    add_command(tr("ctx_plot_show_all"), [this] { set_all_plot_series_visibility(true); });
    add_command(tr("ctx_plot_hide_all"), [this] { set_all_plot_series_visibility(false); });
    menu->addSeparator();
    for (const std::string& name : chart_._last_plot_columns) {
        const QPointer<QCPAbstractPlottable>* line = chart_._plot_line_map.find(name);
        if (!line || !*line) continue;
        const auto remembered = chart_._plot_visibility.find(name);
        const bool visible = remembered != chart_._plot_visibility.end() ? remembered->second : (*line)->visible();
        chart_._plot_context_vars[name] = visible;
        QAction* action = menu->addAction(qs(name));
        action->setCheckable(true);
        action->setChecked(visible);
        connect(action, &QAction::triggered, this, [this, name](bool checked) {
            chart_._plot_context_vars[name] = checked;
            host_.run_guarded([this, name] { toggle_plot_series(name); });
        });
    }
    menu->popup(global_position);
}

}  // namespace zorvik
